// The game timers on the game clock: countdowns and periodic timers, dead timers and their
// deletion, callbacks, pausing, the events they post to the script sequences, and the
// "timer" natives as scripts call them.

#include "engine/game_timers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "core/mainloop.h"
#include "engine/game_timer.h"
#include "engine/script_sequence.h"
#include "platform/os.h"
#include "tests/support/action_log.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/script_values.h"

namespace {

using Support::NativeCall;
using Tmr::g_TimerManager;

// Timers are keyed by this checksum. The "timer" natives turn an ident into the same key, so a
// timer made by a script is found here by its name.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// One callback as a timer made it.
struct Call {
  unsigned int id;
  // Game time when the callback ran.
  unsigned int now;
  // The elapsed value the timer passed: 0 at a countdown's expiry, and for a periodic timer the
  // time since it last fired.
  unsigned int elapsed;
  bool operator==(const Call&) const = default;
};

// Serves as both expiry and tick callback; user_data must point to a std::vector<Call>.
void record(unsigned int id, void* user_data, unsigned int now, unsigned int elapsed) {
  static_cast<std::vector<Call>*>(user_data)->push_back({id, now, elapsed});
}

// The clock and the timer manager on a booted script host, both tasks in the logic stack;
// each Frame is one logic pass `step` milliseconds of real time after the last.
class GameTimers : public Support::ScriptHostTest {
 protected:
  // The timer manager's Setup puts its own update task in the logic stack, at a lower priority
  // than the clock's, so each pass steps the clock first.
  void SetUp() override {
    ScriptHostTest::SetUp();
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/time.o", Support::kEmptyModule},
                  {"scripts/timer.o", Support::kEmptyModule},
                  {"scripts/actions.o", Support::kActionModule}});
    ASSERT_TRUE(Boot());
    // The clock measures its first step from here.
    Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(now_));
    ASSERT_TRUE(Tmr::Manager::Setup());
    Mlp::g_Manager->AddLogicTask(Tmr::g_Manager->GetUpdateTask());
    ASSERT_TRUE(Tmr::TimerManager::Setup());
  }
  // Shuts down in the reverse of setup order; the sequence manager's Shutdown runs even in tests
  // that never set one up.
  void TearDown() override {
    call_.reset();
    log_.reset();
    Obj::ScriptSequenceManager::Shutdown();
    Tmr::TimerManager::Shutdown();
    Tmr::Manager::Shutdown();
    ScriptHostTest::TearDown();
  }

  static Tmr::TimerManager& Timers() { return *g_TimerManager; }
  static uint32_t GameTime() { return Tmr::g_Manager->GetGameTime(); }
  // Moves real time by step ms; game time follows at the clock's scale.
  void Frame(uint64_t step) {
    now_ += step;
    Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(now_));
    RunLogic();
  }
  void Frames(int count, uint64_t step) {
    for (int i = 0; i < count; ++i) Frame(step);
  }
  NativeCall& Script() {
    if (call_ == nullptr) call_ = std::make_unique<NativeCall>(Machine());
    return *call_;
  }

  // A sequence manager of the test's own with one sequence run by the timer event of the
  // kind and name given; its runs go to log_.
  void WaitForTimerEvent(const char* kind, const char* timer) {
    ASSERT_TRUE(Obj::ScriptSequenceManager::Setup());
    // The log must exist before the sequence can run the logging action.
    log_ = std::make_unique<Support::ActionLog>();
    Support::ScriptValues values(Machine());
    Qel::Variant act;
    ASSERT_TRUE(Host().LoadModule("actions", {})->GetMember("act", act));
    // The condition matches a timer event by its type and timer name; on a match the sequence runs
    // act.
    const Qel::Variant condition =
        values.Struct({{"type", values.Ident(kind)}, {"timer_name", values.Ident(timer)}});
    Obj::g_ScriptSequenceManager->AddScriptSequence(
        values.StructHandle({{"id", values.Ident("on_timer")},
                             {"events", values.Array({condition})},
                             {"action_function", act}}),
        nullptr);
  }

  // Real time at setup; game time still starts at 0.
  uint64_t now_ = 1000;
  std::unique_ptr<NativeCall> call_;
  std::unique_ptr<Support::ActionLog> log_;
};

