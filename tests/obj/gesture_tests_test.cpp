// The gesture tests, each by its table of remote samples and what the gesture's object hears
// after each of them: "R" recognised, "F" failed (and armed again), "." nothing. Every
// sample is a frame of its own through the remote, its handler and the object manager.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/obj/gesture_fixture.h"

namespace ObjTest {
namespace {

using Obj::GestureData;
using Obj::GestureElement;
using Samples = std::vector<Plat::Pad::Status>;

// Shorthand for a remote-only sample with its magnitude filled in; with no hold argument no
// buttons are held.
Plat::Pad::Status S(float x, float y, float z, uint32_t hold = 0) { return RemoteSample(x, y, z, hold); }

// Gives count copies of one sample, each a frame of its own in Outcomes; for example, Repeat(up,
// 4) is four raised frames.
Samples Repeat(const Plat::Pad::Status& sample, int count) { return Samples(static_cast<size_t>(count), sample); }

// Joins the parts in the order given, so a table can mix single samples with repeated runs; an
// empty part adds nothing.
Samples Join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One row of a gesture table. The gesture is a factory, so each case builds a fresh description.
// The outcomes string has one character for each message heard, or "." for a silent frame, so it
// matches the sample count only while each frame hears at most one message.
struct Case {
  const char* label;
  std::function<Desc()> gesture;
  Samples samples;
  std::string outcomes;
};

// Every test here runs on the default archive, which holds only the test classifier, and on a
// remote with no extension.
class GestureTestsTest : public GestureTest {
 protected:
  // The base SetUp installs the report sink and resets the pads before StartGestures connects the
  // remote on channel 0.
  void SetUp() override {
    GestureTest::SetUp();
    StartGestures();
  }

  // Each case on a gesture element of its own, armed before the first sample.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // The label is attached to every failure that occurs inside this loop, so a mismatch names
      // its row.
      SCOPED_TRACE(c.label);
      // A single gesture with no classifier named.
      GestureElement* element = MakeGestures({c.gesture()});
      ASSERT_NE(element, nullptr);
      // The element is armed before the first sample. The empty frame that follows lets that
      // update run. Anything it hears lands in heard_ before Outcomes takes its first count, so it
      // is not part of the expected string.
      element->ResetToActive();
      Frame();
      EXPECT_EQ(Outcomes(c.samples), c.outcomes);
      // The object is marked, and one more empty frame runs the input tasks and the object update
      // before the next case creates its own object.
      element->GetOwner()->MarkForDelete(false);
      Frame();
    }
  }

  // Copies the test name and the key adder into the factory. Each call builds a new gesture named
  // "g", and a null adder leaves only the name and the test.
  static std::function<Desc()> With(const std::string& test, std::function<void(Desc&)> keys = nullptr) {
    return [test, keys] {
      Desc gesture = Gesture("g", test);
      if (keys) keys(gesture);
      return gesture;
    };
  }
  static std::function<void(Desc&)> Thresholds(float start, float end) {
    return [start, end](Desc& d) { d.Number("start_threshold", start).Number("end_threshold", end); };
  }
  // Like Thresholds, but also bounds how many frames the gesture may take.
  static std::function<void(Desc&)> Frames(float start, float end, int min, int max) {
    return [=](Desc& d) {
      d.Number("start_threshold", start).Number("end_threshold", end).Int("min_frames", min).Int("max_frames", max);
    };
  }
};

// Arming needs a value above start_threshold and success a value below end_threshold: x at exactly
// 1.0 does not arm, and 0.0 does not succeed. After "R", the next pair of 1.2 and -0.1 hears
// nothing. In the y row, the x sample of 1.2 does not arm a y pump.
TEST_F(GestureTestsTest, PumpsArmAboveTheStartAndSucceedBelowTheEndOnTheirAxis) {
  Run({
      {"x: a sample at the start threshold does not arm", With("pump_on_x", Thresholds(1.0f, 0.0f)),
       {S(1.0f, 0, 0), S(1.2f, 0, 0), S(-0.1f, 0, 0), S(1.2f, 0, 0), S(-0.1f, 0, 0)}, "..R.."},
      {"x: one at the end threshold does not succeed", With("pump_on_x", Thresholds(1.0f, 0.0f)),
       {S(1.2f, 0, 0), S(0.0f, 0, 0), S(-0.1f, 0, 0)}, "..R"},
      {"y", With("pump_on_y", Thresholds(1.0f, 0.0f)), {S(1.2f, 0, 0), S(0, 1.2f, 0), S(-0.1f, -0.1f, 0)}, "..R"},
      {"z", With("pump_on_z", Thresholds(0.5f, -0.5f)), {S(0, 0, 0.6f), S(0, 0, -0.4f), S(0, 0, -0.6f)}, "..R"},
  });
}

