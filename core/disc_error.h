#pragma once
// The disc-error screen: while a disc read fails, a black picture with one or three centred
// lines of white text in the console's system font, in the game's language, and, while a
// player holds Home, the icon that says the Home menu cannot open now. With its own task
// on a freshly pushed display list it replaces everything else that draws; the video stays
// blanked for the first nine frames it draws.
//
// The disc stream sets it up from whichever thread found the failed read and draws its
// frames under the render gate (core/render_gate.h); the flags are read by the main thread.

#include <atomic>
#include <cstdint>

#include "core/config.h"
#include "core/disc_error_hooks.h"

// True while the screen is set up.
extern std::atomic<bool> g_DiscErrorDetected;

// Stops the remotes' rumble and loads the system font; with `with_task` also puts the
// screen up: its render task on a pushed display list, a black background and the video
// blanked.
void SetupDiscErrorDisplay(int with_task);
void ShutdownDiscErrorDisplay();
bool IsDiscErrorDisplaySetup();
// The drive status the screen explains: 4 and 6 (no disc, wrong disc) and 11 (unreadable)
// have text, every other status a black screen.
void SetDiscError(int status);
// Draws one frame's text and, while Home is held, the icon.
void RenderDiscErrorMessage(int status);

// Whether a newly pressed or released button set is Home: the remote's, or, on a Classic
// Controller (whose Home is the remote's A bit), its own.
bool IsHomeButton(uint32_t buttons, bool classic);
// The icon that says the Home menu cannot open now, at the top left of the screen.
void DrawHomeProhibitedIcon();

// Line 0, 1 or 2 of the message for the status in the language, in the system font's
// single-byte Western set; null when there is no such line. Languages without a table of
// their own read English.
const char* DiscErrorMessage(Config::Language language, int status, int line);

namespace File {

// The screen as the disc stream uses it; start-up installs it.
DiscErrorDisplay& GetDiscErrorScreen();

}  // namespace File
