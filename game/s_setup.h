#pragma once
// The engine's set-up once the core services are up (the script host first, then the
// native modules, input and sound), its half of the shut-down, and the run of the game
// between them.
//
// Main thread only.

namespace Game {

inline constexpr const char* kAppName = "Ruko";

// False at the first service that cannot come up (the script host, the sound manager or
// the music streamer); the later steps are skipped.
bool s_setup();
// Takes down everything s_setup may have brought up, whether or not it succeeded.
void s_shutdown();

// s_setup; when it succeeded, only the remote on channel 0 is kept and `run_loop` runs the
// game; then s_shutdown in full. Whether the set-up succeeded.
bool Run(void (*run_loop)(void* data), void* data);

}  // namespace Game
