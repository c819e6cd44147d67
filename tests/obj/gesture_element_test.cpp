// The gesture element and its manager: the classifiers it loads, the samples its handler
// copies, the order in which gestures see them, the reset requests and masks, and the
// classification of motions against a classifier trained here.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/strings.h"
#include "motion/motion_classifier.h"
#include "tests/obj/gesture_fixture.h"

namespace ObjTest {
namespace {

using Obj::GestureData;
using Obj::GestureElement;
using Obj::GestureElementManager;
using Samples = std::vector<Plat::Pad::Status>;

// The tests hold this button, and gestures name it by "accept" in button_name.
constexpr uint32_t kA = Plat::Pad::kButtonA;  // "accept"

// X gives a remote sample with acceleration on x alone; Rest gives one of 1 along z. Both carry
// the buttons held.
Plat::Pad::Status X(float x, uint32_t hold = 0) { return RemoteSample(x, 0, 0, hold); }
Plat::Pad::Status Rest(uint32_t hold = 0) { return RemoteSample(0, 0, 1, hold); }

class GestureElementTest : public GestureTest {
 protected:
  // A "pump_on_x" gesture: a sample past the start threshold of 1 starts it, and one below the end
  // threshold of 0 completes it.
  static Desc Pump(const char* name) {
    Desc gesture = Gesture(name, "pump_on_x");
    gesture.Number("start_threshold", 1.0f).Number("end_threshold", 0.0f);
    return gesture;
  }
  // A "button_held" gesture on the accept button, classified by the element's classifier while the
  // button stays down.
  static Desc Held(const char* name) {
    Desc gesture = Gesture(name, "button_held");
    gesture.Ident("button_name", "accept");
    return gesture;
  }
  // A fixed seed gives the same recorded samples on every run; kA is held on each of them.
  static Samples Performed(MotionTest::Gesture gesture, uint32_t seed = 2024) {
    return ObjTest::Held(MotionTest::GestureRecorder(seed).Record(gesture), kA);
  }
  // The motion with the button held, then one sample with it released.
  static Samples ThenReleased(Samples held) {
    held.push_back(Rest());
    return held;
  }
  // Classifiers are looked up by the CRC of the file name alone.
  static lm::motionClassifier* Knife() { return Manager()->GetClassifier(Crc("knife.lmc")); }
  // The class the test classifier gives the motion on its own.
  static int16_t Classified(const std::vector<lmAccState>& motion) {
    lm::acc* tracker = lmNewAcc(0);
    lmBeginClassify(tracker, Knife());
    for (const lmAccState& a : motion) lmUpdate(tracker, &a);
    const int16_t class_id = lmEndClassify(tracker);
    lmDeleteAcc(tracker);
    return class_id;
  }
  // ResetToActive only requests arming; the gesture is armed at the next update, which the frame
  // supplies.
  static void Activate(GestureElement* element) {
    element->ResetToActive();
    Frame();
  }
};

TEST_F(GestureElementTest, TheManagerLoadsTheClassifiersThatAreThereAndHandlesTheRemote) {
  // spatula.lmc holds eight bytes that make no classifier, so it loads nothing; flip.lmc has no
  // file at all.
  StartGestures({{"gestures/knife.lmc", TestClassifierFile()}, {"gestures/spatula.lmc", {1, 2, 3, 4, 5, 6, 7, 8}}});
  GestureElementManager* manager = Manager();
  ASSERT_NE(Knife(), nullptr);
  EXPECT_STREQ(lmGetMotionClassName(Knife(), 1), "twist");
  EXPECT_EQ(manager->GetClassifier(Crc("flip.lmc")), nullptr) << "no file";
  EXPECT_EQ(manager->GetClassifier(Crc("spatula.lmc")), nullptr) << "no classifier in the file";
  EXPECT_EQ(manager->GetClassifier(Crc("pepperchop.lmc")), nullptr);
  EXPECT_EQ(manager->GetClassifier(Crc("gestures/knife.lmc")), nullptr) << "named by the file name alone";

  EXPECT_EQ(manager->GetOrder(), 89u);
  EXPECT_EQ(manager->GetCount(), 32u);
  EXPECT_EQ(manager->GetCategory(), Obj::ElementManager::kNoCategory);
  ASSERT_NE(manager->GetHandler(), nullptr);
  EXPECT_EQ(manager->GetHandler()->GetPriority(), 0xBFFFFFFDu);
  EXPECT_EQ(manager->GetHandler()->GetServerIndex(), 2);
  EXPECT_EQ(manager->GetHandler()->GetDevice(), &Pad());

  // A second registration fails and keeps the first manager; only Manager::Shutdown removes it.
  EXPECT_FALSE(Obj::RegisterGestureElement());
  EXPECT_EQ(Manager(), manager) << "a refused registration leaves the manager";
  Obj::Manager::Shutdown();
  EXPECT_EQ(Manager(), nullptr);
}

TEST_F(GestureElementTest, TheHandlerCopiesTheLastSixteenSamplesNewestFirstAndTheOrientations) {
  StartGestures();
  // Twenty samples are fed but only the sixteen newest are kept, newest first, so index 0 has x 19
  // and index 15 has x 4.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Plat::Test::FeedPadSample(0, X(static_cast<float>(i))));
  Inp::g_Manager->GetProcessDevicesTask().vCall();
  Mim::g_Manager->GetProcessHandlersTask().vCall();
  ASSERT_EQ(Manager()->GetSampleCount(), 16);
  EXPECT_EQ(Manager()->GetSamples()[0].acc.x, 19.0f);
  EXPECT_EQ(Manager()->GetSamples()[15].acc.x, 4.0f);
  // The handler also copies the remote and nunchuk orientations into the manager's static
  // matrices.
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(GestureElementManager::m_OrientationWC[row][column], Pad().GetRemoteOrientation()[row][column]);
      EXPECT_EQ(GestureElementManager::m_OrientationNC[row][column], Pad().GetNunchukOrientation()[row][column]);
    }
  }
  // Update uses up the samples, so the count stays zero until the handler runs again.
  Obj::g_Manager->Update();
  EXPECT_EQ(Manager()->GetSampleCount(), 0);
  Frame();
  EXPECT_EQ(Manager()->GetSampleCount(), 0) << "a frame without samples";
}