TEST_F(GestureTestsTest, TwistsAndCranksTimeOutFailEarlyDecisionsAndNeverTimeOutByDefault) {
  // Clockwise about z from start -0.3 towards end -0.8: armed between -0.3 and -0.55.
  const Plat::Pad::Status arm = S(-0.4f, 0, 0);
  // At -0.6 the value is below the -0.3 start but not past the -0.8 end. An armed twist stays
  // undecided here, and arming straight from this value does not happen (the first row's second
  // sample).
  const Plat::Pad::Status undecided = S(-0.6f, 0, 0);
  // At -0.9 the value is past the end, which decides the twist.
  const Plat::Pad::Status decided = S(-0.9f, 0.1f, 0);
  // With max_frames 2, arm followed by three undecided samples makes the fifth sample hear "F",
  // while two undecided samples still allow "R". With min_frames 2, a decision on the second
  // sample fails, and the very next sample arms again.
  Run({
      {"cw z: armed, decided", With("twist_cw_on_z", Thresholds(-0.3f, -0.8f)), {S(-0.2f, 0, 0), S(-0.6f, 0, 0), arm, decided},
       "...R"},
      {"cw z: past zero decides too", With("twist_cw_on_z", Thresholds(-0.3f, -0.8f)), {arm, S(0.1f, 0.1f, 0)}, ".R"},
      {"cw z: more than max frames undecided fails", With("twist_cw_on_z", Frames(-0.3f, -0.8f, 0, 2)),
       {arm, undecided, undecided, undecided, decided}, "....F"},
      {"cw z: a decision within max frames", With("twist_cw_on_z", Frames(-0.3f, -0.8f, 0, 2)),
       {arm, undecided, undecided, decided}, "...R"},
      {"cw z: before min frames fails, armed again at once", With("twist_cw_on_z", Frames(-0.3f, -0.8f, 2, 100)),
       {arm, decided, arm, undecided, undecided, decided}, ".F...R"},
      {"cw z: the default max frames never times out", With("twist_cw_on_z", Thresholds(-0.3f, -0.8f)),
       Join({{arm}, Repeat(undecided, 60), {decided}}), std::string(61, '.') + "R"},
      {"cw z: a strong z fails", With("twist_cw_on_z", Thresholds(-0.3f, -0.8f)), {arm, S(-0.6f, 0, 1.6f)}, ".F"},
      {"ccw z", With("twist_ccw_on_z", Thresholds(0.3f, 0.8f)), {S(0.6f, 0, 0), S(0.4f, 0, 0), S(0.9f, 0.1f, 0)}, "..R"},
      {"ccw z: past zero", With("twist_ccw_on_z", Thresholds(0.3f, 0.8f)), {S(0.4f, 0, 0), S(-0.1f, 0.1f, 0)}, ".R"},
      {"cw x", With("twist_cw_on_x", Thresholds(0.3f, 0.2f)), {S(0, -0.9f, 0.4f), S(0, -0.9f, 0.1f), S(0, 0.5f, -0.6f)},
       "..R"},
      {"cw x: a strong x fails", With("twist_cw_on_x", Thresholds(0.3f, 0.2f)), {S(0, -0.9f, 0.1f), S(1.6f, 0, 0)},
       ".F"},
      {"crank cw", With("crank_cw_on_z"), {S(0.3f, 0, 0.6f), S(0, 0, 0.6f), S(0.5f, 0.2f, 0.6f), S(0.9f, 0, 0.6f)},
       "...R"},
      {"crank cw: more than max frames", With("crank_cw_on_z", Frames(0, 0, 0, 1)),
       {S(0, 0, 0.6f), S(0.3f, 0, 0.6f), S(0.3f, 0, 0.6f), S(0.3f, 0, 0.6f)}, "...F"},
      {"crank cw: swinging back fails", With("crank_cw_on_z"), {S(0, 0, 0.6f), S(-0.6f, 0, 0.6f)}, ".F"},
      {"crank ccw", With("crank_ccw_on_z"), {S(0, 0, 0.6f), S(-0.9f, 0, 0.6f)}, ".R"},
      {"crank ccw: swinging back fails", With("crank_ccw_on_z"), {S(0, 0, 0.6f), S(0.6f, 0, 0.6f)}, ".F"},
      {"crank ccw: z dropping fails", With("crank_ccw_on_z"), {S(0, 0, 0.6f), S(0, 0, -0.9f)}, ".F"},
  });
}

