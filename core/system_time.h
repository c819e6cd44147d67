#pragma once
// The console's time since start-up, read from the operating system's time base.

#include <cstdint>

#include "platform/os.h"

namespace Tmr {

// Time-base ticks in one millisecond and in eight microseconds.
inline constexpr uint32_t kTicksPerMillisecond = Plat::Os::kTimerClock / 1000;
inline constexpr uint32_t kTicksPerEightMicroseconds = Plat::Os::kBusClock / 500'000;

// Whole milliseconds of `ticks`, kept to the low 32 bits: the count wraps after 2^32 ms
// (about 49.7 days).
inline constexpr uint32_t MillisecondsFromTicks(uint64_t ticks) {
  return static_cast<uint32_t>(ticks / kTicksPerMillisecond);
}

// Whole microseconds of `ticks`, as ticks x 8 / (bus clock / 500,000).
inline constexpr uint64_t MicrosecondsFromTicks(uint64_t ticks) {
  return ticks * 8 / kTicksPerEightMicroseconds;
}

// Milliseconds since start-up, wrapping at 2^32.
uint32_t GetSystemTime();
// Microseconds since start-up.
uint64_t GetSystemTimeInUSec();

}  // namespace Tmr