TEST_F(GestureElementTest, DescriptionKeysFillTheGesturesAndAbsentOnesKeepTheDefaults) {
  StartGestures();
  ASSERT_TRUE(Strings::Manager::Setup());
  // A 70000-character name shows names are kept whole: the buffer grows to the length plus the
  // terminator.
  const std::string long_name(70000, 'n');
  Desc full = Gesture(long_name.c_str(), "quick_slice");
  // "-----" names no known button, yet the gesture still gets a button bit of its own.
  full.Ident("display_name", "slice_text")
      .Ident("sprite", "slice_sprite")
      .String("icon", "a fairly long icon name of forty characters")
      .Ident("controller_type", "nunchuk")
      .Ident("button_name", "-----")
      .Number("start_threshold", 0.25f)
      .Number("end_threshold", -0.5f)
      .Int("min_frames", 2)
      .Int("max_frames", 9)
      .Int("timeout_frames", 4)
      .Number("min_acc_mag", 1.5f);
  // This gesture names the remote, and "grip" gives a button index of -1; being "button_held" it
  // is classified and has no test data.
  Desc other_controller = Gesture("held", "button_held");
  other_controller.Ident("controller_type", "remote").Ident("button_name", "grip");
  Desc unknown_test = Gesture("odd", "spin_around");
  std::vector<Qel::HBHandle<Qel::StructInterface>> entries = {full.handle, other_controller.handle, unknown_test.handle};
  Qel::HBHandle<Qel::ArrayInterface> list = Script::g_Manager->NewArray(4);
  for (int i = 0; i < 3; ++i) list->SetValueByIndex(i, Desc::Of(entries[static_cast<size_t>(i)]));
  list->SetValueByIndex(3, Desc::Of(5));  // not a struct: all defaults
  Obj::Object* object = Create(Desc().Struct(
      "elements", Desc().Struct("gesture", Desc().Value("gestures", Desc::Of(list)).String("classifier", "knife.lmc"))));
  ASSERT_NE(object, nullptr);
  auto* element = static_cast<GestureElement*>(object->GetElement(GestureElement::kType));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetClassifier(), Knife());
  ASSERT_EQ(element->GetGestureCount(), 4u);

  const GestureData& g = *element->GetGesture(0);
  EXPECT_EQ(std::strlen(g.name.Get()), long_name.size()) << "kept whole";
  EXPECT_EQ(g.name.GetCapacity(), long_name.size() + 1);
  EXPECT_STREQ(g.icon.Get(), "a fairly long icon name of forty characters");
  EXPECT_EQ(g.display_text, Strings::g_Manager->GetString(Crc("slice_text")));
  ASSERT_TRUE(g.sprite);
  EXPECT_EQ(g.sprite->CRC(), Crc("slice_sprite"));
  EXPECT_EQ(g.input_type, Inp::kGestureInputNunchuk);
  EXPECT_EQ(g.button_index, 5) << "the first of the unused bits";
  EXPECT_EQ(g.test_function, &GestureElement::s_test_quick_slice);
  EXPECT_EQ(g.test_name, Crc("quick_slice"));
  EXPECT_FALSE(g.classified);
  ASSERT_NE(g.test_data, nullptr);
  EXPECT_EQ(g.test_data->capacity, 400);
  EXPECT_EQ(g.test_data->previous.y, -1.0f);
  EXPECT_EQ(g.start_threshold, 0.25f);
  EXPECT_EQ(g.end_threshold, -0.5f);
  EXPECT_EQ(g.min_frames, 2);
  EXPECT_EQ(g.max_frames, 9);
  EXPECT_EQ(g.timeout_frames, 4);
  EXPECT_EQ(g.min_acc_mag, 1.5f);

  const GestureData& held = *element->GetGesture(1);
  EXPECT_EQ(held.input_type, Inp::kGestureInputRemote);
  EXPECT_EQ(held.button_index, -1);
  EXPECT_TRUE(held.classified);
  EXPECT_EQ(held.test_data, nullptr);

  const GestureData& odd = *element->GetGesture(2);
  EXPECT_EQ(odd.test_function, nullptr);
  EXPECT_EQ(odd.test_name, Crc("spin_around"));

  // The fourth entry is an int, so every field keeps its default: an empty name in a 16-byte
  // buffer, no input type, button 0, the largest max_frames, six timeout frames, inactive.
  const GestureData& plain = *element->GetGesture(3);
  EXPECT_STREQ(plain.name.Get(), "");
  EXPECT_EQ(plain.name.GetCapacity(), 16u);
  EXPECT_EQ(plain.input_type, -1);
  EXPECT_EQ(plain.button_index, 0);
  EXPECT_EQ(plain.max_frames, 0x7FFFFFFF);
  EXPECT_EQ(plain.timeout_frames, 6);
  EXPECT_EQ(plain.state, GestureData::kInactive);

  // Without a test the samples never move a gesture, not even a reset request; arming
  // still works.
  Activate(element);
  EXPECT_EQ(odd.state, GestureData::kArmed);
  element->ResetToInactive();
  Frame({Rest(), Rest()});
  EXPECT_EQ(odd.state, GestureData::kArmed);
  Strings::Manager::Shutdown();
}

