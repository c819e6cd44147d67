#pragma once
// Reading back the vertices that CPU-written effect geometry (particles, strips, dynamic
// meshes, blob shadows) put into a mesh's current custom buffer, by the mesh's own layout.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/math.h"
#include "gfx/x_mesh.h"

namespace Support {

struct EffectVertex {
  Math::Vector position;
  Math::Vector normal;  // zeros without a normal slot
  uint8_t color[4];     // R, G, B, A
  std::vector<std::pair<float, float>> uvs;
};

// The mesh's vertex count of vertices from the start of its current buffer.
std::vector<EffectVertex> WrittenVertices(const Gfx::WiiMesh& mesh);

}  // namespace Support
