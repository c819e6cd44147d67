/*
 * Drives the game clock through logic passes on a fake platform time. The fixture sets that time
 * before Setup, so the first step is measured from it, and puts the clock's update task in the
 * logic stack; each Frame then moves the time and runs one pass. The tests check how a raw step is
 * clamped, scaled, locked or extended by AddTime, and how the time scale holds or reverses game
 * time. They also check that the clock updates before every other logic task, and the "time"
 * natives reached through a NativeCall on the script machine.
 */
#include "engine/game_timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/mainloop.h"
#include "platform/os.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"

namespace {

using Support::NativeCall;

constexpr uint64_t kSetupTime = 1000;

// The clock made at kSetupTime on a booted script host, its task in the logic stack.
class GameClock : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}, {"scripts/time.o", Support::kEmptyModule}});
    ASSERT_TRUE(Boot());
    // Setup reads the time set here, and the first Frame's step is measured from it.
    At(kSetupTime);
    ASSERT_TRUE(Tmr::Manager::Setup());
    // Without this task in the logic stack the clock never advances.
    Mlp::g_Manager->AddLogicTask(Clock().GetUpdateTask());
    now_ = kSetupTime;
  }
  void TearDown() override {
    call_.reset();
    // The locked frame rate settings are static and would otherwise carry into later tests.
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::s_locked_value = 0;
    Tmr::Manager::Shutdown();
    ScriptHostTest::TearDown();
  }

  static Tmr::Manager& Clock() { return *Tmr::g_Manager; }
  static void At(uint64_t milliseconds) { Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(milliseconds)); }
  // One logic pass `milliseconds` after the last one (earlier when negative).
  void Frame(int64_t milliseconds) {
    // Signed arithmetic lets a negative argument move the platform clock backwards.
    now_ = static_cast<uint64_t>(static_cast<int64_t>(now_) + milliseconds);
    At(now_);
    RunLogic();
  }
  int Integer(const char* name) {
    // Stays -1, with a failure recorded, when the native gives no integer.
    int value = -1;
    EXPECT_TRUE(Call()("time", name).Get(value)) << name;
    return value;
  }
  NativeCall& Call() {
    // Made on first use, after Boot has made the machine.
    if (call_ == nullptr) call_ = std::make_unique<NativeCall>(Machine());
    return *call_;
  }

  uint64_t now_ = 0;
  std::unique_ptr<NativeCall> call_;
};

TEST_F(GameClock, FramesSixteenMillisecondsApartStepSixteenFromTheTimeReadAtSetup) {
  EXPECT_EQ(Clock().GetFramesPerSecond(), 60u);
  EXPECT_EQ(Clock().GetGameTime(), 0u);
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    Frame(16);
    EXPECT_EQ(Clock().GetStep(), 16);
    EXPECT_FLOAT_EQ(Clock().GetStepInSeconds(), 0.016f);
    EXPECT_EQ(Clock().GetGameTime(), 16 * frame);
    EXPECT_EQ(Clock().GetFrameCount(), frame);
  }
  EXPECT_EQ(Integer("GetGameTime"), 48);
  EXPECT_EQ(Integer("GetElapsedFrameTime"), 16);
  float seconds = 0.0f;
  EXPECT_TRUE(Call()("time", "GetElapsedFrameTimeInSeconds").Get(seconds));
  EXPECT_FLOAT_EQ(seconds, 0.016f);
  EXPECT_EQ(Integer("GetNumElapsedFrames"), 0) << "16 ms are 0.96 frames";
  Frame(50);
  // 50 ms at 60 frames per second is exactly 3.0 frames.
  EXPECT_FLOAT_EQ(Clock().GetNumElapsedFrames(), 3.0f);
  EXPECT_EQ(Integer("GetNumElapsedFrames"), 3);
}

TEST_F(GameClock, RawStepsAreClampedAndScaledTowardZero) {
  struct Case {
    const char* what;
    float scale;
    int64_t advance;
    int32_t step;
  };
  // A raw step above 200 or below zero becomes 200 and is then scaled, so double speed after a
  // stall gives 400; half of 33 is 16.5 and keeps 16.
  const Case cases[] = {
      {"a 5 s stall", 1.0f, 5000, 200},
      {"half speed, 33 ms", 0.5f, 33, 16},
      {"a clock that went backwards", 1.0f, -500, 200},
      {"double speed, a stall", 2.0f, 1000, 400},
      {"a raw step of exactly the maximum", 1.0f, 200, 200},
  };
  for (const Case& c : cases) {
    // The scale persists from case to case, so every case sets its own.
    Clock().SetTimeScale(c.scale);
    const uint32_t before = Clock().GetGameTime();
    Frame(c.advance);
    EXPECT_EQ(Clock().GetStep(), c.step) << c.what;
    EXPECT_EQ(Clock().GetGameTime(), before + static_cast<uint32_t>(c.step)) << c.what;
  }
}

TEST_F(GameClock, ALockedFrameRateStepsByTheLockedValue) {
  Tmr::Manager::s_locked_framerate = true;
  Tmr::Manager::s_locked_value = 33;
  // The step is 33 whatever real time passed, so two frames give game time 66.
  Frame(1);
  EXPECT_EQ(Clock().GetStep(), 33);
  Frame(5000);
  EXPECT_EQ(Clock().GetStep(), 33);
  EXPECT_EQ(Clock().GetGameTime(), 66u);
}

