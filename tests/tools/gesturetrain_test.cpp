// The gesture trainer, run as the disc build runs it, and its classifier files loaded and
// used through the motion library's interface.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "motion/dozu_zori.h"
#include "motion/motion_classifier.h"
#include "tests/motion/classifier_file.h"
#include "tests/motion/gesture_recordings.h"
#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using MotionTest::Gesture;
using MotionTest::GestureRecorder;

// The path of the built trainer; SetUp stops the test if it is not there.
fs::path trainer() { return Support::BuiltTool("gesturetrain"); }

// Runs the trainer quietly; its exit status.
int run_trainer(const std::string& arguments) { return Support::RunTool(trainer(), arguments); }

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Recordings as the trainer's scripts hold them: a line per sample, a blank line between.
std::string script(const std::vector<std::vector<lmAccState>>& motions) {
  // The header line starts with '#'; a script that has only such a line and blank lines is
  // refused, as the last test shows.
  std::string text = "# generated recordings\n";
  for (const std::vector<lmAccState>& motion : motions) {
    for (const lmAccState& s : motion) {
      char line[96];
      // Five decimals per axis, which fits comfortably in 96 bytes.
      std::snprintf(line, sizeof line, "%.5f %.5f %.5f\n", s.accX, s.accY, s.accZ);
      text += line;
    }
    // The blank line closes each motion, so motions stay separate.
    text += "\n";
  }
  return text;
}

class GestureTrain : public MotionTest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // An ASSERT here ends the test before any run is tried without the tool.
    ASSERT_TRUE(fs::exists(trainer())) << "build the gesturetrain tool first: " << trainer();
  }

  // The path is quoted as one shell word, so a folder with spaces survives the command line.
  std::string In(const std::string& name) const { return Support::ShellWord(folder_.Path() + "/" + name); }

  void WriteText(const std::string& name, const std::string& text) const {
    folder_.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  lm::motionClassifier* LoadFile(const std::string& name) {
    // A missing file gives an empty byte vector to the fixture's Load.
    return Load(read_file(folder_.Path() + "/" + name));
  }

  // The class name the classifier gives the samples, fed as the game feeds them.
  const char* Classify(lm::motionClassifier* c, const std::vector<lmAccState>& samples) {
    // A fresh tracker for each call, so samples from an earlier motion do not carry into this one.
    lm::acc* tracker = lmNewAcc(0);
    lmBeginClassify(tracker, c);
    for (const lmAccState& s : samples) lmUpdate(tracker, &s);
    const char* name = lmGetMotionClassName(c, lmEndClassify(tracker));
    lmDeleteAcc(tracker);
    return name;
  }

  Support::DiscFolder folder_;
};

TEST_F(GestureTrain, ScriptedRecordingsTrainAClassifierThatRecognisesTheirGestures) {
  GestureRecorder teacher(3);
  for (const auto& [name, gesture] :
       {std::pair{"pump", Gesture::pump}, {"twist", Gesture::twist}}) {
    std::vector<std::vector<lmAccState>> motions;
    for (int i = 0; i < 4; ++i) motions.push_back(teacher.Record(gesture));
    WriteText(std::string(name) + ".txt", script(motions));
  }
  ASSERT_EQ(
      run_trainer(In("spatula.lmc") + " pump=" + In("pump.txt") + " twist=" + In("twist.txt")), 0);

  lm::motionClassifier* c = LoadFile("spatula.lmc");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(lmGetMotionClassName(c, 0), "pump");
  EXPECT_STREQ(lmGetMotionClassName(c, 1), "twist");
  EXPECT_EQ(lmGetMotionClassName(c, 2), nullptr);
  // Without --nunchuk the controller type is 0; the next test shows --nunchuk gives 1.
  EXPECT_EQ(c->getControllerType(), 0);
  GestureRecorder performer(44);
  int recognised = 0;
  // Five rounds of two gestures make 10 classifications. At least 9 must be right, and any name
  // that is given must be the correct one; a null answer counts only as unrecognised.
  for (int round = 0; round < 5; ++round) {
    const char* pump = Classify(c, performer.Record(Gesture::pump));
    const char* twist = Classify(c, performer.Record(Gesture::twist));
    recognised += pump != nullptr && std::string(pump) == "pump";
    recognised += twist != nullptr && std::string(twist) == "twist";
    EXPECT_TRUE(pump == nullptr || std::string(pump) == "pump");
    EXPECT_TRUE(twist == nullptr || std::string(twist) == "twist");
  }
  EXPECT_GE(recognised, 9);
}

TEST_F(GestureTrain, BuiltInGesturesMakeTheSameFileForTheSameSeed) {
  // Each class is given as name=built-in gesture instead of a script.
  const std::string classes = " chop=chop slice=slice stir=stir";
  ASSERT_EQ(run_trainer("--nunchuk --seed 5 " + In("a.lmc") + classes), 0);
  const std::vector<uint8_t> first = read_file(folder_.Path() + "/a.lmc");
  ASSERT_EQ(run_trainer("--nunchuk --seed 5 " + In("a.lmc") + classes), 0);
  // A second run with the same seed into the same path must produce identical bytes.
  EXPECT_EQ(read_file(folder_.Path() + "/a.lmc"), first);
  // A second file with other options, used to check the classifier type they select.
  ASSERT_EQ(run_trainer("--by-value --examples 2 --seed 6 " + In("c.lmc") + classes), 0);

  lm::motionClassifier* nunchuk = LoadFile("a.lmc");
  ASSERT_NE(nunchuk, nullptr);
  EXPECT_EQ(nunchuk->getControllerType(), 1);
  EXPECT_STREQ(lmGetMotionClassName(nunchuk, 2), "stir");
  lm::motionClassifier* by_value = LoadFile("c.lmc");
  ASSERT_NE(by_value, nullptr);
  // --by-value shows up in the loaded classifier's type name.
  EXPECT_STREQ(by_value->getTypeName(), "gaussianXMotionClassifierImpl<scoreByValue>");
}

TEST_F(GestureTrain, RefusedArgumentsAndScriptsWriteNoFile) {
  WriteText("bad.txt", "0 0 1\n0 0 one\n");
  WriteText("empty.txt", "# nothing\n\n");
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"", 2},
      {"--unknown out.lmc a=chop", 2},
      {"--examples 0 out.lmc a=chop", 2},
      {"out.lmc", 2},
      {"out.lmc =chop", 2},
      {"out.lmc a=", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run_trainer(c.arguments), c.status);
  }
  for (const char* source : {"bad.txt", "empty.txt", "missing.txt"}) {
    SCOPED_TRACE(source);
    // Status 1 covers scripts the trainer cannot use: a bad number, no recordings, or a missing
    // file. The built-in class a comes before the failing b, and still no output file may be left
    // behind.
    EXPECT_EQ(run_trainer(In("out.lmc") + " a=chop b=" + In(source)), 1);
    EXPECT_FALSE(fs::exists(folder_.Path() + "/out.lmc"));
  }
}

}  // namespace