TEST_F(GestureTestsTest, RaiseAndRollDecideOnTheRollAndAWeakMotionFailsUnlessDecided) {
  // The acceleration in units of 3.4 g: armed with the remote upright, decided on a roll.
  const Plat::Pad::Status upright = S(0, 0, 1.0f);
  // Sets start and end to 0.5 with the given minimum magnitude.
  const auto keys = [](float min_magnitude) {
    return [=](Desc& d) {
      d.Number("start_threshold", 0.5f).Number("end_threshold", 0.5f).Number("min_acc_mag", min_magnitude);
    };
  };
  // An upright sample arms. With min_acc_mag 0.5 the next upright sample fails, but a roll to x
  // 1.2 is recognised even with 0.9. Rolling the wrong way hears nothing, and max_frames 0 fails
  // on the third upright frame.
  Run({
      {"left", With("up_and_roll_left", keys(0.0f)), {upright, S(-0.5f, 0, 2.2f), S(-1.2f, 0, 2.2f)}, "..R"},
      {"left: rolled right is no decision", With("up_and_roll_left", keys(0.0f)), {upright, S(1.2f, 0, 2.2f)}, ".."},
      {"right", With("up_and_roll_right", keys(0.0f)), {upright, S(1.2f, 0, 2.2f)}, ".R"},
      {"a weak sample fails", With("up_and_roll_right", keys(0.5f)), {upright, upright}, ".F"},
      {"a decision overrules the weakness", With("up_and_roll_right", keys(0.9f)), {upright, S(1.2f, 0, 2.2f)}, ".R"},
      {"more than max frames", With("up_and_roll_left", [](Desc& d) { d.Number("start_threshold", 0.5f).Int("max_frames", 0); }),
       {upright, upright, upright}, "..F"},
  });
}

// y falls by 0.2 for each sample. Nine falling samples give "R" on the ninth. Five stored, then a
// rise, still succeeds; four stored, then a rise, fails.
TEST_F(GestureTestsTest, QuickSliceEndsAfterSevenFallingSamplesAndNeedsMoreThanFour) {
  // The first sample only sets the previous acceleration (it starts at y -1).
  Run({
      {"seven stored while y still falls", With("quick_slice"),
       {S(0, 0.5f, 0), S(0, 0.3f, 0), S(0, 0.1f, 0), S(0, -0.1f, 0), S(0, -0.3f, 0), S(0, -0.5f, 0), S(0, -0.7f, 0),
        S(0, -0.9f, 0), S(0, -1.1f, 0)},
       "........R"},
      {"five", With("quick_slice"),
       {S(0, 0.5f, 0), S(0, 0.3f, 0), S(0, 0.1f, 0), S(0, -0.1f, 0), S(0, -0.3f, 0), S(0, -0.5f, 0), S(0, 0.0f, 0)},
       "......R"},
      {"four fail", With("quick_slice"),
       {S(0, 0.5f, 0), S(0, 0.3f, 0), S(0, 0.1f, 0), S(0, -0.1f, 0), S(0, -0.3f, 0), S(0, 0.0f, 0)}, ".....F"},
      {"a sideways swing fails", With("quick_slice"),
       {S(0, 0.5f, 0), S(0.0f, 0.45f, 0), S(0.4f, 0.4f, 0), S(0.8f, 0.35f, 0), S(1.2f, 0.3f, 0), S(1.6f, 0.25f, 0),
        S(2.0f, 0.3f, 0)},
       "......F"},
      {"z below -0.5 does not arm", With("quick_slice"), {S(0, 0.5f, 0), S(0, 0.3f, -0.6f), S(0, 0.1f, -0.6f)}, "..."},
  });
}

