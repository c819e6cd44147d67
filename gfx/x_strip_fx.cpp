// The console part of strip effects: the double-buffered vertex storage of the ribbon and
// the writing of its vertex pairs into it, flushed from the data cache for the graphics
// processor.

#include <utility>

#include "gfx/effect_vertex.h"
#include "gfx/shapes.h"
#include "gfx/strip_fx.h"
#include "gfx/x_mesh.h"
#include "platform/os_cache.h"

namespace Gfx {

namespace {
constexpr int kVertexBuffers = 2;
constexpr float kNewBoxReach = 0.0254f;
// The ribbon's records carry no normal: a lit layout's normal slot is written as zeros.
constexpr Math::Vector kNoNormal(0.0f, 0.0f, 0.0f, 1.0f);
}  // namespace

bool StripFX::AllocateMeshes(Material* material) {
  if (mesh_ != nullptr) return true;
  mesh_ = new WiiMesh;
  if (mesh_ == nullptr) return false;
  mesh_->SetMaterial(material);
  if (!mesh_->AllocateCustomVertexBuffer(static_cast<int>(vertex_count_), kVertexBuffers)) {
    FreeMeshes();
    return false;
  }
  mesh_->SetImmediateKind(Mesh::kTriangleStrip);
  const Math::Vector reach(kNewBoxReach, kNewBoxReach, kNewBoxReach, 0.0f);
  Bbox box = mesh_->GetBBox();
  box.Enclose(point_a_ + reach);
  box.Enclose(point_a_ - reach);
  box.Enclose(point_b_);
  mesh_->SetBBox(box);
  return true;
}

void StripFX::FreeMeshes() {
  delete mesh_;
  mesh_ = nullptr;
}

uint8_t* StripFX::WriteToVertexBuffer(uint8_t* at, const StripBone& bone, const Math::Vector& position,
                                      float u) const {
  const EffectVertexWriter writer(*mesh_, kNoNormal);
  return writer.Write(at, position, PackEffectColor(bone.color), u, bone.tex_v);
}

template <class Pick>
void StripFX::write_pairs(Pick pick) {
  if (mesh_ == nullptr) return;
  mesh_->AdvanceVertexBuffer();
  uint8_t* const start = mesh_->GetVertexBuffer();
  uint8_t* at = start;
  for (uint32_t k = 0; k < num_pairs(); ++k) {
    const auto [first, second] = pick(k);
    at = WriteToVertexBuffer(at, bones_[first], positions_[2 * k], 0.0f);
    at = WriteToVertexBuffer(at, bones_[second], positions_[2 * k + 1], 1.0f);
  }
  mesh_->SetNumVertices(static_cast<int32_t>(vertex_count_));
  mesh_->SetNumPrimitives(static_cast<int32_t>(vertex_count_) - 2);
  Plat::Os::DCStoreRange(start, static_cast<uint32_t>(at - start));
}

void StripPointToPoint::FinalizeMeshes() {
  write_pairs([](uint32_t k) { return std::pair<uint32_t, uint32_t>(k, k); });
}

void StripTrail::FinalizeMeshes() {
  write_pairs([this](uint32_t k) { return std::pair<uint32_t, uint32_t>(pair_bone(k), pair_bone(k) + 1); });
}

void StripTrailCamFacing::FinalizeMeshes() {
  write_pairs([this](uint32_t k) { return std::pair<uint32_t, uint32_t>(ring(k), ring(k)); });
}

}  // namespace Gfx
