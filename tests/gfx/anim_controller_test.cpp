/*
 * Checks AnimController against a still, one-bone animation of 1000 ms that carries events at 20,
 * 50, 500 and 960. The tests cover range clamping, start-time selection, the Starting-then-Playing
 * first update, end-of-range stop, loop and ping-pong, event collection across a wrap, speed,
 * fading out, the limits on queued reports, and pose sampling through a bone mask. Collect and
 * CollectEventTimes drain the controller's queued status reports and events into plain vectors for
 * comparison. StartPlaying uses the same draining to bring a controller to Playing with nothing
 * queued, so each later expectation shows only what the step under test produced.
 */
#include "gfx/anim_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/anim_writer.h"

namespace {

using Gfx::AnimController;
using Gfx::AnimInstructions;
using Gfx::AnimStatusList;
using Status = AnimController::Status;

// kAnimId is the XOR of kAnimName's upper and lower 16 bits; every expected report carries it as
// its id.
constexpr uint32_t kAnimName = 0x12345678;
constexpr uint16_t kAnimId = 0x1234 ^ 0x5678;

// A plain copy of a status report's id and status, with a defaulted == so whole vectors of reports
// compare at once.
struct Report {
  uint16_t id;
  Status status;
  bool operator==(const Report&) const = default;
};

// Lets gtest print a Report in failure messages, with the status shown as its integer value.
std::ostream& operator<<(std::ostream& out, const Report& report) {
  return out << "{" << report.id << ", " << static_cast<int>(report.status) << "}";
}

// GetStatus moves the queued reports into the list, and the loop walks them in order with
// GetFirst/GetNext; calling it also empties the controller's queue, which StartPlaying relies on.
std::vector<Report> Collect(AnimController& controller) {
  AnimStatusList list;
  controller.GetStatus(&list);
  std::vector<Report> reports;
  for (const Gfx::AnimStatusReport* r = list.GetFirst(); r != nullptr; r = list.GetNext()) {
    reports.push_back({r->id, r->status});
  }
  return reports;
}

// Drains the controller's queued events the same way and keeps only their times.
std::vector<int32_t> CollectEventTimes(AnimController& controller) {
  Gfx::AnimEventList list;
  controller.GetEvents(&list);
  std::vector<int32_t> times;
  for (Gfx::AnimEvent* event = list.GetFirst(); event != nullptr; event = list.GetNext()) times.push_back(event->time);
  return times;
}

// A still animation of 1000 ms with events at 20, 50, 500 and 960.
class GfxAnimController : public testing::Test {
 protected:
  // anim_ holds the 1000 ms animation with a single still bone, loaded under kAnimName; every test
  // plays this animation unless it builds its own.
  GfxAnimController() : anim_({1000, {Support::StillBone()}}, kAnimName) {
    const Gfx::AnimEvent events[] = {{20, Gfx::kChecksumAll, 1}, {50, Gfx::kChecksumAll, 2},
                                     {500, Gfx::kChecksumAll, 3}, {960, Gfx::kChecksumAll, 4}};
    // All four events use group kChecksumAll.
    anim_.Get()->AddEvents(events, 4);
  }

  // Instructions with only the animation set; every other field keeps its default, which the tests
  // treat as forward, stop at the end, and speed 1.
  AnimInstructions Instructions() const {
    AnimInstructions instructions;
    instructions.animation = anim_.Get();
    return instructions;
  }

  // Played and updated once, so that it moves from the next update; nothing pending.
  void StartPlaying(AnimController& controller, AnimInstructions instructions) {
    controller.PlayAnimation(&instructions);
    controller.Update(0);
    ASSERT_EQ(controller.GetCurrentStatus(), Status::Playing);
    Collect(controller);
    CollectEventTimes(controller);
  }

