#pragma once
// The graphics stand-in's rasterizer: draws what the GP executes into its embedded frame
// buffer. Vertices go through the transform unit, triangles are assembled by the primitive
// (quads as two triangles, strips and fans as the console winds them), culled by their
// winding on screen (clockwise is the front), clipped, mapped by the viewport and drawn
// inside the scissor box: a pixel is drawn when its centre lies inside the triangle (on an
// edge, only on a top or left one), at EFB position (x, y) minus the scissor offset. Colours
// and texture coordinates are interpolated perspective-correct, depth linearly on screen.
// Lines and points are drawn one pixel wide.
//
// For each pixel: the depth compare first when it comes before texturing, the TEV, the alpha
// compare, the depth compare when it comes after, fog, then blending into the EFB under the
// colour and alpha update masks (depth written when Z update is on and the compare passed).
//
// Left out: anti-aliasing sample patterns (one sample at each pixel centre), dithering,
// mipmap level selection and level-of-detail bias (level 0 is sampled), anisotropy,
// indirect textures, and the console's exact fixed-point rounding (results lie within a
// step of 1/255 of the exact ones).

#include <cstdint>
#include <vector>

#include "platform/gx_efb.h"
#include "platform/gx_state.h"
#include "platform/gx_transform.h"

namespace Plat::Gx {

class Rasterizer {
 public:
  void Reset() { efb_.Reset(); }
  void Draw(const State& state, Primitive primitive, const std::vector<Vertex>& vertices);
  Efb& GetEfb() { return efb_; }
  const Efb& GetEfb() const { return efb_; }

 private:
  void draw_triangle(const State& state, const ClipVertex& a, const ClipVertex& b,
                     const ClipVertex& c, bool cull);
  void draw_line(const State& state, const ClipVertex& a, const ClipVertex& b);
  void draw_point(const State& state, const ClipVertex& a);

  Efb efb_;
  std::vector<ClipVertex> transformed_;
};

}  // namespace Plat::Gx

namespace Plat::Test {

// The EFB as the GP has drawn it so far.
Plat::Gx::Color GetEfbColor(uint32_t x, uint32_t y);
uint32_t GetEfbDepth(uint32_t x, uint32_t y);

}  // namespace Plat::Test
