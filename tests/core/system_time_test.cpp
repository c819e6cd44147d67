#include "core/system_time.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemTime, MillisecondsAndMicrosecondsFollowTheTimeBase) {
  constexpr uint64_t kTicksPerMs = 60'750;  // a quarter of the 243 MHz bus clock
  const struct {
    uint64_t ticks;
    uint32_t milliseconds;
    uint64_t microseconds;
  } cases[] = {
      {0, 0, 0},
      {60, 0, 0},
      {61, 0, 1},
      {kTicksPerMs - 1, 0, 999},
      {kTicksPerMs, 1, 1000},
      {kTicksPerMs * 1234 + kTicksPerMs / 2, 1234, 1234500},
      // Milliseconds keep the low 32 bits, so they wrap after 2^32 ms; microseconds do not.
      {kTicksPerMs * 0xFFFFFFFFull, 0xFFFFFFFF, 0xFFFFFFFFull * 1000},
      {kTicksPerMs * (1ull << 32), 0, (1ull << 32) * 1000},
      {kTicksPerMs * ((1ull << 32) + 5), 5, ((1ull << 32) + 5) * 1000},
  };
  for (const auto& c : cases) {
    Plat::Test::SetTime(c.ticks);
    EXPECT_EQ(Tmr::GetSystemTime(), c.milliseconds) << c.ticks << " ticks";
    EXPECT_EQ(Tmr::GetSystemTimeInUSec(), c.microseconds) << c.ticks << " ticks";
  }
  Plat::Test::SetTime(0);
}

}  // namespace
