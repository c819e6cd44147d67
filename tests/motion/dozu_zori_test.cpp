// The library's interface: opening and closing, the banner, the objects it lists and the
// deletes it refuses, class names and masks, and the calls of one gesture as the game makes
// them.

#include "motion/dozu_zori.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "motion/acc.h"
#include "motion/classifier_builder.h"
#include "motion/motion.h"
#include "motion/serial.h"
#include "tests/motion/classifier_file.h"
#include "tests/motion/gesture_recordings.h"

namespace {

using MotionTest::ByteList;
using MotionTest::ClientMemory;
using MotionTest::FileBytes;
using MotionTest::FileStart;
using MotionTest::Gesture;
using MotionTest::GestureRecorder;
using MotionTest::MotionStream;
using MotionTest::XSamples;

// getline drops the final newline, so text ending in "\n" yields no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A classifier of the classes "a", "b" and "c", each one array along x.
ByteList ThreeClasses() {
  // Each class is given by one array along x. The result is a file's bytes, ready for
  // lmUnserializeClassifier.
  MotionStream s = FileStart();
  MotionTest::ByValueClassifier(s, {"a", "b", "c"},
                                {{XSamples({0, 1, 2}), 0.5f, 0},
                                 {XSamples({0, -1, -2}), 0.5f, 1},
                                 {XSamples({2, 2, 2}), 0.5f, 2}});
  return FileBytes(s);
}

using Library = MotionTest::LibraryTest;

TEST_F(Library, OpeningPrintsTheBannerAndTheIdentification) {
  // The fixture has already opened the library, so output_ holds the text printed on opening.
  const std::vector<std::string> lines = Lines(output_);
  ASSERT_EQ(lines.size(), 6u) << output_;
  // Expected layout: a blank line, three framed lines, a blank line and the identification line.
  EXPECT_EQ(lines[0], "");
  for (int i = 1; i <= 3; ++i) {
    // Each framed line is 70 columns: 7 spaces and "***", 50 columns of text area (columns 10 to
    // 59), then "***" and 7 spaces.
    EXPECT_EQ(lines[i].size(), 70u) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 10), "       ***");
    EXPECT_EQ(lines[i].substr(60), "***       ");
  }
  EXPECT_NE(lines[1].find("zedID"), std::string::npos);
  EXPECT_EQ(lines[4], "");
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(lines[5].rfind("ZiDivu zedID v1.1.1648-r39084", 0), 0u) << lines[5];
  EXPECT_EQ(lines[5], lm::splash::getLibraryVersionString());
  EXPECT_EQ(std::string(lm::splash::getlmMakerVersionString()).rfind("ZiDivu v1.1.1648-r39084", 0),
            0u);
  EXPECT_EQ(lm::splash::getLibrarySrcRevisionInt(), 39084);
}

// What the banner printer was given, and in how many calls.
std::string s_printed;
int s_calls = 0;

// The banner is printed one character per call, so an 8-byte buffer holds each call's text.
int collect(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[8];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  s_printed += text;
  ++s_calls;
  return 1;
}

TEST(Splash, EveryLineOfTheBannerIsSeventyColumnsWithItsTextCentred) {
  // Frames of 3, 0 and 12 characters; each framed line must still be 70 columns with its text
  // centred in columns 10 to 59.
  for (const char* frame : {"***", "", "############"}) {
    SCOPED_TRACE(frame);
    s_printed.clear();
    s_calls = 0;
    lm::splash::print("zedID", frame, &collect);
    EXPECT_EQ(s_calls, static_cast<int>(s_printed.size())) << "one character a call";
    const std::vector<std::string> lines = Lines(s_printed);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(lines[i].size(), 70u) << lines[i];
      const std::string middle = lines[i].substr(10, 50);
      const size_t first = middle.find_first_not_of(' ');
      const size_t after = middle.find_last_not_of(' ') + 1;
      // Centring is checked on the spare spaces: "zedID" leaves 45, so 22 go left and 23 right.
      // Left may not exceed right, and the two differ by at most one.
      EXPECT_LE(first, 50 - after) << "an odd spare space goes to the right";
      EXPECT_LE(50 - after - first, 1u);
    }
  }
}

TEST_F(Library, OpeningTwiceHalts) {
  // Opening again while already open halts with status 1 and the internal error.
  EXPECT_EXIT(
      {
        Plat::Test::SetReportSink(nullptr);
        lmOpenMemoryCallback(&ClientMemory::Allocate, &ClientMemory::Release);
      },
      ::testing::ExitedWithCode(1), "ZiDivu: Internal error: Heap already set\nMachine halt.");
}

