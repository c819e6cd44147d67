#pragma once
// The graphics stand-in's clipper: a triangle in clip space cut to the near and far planes
// (0 <= z <= w) and to a guard band four times the view volume across (|x|, |y| <= 4 w), so
// what lies beyond the viewport but inside the scissor is still drawn, as the console does.

#include <cstdint>

#include "platform/gx_transform.h"

namespace Plat::Gx {

// A triangle clipped against 6 planes has at most 9 corners.
inline constexpr uint32_t kMaxClippedCorners = 9;

struct ClippedPolygon {
  ClipVertex corners[kMaxClippedCorners];
  uint32_t count = 0;
};

void ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                  ClippedPolygon& out);

}  // namespace Plat::Gx
