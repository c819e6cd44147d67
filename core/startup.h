#pragma once
// Program start-up and shut-down: the memory plan, then the engine services in a fixed
// order (later services use earlier ones: the allocator stack before anything allocates,
// the archive manager before any asset is read), the start-up archives, the territory and
// language, and the take-down of it all in reverse dependencies. Also the console's reset
// and power buttons.
//
// Main thread only, except the button callbacks.

#include <atomic>
#include <cstdint>

#include "core/config.h"
#include "core/wad_manager.h"

namespace Startup {

inline constexpr const char* kAppName = "Ruko";
inline constexpr const char* kProjectRoot = "/";
// Opened streamed; once it is open, every file comes out of it.
inline constexpr const char* kMainArchive = "ruko.wad";
inline constexpr const char* kGlobalArchive = "wad/global.wad";
inline constexpr const char* kStartupScriptsArchive = "wad/startup_scripts.wad";

// Lays memory out. False when the memory manager cannot be set up; nothing else reacts
// (allocations then come from the C library heap).
bool SetupMemory();

// The steps of start-up after the memory plan, in order: the host (disc, file layers and
// the archive manager over loose files under the project root), the power and reset
// callbacks, the "String" region, the main loop, the start-up archives and the territory.
// False when the main loop could not be made.
bool Setup();

// Takes down everything SetupMemory and Setup brought up.
void Shutdown();

// Polls the archive job once a millisecond until it is done or failed, then deletes it;
// its final state (failed for a null job).
Wad::Job::State WaitForJob(Wad::Job* job);

// The language of a console language code: German, French, Spanish, Italian and Dutch are
// themselves, anything else is English.
Config::Language LanguageOfConsole(uint8_t console_language);

}  // namespace Startup

namespace Util {

// Set to 1 by the console's reset and power callbacks; code that blocks for long polls them.
extern std::atomic<uint8_t> g_ResetCalled;
extern std::atomic<uint8_t> g_PowerCalled;

// Installs the reset and power callbacks, and the buttons that a failing disc read acts on.
void SetupPowerResetCallbacks();

}  // namespace Util
