#pragma once
// Writes the vertices of CPU-built effect geometry (particles, strips, dynamic meshes) into
// a custom vertex buffer of a console mesh, laid out as that mesh describes: position, a
// normal when the mesh has a normal slot, the colour, then one (u, v) pair per texture
// channel, all pairs of a vertex equal. Floats are stored in the byte order the graphics
// processor reads them (big-endian, as in model files); the colour as the bytes R, G, B, A.
// A slot the layout holds beyond these (a second colour after the first) is zero-filled.

#include <cstdint>

#include "core/math.h"

namespace Gfx {

class WiiMesh;

class EffectVertexWriter {
 public:
  // The layout of the mesh's custom buffers; `normal` goes into every vertex that has a
  // normal slot.
  EffectVertexWriter(const WiiMesh& mesh, const Math::Vector& normal);

  // Writes one vertex at `at` and returns the address after it.
  uint8_t* Write(uint8_t* at, const Math::Vector& position, uint32_t rgba, float u, float v) const;

  uint32_t GetStride() const { return stride_; }

 private:
  Math::Vector normal_;
  uint32_t stride_;
  uint8_t normal_offset_;  // 0: no normal
  uint8_t color_offset_;
  uint8_t uv_offset_;      // the first pair; the pairs follow one another
  uint8_t uv_sets_;
};

}  // namespace Gfx