TEST(LibraryWithoutMemory, StaysClosedAndOpensOnceMemoryIsThere) {
  ClientMemory::Reset();
  Plat::Test::SetReportSink([](std::string_view) {});
  // The first allocation is refused, so opening fails and globalState stays null. The entry points
  // then return null, and closing is harmless.
  ClientMemory::refuse_after = 0;
  lmOpenMemoryCallback(&ClientMemory::Allocate, &ClientMemory::Release);
  EXPECT_EQ(lm::globalState, nullptr);
  EXPECT_EQ(lmNewAcc(0), nullptr);
  EXPECT_EQ(lmUnserializeClassifier(nullptr, 0), nullptr);
  lmClose();
  ClientMemory::refuse_after = -1;
  lmOpenMemoryCallback(&ClientMemory::Allocate, &ClientMemory::Release);
  EXPECT_NE(lm::globalState, nullptr);
  lmClose();
  // Reopening with memory works, and closing it returns every client block.
  EXPECT_TRUE(ClientMemory::live.empty());
  Plat::Test::SetReportSink(nullptr);
}

TEST_F(Library, ClosingFreesWhatTheClientLeftAndTheLibraryOpensAgain) {
  const ByteList file = ThreeClasses();
  // A classifier and three trackers are left undeleted: one recording with controller type 1, one
  // classifying and one idle.
  lm::motionClassifier* c = lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(c, nullptr);
  lm::acc* recording = lmNewAcc(1);
  lm::motion* recorded = lmBeginRecording(recording);
  lm::acc* classifying = lmNewAcc(0);
  lmBeginClassify(classifying, c);
  lmNewAcc(0);
  const lmAccState sample{0.1f, 0.2f, 1.0f};
  lmUpdate(recording, &sample);
  lmUpdate(classifying, &sample);
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->getControllerType(), 1);
  EXPECT_EQ(lm::globalState->getAccCount(), 3u);
  EXPECT_EQ(lm::globalState->getMotionCount(), 1u);

  lmClose();
  EXPECT_EQ(lm::globalState, nullptr);
  // Closing frees all of it, down to zero client blocks.
  EXPECT_TRUE(ClientMemory::live.empty()) << ClientMemory::live.size() << " blocks left";
  lmClose();  // closed already: nothing happens

  output_.clear();
  // Reopening prints the banner again and registers the types anew, so the same file loads.
  lmOpenMemoryCallback(&ClientMemory::Allocate, &ClientMemory::Release);
  ASSERT_NE(lm::globalState, nullptr);
  EXPECT_NE(output_.find("ZiDivu zedID v1.1.1648-r39084"), std::string::npos);
  c = lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(c, nullptr) << "the types are registered anew";
  EXPECT_STREQ(lmGetMotionClassName(c, 2), "c");
}

TEST_F(Library, ObjectsInUseOrNotListedAreNotDeleted) {
  const ByteList file = ThreeClasses();
  lm::motionClassifier* c = lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(c, nullptr);
  lm::acc* tracker = lmNewAcc(0);
  lm::motion* recorded = lmBeginRecording(tracker);
  // One tracker now both records into recorded and classifies with c.
  lmBeginClassify(tracker, c);

  // All three deletes are refused: the tracker is busy, the motion is being recorded into and the
  // classifier is in use.
  lmDeleteAcc(tracker);
  lmDeleteMotion(recorded);
  lmDeleteClassifier(c);
  EXPECT_EQ(lm::globalState->getAccCount(), 1u);
  EXPECT_EQ(lm::globalState->getMotionCount(), 1u);
  EXPECT_EQ(lm::globalState->getClassifierCount(), 1u);

  lmEndRecording(tracker);
  // Ending the recording is not enough, because the tracker is still classifying.
  lmDeleteAcc(tracker);
  EXPECT_EQ(lm::globalState->getAccCount(), 1u) << "still classifying";
  lmDeleteMotion(recorded);
  EXPECT_EQ(lm::globalState->getMotionCount(), 0u) << "no longer recorded into";
  // With no samples fed, classifying ends on lmUndeterminedClass.
  EXPECT_EQ(lmEndClassify(tracker), lmUndeterminedClass);
  lmDeleteClassifier(c);
  lmDeleteAcc(tracker);
  EXPECT_EQ(lm::globalState->getAccCount(), 0u);
  EXPECT_EQ(lm::globalState->getClassifierCount(), 0u);

  // Handles the library does not list, those it deleted already among them.
  const size_t blocks = ClientMemory::live.size();
  lmDeleteMotion(recorded);
  lmDeleteAcc(tracker);
  lmDeleteClassifier(c);
  lm::motion unlisted;
  lmDeleteMotion(&unlisted);
  lmDeleteAcc(nullptr);
  lmDeleteMotion(nullptr);
  lmDeleteClassifier(nullptr);
  EXPECT_EQ(ClientMemory::live.size(), blocks);
}

