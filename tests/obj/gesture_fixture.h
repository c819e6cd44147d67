#pragma once
// Gesture elements on the engine's own start-up: the script host and the object layer over
// a test archive that holds classifier files trained here, the real remote pad and its
// input-handler server fed through the remote stand-in, and the gesture type registered.
// A recording element beside each gesture element keeps what the gestures tell their
// object.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/mim.h"
#include "core/wii_input.h"
#include "motion/dozu_zori.h"
#include "motion/lm_input_bridge.h"
#include "obj/elements/gesture_element.h"
#include "obj/elements/gesture_element_manager.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "tests/motion/gesture_recordings.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/checksum_text.h"
#include "tests/support/classifier_training.h"

namespace ObjTest {

// One sample of the remote (and, when given, its nunchuk), magnitudes filled in.
inline Plat::Pad::Status RemoteSample(float x, float y, float z, uint32_t hold = 0) {
  Plat::Pad::Status sample;
  sample.hold = hold;
  sample.acc = {x, y, z};
  sample.acc_value = std::sqrt(x * x + y * y + z * z);
  return sample;
}

inline Plat::Pad::Status NunchukSample(float x, float y, float z, const Plat::Pad::Status& remote) {
  Plat::Pad::Status sample = remote;
  sample.nunchuk.acc = {x, y, z};
  sample.nunchuk.acc_value = std::sqrt(x * x + y * y + z * z);
  return sample;
}

// A recorded motion as remote samples with the buttons held throughout.
inline std::vector<Plat::Pad::Status> Held(const std::vector<lmAccState>& motion, uint32_t hold) {
  std::vector<Plat::Pad::Status> samples;
  for (const lmAccState& a : motion) samples.push_back(RemoteSample(a.accX, a.accY, a.accZ, hold));
  return samples;
}

// The classes of the test classifier, in class-id order: the generated recordings' three
// gestures.
inline constexpr MotionTest::Gesture kClassGestures[] = {MotionTest::Gesture::pump, MotionTest::Gesture::twist,
                                                         MotionTest::Gesture::slice};
inline constexpr const char* kClassNames[] = {"pump", "twist", "slice"};

// A remote classifier of "pump", "twist" and "slice", four examples each; trained once.
inline const std::vector<uint8_t>& TestClassifierFile() {
  static const std::vector<uint8_t> file = [] {
    MotionTest::GestureRecorder teacher(11);
    std::vector<Support::TrainingClass> classes;
    for (int c = 0; c < 3; ++c) {
      Support::TrainingClass taught{kClassNames[c], {}};
      for (int i = 0; i < 4; ++i) taught.examples.push_back(teacher.Record(kClassGestures[c]));
      classes.push_back(taught);
    }
    return Support::TrainClassifierFile(classes, 0);
  }();
  return file;
}

class GestureTest : public CreationTest {
 protected:
  struct Heard {
    checksum32 id;
    checksum32 value;
  };

  static constexpr checksum32 kRecognized = Obj::GestureElement::kRecognized;
  static constexpr checksum32 kInProgress = Obj::GestureElement::kInProgressMessage;
  static constexpr checksum32 kFailed = Obj::GestureElement::kFailedMessage;

  void SetUp() override {
    CreationTest::SetUp();
    ASSERT_FALSE(TestClassifierFile().empty());
    Plat::Test::SetReportSink([this](std::string_view text) { debug_output_ += text; });
    Plat::Test::ResetPads();
  }

  void TearDown() override {
    // The elements and the gesture manager let go of the library before it closes.
    Obj::Manager::Shutdown();
    Mim::Manager::Shutdown();
    Inp::Manager::Shutdown();
    Inp::SetMotionLibrary(nullptr);
    Plat::Test::ResetPads();
    CreationTest::TearDown();
    Plat::Test::SetReportSink(nullptr);
  }

