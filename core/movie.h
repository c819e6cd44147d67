#pragma once
// Full-screen movie playback. PlayMovie takes the display over from the 3D manager for the
// length of one movie: its own render loop on the calling (main) thread draws the movie's
// picture into the 3D manager's two frame buffers, with the main loop, remote 0's pointer
// and the game's video callbacks suspended, and the movie's sound mixed into the game's
// running audio. Holding Home shows the icon that the Home menu cannot open now; a disc
// error shows the disc-error screen in place of the picture. Afterwards the display, audio
// and input are as they were.

#include "platform/gx.h"

namespace Video {

// Plays "movies/NAME.thp". False when the movie does not open (and nothing was changed),
// else true once it ended, was skipped (A on remote 0, when skippable) or failed.
bool PlayMovie(const char* name, bool skippable);

// Remote 0's buttons: whether A is held; `home_held` follows Home from press to release.
bool CheckForInput(bool& home_held);

void MovieBeforeRender(const Plat::Gx::RenderModeObj& mode);
void MovieDoneRender();
void MovieSwapBuffers();
void s_display_homemenu_prohibited_icon();

}  // namespace Video