TEST_F(GestureElementTest, WhichTestsAreClassified) {
  StartGestures();
  // Each pair is a test name and whether a gesture using it is classified; every one of these
  // tests, classified or not, still has a test function.
  const std::vector<std::pair<std::string, bool>> tests = {
      {"button_held", true},      {TestOf(0x88516B46), true}, {TestOf(0x7F4CAA4A), true},
      {TestOf(0xE023BA36), false}, {"pump_on_x", false},       {"quick_slice", false},
  };
  std::vector<Desc> gestures;
  for (const auto& [test, classified] : tests) gestures.push_back(Gesture("g", test));
  GestureElement* element = MakeGestures(gestures);
  ASSERT_NE(element, nullptr);
  for (uint32_t i = 0; i < tests.size(); ++i) {
    EXPECT_EQ(element->GetGesture(i)->classified, tests[i].second) << i;
    EXPECT_NE(element->GetGesture(i)->test_function, nullptr) << i;
  }
}

TEST_F(GestureElementTest, APumpFiresOnceWithItsNameAndWaitsForResetToActive) {
  StartGestures();
  GestureElement* element = MakeGestures({Pump("Flip")});
  ASSERT_NE(element, nullptr);
  const GestureData& pump = *element->GetGesture(0);
  // Outcomes gives one character per sample, as the three-sample run giving "..R" shows.
  EXPECT_EQ(Outcomes({X(1.2f), X(-0.1f)}), "..") << "a new gesture is inactive";

  Qel::Variant result;
  // Calling through the owner only sets the request; the state changes at the next update.
  element->GetOwner()->CallElementFunction(GestureElement::kType, Crc("ResetToActive"), {}, result);
  EXPECT_EQ(pump.state, GestureData::kInactive) << "until the next update";
  Frame();
  EXPECT_EQ(pump.state, GestureData::kArmed);
  EXPECT_EQ(Outcomes({X(1.0f), X(1.2f), X(-0.1f)}), "..R");
  EXPECT_EQ(heard_.back().value, Crc("flip"));
  EXPECT_EQ(pump.successes, 1u);
  // After a success the pump is inactive again and ignores samples until the next reset.
  EXPECT_EQ(pump.state, GestureData::kInactive);
  EXPECT_EQ(Outcomes({X(1.2f), X(-0.1f)}), "..");

  element->ResetToActive();
  // Calling ResetToActive before the frame lets that frame's update arm the gesture first, so 1.2
  // starts it and -0.1 completes it within one frame.
  EXPECT_EQ(Outcomes({X(1.2f), X(-0.1f)}), ".R") << "armed by the update of the first frame";
  EXPECT_EQ(pump.successes, 2u);
  EXPECT_EQ(pump.failures, 0u);
}

