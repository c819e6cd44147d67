/*
 * Reads a console mesh's custom vertex layout once, then writes each effect vertex into it
 * big-endian: the position at offset 0, the other slots at the offsets taken from the mesh.
 */
#include "gfx/effect_vertex.h"

#include <cstring>

#include "core/bytes.h"
#include "gfx/x_mesh.h"

namespace Gfx {

namespace {
constexpr uint32_t kColorSize = 4;
constexpr uint32_t kUVSetSize = 8;
}  // namespace

// Without the normal flag the offset is 0, which Write takes as no normal slot; without texture
// channels the pairs' offset is the end of the UV area, so the gap after the colour is still
// cleared.
EffectVertexWriter::EffectVertexWriter(const WiiMesh& mesh, const Math::Vector& normal)
    : normal_(normal),
      stride_(mesh.GetStride()),
      normal_offset_((mesh.GetFlags() & Mesh::kFlagNormal) != 0 ? mesh.GetNormalOffset() : 0),
      color_offset_(mesh.GetColorOffset()),
      uv_offset_(mesh.GetNumUVSets() > 0 ? mesh.GetUVOffset(0) : mesh.GetUVEndOffset()),
      uv_sets_(mesh.GetNumUVSets()) {}

uint8_t* EffectVertexWriter::Write(uint8_t* at, const Math::Vector& position, uint32_t rgba, float u,
                                   float v) const {
  Bytes::StoreBEF32(at, position.x);
  Bytes::StoreBEF32(at + 4, position.y);
  Bytes::StoreBEF32(at + 8, position.z);
  if (normal_offset_ != 0) {
    Bytes::StoreBEF32(at + normal_offset_, normal_.x);
    Bytes::StoreBEF32(at + normal_offset_ + 4, normal_.y);
    Bytes::StoreBEF32(at + normal_offset_ + 8, normal_.z);
  }
  Bytes::StoreBE32(at + color_offset_, rgba);
  const uint32_t color_end = color_offset_ + kColorSize;
  // Clears whatever sits between the colour and the first pair: a colour at 12 and pairs at 20
  // clears bytes 16 to 19.
  if (uv_offset_ > color_end) std::memset(at + color_end, 0, uv_offset_ - color_end);
  for (uint32_t set = 0; set < uv_sets_; ++set) {
    Bytes::StoreBEF32(at + uv_offset_ + kUVSetSize * set, u);
    Bytes::StoreBEF32(at + uv_offset_ + kUVSetSize * set + 4, v);
  }
  // The caller steps through the buffer by chaining returns, one stride per vertex.
  return at + stride_;
}

}  // namespace Gfx
