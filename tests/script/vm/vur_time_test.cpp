/*
 * Tests the global clock pointer Time::the_time. A VmDrivenClock installs itself while it lives,
 * and the previous pointer is back once it is destroyed. A VoidTime reports a time and a
 * resolution of 0.
 */
#include <gtest/gtest.h>

#include "script/vm/vur_time.h"
#include "tests/support/vm_clock.h"

namespace {

TEST(VurTime, TheInstalledClockIsReadUntilReplaced) {
  VUR::TimeInterface* before = VUR::Time::the_time;
  {
    Support::VmDrivenClock clock(1000);
    EXPECT_EQ(VUR::Time::the_time, &clock);
    clock.Advance(250);
    // Started at 1000 and advanced by 250, the clock reads 1250.
    EXPECT_EQ(VUR::Time::the_time->Now(), 1250u);
    EXPECT_EQ(VUR::Time::the_time->Resolution(), 1u);
  }
  EXPECT_EQ(VUR::Time::the_time, before);
}

TEST(VurTime, TheDefaultClockStandsStill) {
  VUR::VoidTime still;
  EXPECT_EQ(still.Now(), 0u);
  EXPECT_EQ(still.Resolution(), 0u);
}

}  // namespace
