#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace {

using Plat::Os::Alarm;
using Plat::Os::Time;

// Shared with note and reset in SetUp, so each test sees only its own firings.
std::vector<Time> g_fired;
bool g_interrupts_were_on = true;

void note(Alarm*) {
  g_fired.push_back(Plat::Os::GetTime());
  // Already off: DisableInterrupts reports they were not enabled.
  g_interrupts_were_on = Plat::Os::DisableInterrupts();
  Plat::Os::EnableInterrupts();
}

class OsAlarms : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::SetTime(1000);
    g_fired.clear();
    g_interrupts_were_on = true;
    Plat::Os::CreateAlarm(alarm_);
  }
  // Cancelling keeps an armed alarm from outliving the test.
  void TearDown() override { Plat::Os::CancelAlarm(alarm_); }

  Alarm alarm_;
};

TEST_F(OsAlarms, PeriodicAlarmFiresOncePerPeriodFromItsStart) {
  Plat::Os::SetPeriodicAlarm(alarm_, 1000, 100, note);
  Plat::Test::FireDueAlarms();
  EXPECT_EQ(g_fired.size(), 1u);  // its start is now
  Plat::Test::AdvanceTime(99);
  EXPECT_EQ(g_fired.size(), 1u);
  Plat::Test::AdvanceTime(1);
  EXPECT_EQ(g_fired.size(), 2u);
  // Several periods at once: one firing each.
  Plat::Test::AdvanceTime(350);
  EXPECT_EQ(g_fired.size(), 5u);
  EXPECT_FALSE(g_interrupts_were_on);
  Plat::Os::CancelAlarm(alarm_);
  Plat::Test::AdvanceTime(1000);
  EXPECT_EQ(g_fired.size(), 5u);
}

TEST_F(OsAlarms, OneShotAlarmFiresOnceAfterItsDelay) {
  Plat::Os::SetAlarm(alarm_, 50, note);
  Plat::Test::AdvanceTime(49);
  EXPECT_TRUE(g_fired.empty());
  // A jump well past the due time of 1050 fires once, and note records 2000, the clock after the
  // jump.
  Plat::Test::SetTime(2000);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0], 2000u);
  Plat::Test::AdvanceTime(1000);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(OsAlarms, SettingAnArmedAlarmReplacesIt) {
  Plat::Os::SetAlarm(alarm_, 10, note);
  // The one-shot due at 1010 is dropped; only the periodic alarm starting at 1500 with period 200
  // remains.
  Plat::Os::SetPeriodicAlarm(alarm_, 1500, 200, note);
  Plat::Test::AdvanceTime(100);
  EXPECT_TRUE(g_fired.empty());
  Plat::Test::AdvanceTime(400);  // 1500
  Plat::Test::AdvanceTime(200);  // 1700
  EXPECT_EQ(g_fired, (std::vector<Time>{1500, 1700}));
}

TEST(OsInterrupts, NestOnOneThreadAndKeepOtherThreadsOut) {
  // The first call reports interrupts were on, the nested second call that they were already off.
  EXPECT_TRUE(Plat::Os::DisableInterrupts());
  EXPECT_FALSE(Plat::Os::DisableInterrupts());
  Plat::Os::EnableInterrupts();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    Plat::Os::InterruptsOff off;
    entered = true;
  });
  // Still off after one enable: the other thread cannot get in until the last one.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_FALSE(entered.load());
  Plat::Os::EnableInterrupts();
  other.join();
  EXPECT_TRUE(entered.load());
  // Returning true shows that every disable has been matched and interrupts are on again.
  EXPECT_TRUE(Plat::Os::DisableInterrupts());
  Plat::Os::EnableInterrupts();
}

}  // namespace
