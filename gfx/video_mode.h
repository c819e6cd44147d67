#pragma once
// The video modes the renderer knows, by the checksum of their names, with the logical
// screen and frame-buffer sizes of each.

#include "core/crc.h"

namespace Gfx {

struct VideoMode {
  const char* name;
  checksum32 id;
  int screen_width;
  int screen_height;
  int buffer_width;
  int buffer_height;
};

inline constexpr checksum32 kMode640x480 = 0xFAD3933E;
inline constexpr checksum32 kMode640x448 = 0x58BD5400;

inline constexpr int kVideoModeCount = 11;
extern const VideoMode g_VideoModes[kVideoModeCount];

// The mode with the identifier; "mode_640x480" for an identifier the table lacks.
const VideoMode& FindVideoMode(checksum32 id);

}  // namespace Gfx
