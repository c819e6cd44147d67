#pragma once
// The engine's set-up once the core services are up (the script host first, then the
// localized strings, the game clock and the asset manager with the start-up image and the
// load screens, the native modules, input and sound), its half of the shut-down, and the
// run of the game between them.
//
// Main thread only.

namespace Game {

inline constexpr const char* kAppName = "Ruko";
// Loaded into the asset zone "global" at start-up and held for the whole run.
inline constexpr const char* kHomeButtonDisallowedImage = "UI_Home_Button_Disallowed";
inline constexpr const char* kLoadScreensArchive = "wad/loadscreens.wad";
inline constexpr const char* kWideLoadScreensArchive = "wad/loadscreens_ws.wad";

// The load screens' archive for the shape of the screen.
const char* LoadScreensArchive();

// False at the first service that cannot come up (the script host, the strings manager,
// the sound manager or the music streamer); the later steps are skipped.
bool s_setup();
// Takes down everything s_setup may have brought up, whether or not it succeeded.
void s_shutdown();

// s_setup; when it succeeded, only the remote on channel 0 is kept and `run_loop` runs the
// game and what the strings and the game clock hold is printed; then s_shutdown in full.
// Whether the set-up succeeded.
bool Run(void (*run_loop)(void* data), void* data);

}  // namespace Game
