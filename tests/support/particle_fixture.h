#pragma once
// Particle effects over the graphics test managers: parameter blocks whose curves are made
// as the script reader makes them (one record and a key array each, every curve at the
// reader's default until a test gives keys), a zone of materials for every blend mode and
// vertex layout, a camera the 3D manager and the particle code both use, and a global
// generator seeded anew for each test.

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/keyframe_list.h"
#include "core/mem.h"
#include "gfx/camera.h"
#include "gfx/material_lib.h"
#include "gfx/particle.h"
#include "gfx/particle_params.h"
#include "tests/support/material_disc.h"

namespace Support {

// A curve record and its keys from the current allocator, as a parameter block frees them.
template <class T>
Lerp::KeyframeList<T>* NewCurve(std::initializer_list<Lerp::Item<T>> keys) {
  auto* curve = Mem::New<Lerp::KeyframeList<T>>();
  curve->count = static_cast<uint32_t>(keys.size());
  curve->items = Mem::NewArray<Lerp::Item<T>>(keys.size());
  uint32_t i = 0;
  for (const Lerp::Item<T>& key : keys) curve->items[i++] = key;
  return curve;
}

// Replaces the curve in a block's slot.
template <class T>
void SetCurve(Lerp::KeyframeList<T>*& slot, std::initializer_list<Lerp::Item<T>> keys) {
  if (slot != nullptr) {
    Mem::DeleteArray(slot->items);
    Mem::Delete(slot);
  }
  slot = NewCurve(keys);
}

struct ParamsDeleter {
  void operator()(Gfx::ParticleParams* params) const { delete params; }
};
using ParamsPtr = std::unique_ptr<Gfx::ParticleParams, ParamsDeleter>;

struct SystemDeleter {
  void operator()(Gfx::ParticleSystem* system) const { delete system; }
};
using SystemPtr = std::unique_ptr<Gfx::ParticleSystem, SystemDeleter>;

// A block with every curve at the script reader's default: a lifetime of 2000 ms, 30
// particles a second, quads of size (1, 1), no rotation, no random launch velocity.
ParamsPtr NewParticleParams(checksum32 material);

class ParticleTest : public MaterialDiscTest {
 protected:
  // Material name checksums: kBlend + mode for the blend modes 0 to 5 (one UV channel), and
  // translucent ones with two UV channels, lit, or with a second vertex colour.
  static constexpr checksum32 kBlend = 4000;
  static constexpr checksum32 kTwoChannels = 4010;
  static constexpr checksum32 kLit = 4011;
  static constexpr checksum32 kSecondColor = 4012;
  static constexpr checksum32 kAlpha = kBlend + 1;
  static constexpr uint32_t kSeed = 12345;

  void SetUp() override;
  void TearDown() override;

  // The camera at the identity (rows 0 and 1 the world X and Y axes), near clip 0.5; the
  // view matrix the identity too, so a point's view depth is minus its z.
  Gfx::Camera& GetCamera() { return *camera_; }
  Gfx::Material* FindMaterial(checksum32 name) { return zone_->GetMaterialByNameChecksum(name); }

  static SystemPtr NewSystem(const Gfx::ParticleParams& params, const Math::Matrix& matrix = Math::Matrix());

 private:
  std::unique_ptr<Gfx::MaterialLib> zone_;
  std::unique_ptr<Gfx::Camera> camera_;
};

}  // namespace Support
