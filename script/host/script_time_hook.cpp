/*
 * Gives the script machine the engine's system time in microseconds, at a resolution of one.
 */
#include "script/host/script_time_hook.h"

#include "core/system_time.h"

namespace Script {

uint64_t TimeHook::Now() { return Tmr::GetSystemTimeInUSec(); }

}  // namespace Script
