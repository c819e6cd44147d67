// The console part of dynamic meshes: the double-buffered vertex storage and the copying of
// the indexed records into it, flushed from the data cache for the graphics processor.

#include "gfx/dynamic_mesh.h"
#include "gfx/effect_vertex.h"
#include "gfx/shapes.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"

namespace Gfx {

namespace {

constexpr int kVertexBuffers = 2;
constexpr float kNewBoxReach = 0.0254f;

int32_t primitive_count(int16_t kind, int32_t vertices) {
  switch (kind) {
    case Mesh::kTriangleStrip: return vertices > 2 ? vertices - 2 : 0;
    case Mesh::kTriangles: return vertices / 3;
    case Mesh::kQuads: return vertices / 4;
    default: return 0;
  }
}

}  // namespace

bool DynamicMesh::AllocateMeshes(int16_t primitive_type) {
  if (mesh_ != nullptr) return true;
  mesh_ = new WiiMesh;
  if (mesh_ == nullptr) return false;
  // Before the layout: the records carry normals, so the buffers get a normal slot.
  mesh_->SetFlags(mesh_->GetFlags() | Mesh::kFlagNormal);
  mesh_->SetMaterial(material_.Get());
  if (!mesh_->AllocateCustomVertexBuffer(index_capacity_, kVertexBuffers)) {
    FreeMeshes();
    return false;
  }
  mesh_->SetImmediateKind(primitive_type);
  Bbox box = mesh_->GetBBox();
  box.Enclose(Math::Vector(kNewBoxReach, kNewBoxReach, kNewBoxReach, 1.0f));
  box.Enclose(Math::Vector(-kNewBoxReach, -kNewBoxReach, -kNewBoxReach, 1.0f));
  mesh_->SetBBox(box);
  return true;
}

void DynamicMesh::FreeMeshes() {
  delete mesh_;
  mesh_ = nullptr;
}

uint8_t* DynamicMesh::WriteToVertexBuffer(uint8_t* at, const Vertex* vertex, const EffectVertexWriter& writer) const {
  return writer.Write(at, vertex->position, vertex->normal, PackEffectColor(vertex->color), vertex->u, vertex->v);
}

void DynamicMesh::FinalizeMeshes() {
  if (mesh_ == nullptr) return;
  const EffectVertexWriter writer(*mesh_, Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
  mesh_->AdvanceVertexBuffer();
  uint8_t* const start = mesh_->GetVertexBuffer();
  uint8_t* at = start;
  int32_t written = 0;
  // Never more records than a buffer holds.
  const uint16_t count = indices_in_use_ < index_capacity_ ? indices_in_use_ : index_capacity_;
  for (uint16_t k = 0; k < count; ++k) {
    if (indices_[k] >= vertex_capacity_) continue;
    at = WriteToVertexBuffer(at, &vertices_[indices_[k]], writer);
    ++written;
  }
  mesh_->SetNumVertices(written);
  mesh_->SetNumPrimitives(primitive_count(mesh_->GetImmediateKind(), written));
  Plat::Os::DCStoreRange(start, static_cast<uint32_t>(at - start));
}

}  // namespace Gfx