// The test is named only by its checksum. The z values stay strong in all three rows, and what
// decides between "R" and "F" is whether y rises or falls across the motion. Samples with zero x
// and y never arm.
TEST_F(GestureTestsTest, CentripetalSliceStoresWhileZStaysStrongAndFallsAndWantsAnUpwardDirection) {
  Run({
      {"upward", With(TestOf(0xC253FC7B), Thresholds(1.0f, 0)),
       {S(1.5f, 0, -1.5f), S(1.0f, 1.0f, -2.0f), S(0.5f, 2.0f, -2.5f), S(0, 2.5f, -2.0f)}, "...R"},
      {"downward", With(TestOf(0xC253FC7B), Thresholds(1.0f, 0)),
       {S(1.5f, 2.0f, -1.5f), S(1.0f, 1.0f, -2.0f), S(0.5f, 0, -2.5f), S(0, 0, -2.0f)}, "...F"},
      {"too weak to arm", With(TestOf(0xC253FC7B), Thresholds(1.0f, 0)), {S(0, 0, -1.5f), S(0, 0, -1.8f)}, ".."},
  });
}

TEST_F(GestureTestsTest, SliceDownWantsFourRaisedSamplesInARowThenTheSwingAndNeverFails) {
  // up has y 0.5 and down has y -0.5. Four ups in a row, then four downs, give "R" on the eighth
  // sample. A down after two ups starts the count of ups again, so "R" comes on the eleventh
  // sample. Raising again mid-swing delays "R" to the fifteenth. No row hears "F".
  const Plat::Pad::Status up = S(0, 0.5f, 0.2f);
  const Plat::Pad::Status down = S(0, -0.5f, 0.5f);
  Run({
      {"four up, the swing, three more", With(TestOf(0x6B3FC27A)), Join({Repeat(up, 4), Repeat(down, 4)}), ".......R"},
      {"three up are not enough", With(TestOf(0x6B3FC27A)), Join({Repeat(up, 3), Repeat(down, 6)}), std::string(9, '.')},
      {"a break starts the count again", With(TestOf(0x6B3FC27A)),
       Join({Repeat(up, 2), {down}, Repeat(up, 4), Repeat(down, 4)}), std::string(10, '.') + "R"},
      {"raised again during the swing", With(TestOf(0x6B3FC27A)),
       Join({Repeat(up, 4), Repeat(down, 2), Repeat(up, 5), Repeat(down, 4)}), std::string(14, '.') + "R"},
  });
}

// Classified tests run here without a classifier: their motions fail when they end.
TEST_F(GestureTestsTest, MotionMarkersEndWhereTheirRulesSay) {
  // loud carries x 1.0 and quiet carries none; y is equal in both.
  const Plat::Pad::Status loud = S(1.0f, -0.5f, 0);
  const Plat::Pad::Status quiet = S(0, -0.5f, 0.3f);
  // With no classifier, each ending is heard as "F". In the timeout row, the zero sample and the
  // loud one are followed by a failure on the third quiet sample. In the button rows, holding A
  // under "accept" arms and letting go ends the motion. "grip" with every bit held never arms.
  Run({
      {"threshold: more than six quiet samples end it", With(TestOf(0x88516B46)), Join({{loud}, Repeat(quiet, 7)}),
       "......." "F"},
      {"threshold: a loud sample starts the count again", With(TestOf(0x88516B46)),
       Join({{loud}, Repeat(quiet, 6), {loud}, Repeat(quiet, 7)}), std::string(14, '.') + "F"},
      {"threshold: timeout frames", With(TestOf(0x88516B46), [](Desc& d) { d.Int("timeout_frames", 2); }),
       Join({{S(0, 0, 0)}, {loud}, Repeat(quiet, 3)}), "....F"},
      {"vertical: while |y| is above the start", With(TestOf(0x7F4CAA4A), Thresholds(1.0f, 0)),
       {S(0, 0.5f, 0), S(0, -1.5f, 0), S(0, 1.2f, 0), S(0, 0.5f, 0)}, "...F"},
      {"button held", With("button_held", [](Desc& d) { d.Ident("button_name", "accept"); }),
       {S(0, 0, 1), S(0, 0, 1, Plat::Pad::kButtonA), S(0, 0, 1, Plat::Pad::kButtonA), S(0, 0, 1)}, "...F"},
      {"an unknown button never arms", With("button_held", [](Desc& d) { d.Ident("button_name", "grip"); }),
       {S(0, 0, 1, 0xFFFF), S(0, 0, 1), S(0, 0, 1, 0xFFFF), S(0, 0, 1)}, "...."},
  });
}