// Gesture 1 is tested before gesture 0, and each walks the frame's samples from oldest to newest.
TEST_F(GestureElementTest, GesturesRunLastToFirstEachOverTheSamplesOldestFirstUntilInactive) {
  StartGestures();
  GestureElement* element = MakeGestures({Pump("first"), Pump("second")});
  ASSERT_NE(element, nullptr);
  Activate(element);
  // Newest first, 2 then -1 would arm and never succeed.
  Frame({X(2.0f), X(-1.0f), X(5.0f)});
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0].value, Crc("second"));
  EXPECT_EQ(heard_[1].value, Crc("first"));
  // Gesture 0 completed at -1 and went inactive, so the later sample of 5 never reached it.
  EXPECT_EQ(element->GetGesture(0)->peak, 2.0f) << "the sample after the success went to no test";

  Activate(element);
  Frame({X(2.0f)});
  // ResetToInactive is also a request: a frame without samples leaves gesture 0 in progress, and
  // the next sample ends both gestures.
  element->ResetToInactive();
  Frame();
  EXPECT_EQ(element->GetGesture(0)->state, GestureData::kInProgress) << "no sample, no change";
  Frame({X(0.5f)});
  EXPECT_EQ(element->GetGesture(0)->state, GestureData::kInactive);
  EXPECT_EQ(element->GetGesture(1)->state, GestureData::kInactive);
  Frame();
  EXPECT_EQ(element->GetGesture(0)->state, GestureData::kInactive) << "ResetToInactive does not re-arm";
  Activate(element);
  EXPECT_EQ(element->GetGesture(0)->state, GestureData::kArmed);
  EXPECT_EQ(heard_.size(), 2u) << "a reset sends nothing";
}

