/*
 * Holds the table of known video modes and a lookup by name checksum that falls back to the first
 * entry, so any identifier yields some mode.
 */
#include "gfx/video_mode.h"

namespace Gfx {

// The 448-line modes keep 454 buffer lines, for the 50 Hz picture.
const VideoMode g_VideoModes[kVideoModeCount] = {
    {"mode_640x480", kMode640x480, 640, 480, 640, 480},
    {"mode_640x448", kMode640x448, 640, 448, 640, 454},
    {"mode_480x272", 0x7795433D, 480, 272, 480, 272},
    {"mode_720x480", 0x8AFD7B97, 720, 480, 720, 480},
    {"mode_848x480", 0x9A9CA3A2, 848, 480, 848, 480},
    {"mode_848x448", 0x38F2649C, 848, 448, 848, 454},
    {"mode_800x600", 0xFA20F413, 800, 600, 800, 600},
    {"mode_1024x768", 0x4B1C48D1, 1024, 768, 1024, 768},
    {"mode_1280x960", 0x8CDD7966, 1280, 960, 1280, 960},
    {"mode_1280x720", 0xE22F9168, 1280, 720, 1280, 720},
    {"mode_1600x1200", 0xF79CE916, 1600, 1200, 1600, 1200},
};

const VideoMode& FindVideoMode(checksum32 id) {
  for (const VideoMode& mode : g_VideoModes)
    if (mode.id == id) return mode;
  // An identifier matching no entry gets entry 0, the 640 by 480 mode; the loop returns the first
  // match, so a repeated id would resolve to its earlier entry.
  return g_VideoModes[0];
}

}  // namespace Gfx
