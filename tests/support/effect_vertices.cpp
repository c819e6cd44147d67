/*
 * Decodes a mesh's vertex buffer into EffectVertex values. It walks GetNumVertices records placed
 * GetStride bytes apart and reads each field at the offset the mesh reports.
 */
#include "tests/support/effect_vertices.h"

#include <cstring>

#include "core/bytes.h"

namespace Support {

namespace {
// Three big-endian floats become x, y and z; w is always 1.
Math::Vector load_point(const uint8_t* p) {
  return Math::Vector(Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8), 1.0f);
}
}  // namespace

std::vector<EffectVertex> WrittenVertices(const Gfx::WiiMesh& mesh) {
  std::vector<EffectVertex> vertices;
  const uint8_t* p = mesh.GetVertexBuffer();
  const bool normal = (mesh.GetFlags() & Gfx::Mesh::kFlagNormal) != 0;
  for (int i = 0; i < mesh.GetNumVertices(); ++i, p += mesh.GetStride()) {
    EffectVertex v{};
    v.position = load_point(p);
    v.normal = normal ? load_point(p + mesh.GetNormalOffset()) : Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
    // The colour is copied as four raw bytes with no conversion.
    std::memcpy(v.color, p + mesh.GetColorOffset(), 4);
    for (int set = 0; set < mesh.GetNumUVSets(); ++set) {
      const uint8_t* uv = p + mesh.GetUVOffset(set);
      v.uvs.emplace_back(Bytes::LoadBEF32(uv), Bytes::LoadBEF32(uv + 4));
    }
    vertices.push_back(v);
  }
  return vertices;
}

}  // namespace Support
