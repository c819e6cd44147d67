#pragma once
// A graphics stand-in set up for drawing known primitives in tests: a FIFO with no
// breakpoint, a 640 x 448 picture with y growing downward and depth 0 (near) to 1 (far),
// the vertex format position XYZ f32, colour RGBA8 and texture coordinate ST f32 (all
// direct, format 0), one unlit channel taking the vertex colour, one TEV stage passing it
// through, no culling, no depth compare, no blending.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace Support {

struct CanvasVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;  // depth, 0 (near) to 1 (far)
  Plat::Gx::Color color{255, 255, 255, 255};
  float s = 0.0f;
  float t = 0.0f;
};

class GxCanvas {
 public:
  GxCanvas();

  // An axis-aligned quad over [left, right) x [top, bottom) at depth z, clockwise on screen
  // (a front face), with texture coordinates (0, 0) to (1, 1).
  static void Quad(float left, float top, float right, float bottom, float z,
                   Plat::Gx::Color color);
  // The same quad wound the other way (a back face).
  static void BackQuad(float left, float top, float right, float bottom, float z,
                       Plat::Gx::Color color);
  static void Draw(Plat::Gx::Primitive primitive, const std::vector<CanvasVertex>& vertices);

  // One TEV stage that outputs the sample of map 0 (coordinate 0 from texture set 0)
  // multiplied by the vertex colour.
  static void TextureStage();

  static Plat::Gx::Color At(uint32_t x, uint32_t y);

 private:
  std::vector<uint8_t> fifo_;
};

}  // namespace Support
