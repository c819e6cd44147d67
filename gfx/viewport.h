#pragma once
// A viewport: a pixel rectangle of the frame buffer and its depth range.

#include <cstdint>

namespace Gfx {

struct Viewport {
  uint32_t x, y, width, height;
  float near_z, far_z;
};

}  // namespace Gfx