TEST_F(Library, ClassIdsOutsideTheClassifierAreInert) {
  const ByteList file = ThreeClasses();
  lm::motionClassifier* c = lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(c, nullptr);
  // Ids outside 0 to 2 have no name, and a null classifier gives none either.
  EXPECT_EQ(lmGetMotionClassName(c, lmUndeterminedClass), nullptr);
  EXPECT_EQ(lmGetMotionClassName(c, 3), nullptr);
  EXPECT_EQ(lmGetMotionClassName(nullptr, 0), nullptr);
  lmMaskMove(c, lmUndeterminedClass);
  lmMaskMove(c, 3);
  // Masking an id outside the classifier adds nothing to the mask.
  EXPECT_EQ(c->getMoveMaskSize(), 0) << "nothing masked";
  lmMaskMove(c, 1);
  EXPECT_TRUE(c->motionClassIsMasked(1));
  EXPECT_FALSE(c->motionClassIsMasked(0));
  lmClearMasks(c);
  EXPECT_FALSE(c->motionClassIsMasked(1));
  EXPECT_EQ(lmEndClassify(nullptr), lmUndeterminedClass);
  EXPECT_EQ(lmBeginRecording(nullptr), nullptr);
  EXPECT_EQ(lmMaxUpdatesPerRecording, 2500u);
}

TEST_F(Library, ARecordingKeepsAtMostTheLimitOfRawSamples) {
  lm::acc* tracker = lmNewAcc(0);
  lm::motion* recorded = lmBeginRecording(tracker);
  ASSERT_NE(recorded, nullptr);
  // A fresh recording carries no class label.
  EXPECT_EQ(recorded->getClassLabel(), lmUndeterminedClass);
  // 2600 samples are fed, 100 past the limit; the recording keeps only the limit's 2500 raw
  // samples.
  for (uint32_t i = 0; i < lmMaxUpdatesPerRecording + 100; ++i) {
    const lmAccState sample{0.01f * static_cast<float>(i % 7), 0.0f, 1.0f};
    lmUpdate(tracker, &sample);
  }
  lmEndRecording(tracker);
  EXPECT_EQ(recorded->getRaw().size(), lmMaxUpdatesPerRecording);
  EXPECT_FALSE(recorded->getProc().empty());
  lmDeleteMotion(recorded);
  lmDeleteAcc(tracker);
  EXPECT_EQ(lm::globalState->getMotionCount(), 0u);
}

// The gestures pump, twist and slice taught from recordings made through the interface,
// written into a classifier file, and performed as the game performs a gesture.
class GameGesture : public MotionTest::LibraryTest {
 protected:
  static constexpr Gesture gestures[] = {Gesture::pump, Gesture::twist, Gesture::slice};
  static constexpr const char* names[] = {"pump", "twist", "slice"};

  void SetUp() override {
    LibraryTest::SetUp();
    // Four examples per class are recorded by a recorder seeded 11, and each class's id comes from
    // addClass.
    lm::classifierBuilder builder(lm::classifierBuilder::scoreBySteps);
    GestureRecorder teacher(11);
    for (int g = 0; g < 3; ++g) {
      const int16_t classId = builder.addClass(names[g]);
      for (int example = 0; example < 4; ++example)
        Teach(builder, classId, teacher.Record(gestures[g]));
    }
    // The classifier goes through a file, written and loaded back, as a game would load it.
    classifier_ = Written(builder);
    ASSERT_NE(classifier_, nullptr);
  }

  // Records the samples through the interface and makes the recording an example.
  static void Teach(lm::classifierBuilder& builder, int16_t classId,
                    const std::vector<lmAccState>& samples) {
    lm::motion* recorded = Record(samples);
    // The builder is given the recorded motion, which is deleted once added.
    ASSERT_TRUE(builder.addExample(classId, *recorded));
    lmDeleteMotion(recorded);
  }