  // The archive holds the files (by default the test classifier as "gestures/knife.lmc");
  // then the object layer, the input layer with the motion library, the remote on channel
  // 0 with the extension, and the gesture type come up.
  void StartGestures(const std::vector<DiscFile>& files = {{"gestures/knife.lmc", TestClassifierFile()}},
                     uint8_t extension = Plat::Pad::kDeviceCore) {
    Start({}, files);
    Inp::SetMotionLibrary(&lm::inputBridge::Instance());
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
    Inp::g_Manager->SetInputMap(nullptr);
    ASSERT_NE(Mim::Manager::Setup(), nullptr);
    Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, false);
    Plat::Test::ConnectPad(0, extension);
    ASSERT_TRUE(Obj::RegisterGestureElement());
    ASSERT_NE(Manager(), nullptr);
  }

  static Obj::GestureElementManager* Manager() { return Obj::GestureElementManager::g_GestureManager; }
  static Inp::WiiGamePad& Pad() { return *Inp::WiiManager::GetPad(0); }

  // A gesture description of the name and test; more keys are added to what it returns.
  static Desc Gesture(const char* name, const std::string& test) {
    Desc gesture;
    gesture.String("name", name).Ident("test_func", test.c_str());
    return gesture;
  }
  // The identifier of a test known only by its checksum.
  static std::string TestOf(checksum32 checksum) { return Support::TextWithChecksum(checksum); }

  // An object with a gesture element of the gestures (with the classifier when named) and
  // a recording element; the messages it hears go to heard_.
  Obj::GestureElement* MakeGestures(const std::vector<Desc>& gestures, const char* classifier = nullptr) {
    std::vector<Qel::HBHandle<Qel::StructInterface>> entries;
    for (const Desc& gesture : gestures) entries.push_back(gesture.handle);
    Desc element;
    element.Structs("gestures", entries);
    if (classifier != nullptr) element.String("classifier", classifier);
    Obj::Object* object = Create(Desc().Struct("elements", Desc().Struct("gesture", element).Struct("recording", Desc())));
    if (object == nullptr) return nullptr;
    auto* recorder = static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType));
    recorder->on_message = [this](Obj::GameMessage& message) {
      heard_.push_back({message.GetId(), message.GetChecksum()});
    };
    return static_cast<Obj::GestureElement*>(object->GetElement(Obj::GestureElement::kType));
  }

  // One frame: the samples (at most 16, oldest first) reach the remote, the input tasks
  // run, then the object manager's update.
  static void Frame(const std::vector<Plat::Pad::Status>& samples = {}) {
    for (const Plat::Pad::Status& sample : samples) EXPECT_TRUE(Plat::Test::FeedPadSample(0, sample));
    Inp::g_Manager->GetProcessDevicesTask().vCall();
    Mim::g_Manager->GetProcessHandlersTask().vCall();
    Obj::g_Manager->Update();
  }
  // The samples in frames of 16.
  static void Perform(const std::vector<Plat::Pad::Status>& samples) {
    for (size_t at = 0; at < samples.size(); at += 16) {
      const size_t end = std::min(samples.size(), at + 16);
      Frame(std::vector<Plat::Pad::Status>(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(end)));
    }
  }

  // A frame per sample; for each, the letters of the messages heard ("R" recognised, "P"
  // in progress, "F" failed) or "." for none.
  std::string Outcomes(const std::vector<Plat::Pad::Status>& samples) {
    std::string outcomes;
    for (const Plat::Pad::Status& sample : samples) {
      const size_t before = heard_.size();
      Frame({sample});
      if (heard_.size() == before) outcomes += '.';
      for (size_t i = before; i < heard_.size(); ++i) outcomes += Letter(heard_[i].id);
    }
    return outcomes;
  }
  static char Letter(checksum32 id) {
    return id == kRecognized ? 'R' : id == kInProgress ? 'P' : id == kFailed ? 'F' : '?';
  }
  int Count(checksum32 id) const {
    int count = 0;
    for (const Heard& heard : heard_) count += heard.id == id ? 1 : 0;
    return count;
  }

  std::vector<Heard> heard_;
  std::string debug_output_;
};

}  // namespace ObjTest