TEST_F(GameTimers, ACountdownExpiresAtTheFirstUpdateWithItsDurationPassedAndCallsBackWithElapsedZero) {
  std::vector<Call> expiries;
  Timers().AddTimer(crc("egg"), 1000, true, &record, &expiries, nullptr);
  // 62 frames of 16 ms reach 992, 8 ms short of the duration.
  Frames(62, 16);
  EXPECT_EQ(GameTime(), 992u);
  EXPECT_TRUE(expiries.empty());
  EXPECT_FALSE(Timers().IsTimerExpired(crc("egg")));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("egg")), 8u);
  Frame(16);
  // The frame takes game time to 1008, past 1000, so the countdown expires there and passes
  // elapsed 0.
  EXPECT_EQ(expiries, (std::vector<Call>{{crc("egg"), 1008, 0}}));
  EXPECT_TRUE(Timers().IsTimerExpired(crc("egg")));
  EXPECT_EQ(Timers().GetNumTimers(), 0u) << "the only dead timer leaves in the same update";
  // No second expiry follows: the timer is gone, and IsTimerExpired is true for ids no longer
  // listed.
  Frames(3, 16);
  EXPECT_EQ(expiries.size(), 1u);
}

TEST_F(GameTimers, AnExpiringCountdownTellsTheSequencesWhenTheyRun) {
  WaitForTimerEvent("TimerExpired", "egg");
  Timers().AddTimer(crc("toast"), 100, true, nullptr, nullptr, nullptr);
  Timers().AddTimer(crc("egg"), 100, true, nullptr, nullptr, nullptr);
  // Six frames reach 96 ms of the 100; the seventh reaches 112.
  Frames(6, 16);
  EXPECT_TRUE(log_->Runs().empty());
  Frame(16);
  ASSERT_EQ(log_->Runs().size(), 1u) << "one event for egg; toast is not waited for";
  EXPECT_TRUE(log_->Runs()[0].local);
  Frames(3, 16);
  EXPECT_EQ(log_->Runs().size(), 1u);
}

TEST_F(GameTimers, APeriodicTimerFiresEachPeriodFromTheTimeItLastFired) {
  WaitForTimerEvent("TimerPeriod", "blink");
  std::vector<Call> fired;
  Timers().AddTimer(crc("blink"), 500, false, &record, &fired, nullptr);
  // Game time runs 200, 400 and on up to 1400. The first firing is at 600, the first update at or
  // past 500; the next is due at 600 + 500 = 1100 and is reached at 1200, each firing with 600
  // elapsed.
  Frames(7, 200);
  EXPECT_EQ(fired, (std::vector<Call>{{crc("blink"), 600, 600}, {crc("blink"), 1200, 600}}));
  EXPECT_EQ(log_->Runs().size(), 2u);
  EXPECT_FALSE(Timers().IsTimerExpired(crc("blink")));
  // The next firing is due at 1700, 300 ms after 1400.
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("blink")), 300u);
}

TEST_F(GameTimers, WithoutASequenceManagerExpiriesPostNothingAndBreakNothing) {
  ASSERT_EQ(Obj::g_ScriptSequenceManager, nullptr);
  Timers().AddTimer(crc("once"), 16, true, nullptr, nullptr, nullptr);
  Timers().AddTimer(crc("again"), 16, false, nullptr, nullptr, nullptr);
  Frames(3, 16);
  EXPECT_TRUE(Timers().IsTimerExpired(crc("once")));
  EXPECT_FALSE(Timers().IsTimerExpired(crc("again")));
}

