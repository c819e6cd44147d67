#include "gfx/effect_vertex.h"

#include <cstring>

#include "core/bytes.h"
#include "core/convert.h"
#include "gfx/x_mesh.h"

namespace Gfx {

namespace {
constexpr uint32_t kColorSize = 4;
constexpr uint32_t kUVSetSize = 8;
}  // namespace

EffectVertexWriter::EffectVertexWriter(const WiiMesh& mesh, const Math::Vector& normal)
    : normal_(normal),
      stride_(mesh.GetStride()),
      normal_offset_((mesh.GetFlags() & Mesh::kFlagNormal) != 0 ? mesh.GetNormalOffset() : 0),
      color_offset_(mesh.GetColorOffset()),
      uv_offset_(mesh.GetNumUVSets() > 0 ? mesh.GetUVOffset(0) : mesh.GetUVEndOffset()),
      uv_sets_(mesh.GetNumUVSets()) {}

uint8_t* EffectVertexWriter::Write(uint8_t* at, const Math::Vector& position, const Math::Vector& normal,
                                   uint32_t rgba, float u, float v) const {
  Bytes::StoreBEF32(at, position.x);
  Bytes::StoreBEF32(at + 4, position.y);
  Bytes::StoreBEF32(at + 8, position.z);
  if (normal_offset_ != 0) {
    Bytes::StoreBEF32(at + normal_offset_, normal.x);
    Bytes::StoreBEF32(at + normal_offset_ + 4, normal.y);
    Bytes::StoreBEF32(at + normal_offset_ + 8, normal.z);
  }
  Bytes::StoreBE32(at + color_offset_, rgba);
  const uint32_t color_end = color_offset_ + kColorSize;
  if (uv_offset_ > color_end) std::memset(at + color_end, 0, uv_offset_ - color_end);
  for (uint32_t set = 0; set < uv_sets_; ++set) {
    Bytes::StoreBEF32(at + uv_offset_ + kUVSetSize * set, u);
    Bytes::StoreBEF32(at + uv_offset_ + kUVSetSize * set + 4, v);
  }
  return at + stride_;
}

uint32_t PackEffectColor(const Color& color) {
  const auto channel = [](float value) { return static_cast<uint32_t>(Convert::ToS32(value * 255.0f)) & 0xFFu; };
  return channel(color.r) << 24 | channel(color.g) << 16 | channel(color.b) << 8 | channel(color.a);
}

}  // namespace Gfx