TEST_F(GestureElementTest, TheRecordedPeakIsTheStrongestSampleSinceArming) {
  StartGestures();
  GestureElement* element = MakeGestures({Pump("shake")});
  ASSERT_NE(element, nullptr);
  const GestureData& g = *element->GetGesture(0);
  Activate(element);
  Frame({X(2.9f)});
  // The sample with 3.2 on y sets the peak, so the peak follows more than the x axis that the pump
  // tests.
  Frame({RemoteSample(0, 3.2f, 0), X(1.0f)});
  EXPECT_FLOAT_EQ(g.peak, 3.2f) << "while in progress";
  Frame({X(-0.5f)});
  ASSERT_EQ(g.successes, 1u);
  EXPECT_FLOAT_EQ(g.peak, 3.2f) << "kept after the success";
  Frame({X(3.5f)});
  EXPECT_FLOAT_EQ(g.peak, 3.2f) << "an inactive gesture sees no sample";
  element->ResetToActive();
  Frame();
  // Arming clears the peak to zero.
  EXPECT_EQ(g.peak, 0.0f) << "cleared when armed";
}

class ClassifiedGestureTest : public GestureElementTest {
 protected:
  void SetUp() override {
    GestureElementTest::SetUp();
    // The default files include the knife classifier that these tests use.
    StartGestures();
  }
};

// The gesture names no controller: the remote's samples are classified (the nunchuk's part
// of every sample is zero).
TEST_F(ClassifiedGestureTest, AMotionHeldOnTheButtonIsRecognisedByItsClassName) {
  GestureElement* element = MakeGestures({Held("twist")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  Activate(element);
  const GestureData& g = *element->GetGesture(0);
  const Samples twist = Performed(MotionTest::Gesture::twist);
  Perform(twist);
  // While the button is held the gesture keeps a tracker open and has sent one in-progress
  // message.
  ASSERT_NE(g.tracker, nullptr);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].id, kInProgress);
  // Releasing the button ends the motion: the tracker is closed, the class name is sent, and the
  // gesture goes inactive.
  Frame({Rest()});
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[1].id, kRecognized);
  EXPECT_EQ(heard_[1].value, Crc("twist"));
  EXPECT_EQ(g.updates, twist.size()) << "from the starting sample on, without the ending one";
  EXPECT_EQ(g.tracker, nullptr);
  EXPECT_EQ(g.state, GestureData::kInactive);
}

