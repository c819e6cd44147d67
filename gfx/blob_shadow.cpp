/*
 * Runs the single blob-shadow manager: its render task writes each record handed out as a
 * two-triangle quad into one vertex buffer and draws them in one call. The quad spans the record's
 * ground segment, reaching its size past both ends and to either side of it across the normal; the
 * buffer is rewritten only after a record was handed out or the pool reset.
 */
#include "gfx/blob_shadow.h"

#include "gfx/gfx3d.h"
#include "gfx/x_mesh.h"

namespace Gfx {

BlobShadowManager* g_BlobShadowManager = nullptr;

namespace {
// A segment this short (squared) is a single point.
constexpr float kPointSegment = 0.000001f;
// Ground this close to level takes the quad's direction from the Z axis.
constexpr float kLevelGround = 0.9f;
}  // namespace

void BlobShadowManager::Setup(unsigned int capacity) {
  if (g_BlobShadowManager != nullptr) return;
  auto* manager = new BlobShadowManager;
  if (manager == nullptr) return;
  g_BlobShadowManager = manager;
  manager->task_ = new Tsk::Task<BlobShadowManager>(s_render_task_code, *manager, kRenderPriority);
  // When the allocation fails, or capacity is 0 (one record is still allocated), capacity_ is 0
  // and GetBlobShadow always returns null.
  manager->shadows_ = Mem::NewArray<BlobShadow>(capacity == 0 ? 1 : capacity);
  manager->capacity_ = manager->shadows_ != nullptr ? capacity : 0;
  manager->take_material();
  if (manager->task_ != nullptr && g_Manager3D != nullptr) g_Manager3D->AddRenderTask(*manager->task_);
  manager->AllocateMeshes();
}

void BlobShadowManager::Shutdown() {
  delete g_BlobShadowManager;
  g_BlobShadowManager = nullptr;
}

BlobShadowManager::~BlobShadowManager() {
  FreeMeshes();
  if (task_ != nullptr) {
    task_->Remove();
    delete task_;
  }
  material_ = nullptr;
  Mem::DeleteArray(shadows_);
}

void BlobShadowManager::take_material() {
  material_ = g_Manager3D != nullptr ? g_Manager3D->GetMaterialByNameChecksum(kMaterialName) : nullptr;
  Material* material = material_.Get();
  if (material == nullptr) return;
  material->SetFlags(material->GetFlags() | kMaterialFlags);
  material->MarkDirty();
  // Unlit, so the mesh's buffer has no normal slot.
  material->SetFlags(material->GetFlags() & ~Material::kFlagLit);
  material->MarkDirty();
}

void BlobShadowManager::s_render_task_code(Tsk::Task<BlobShadowManager>& task) { task.GetData().Render(); }

BlobShadow* BlobShadowManager::GetBlobShadow() {
  if (handed_out_ >= capacity_) return nullptr;
  rewrite_ = true;
  return &shadows_[handed_out_++];
}

void BlobShadowManager::Render() {
  // With nothing handed out this returns before the rebuild, leaving rewrite_ set for the first
  // draw that has shadows.
  if (handed_out_ == 0 || mesh_ == nullptr) return;
  if (rewrite_) {
    rewrite_ = false;
    uint8_t* at = PreWrite();
    for (uint32_t i = 0; i < handed_out_; ++i) at = write_shadow(at, shadows_[i]);
    PostWrite();
  }
  apply_draw_state();
  mesh_->Render(nullptr, 0);
}

void BlobShadowManager::apply_draw_state() const {
  if (g_Manager3D == nullptr) return;
  g_Manager3D->SetMatrix(MatrixType::World, Math::Matrix(), true);
  g_Manager3D->SetCurrentAlpha(1.0f);
  g_Manager3D->EnableZWrite(false);
  g_Manager3D->EnableZTest(true);
  // The scene's fog, its setting left as it is.
  g_Manager3D->EnableFog(true, false);
}

uint8_t* BlobShadowManager::write_shadow(uint8_t* at, const BlobShadow& shadow) const {
  const Math::Vector normal(shadow.normal.x, shadow.normal.y, shadow.normal.z, 1.0f);
  Math::Vector d = shadow.end - shadow.start;
  // A zero-length segment has no direction of its own; one at right angles to the normal is taken
  // from the cross product with Z, or with Y when the ground is not near level, since crossing
  // with an axis nearly parallel to the normal would give almost nothing.
  if (d.LengthSquared() < kPointSegment) {
    const bool level = Math::DotProduct(normal, Math::g_vUnitY) > kLevelGround;
    d = Math::CrossProduct(normal, level ? Math::g_vUnitZ : Math::g_vUnitY);
  } else {
    d.Normalize();
  }
  // With start (0,0,0), end (2,0,0), normal Y and size 1: d is (1,0,0), across is (0,0,1), so the
  // corners are (-1,0,-1), (-1,0,1), (3,0,1) and (3,0,-1).
  const Math::Vector along = d * shadow.size;
  const Math::Vector across = Math::CrossProduct(d, normal) * shadow.size;
  const Math::Vector p0 = shadow.start - along - across;
  const Math::Vector p1 = shadow.start - along + across;
  const Math::Vector p2 = shadow.end + along + across;
  const Math::Vector p3 = shadow.end + along - across;
  at = WriteToVertexBuffer(at, &shadow, &p0, 0.0f, 0.0f);
  at = WriteToVertexBuffer(at, &shadow, &p1, 1.0f, 0.0f);
  at = WriteToVertexBuffer(at, &shadow, &p2, 1.0f, 1.0f);
  at = WriteToVertexBuffer(at, &shadow, &p0, 0.0f, 0.0f);
  at = WriteToVertexBuffer(at, &shadow, &p3, 0.0f, 1.0f);
  return WriteToVertexBuffer(at, &shadow, &p2, 1.0f, 1.0f);
}

}  // namespace Gfx
