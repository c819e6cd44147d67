/*
 * Converts the OS time-base tick count to milliseconds and microseconds since start-up.
 */
#include "core/system_time.h"

namespace Tmr {

uint32_t GetSystemTime() { return MillisecondsFromTicks(Plat::Os::GetTime()); }

uint64_t GetSystemTimeInUSec() { return MicrosecondsFromTicks(Plat::Os::GetTime()); }

}  // namespace Tmr
