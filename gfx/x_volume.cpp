/*
 * Builds shadow-volume extrusions on the CPU. The light is moved into model space once for each
 * instance. Each vertex is then tested against it by the sign of its normal dotted with the
 * direction to the light, and vertices facing away are pushed away from the light. CreateInstance
 * walks the vertex array twice. The first pass counts the cap vertices plus every edge group on
 * the silhouette, so AllocatePositions gets the exact size. The second pass writes those same
 * vertices in the same order, so both passes must select the same groups for the writes to fit the
 * allocation.
 */
#include "gfx/x_volume.h"

#include <algorithm>
#include <bit>

namespace Gfx {

const float WiiVolume::kExtrusionDistance = std::bit_cast<float>(0x418851EBu);  // 17.04

namespace {

// The light as the extrusion sees it, in model space.
struct ModelLight {
  bool point = false;
  Math::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector direction{0.0f, 0.0f, 0.0f, 0.0f};  // towards the light, when not a point light
};

// Inverts a copy of the world matrix so the light can be taken into model space. A directional
// light keeps only its reversed, normalised direction, which points towards the light. Any other
// light keeps its position with w forced to 1, so the inverse's translation applies.
ModelLight model_light(const Light& light, const Math::Matrix& world) {
  Math::Matrix inverse = world;
  inverse.Invert();
  ModelLight model;
  if (light.GetType() == Light::kDirectional) {
    model.direction = Math::TransformDirection(-light.GetDirection(), inverse);
    model.direction.Normalize();
    return model;
  }
  model.point = light.GetType() == Light::kPoint;
  Math::Vector position = light.GetPosition();
  position.w = 1.0f;
  model.position = position * inverse;
  return model;
}

// Reads three floats at the offset as a point with w = 1. Offset 0 gives the position and
// kNormalOffset gives the normal.
Math::Vector vertex_part(const float* vertex, int offset) {
  return Math::Vector(vertex[offset], vertex[offset + 1], vertex[offset + 2], 1.0f);
}

// The direction towards the light at the vertex.
Math::Vector towards_light(const ModelLight& light, const float* vertex) {
  if (!light.point) return light.direction;
  Math::Vector direction = light.position - vertex_part(vertex, 0);
  direction.Normalize();
  return direction;
}

// A vertex faces away when its normal points against the direction to the light. A dot product of
// exactly zero counts as facing the light.
bool faces_away(const ModelLight& light, const float* vertex) {
  return Math::DotProduct(vertex_part(vertex, WiiVolume::kNormalOffset), towards_light(light, vertex)) < 0.0f;
}

Math::Vector3 extruded(const ModelLight& light, const float* vertex) {
  Math::Vector position = vertex_part(vertex, 0);
  // Vertices facing the light stay in place. Only vertices facing away move, by
  // kExtrusionDistance, opposite to the direction towards the light.
  if (faces_away(light, vertex)) position = position - WiiVolume::kExtrusionDistance * towards_light(light, vertex);
  return {position.x, position.y, position.z};
}

// A group of three is on the silhouette when its second or third vertex differs in facing from the
// first. For example, facing, facing, away qualifies, while three vertices all facing away do not.
bool on_silhouette(const ModelLight& light, const float* group) {
  const bool first = faces_away(light, group);
  return faces_away(light, group + WiiVolume::kVertexFloats) != first ||
         faces_away(light, group + 2 * WiiVolume::kVertexFloats) != first;
}

}  // namespace

WiiVolumeInstance::~WiiVolumeInstance() { Mem::DeleteArray(positions_); }

bool WiiVolumeInstance::AllocatePositions(int count) {
  Mem::DeleteArray(positions_);
  positions_ = nullptr;
  SetNumVerts(0);
  // A zero or negative count leaves no array and zero vertices, and still reports success.
  if (count <= 0) return true;
  positions_ = Mem::NewArray<Math::Vector3>(static_cast<size_t>(count));
  if (positions_ == nullptr) return false;
  SetNumVerts(count);
  return true;
}

WiiVolume::~WiiVolume() { Mem::DeleteArray(vertices_); }

void WiiVolume::SetVertexArray(float* vertices) {
  // Passing in the array it already owns must not delete that array.
  if (vertices == vertices_) return;
  Mem::DeleteArray(vertices_);
  vertices_ = vertices;
}

VolumeInstance* WiiVolume::CreateInstance(Light* light, const Math::Matrix& world) {
  auto* instance = new WiiVolumeInstance;
  if (instance == nullptr) return nullptr;
  instance->SetLight(light);
  instance->SetModelMatrix(world);
  // Without vertices the instance keeps its light and matrix but has no positions.
  if (vertices_ == nullptr) return instance;
  const ModelLight model = model_light(*light, world);
  // The cap vertices are those of the cap faces, as far as the vertex count reaches.
  const uint32_t cap_vertices = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{3} * GetNumCapFaces(), GetNumVerts()));
  // Edge groups are whole triples after the caps, and a remainder of one or two vertices is
  // dropped. For example, 3 cap faces and 14 vertices give 9 cap vertices and one group, with 2
  // vertices left over.
  const uint32_t groups = (GetNumVerts() - cap_vertices) / 3;
  const float* edges = vertices_ + static_cast<size_t>(cap_vertices) * kVertexFloats;
  uint32_t count = cap_vertices;
  for (uint32_t g = 0; g < groups; ++g) {
    if (on_silhouette(model, edges + static_cast<size_t>(g) * 3 * kVertexFloats)) count += 3;
  }
  // If allocation fails the instance is still returned, with no positions.
  if (!instance->AllocatePositions(static_cast<int>(count))) return instance;
  Math::Vector3* out = instance->GetPositions();
  for (uint32_t v = 0; v < cap_vertices; ++v) *out++ = extruded(model, vertices_ + static_cast<size_t>(v) * kVertexFloats);
  for (uint32_t g = 0; g < groups; ++g) {
    const float* group = edges + static_cast<size_t>(g) * 3 * kVertexFloats;
    if (!on_silhouette(model, group)) continue;
    for (int v = 0; v < 3; ++v) *out++ = extruded(model, group + v * kVertexFloats);
  }
  return instance;
}

}  // namespace Gfx