TEST_F(GameTimers, DeadTimersStayFoundUntilDeletedOnePerUpdateInListOrder) {
  for (const char* name : {"a", "b", "c", "d"}) Timers().AddTimer(crc(name), 5000, true, nullptr, nullptr, nullptr);
  // Destroying only marks a timer dead; it stays in the list.
  Timers().DestroyTimer(crc("c"));
  Timers().DestroyTimer(crc("a"));
  Timers().DestroyTimer(crc("b"));
  // A new timer under a dead one's id: the dead one is found first.
  Timers().AddTimer(crc("b"), 7000, true, nullptr, nullptr, nullptr);
  // The dead b comes before the new one in the list, so the lookup reports it expired.
  EXPECT_TRUE(Timers().IsTimerExpired(crc("b")));
  // An unknown id counts as expired, with nothing remaining.
  EXPECT_TRUE(Timers().IsTimerExpired(crc("unknown")));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("unknown")), 0u);

  const char* const left_in_order[] = {"a", "b", "c"};
  // Each update deletes the first dead timer left, so a, then the old b, then c go, one per frame.
  for (const char* name : left_in_order) {
    EXPECT_NE(Timers().GetTimerCountdownRemaining(crc(name)), 0u) << name << " is still listed";
    Frame(16);
  }
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("a")), 0u);
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("c")), 0u);
  // 48 ms have passed, so 6952 remain.
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("b")), 7000u - 48u) << "the new b answers now";
  EXPECT_FALSE(Timers().IsTimerExpired(crc("b")));
  // What remains is d and the new b.
  EXPECT_EQ(Timers().GetNumTimers(), 2u);
}

TEST_F(GameTimers, TheRemainingTimeOfAnOverdueListedTimerIsZeroNotAWrap) {
  for (const char* name : {"x", "y", "z"}) Timers().AddTimer(crc(name), 5000, true, nullptr, nullptr, nullptr);
  Timers().AddTimer(crc("short"), 20, true, nullptr, nullptr, nullptr);
  for (const char* name : {"x", "y", "z", "short"}) Timers().DestroyTimer(crc(name));
  // The three frames delete x, y and z, leaving short dead, still listed and past its duration.
  Frames(3, 16);
  ASSERT_EQ(Timers().GetNumTimers(), 1u) << "short is dead, still listed, 48 ms into its 20";
  // 48 ms against a 20 ms duration gives 0, not an unsigned wrap.
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("short")), 0u);
  EXPECT_EQ(Script()("timer", "GetTimerCountdownRemaining", {Script().Ident("short")}).Type(), Qel::VarType::Integer);
  int remaining = -1;
  EXPECT_TRUE(Script()("timer", "GetTimerCountdownRemaining", {Script().Ident("short")}).Get(remaining));
  EXPECT_EQ(remaining, 0);
}

// Destroys its own timer from the tick.
void destroy_on_tick(unsigned int id, void*, unsigned int, unsigned int) { g_TimerManager->DestroyTimer(id); }

TEST_F(GameTimers, ATickCallbackThatDestroysItsTimerPreventsTheExpiry) {
  WaitForTimerEvent("TimerExpired", "fuse");
  std::vector<Call> expiries;
  // The tick callback runs first in the update and destroys the timer, so neither the expiry
  // callback nor the event follows.
  Timers().AddTimer(crc("fuse"), 16, true, &record, &expiries, &destroy_on_tick);
  Frame(16);
  EXPECT_TRUE(expiries.empty());
  EXPECT_TRUE(log_->Runs().empty());
  EXPECT_TRUE(Timers().IsTimerExpired(crc("fuse")));
}

// make_child gets no user data from its parent, so the child's vector is passed through this
// global.
std::vector<Call>* s_child_ticks = nullptr;

// Makes a timer "child" that ticks into s_child_ticks.
void make_child(unsigned int, void*, unsigned int, unsigned int) {
  g_TimerManager->AddTimer(crc("child"), 1000, true, nullptr, s_child_ticks, &record);
}