  // The classifier the builder trains, through a classifier file.
  static lm::motionClassifier* Written(const lm::classifierBuilder& builder) {
    lm::gaussianXMotionClassifier* trained = builder.build();
    if (trained == nullptr) return nullptr;
    lm::serial writer(0);
    const bool written = writer.serialize(trained, "gestures/test.lmc");
    // The built classifier is freed once written; the tests use only the copy loaded from the
    // file.
    ZiDivu::heapDelete(trained);
    // The written buffer and its size are what lmUnserializeClassifier loads.
    return written ? lmUnserializeClassifier(writer.getBuffer(), writer.getSerialSize()) : nullptr;
  }

  static lm::motion* Record(const std::vector<lmAccState>& samples) {
    lm::acc* tracker = lmNewAcc(0);
    lm::motion* recorded = lmBeginRecording(tracker);
    for (const lmAccState& s : samples) lmUpdate(tracker, &s);
    lmEndRecording(tracker);
    // The tracker is deleted; the motion is left to the caller to free with lmDeleteMotion.
    lmDeleteAcc(tracker);
    return recorded;
  }

  // One gesture as the game's gesture element runs it, with the classes of masked excluded.
  const char* Perform(const std::vector<lmAccState>& samples, const std::vector<int16_t>& masked) {
    lm::acc* tracker = lmNewAcc(0);
    if (tracker == nullptr) return nullptr;
    // Masks are applied before classifying and cleared afterwards, so each Perform starts with
    // nothing masked.
    for (int16_t classId : masked) lmMaskMove(classifier_, classId);
    lmBeginClassify(tracker, classifier_);
    uint32_t updates = 0;
    for (const lmAccState& s : samples) {
      lmUpdate(tracker, &s);
      // The count rises after each update, so a long input stops after the 2501st update, the
      // limit plus one.
      if (++updates > lmMaxUpdatesPerRecording) break;
    }
    fed_ = updates;
    const int16_t classId = lmEndClassify(tracker);
    // An undetermined result has no name, so Perform then returns null.
    const char* name = lmGetMotionClassName(classifier_, classId);
    lmClearMasks(classifier_);
    lmDeleteAcc(tracker);
    return name;
  }

  lm::motionClassifier* classifier_ = nullptr;
  uint32_t fed_ = 0;
};

TEST_F(GameGesture, ATrainedGestureIsRecognisedByName) {
  // Seeded 2024 rather than the teacher's 11, so each performance is a fresh recording.
  GestureRecorder performer(2024);
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(names[g]);
    int recognised = 0;
    for (int round = 0; round < 10; ++round) {
      const char* name =
          Perform(performer.Record(gestures[g]), {static_cast<int16_t>((g + 1) % 3)});
      if (name != nullptr && std::string(name) == names[g]) ++recognised;
      // A null, undetermined answer is allowed, but a wrong name never is; at least 9 of 10 rounds
      // must be right.
      EXPECT_TRUE(name == nullptr || std::string(name) == names[g]) << name;
    }
    EXPECT_GE(recognised, 9);
  }
}

TEST_F(GameGesture, AMotionThatRunsPastTheUpdateLimitIsEndedThereAndClassified) {
  // Gestures after which the controller rests far past the limit; the recordings of them
  // keep the limit's worth of samples.
  const auto held_on = [](Gesture gesture, uint32_t seed) {
    GestureRecorder performer(seed);
    std::vector<lmAccState> samples = performer.Record(gesture);
    // Each new recording adds only its first 10 samples, until at least 3000 are gathered.
    while (samples.size() < 3000) {
      const std::vector<lmAccState> more = performer.Record(gesture);
      samples.insert(samples.end(), more.begin(), more.begin() + 10);  // at rest
    }
    return samples;
  };
  const std::vector<lmAccState> twist = held_on(Gesture::twist, 7);
  lm::classifierBuilder builder(lm::classifierBuilder::scoreBySteps);
  Teach(builder, builder.addClass("pump"), held_on(Gesture::pump, 8));
  Teach(builder, builder.addClass("twist"), twist);
  // The fixture's three-class classifier is deleted and replaced by one of pump and twist.
  lmDeleteClassifier(classifier_);
  classifier_ = Written(builder);
  ASSERT_NE(classifier_, nullptr);

  // With pump masked, the feed stops at 2501 updates and twist is still found.
  EXPECT_STREQ(Perform(twist, {0}), "twist");
  EXPECT_EQ(fed_, lmMaxUpdatesPerRecording + 1);
  // With twist masked, the answer is undetermined rather than pump.
  EXPECT_EQ(Perform(twist, {1}), nullptr) << "twist masked";
}

}  // namespace