TEST_F(GameClock, AddedTimeGoesUnclampedIntoTheNextStepOnly) {
  Call()("time", "AddTime", {NativeCall::Int(1000)});
  Frame(16);
  // The 1000 added bypasses the 200 clamp and lasts for one step only.
  EXPECT_EQ(Clock().GetStep(), 1016);
  Frame(16);
  EXPECT_EQ(Clock().GetStep(), 16);

  Call()("time", "AddTime", {NativeCall::Int(5)});
  Call()("time", "AddTime", {NativeCall::Int(7)});
  Frame(16);
  EXPECT_EQ(Clock().GetStep(), 23) << "the second call replaces the first";

  // A number, no argument and a string are all ignored, so the next step is the plain 16 and game
  // time is the sum of the four steps.
  Call()("time", "AddTime", {NativeCall::Number(300.0f)});
  Call()("time", "AddTime");
  Call()("time", "AddTime", {Call().String("300")});
  Frame(16);
  EXPECT_EQ(Clock().GetStep(), 16);
  EXPECT_EQ(Clock().GetGameTime(), 1016u + 16 + 23 + 16);
}

TEST_F(GameClock, ScaleZeroHoldsGameTimeWhileFramesAreCounted) {
  Frame(16);
  Call()("time", "SetTimeScale", {NativeCall::Number(0.0f)});
  for (int frame = 0; frame < 3; ++frame) Frame(16);
  EXPECT_EQ(Integer("GetGameTime"), 16);
  EXPECT_EQ(Integer("GetElapsedFrameTime"), 0);
  // Frames are still counted: one before the pause and three during it.
  EXPECT_EQ(Clock().GetFrameCount(), 4u);

  Call()("time", "SetTimeScale");
  // No argument or a string leaves the scale at 0.
  Call()("time", "SetTimeScale", {Call().String("2")});
  EXPECT_EQ(Clock().GetTimeScale(), 0.0f);
  Call()("time", "SetTimeScale", {NativeCall::Int(2)});
  EXPECT_EQ(Clock().GetTimeScale(), 2.0f) << "an integer is a number too";
}

TEST_F(GameClock, ANegativeScaleRunsGameTimeBackToZeroAndNoFurther) {
  for (int frame = 0; frame < 3; ++frame) Frame(16);
  Clock().SetTimeScale(-1.0f);
  // Scale -1 turns a 16 ms step into -16, taking game time from 48 to 32.
  Frame(16);
  EXPECT_EQ(Clock().GetStep(), -16);
  EXPECT_EQ(Clock().GetGameTime(), 32u);
  // Subtracting 40 from 32 would go below zero, so game time stops at 0.
  Frame(40);
  EXPECT_EQ(Clock().GetStep(), -40);
  EXPECT_FLOAT_EQ(Clock().GetStepInSeconds(), -0.04f);
  EXPECT_EQ(Clock().GetGameTime(), 0u) << "stops at 0 instead of wrapping";
  Frame(16);
  EXPECT_EQ(Clock().GetGameTime(), 0u);
}

// Notes the game time it sees when it runs.
struct Reader {
  // The task calls s_read with this Reader as its data.
  explicit Reader(unsigned int priority) : task(&s_read, *this, priority) {}
  static void s_read(Tsk::Task<Reader>& task) { task.GetData().seen.push_back(Tmr::g_Manager->GetGameTime()); }
  std::vector<uint32_t> seen;
  Tsk::Task<Reader> task;
};

TEST_F(GameClock, TheClockRunsBeforeEveryOtherLogicTaskOfThePass) {
  // The clock's task has the largest priority. Both readers, one just below it and one at 0, see
  // the time already stepped in the same pass.
  EXPECT_EQ(Clock().GetUpdateTask().GetPriority(), 0xFFFFFFFFu);
  Reader early(0xFFFFFFFE);
  Reader late(0);
  Mlp::g_Manager->AddLogicTask(early.task);
  Mlp::g_Manager->AddLogicTask(late.task);
  Frame(16);
  Frame(16);
  EXPECT_EQ(early.seen, (std::vector<uint32_t>{16, 32}));
  EXPECT_EQ(late.seen, (std::vector<uint32_t>{16, 32}));
}

TEST_F(GameClock, SetupLoadsAndBindsTheModuleTimeAndShutdownLetsGo) {
  // Setup loaded the "time" module through time_installer, and the host finds that same module.
  ASSERT_TRUE(Clock().GetModule());
  EXPECT_EQ(Host().FindModule("time").Get(), Clock().GetModule().Get());
  EXPECT_STREQ(Tmr::time_installer.name, "time");
  EXPECT_STREQ(Tmr::time_installer.file_name, "time");
  // TearDown calls Shutdown a second time after this.
  Tmr::Manager::Shutdown();
  EXPECT_EQ(Tmr::g_Manager, nullptr);
  EXPECT_TRUE(Call()("time", "GetGameTime").IsNil()) << "no clock, no result";
}

}  // namespace