TEST_F(GameTimers, ATimerMadeByACallbackIsUpdatedInTheSameWalk) {
  std::vector<Call> child_ticks;
  s_child_ticks = &child_ticks;
  Timers().AddTimer(crc("parent"), 16, true, &make_child, nullptr, nullptr);
  Frame(16);
  // The child ticks in the same update, at game time 16 with elapsed 0.
  EXPECT_EQ(child_ticks, (std::vector<Call>{{crc("child"), 16, 0}}));
  // Cleared before child_ticks goes out of scope.
  s_child_ticks = nullptr;
}

TEST_F(GameTimers, AtTimeScaleZeroNoTimerAdvances) {
  std::vector<Call> ticks;
  Frame(16);
  // Game time stays at 16 from here on.
  Tmr::g_Manager->SetTimeScale(0.0f);
  Timers().AddTimer(crc("frozen"), 10, true, nullptr, &ticks, &record);
  Frames(5, 16);
  EXPECT_FALSE(Timers().IsTimerExpired(crc("frozen")));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("frozen")), 10u);
  // The tick callback still runs on each of the five updates, with elapsed 0.
  EXPECT_EQ(ticks.size(), 5u);
  for (const Call& tick : ticks) EXPECT_EQ(tick.elapsed, 0u);
}

TEST_F(GameTimers, PausingFreezesTheRemainingTimeAndUnpausingShiftsThePeriod) {
  Timers().AddTimer(crc("late"), 100, true, nullptr, nullptr, nullptr);
  // 32 ms pass, so 68 remain.
  Frames(2, 16);
  Timers().PauseTimer(crc("late"));
  Frames(10, 16);
  // Ten paused frames leave the 68 untouched.
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("late")), 68u);
  // A second pause before the unpause changes nothing.
  Timers().PauseTimer(crc("late"));
  Timers().UnpauseTimer(crc("late"));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("late")), 68u);
  // 64 more ms leave 4 remaining; the fifth frame passes the 68.
  Frames(4, 16);
  EXPECT_FALSE(Timers().IsTimerExpired(crc("late")));
  Frame(16);
  EXPECT_TRUE(Timers().IsTimerExpired(crc("late")));
}

// Scripts start at game time 0: a timer paused there is still shifted by its unpause.
TEST_F(GameTimers, ATimerPausedAtGameTimeZeroIsShiftedByItsUnpause) {
  ASSERT_EQ(GameTime(), 0u);
  Timers().AddTimer(crc("start"), 100, true, nullptr, nullptr, nullptr);
  Timers().PauseTimer(crc("start"));
  // Game time reaches 160 while the timer is paused from 0; the unpause shifts its period by that,
  // keeping 100 remaining.
  Frames(10, 16);
  Timers().UnpauseTimer(crc("start"));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("start")), 100u);
  Frame(16);
  EXPECT_FALSE(Timers().IsTimerExpired(crc("start")));
  EXPECT_EQ(Timers().GetTimerCountdownRemaining(crc("start")), 84u);
}

