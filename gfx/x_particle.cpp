// The console part of particle systems: the double-buffered vertex storage of the mesh and
// the writing of the quads into it, flushed from the data cache for the graphics processor.

#include "gfx/camera.h"
#include "gfx/effect_vertex.h"
#include "gfx/gfx3d.h"
#include "gfx/particle.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"

namespace Gfx {

namespace {
// Each particle is drawn as one quad, so the buffers hold four vertices per particle of capacity
// and a frame of n visible particles has 4n vertices.
constexpr int kVerticesPerQuad = 4;
// The mesh alternates between two buffers, moving to the other one on each call of
// AdvanceVertexBuffer.
constexpr int kVertexBuffers = 2;
}  // namespace

// An existing mesh is kept as it is, so a later call with another material changes nothing and
// still reports success.
bool ParticleSystem::AllocateMeshes(Material* material) {
  if (mesh_ != nullptr) return true;
  mesh_ = new WiiMesh;
  if (mesh_ == nullptr) return false;
  mesh_->SetMaterial(material);
  bool usable = mesh_->AllocateCustomVertexBuffer(capacity_ * kVerticesPerQuad, kVertexBuffers);
  // Advancing twice makes buffer 0 and then buffer 1 current, so a null in either turns the whole
  // allocation into a failure that FreeMeshes undoes; buffer 1 is left current.
  for (int i = 0; usable && i < kVertexBuffers; ++i) {
    mesh_->AdvanceVertexBuffer();
    usable = mesh_->GetVertexBuffer() != nullptr;
  }
  if (!usable) {
    FreeMeshes();
    return false;
  }
  // With quads, render_immediate draws 4n vertices for n primitives.
  mesh_->SetImmediateKind(Mesh::kQuads);
  return true;
}

void ParticleSystem::FinalizeMeshes() {
  Camera* camera = g_Manager3D != nullptr ? g_Manager3D->GetCurrentCamera() : nullptr;
  if (camera == nullptr || mesh_ == nullptr) return;
  const Math::Vector& third = (*camera->GetMatrix())[2];
  const EffectVertexWriter writer(*mesh_, Math::Vector(-third.x, -third.y, -third.z, 1.0f));
  // Advancing before writing fills the buffer not written the frame before; after AllocateMeshes
  // the first frame writes buffer 0.
  mesh_->AdvanceVertexBuffer();
  uint8_t* const start = mesh_->GetVertexBuffer();
  uint8_t* at = start;
  int32_t quads = 0;
  for (const Particle* p : active_) {
    if (p->visible == 0) continue;
    at = WriteToVertexBuffer(*p, at, writer);
    ++quads;
  }
  mesh_->SetNumPrimitives(quads);
  mesh_->SetNumVertices(quads * kVerticesPerQuad);
  // Only the bytes written are flushed; with no visible particle that is zero bytes and zero
  // primitives, and Render then draws nothing.
  Plat::Os::DCStoreRange(start, static_cast<uint32_t>(at - start));
}

uint8_t* ParticleSystem::WriteToVertexBuffer(const Particle& p, uint8_t* at, const EffectVertexWriter& writer) const {
  const auto corner = [&](int i) { return Math::Vector(p.corners[i].x, p.corners[i].y, p.corners[i].z, 1.0f); };
  // Corners go out in the order 1, 2, 3, 0 with texture coordinates (1,1), (1,0), (0,0), (0,1);
  // each Write returns the position after its vertex.
  at = writer.Write(at, corner(1), p.color, 1.0f, 1.0f);
  at = writer.Write(at, corner(2), p.color, 1.0f, 0.0f);
  at = writer.Write(at, corner(3), p.color, 0.0f, 0.0f);
  return writer.Write(at, corner(0), p.color, 0.0f, 1.0f);
}

}  // namespace Gfx