TEST_F(ClassifiedGestureTest, AnotherClassOrNoneFailsAndArmsAgain) {
  GestureElement* element = MakeGestures({Held("twist")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  Activate(element);
  // A pump gets another class and a shake gets none; each fails, counts a failure and leaves the
  // gesture armed for the next motion.
  Perform(ThenReleased(Performed(MotionTest::Gesture::pump)));
  const std::vector<lmAccState> shake = MotionTest::GestureRecorder(99).Shake();
  ASSERT_EQ(Classified(shake), lmUndeterminedClass);
  Perform(ThenReleased(ObjTest::Held(shake, kA)));
  EXPECT_EQ(Count(kInProgress), 2);
  EXPECT_EQ(Count(kFailed), 2);
  EXPECT_EQ(Count(kRecognized), 0);
  EXPECT_EQ(element->GetGesture(0)->failures, 2u);
  EXPECT_EQ(element->GetGesture(0)->state, GestureData::kArmed);
}

TEST_F(ClassifiedGestureTest, AMotionEndsAfterMoreThan2500Samples) {
  GestureElement* element = MakeGestures({Held("twist")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  Activate(element);
  // 2500 held samples keep the classification open; one more goes past the limit and the
  // classifier decides without a release.
  Perform(Samples(2500, Rest(kA)));
  EXPECT_EQ(heard_.size(), 1u) << "still classifying";
  EXPECT_EQ(element->GetGesture(0)->updates, 2500u);
  Frame({Rest(kA)});
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_NE(heard_[1].id, kInProgress) << "decided by the classifier";
  EXPECT_EQ(element->GetGesture(0)->tracker, nullptr);
}

TEST_F(ClassifiedGestureTest, ResetToActiveEndsAClassificationWithoutAMessage) {
  GestureElement* element = MakeGestures({Held("twist")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  Activate(element);
  const GestureData& g = *element->GetGesture(0);
  // Two held samples open a tracker.
  Frame({Rest(kA), Rest(kA)});
  ASSERT_NE(g.tracker, nullptr);
  element->ResetToActive();
  Frame();
  EXPECT_NE(g.tracker, nullptr) << "a frame without samples changes nothing";
  // With a tracker open the reset waits for samples; these end the classification silently, and
  // the gesture stays inactive until the following update arms it.
  Frame({Rest(kA), Rest(kA)});
  EXPECT_EQ(g.tracker, nullptr);
  EXPECT_EQ(g.state, GestureData::kInactive);
  EXPECT_EQ(heard_.size(), 1u) << "only the start was told";
  Frame();
  EXPECT_EQ(g.state, GestureData::kArmed);
  Frame({Rest(kA)});
  // The held sample after arming starts a second motion, which makes two in-progress messages in
  // all.
  EXPECT_EQ(Count(kInProgress), 2);
}

TEST_F(ClassifiedGestureTest, AMaskedGestureStaysUnarmedAndItsClassCannotBeRecognised) {
  // Class 2 of the classifier is "slice"; gesture 2 is the only one not named "slice", and
  // gesture 1 has no test.
  GestureElement* element = MakeGestures({Held("slice"), Gesture("slice", "spin_around"), Held("pump")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  // MaskAllExcept sets the bit of each gesture whose name differs, here only gesture 2, "pump".
  element->MaskAllExcept("slice");
  EXPECT_EQ(element->GetMask(), 0x4u);
  Activate(element);
  EXPECT_EQ(element->GetGesture(2)->state, GestureData::kInactive);
  // The masked gesture keeps its reset request, so clearing the mask is enough for the next update
  // to arm it.
  EXPECT_TRUE(element->GetGesture(2)->reset_to_active) << "kept until unmasked";

  const Samples slice = Performed(MotionTest::Gesture::slice, 7);
  Perform(slice);
  // During the motion class 2 is masked in the classifier and class 0 is not, so the slice motion
  // fails instead of being recognised.
  EXPECT_TRUE(Knife()->motionClassIsMasked(2));
  EXPECT_FALSE(Knife()->motionClassIsMasked(0));
  Frame({Rest()});
  EXPECT_EQ(Count(kRecognized), 0);
  EXPECT_EQ(Count(kFailed), 1);
  EXPECT_FALSE(Knife()->motionClassIsMasked(2)) << "the masks are cleared at the end";

  element->ClearMask();
  Frame();
  EXPECT_EQ(element->GetGesture(2)->state, GestureData::kArmed) << "armed once unmasked";
  // Once the mask is cleared, the same motion is recognised.
  Perform(ThenReleased(slice));
  ASSERT_EQ(Count(kRecognized), 1);
  EXPECT_EQ(heard_.back().value, Crc("slice"));
}

TEST_F(ClassifiedGestureTest, AClassifiedGestureWithoutAClassifierFailsAtTheEndOfItsMotion) {
  // One element names no classifier and the other names a file that was never loaded; both fail
  // when the button is released, without opening a tracker.
  GestureElement* none = MakeGestures({Held("twist")});
  GestureElement* missing = MakeGestures({Held("twist")}, "flip.lmc");
  ASSERT_NE(none, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->GetClassifier(), nullptr);
  Activate(none);
  Activate(missing);
  Perform(ThenReleased(Performed(MotionTest::Gesture::twist)));
  EXPECT_EQ(Count(kInProgress), 0) << "no tracker was opened";
  EXPECT_EQ(Count(kFailed), 2);
  EXPECT_EQ(none->GetGesture(0)->state, GestureData::kArmed);
}

TEST_F(ClassifiedGestureTest, DestroyingTheElementMidMotionEndsTheClassificationAndItsMasks) {
  GestureElement* element = MakeGestures({Held("slice"), Held("pump")}, "knife.lmc");
  ASSERT_NE(element, nullptr);
  element->MaskAllExcept("slice");
  Activate(element);
  Frame({Rest(kA), Rest(kA)});
  // The open classification has masked class 1 in the classifier.
  ASSERT_TRUE(Knife()->motionClassIsMasked(1));
  // Deleting the owner mid-motion must close the tracker and clear the classifier masks at the
  // next frame, so that the shared classifier works for the next element.
  element->GetOwner()->MarkForDelete(false);
  Frame();
  EXPECT_FALSE(Knife()->motionClassIsMasked(1));
  // Another element classifies with the same classifier as before.
  GestureElement* next = MakeGestures({Held("twist")}, "knife.lmc");
  ASSERT_NE(next, nullptr);
  Activate(next);
  Perform(ThenReleased(Performed(MotionTest::Gesture::twist)));
  EXPECT_EQ(Count(kRecognized), 1);
}

TEST_F(GestureElementTest, MasksCoverTheFirst32GesturesByExactName) {
  StartGestures();
  // Names match exactly, so "Chop" differs from "chop".
  GestureElement* element = MakeGestures({Pump("Chop"), Pump("chop"), Pump("slice")});
  ASSERT_NE(element, nullptr);
  element->MaskAllExcept("chop");
  EXPECT_EQ(element->GetMask(), 0x5u) << "case counts";
  element->MaskAllExcept("slice");
  EXPECT_EQ(element->GetMask(), 0x7u) << "bits already set stay set";
  element->ClearMask();
  // A name that no gesture has masks all three.
  element->MaskAllExcept("nobody");
  EXPECT_EQ(element->GetMask(), 0x7u);

  std::vector<Desc> many;
  // The mask has 32 bits: a name no gesture has sets all of them, and gestures 32 and 33 are never
  // masked and arm as usual.
  for (int i = 0; i < 34; ++i) many.push_back(Pump("g"));
  GestureElement* large = MakeGestures(many);
  ASSERT_NE(large, nullptr);
  large->MaskAllExcept("nobody");
  EXPECT_EQ(large->GetMask(), 0xFFFFFFFFu);
  EXPECT_FALSE(large->IsMasked(33));
  Activate(large);
  EXPECT_EQ(large->GetGesture(31)->state, GestureData::kInactive);
  EXPECT_EQ(large->GetGesture(32)->state, GestureData::kArmed) << "beyond the mask";
  EXPECT_EQ(large->GetGesture(33)->state, GestureData::kArmed);
}

TEST_F(GestureElementTest, SliceRequestsReachThePadAtTheNextHandlerRun) {
  StartGestures();
  GestureElement* element = MakeGestures({Gesture("slice", "quick_slice")});
  ASSERT_NE(element, nullptr);
  Activate(element);
  ASSERT_TRUE(Pad().IsCaptureEnabled()) << "on from the start";
  ASSERT_FALSE(Pad().GetGestureResult());
  // y falls from 0.5 to -0.5 and then returns to 0, which the quick_slice test recognises.
  const Samples falling = {RemoteSample(0, 0.5f, 0), RemoteSample(0, 0.3f, 0), RemoteSample(0, 0.1f, 0),
                           RemoteSample(0, -0.1f, 0), RemoteSample(0, -0.3f, 0), RemoteSample(0, -0.5f, 0),
                           RemoteSample(0, 0.0f, 0)};
  Frame(falling);
  EXPECT_EQ(Count(kRecognized), 1);
  // The element's capture request and its result reach the pad only when the handler next runs.
  EXPECT_TRUE(Pad().IsCaptureEnabled()) << "not before the next handler run";
  Frame();
  EXPECT_FALSE(Pad().IsCaptureEnabled());
  EXPECT_TRUE(Pad().GetGestureResult());

  element->ResetToActive();
  // A new slice starts with falling y, and the next handler run turns capture back on.
  Frame({RemoteSample(0, 0.5f, 0), RemoteSample(0, 0.3f, 0)});
  Frame();
  EXPECT_TRUE(Pad().IsCaptureEnabled()) << "a motion started";
  // A sample of 0.4 after 0.3 makes the slice fail; the next handler run turns capture off and
  // gives a false result.
  Frame({RemoteSample(0, 0.4f, 0)});
  Frame();
  EXPECT_EQ(Count(kFailed), 1);
  EXPECT_FALSE(Pad().IsCaptureEnabled());
  EXPECT_FALSE(Pad().GetGestureResult());
}

}  // namespace
}  // namespace ObjTest