TEST_F(GameTimers, TheNativesNeedTheirArgumentsAndExpireOnceByDefault) {
  // With no third argument the timer is a countdown; false makes it periodic.
  Script()("timer", "CreateTimer", {Script().Ident("soup"), NativeCall::Int(32)});
  Script()("timer", "CreateTimer", {Script().Ident("beat"), NativeCall::Int(32), NativeCall::Bool(false)});
  // A missing duration, a float duration or a non-ident name makes no timer, which leaves soup and
  // beat.
  Script()("timer", "CreateTimer", {Script().Ident("no_time")});
  Script()("timer", "CreateTimer", {Script().Ident("float_time"), NativeCall::Number(32.0f)});
  Script()("timer", "CreateTimer", {NativeCall::Int(7), NativeCall::Int(32)});
  EXPECT_EQ(Timers().GetNumTimers(), 2u);

  int remaining = -1;
  EXPECT_TRUE(Script()("timer", "GetTimerCountdownRemaining", {Script().Ident("soup")}).Get(remaining));
  EXPECT_EQ(remaining, 32);
  // Without a name the remaining time is 0, but IsTimerExpired gives nil.
  EXPECT_TRUE(Script()("timer", "GetTimerCountdownRemaining").Get(remaining));
  EXPECT_EQ(remaining, 0);
  EXPECT_TRUE(Script()("timer", "IsTimerExpired").IsNil());

  Script()("timer", "PauseTimer", {Script().Ident("beat")});
  // 32 ms expire soup; beat is paused.
  Frames(2, 16);
  bool expired = false;
  EXPECT_TRUE(Script()("timer", "IsTimerExpired", {Script().Ident("soup")}).Get(expired));
  EXPECT_TRUE(expired);
  EXPECT_TRUE(Script()("timer", "IsTimerExpired", {Script().Ident("beat")}).Get(expired));
  EXPECT_FALSE(expired);
  Script()("timer", "UnpauseTimer", {Script().Ident("beat")});
  Frames(4, 16);
  EXPECT_TRUE(Script()("timer", "IsTimerExpired", {Script().Ident("beat")}).Get(expired));
  EXPECT_FALSE(expired) << "periodic: it never expires on its own";
  // Once destroyed, beat counts as expired.
  Script()("timer", "DestroyTimer", {Script().Ident("beat")});
  EXPECT_TRUE(Script()("timer", "IsTimerExpired", {Script().Ident("beat")}).Get(expired));
  EXPECT_TRUE(expired);
}

TEST_F(GameTimers, ANegativeDurationMakesNoTimerAndIsReportedOnce) {
  std::string reported;
  // Platform reports are collected into reported until the sink is cleared.
  Plat::Test::SetReportSink([&reported](std::string_view text) { reported += text; });
  Script()("timer", "CreateTimer", {Script().Ident("late"), NativeCall::Int(-5)});
  Script()("timer", "CreateTimer", {Script().Ident("later"), NativeCall::Int(INT32_MIN)});
  Script()("timer", "CreateTimer", {Script().Ident("now"), NativeCall::Int(0)});
  Plat::Test::SetReportSink(nullptr);
  // Both negative durations are refused and the text appears once across the two calls; the zero
  // duration makes a timer that is not yet expired before any update.
  EXPECT_EQ(Timers().GetNumTimers(), 1u);
  EXPECT_TRUE(Timers().IsTimerExpired(crc("late")));
  EXPECT_FALSE(Timers().IsTimerExpired(crc("now")));
  const size_t first = reported.find("negative duration");
  ASSERT_NE(first, std::string::npos) << reported;
  EXPECT_EQ(reported.find("negative duration", first + 1), std::string::npos) << reported;
}

TEST_F(GameTimers, SetupRunsAfterTheScriptsInTheLogicPassAndShutdownTakesEverythingDown) {
  // Lower than the clock's 0xFFFFFFFF, so in each pass the timers update after the clock.
  EXPECT_EQ(Timers().GetUpdateTask().GetPriority(), 0x7FFFFFFFu);
  EXPECT_TRUE(Timers().GetUpdateTask().InList());
  ASSERT_TRUE(Timers().GetModule());
  EXPECT_EQ(Host().FindModule("timer").Get(), Timers().GetModule().Get());
  EXPECT_STREQ(Tmr::timer_installer.file_name, "timer");

  std::vector<Call> calls;
  Timers().AddTimer(crc("left"), 16, true, &record, &calls, &record);
  Timers().AddTimer(crc("dead"), 16, true, &record, &calls, &record);
  // When Shutdown runs, left is live and dead is marked dead.
  Timers().DestroyTimer(crc("dead"));
  Tmr::TimerManager::Shutdown();
  EXPECT_EQ(g_TimerManager, nullptr);
  // This pass runs without the timer task, and no callback ran for either timer.
  Frame(16);
  EXPECT_TRUE(calls.empty()) << "no callbacks at shut-down, and no task left behind";
  // With no timer manager the natives give nil.
  EXPECT_TRUE(Script()("timer", "IsTimerExpired", {Script().Ident("left")}).IsNil());
}

}  // namespace