  Support::LoadedAnim anim_;
};

TEST_F(GfxAnimController, StartsStoppedWithoutAnimation) {
  AnimController controller;
  EXPECT_EQ(controller.GetCurrentStatus(), Status::Stopped);
  EXPECT_FALSE(controller.IsActive());
  EXPECT_EQ(controller.GetAnimation(), nullptr);
  EXPECT_EQ(controller.GetAnimId(), 0);
  EXPECT_EQ(controller.GetSpeed(), 1.0f);
  EXPECT_TRUE(Collect(controller).empty());

  // Instructions without an animation leave the controller Stopped and queue no report.
  AnimInstructions nothing;
  controller.PlayAnimation(&nothing);
  EXPECT_EQ(controller.GetCurrentStatus(), Status::Stopped);
  EXPECT_TRUE(Collect(controller).empty());
}

// A range end of kRangeToEnd means the duration. Both ends are clamped to the duration and then
// swapped if reversed: 1500..300 becomes 1000..300 and then 300..1000, and 2000..3000 becomes
// 1000..1000. With no start time given and direction 0, the current time is the range start.
TEST_F(GfxAnimController, RangesAreClampedToTheDurationAndPutInOrder) {
  const struct {
    uint32_t start, end;
    uint32_t want_start, want_end;
  } cases[] = {
      {0, Gfx::kRangeToEnd, 0, 1000},  // to the end of the animation
      {800, 200, 200, 800},            // given backwards
      {1500, 300, 300, 1000},          // the start clamped to the duration, then swapped
      {2000, 3000, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    AnimInstructions instructions = Instructions();
    instructions.range_start = c.start;
    instructions.range_end = c.end;
    AnimController controller;
    controller.PlayAnimation(&instructions);
    EXPECT_EQ(controller.GetRangeStart(), c.want_start);
    EXPECT_EQ(controller.GetRangeEnd(), c.want_end);
    EXPECT_EQ(controller.GetCurrentTime(), c.want_start);
  }
}

// Range 200..600 throughout. A fraction above 0 wins over the time: 200 + 0.25 * 400 = 300, even
// with time 900. A fraction of 1.5 is clamped to 1, giving 600, and the clamped value is written
// back into the instructions. A time of 900 is clamped to the range end, 600. A time of 250 inside
// the range is used as it is, whatever the direction. With neither a fraction nor a time,
// direction 0 starts at 200 and direction 1 at 600.
TEST_F(GfxAnimController, TheStartTimeComesFromTheFractionTheTimeOrTheDirection) {
  const struct {
    const char* what;
    float fraction;
    uint32_t time;
    int32_t direction;
    uint32_t want;
    float want_fraction;
  } cases[] = {
      {"a quarter of the range", 0.25f, 900, 0, 300, 0.25f},
      {"a fraction above 1 is clamped and written back", 1.5f, 0, 0, 600, 1.0f},
      {"a time past the range end", 0.0f, 900, 0, 600, 0.0f},
      {"a time inside the range", 0.0f, 250, 1, 250, 0.0f},
      {"forward from the start", 0.0f, 0, 0, 200, 0.0f},
      {"backward from the end", 0.0f, 0, 1, 600, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnimInstructions instructions = Instructions();
    instructions.range_start = 200;
    instructions.range_end = 600;
    instructions.start_fraction = c.fraction;
    instructions.start_time = c.time;
    instructions.direction = c.direction;
    AnimController controller;
    controller.PlayAnimation(&instructions);
    EXPECT_EQ(controller.GetCurrentTime(), c.want);
    EXPECT_EQ(instructions.start_fraction, c.want_fraction);
    EXPECT_TRUE(CollectEventTimes(controller).empty()) << "events start at the start time";
  }
}

// The first Update(100) only reports Playing and the time stays 0; the second advances it to 100
// and passes the events at 20 and 50. Both reports stay queued until collected.
TEST_F(GfxAnimController, TheFirstUpdateReportsPlayingAndOnlyTheSecondMoves) {
  AnimController controller;
  AnimInstructions instructions = Instructions();
  controller.PlayAnimation(&instructions);
  EXPECT_EQ(controller.GetCurrentStatus(), Status::Starting);
  EXPECT_TRUE(controller.IsActive());
  controller.Update(100);
  EXPECT_EQ(controller.GetCurrentTime(), 0u);
  EXPECT_EQ(controller.GetCurrentStatus(), Status::Playing);
  controller.Update(100);
  EXPECT_EQ(controller.GetCurrentTime(), 100u);
  EXPECT_EQ(Collect(controller), (std::vector<Report>{{kAnimId, Status::Starting}, {kAnimId, Status::Playing}}));
  EXPECT_EQ(CollectEventTimes(controller), (std::vector<int32_t>{20, 50}));
}

// Direction 0 is forward and 1 backward; end mode 0 stops, 1 loops and 2 ping-pongs. Forward loop:
// 950 + 100 = 1050 wraps to 50 and reports Looped. Forward ping-pong: 980 + 50 overshoots by 30,
// reflects to 970 and turns backward, with no report. Forward stop clamps to 1000 and reports
// Stopped, while 900 + 100 lands exactly on 1000 and is still Playing. Backward with range
// 100..1000: 120 - 50 = 70 is 30 under the start, so a loop gives 970, a ping-pong gives 130 going
// forward, and a stop gives 100. In the last case 20 - 50 = -30 must count as below 0, not as a
// huge unsigned time, so it reflects to 30.
TEST_F(GfxAnimController, TheEndOfTheRangeStopsLoopsOrTurnsRound) {
  const struct {
    const char* what;
    int32_t direction, end_mode;
    uint32_t range_start, at;
    int step;
    uint32_t want;
    int32_t want_direction;
    Status want_status;
    std::vector<Report> want_reports;
  } cases[] = {
      {"forward loop", 0, 1, 0, 950, 100, 50, 0, Status::Playing, {{kAnimId, Status::Looped}}},
      {"forward ping-pong", 0, 2, 0, 980, 50, 970, 1, Status::Playing, {}},
      {"forward stop", 0, 0, 0, 980, 50, 1000, 0, Status::Stopped, {{kAnimId, Status::Stopped}}},
      {"forward within the range", 0, 0, 0, 900, 100, 1000, 0, Status::Playing, {}},
      {"backward loop", 1, 1, 100, 120, 50, 970, 1, Status::Playing, {{kAnimId, Status::Looped}}},
      {"backward ping-pong", 1, 2, 100, 120, 50, 130, 0, Status::Playing, {}},
      {"backward stop", 1, 0, 100, 120, 50, 100, 1, Status::Stopped, {{kAnimId, Status::Stopped}}},
      {"backward below 0 compares signed", 1, 2, 0, 20, 50, 30, 0, Status::Playing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnimInstructions instructions = Instructions();
    instructions.direction = c.direction;
    instructions.end_mode = c.end_mode;
    instructions.range_start = c.range_start;
    instructions.start_time = c.at;
    AnimController controller;
    StartPlaying(controller, instructions);
    controller.Update(c.step);
    EXPECT_EQ(controller.GetCurrentTime(), c.want);
    EXPECT_EQ(controller.GetDirection(), c.want_direction);
    EXPECT_EQ(controller.GetCurrentStatus(), c.want_status);
    EXPECT_EQ(Collect(controller), c.want_reports);
  }
}

// The wrapping step goes from 950 past 1000 to 50 and passes 960 before the wrap and 20 after it.
// The next step covers 50 up to 500 but yields only 50, so an event on a step's start time is
// collected while one on its end time waits.
TEST_F(GfxAnimController, ALoopCollectsTheEventsOnBothSidesOfTheWrap) {
  AnimInstructions instructions = Instructions();
  instructions.end_mode = AnimInstructions::kLoop;
  instructions.start_time = 950;
  AnimController controller;
  StartPlaying(controller, instructions);
  controller.Update(100);
  EXPECT_EQ(CollectEventTimes(controller), (std::vector<int32_t>{20, 960}));
  controller.Update(450);
  EXPECT_EQ(CollectEventTimes(controller), (std::vector<int32_t>{50}));
}

// From 990, the first Update(50) clamps to 1000 and queues Stopped. A further update and
// StopAnimation leave the time at 1000 and do not queue a second report.
TEST_F(GfxAnimController, AStoppedControllerSitsOnTheEndAndReportsOnce) {
  AnimInstructions instructions = Instructions();
  instructions.start_time = 990;
  AnimController controller;
  StartPlaying(controller, instructions);
  controller.Update(50);
  controller.Update(50);
  controller.StopAnimation();
  EXPECT_EQ(controller.GetCurrentTime(), 1000u);
  EXPECT_EQ(Collect(controller), (std::vector<Report>{{kAnimId, Status::Stopped}}));
}

// The step is the frame time times the speed, truncated: 33 * 1.5 = 49.5 becomes 49, so 100 goes
// to 149. At speed -1 the 200 ms step would take it to -51; it is clamped to 0 and the status
// stays Playing.
TEST_F(GfxAnimController, SpeedScalesTheStepAndANegativeSpeedStopsAtZero) {
  AnimInstructions instructions = Instructions();
  instructions.speed = 1.5f;
  instructions.start_time = 100;
  AnimController controller;
  StartPlaying(controller, instructions);
  controller.Update(33);  // 49.5 truncated
  EXPECT_EQ(controller.GetCurrentTime(), 149u);
  controller.SetSpeed(-1.0f);
  controller.Update(200);
  EXPECT_EQ(controller.GetCurrentTime(), 0u);
  EXPECT_EQ(controller.GetCurrentStatus(), Status::Playing);
}

// At speed 2, Update(100) moves the time to 200, and Blend(0.5) then starts a fade. The weight is
// still 1 right after Blend. Each case's frames sum to 249 or 250 (100 + 100 + 49 = 249), and only
// 250 finishes the fade, so the split into frames does not matter. At speed 1 below, 200 ms leaves
// a weight of 1 - 200 / 500 = 0.6, so the fade counts the controller's speed-scaled time.
TEST_F(GfxAnimController, ABlendOutRunsOnTheControllersOwnTime) {
  const struct {
    std::vector<int> frames;
    Status want;
  } cases[] = {
      {{249}, Status::BlendingOut},
      {{250}, Status::BlendedOut},
      {{100, 100, 49}, Status::BlendingOut},
      {{100, 100, 100}, Status::BlendedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames.size());
    AnimInstructions instructions = Instructions();
    instructions.speed = 2.0f;
    AnimController controller;
    StartPlaying(controller, instructions);
    controller.Update(100);
    controller.Blend(0.5f);
    controller.SetBlendRate(2.0f);
    EXPECT_EQ(controller.GetWeight(), 1.0f);
    for (int frame : c.frames) controller.Update(frame);
    EXPECT_EQ(controller.GetCurrentStatus(), c.want);
    // The animation time does not move while fading, so it stays at the 200 reached before Blend.
    EXPECT_EQ(controller.GetCurrentTime(), 200u) << "the time holds while fading";
    const std::vector<Report> want_reports =
        c.want == Status::BlendedOut
            ? std::vector<Report>{{kAnimId, Status::BlendingOut}, {kAnimId, Status::BlendedOut}}
            : std::vector<Report>{{kAnimId, Status::BlendingOut}};
    EXPECT_EQ(Collect(controller), want_reports);
  }
  AnimController fading;
  AnimInstructions instructions = Instructions();
  StartPlaying(fading, instructions);
  fading.Blend(0.5f);
  fading.SetBlendRate(2.0f);
  fading.Update(200);
  EXPECT_NEAR(fading.GetWeight(), 0.6f, 1e-6f);
}

// Update(16) would queue Playing, yet with Starting still uncollected the blend leaves only
// Starting in the queue. Neither Playing nor BlendingOut is reported.
TEST_F(GfxAnimController, AnAnimationReplacedBeforeItsStartWasCollectedReportsNeitherPlayingNorBlendingOut) {
  AnimController controller;
  AnimInstructions instructions = Instructions();
  controller.PlayAnimation(&instructions);
  controller.Update(16);
  controller.Blend(0.3f);
  EXPECT_EQ(Collect(controller), (std::vector<Report>{{kAnimId, Status::Starting}}));

  // Once the start was collected, the fade-out is reported.
  AnimController collected;
  StartPlaying(collected, Instructions());
  collected.Blend(0.3f);
  EXPECT_EQ(Collect(collected), (std::vector<Report>{{kAnimId, Status::BlendingOut}}));
}

// Each Update(1500) is longer than the 1000 ms animation, so every frame after the first loops.
// The queue still holds no more than kMaxPendingReports entries.
TEST_F(GfxAnimController, AtMostFourReportsWaitAndAListTakesSixteen) {
  AnimInstructions instructions = Instructions();
  instructions.end_mode = AnimInstructions::kLoop;
  instructions.name = 0xABCD;
  AnimController controller;
  controller.PlayAnimation(&instructions);
  for (int i = 0; i < 10; ++i) controller.Update(1500);  // Playing, then a loop a frame
  EXPECT_EQ(controller.GetNumPendingReports(), AnimController::kMaxPendingReports);

  AnimStatusList list;
  list.SetGroup(0x6789);
  // The list is never cleared between rounds, so it fills to kCapacity and then takes no more. Its
  // first entry is still the original Starting report, so the oldest reports are the ones kept.
  for (int round = 0; round < 20; ++round) {
    controller.Update(1500);
    controller.GetStatus(&list);
  }
  ASSERT_EQ(list.GetCount(), AnimStatusList::kCapacity);
  const Gfx::AnimStatusReport* first = list.GetFirst();
  EXPECT_EQ(first->status, Status::Starting);
  EXPECT_EQ(first->id, kAnimId);
  // A report takes its name from the instructions and its group from the list's SetGroup.
  EXPECT_EQ(first->name, 0xABCDu);
  EXPECT_EQ(first->group, 0x6789u);
  int walked = 1;
  while (list.GetNext() != nullptr) ++walked;
  EXPECT_EQ(walked, AnimStatusList::kCapacity);
  // A report made without a list group has kChecksumAll as its group.
  EXPECT_EQ(Gfx::AnimStatusReport().group, Gfx::kChecksumAll);
}

TEST_F(GfxAnimController, SamplesTheMaskedBonesAndGivesTheRestPoseWhereTracksAreMissing) {
  Support::AnimBoneDesc moving;
  moving.rotations = {{0, 0, 0, 0, 1}};
  moving.translations = {{0, 0, 0, 0}, {1000, 10, 0, 0}};
  moving.scales = {{0, 1, 2, 1}};
  // Bone 0 is still at translation (5, 0, 0). Bone 1 moves in x from 0 to 10 over 1000 ms and has
  // a y scale of 2. The animation has no bone 2.
  Support::LoadedAnim two({1000, {Support::StillBone(5, 0, 0), moving}}, kAnimName);
  AnimInstructions instructions;
  instructions.animation = two.Get();
  instructions.start_time = 300;
  AnimController controller;
  controller.PlayAnimation(&instructions);
  controller.Update(0);

  Gfx::Pose pose;
  // A marker value on bone 0 shows whether GetPose writes bones outside the mask.
  pose.translation[0] = Math::Vector(-1, -1, -1, 1);
  Gfx::BoneMask mask;
  mask.Set(1);
  mask.Set(2);
  // GetPose returns the weight, 1 for a controller that is not fading. At 300 ms bone 1's x is 10
  // * 300 / 1000 = 3. Bone 2 has no tracks, so it gets the rest pose: identity rotation and zero
  // translation.
  EXPECT_EQ(controller.GetPose(&pose, mask), 1.0f);
  EXPECT_EQ(pose.translation[0].x, -1.0f) << "outside the mask";
  EXPECT_NEAR(pose.translation[1].x, 3.0f, 1e-6f);
  EXPECT_EQ(pose.scale[1].y, 2.0f);
  EXPECT_TRUE(pose.HasScale());
  EXPECT_EQ(pose.rotation[2].w, 1.0f) << "no track: the rest pose";
  EXPECT_EQ(pose.translation[2].x, 0.0f);

  // With only the still bone masked, HasScale turns false again, and bone 0 now gets its own
  // translation of 5.
  mask.Clear();
  mask.Set(0);
  controller.GetPose(&pose, mask);
  EXPECT_FALSE(pose.HasScale());
  EXPECT_EQ(pose.translation[0].x, 5.0f);
}

}  // namespace