TEST_F(GestureTestsTest, TheSensorIsTheNunchukOnlyWhenNamed) {
  // The extension is reconnected as a nunchuk before any case runs.
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  // In remote_moves the remote pumps on x while the nunchuk rests at z 1; nunchuk_moves swaps the
  // two.
  const Samples remote_moves = {NunchukSample(0, 0, 1, S(1.2f, 0, 0)), NunchukSample(0, 0, 1, S(-0.1f, 0, 0))};
  const Samples nunchuk_moves = {NunchukSample(1.2f, 0, 0, S(0, 0, 1)), NunchukSample(-0.1f, 0, 0, S(0, 0, 1))};
  // Sets the start to 1.0 and names the controller type; end_threshold is not set.
  const auto named = [](const char* type) {
    return [=](Desc& d) { d.Number("start_threshold", 1.0f).Ident("controller_type", type); };
  };
  Run({
      {"none named: the remote", With("pump_on_x", Thresholds(1.0f, 0)), remote_moves, ".R"},
      {"none named: not the nunchuk", With("pump_on_x", Thresholds(1.0f, 0)), nunchuk_moves, ".."},
      {"nunchuk", With("pump_on_x", named("nunchuk")), nunchuk_moves, ".R"},
      {"nunchuk: not the remote", With("pump_on_x", named("nunchuk")), remote_moves, ".."},
      {"remote", With("pump_on_x", named("remote")), remote_moves, ".R"},
  });
}

// The x test takes the controller's gravity out of the remote's x; it is driven directly,
// with the orientation the pad would have given.
TEST_F(GestureTestsTest, XAccelerationCountsWithoutGravityAndIgnoresThePointer) {
  // Drives the test function on bare gesture data, with no element, object or frame involved.
  GestureData gesture;
  gesture.start_threshold = 0.5f;
  gesture.end_threshold = 0.0f;
  gesture.state = GestureData::kArmed;
  // The remote's orientation is a static of the manager, written here by hand and read by the test
  // function.
  Math::Matrix& orientation = Obj::GestureElementManager::m_OrientationWC;
  orientation[1] = Math::Vector(0.5f, 0.8f, 0.0f, 1.0f);        // gravity along -row 1: x' = x - 0.5
  orientation[3] = Math::Vector(320.0f, 240.0f, 0.0f, 1.0f);  // the pointer
  struct Step {
    float x;
    int32_t state;
  };
  // With x' = x - 0.5: x 0.9 gives 0.4, not above the 0.5 start, and state 1 is expected. x 1.1
  // gives 0.6 and state 2. x 0.6 gives 0.1, not below the 0 end, so the state stays 2. x 0.4 gives
  // -0.1 and state 4.
  for (const Step& step : {Step{0.9f, 1}, Step{1.1f, 2}, Step{0.6f, 2}, Step{0.4f, 4}}) {
    SCOPED_TRACE(step.x);
    GestureElement::s_test_with_x_acc(&gesture, S(step.x, 0, 0));
    EXPECT_EQ(gesture.state, step.state);
  }
  // A nunchuk gesture reads the remote's x against the nunchuk's orientation (no gravity
  // along x here), where the remote's would keep it armed.
  Obj::GestureElementManager::m_OrientationNC = Math::Matrix();
  gesture.input_type = Inp::kGestureInputNunchuk;
  gesture.state = GestureData::kArmed;
  // The remote's x of 0.9 moves the gesture to in progress against the nunchuk's orientation.
  // Under the remote's orientation, 0.9 - 0.5 = 0.4 would keep it armed. The nunchuk's own x of
  // -2.0 is not read.
  GestureElement::s_test_with_x_acc(&gesture, NunchukSample(-2.0f, 0, 0, S(0.9f, 0, 0)));
  EXPECT_EQ(gesture.state, GestureData::kInProgress);
}

}  // namespace
}  // namespace ObjTest
