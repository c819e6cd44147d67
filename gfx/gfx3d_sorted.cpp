// The 3D manager's sorted mesh drawing: queueing each mesh draw of an instance into the
// ordering tables, and the stages that drain them.

#include <algorithm>
#include <cstdint>

#include "core/convert.h"
#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "gfx/mesh.h"

namespace Gfx {

namespace {

constexpr float kMinAlpha = 0.02f;
constexpr float kOpaqueAlpha = 0.98f;
constexpr int64_t kLastKey = 1023;
// Below this depth range no camera has been used yet.
constexpr float kMinDepthRange = 1e-6f;

const Math::Matrix kIdentity;

// One bucket per material, so that a material's meshes draw one after another. A material
// without an id (the ids ran out) shares the last bucket rather than being dropped.
unsigned int material_key(const Mesh& mesh) {
  return std::min<unsigned int>(mesh.GetMaterialID(), static_cast<unsigned int>(kLastKey));
}

}  // namespace

MeshDraw* Manager3D::take_mesh_draw(Mesh* mesh, const Instance* instance, float alpha, unsigned int color) {
  if (alpha < kMinAlpha || !mesh->HasMaterial()) return nullptr;
  if (alpha >= kOpaqueAlpha) alpha = 1.0f;
  MeshDraw* draw = mesh_draws_.Take();
  if (draw != nullptr) *draw = {mesh, instance, alpha, color};
  return draw;
}

float Manager3D::depth_ratio(const Mesh& mesh, const Instance& instance) const {
  Math::Vector centre = mesh.GetBoundingSphere().center;
  centre.w = 1.0f;
  return GetDepthFromCameraRatio(centre * instance.GetMatrix());
}

// The conversion saturates: a point behind the near plane, however far, gives the nearest
// key and a ratio that is not a number the farthest.
unsigned int Manager3D::depth_key(const Mesh& mesh, const Instance& instance) const {
  const float nearness = 1.0f - depth_ratio(mesh, instance);
  const int64_t key = int64_t{Convert::ToS32(1023.0f * nearness * nearness)} + mesh.GetZPush();
  return static_cast<unsigned int>(std::clamp<int64_t>(key, 0, kLastKey));
}

void Manager3D::add_sorted_mesh_standard(Mesh* mesh, const Instance* instance, float alpha, unsigned int color) {
  MeshDraw* draw = take_mesh_draw(mesh, instance, alpha, color);
  if (draw == nullptr) return;
  if (!mesh->UsesAlpha() && draw->alpha >= kOpaqueAlpha) {
    opaque_table_.Insert(draw, material_key(*mesh));
    return;
  }
  const unsigned int key = depth_key(*mesh, *instance);
  const bool second_pass = (mesh->GetMaterial()->GetFlags() & Material::kFlagSecondAlphaPass) != 0;
  (second_pass ? second_alpha_table_ : first_alpha_table_).Insert(draw, key);
}

// Blob shadows (a triangles mesh) are only ever drawn sharp.
void Manager3D::add_sorted_mesh_variable_depth_blur(Mesh* mesh, const Instance* instance, float alpha,
                                                     unsigned int color) {
  MeshDraw* draw = take_mesh_draw(mesh, instance, alpha, color);
  if (draw == nullptr) return;
  const unsigned int key = material_key(*mesh);
  const float ratio = depth_ratio(*mesh, *instance);
  const bool sharp_only = mesh->GetImmediateKind() == Mesh::kTriangles;
  const float near_ratio = settings_.blur_near_ratio;
  const float far_ratio = settings_.blur_far_ratio;
  if (ratio <= near_ratio) {
    second_alpha_table_.Insert(draw, key);
    return;
  }
  if (ratio >= far_ratio) {
    if (!sharp_only) first_alpha_table_.Insert(draw, key);
    return;
  }
  const float t = (ratio - near_ratio) / (far_ratio - near_ratio);
  const float blurred = 1.0f - (1.0f - t) * (1.0f - t);
  const float opacity = draw->alpha;
  draw->alpha = opacity * blurred;
  if (!sharp_only) {
    first_alpha_table_.Insert(draw, key);
    draw = mesh_draws_.Take();
    if (draw == nullptr) return;
  }
  *draw = {mesh, instance, opacity * (1.0f - blurred), color};
  second_alpha_table_.Insert(draw, key);
}

// Without a gather callback no instance's lights are ever chosen anew.
void Manager3D::render_instances(int viewport) {
  if (frustum_.GetDepthRange() <= kMinDepthRange || !rendering_ready_) return;
  UseViewport(viewport);
  if (gather_lights_ != nullptr) choose_instance_lights();
  SetMeshAmbientColor({0.0f, 0.0f, 0.0f, 1.0f});
  UpdateLightingConstants();
  SetMatrix(MatrixType::World, kIdentity, true);
  for (Instance* instance = GetFirstInstance(); instance != nullptr; instance = GetNextInstance()) {
    instance->PreRender();
    if (!instance->IsHidden()) instance->Render();
  }
}

void Manager3D::render_sorted_layer(OT::OrderingTable<MeshDraw>& table, bool depth_write) {
  SetMatrix(MatrixType::World, kIdentity, true);
  EnableZWrite(depth_write);
  mesh_render_loop(table);
  if (!depth_write) EnableZWrite(true);
  table.Reset();
  ClearLights();
}

void Manager3D::render_opaque_meshes() { render_sorted_layer(opaque_table_, true); }
void Manager3D::render_alpha_meshes_stage_1() { render_sorted_layer(first_alpha_table_, false); }
void Manager3D::render_alpha_meshes_stage_2() { render_sorted_layer(second_alpha_table_, false); }

}  // namespace Gfx
