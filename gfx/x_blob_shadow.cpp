// The console part of blob shadows: the double-buffered vertex storage of the one mesh and
// the writing of the shadow vertices into it, flushed from the data cache for the graphics
// processor.

#include "gfx/blob_shadow.h"
#include "gfx/effect_vertex.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"

namespace Gfx {

namespace {
constexpr int kVertexBuffers = 2;
// The records carry no normal: should the layout have a normal slot, it is written as zeros.
constexpr Math::Vector kNoNormal(0.0f, 0.0f, 0.0f, 1.0f);
}  // namespace

bool BlobShadowManager::AllocateMeshes() {
  if (mesh_ != nullptr) return true;
  if (material_.Get() == nullptr) return false;
  mesh_ = new WiiMesh;
  if (mesh_ == nullptr) return false;
  mesh_->SetMaterial(material_.Get());
  const uint64_t vertices = static_cast<uint64_t>(capacity_) * kVerticesPerShadow;
  if (vertices > 0x7FFFFFFF || !mesh_->AllocateCustomVertexBuffer(static_cast<int>(vertices), kVertexBuffers)) {
    FreeMeshes();
    return false;
  }
  mesh_->SetImmediateKind(Mesh::kTriangles);
  return true;
}

void BlobShadowManager::FreeMeshes() {
  delete mesh_;
  mesh_ = nullptr;
}

uint8_t* BlobShadowManager::PreWrite() {
  mesh_->AdvanceVertexBuffer();
  return mesh_->GetVertexBuffer();
}

uint8_t* BlobShadowManager::WriteToVertexBuffer(uint8_t* at, const BlobShadow* shadow, const Math::Vector* position,
                                                float u, float v) const {
  const EffectVertexWriter writer(*mesh_, kNoNormal);
  return writer.Write(at, *position, PackEffectColor(shadow->color), u, v);
}

void BlobShadowManager::PostWrite() {
  const int32_t vertices = static_cast<int32_t>(handed_out_) * kVerticesPerShadow;
  mesh_->SetNumVertices(vertices);
  mesh_->SetNumPrimitives(static_cast<int32_t>(handed_out_) * 2);
  Plat::Os::DCStoreRange(mesh_->GetVertexBuffer(), static_cast<uint32_t>(vertices) * mesh_->GetStride());
}

}  // namespace Gfx
