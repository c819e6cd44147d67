/*
 * Builds the shared state for particle tests. A parameter block has each curve set to one key at
 * time 0. SetUp pips a material zone made of one material per blend mode plus three special
 * layouts, and installs a camera in both the 3D manager and the particle system. It also reseeds
 * the global generator. TearDown undoes this in reverse order, and NewSystem wraps a created
 * system so that it is deleted.
 */
#include "tests/support/particle_fixture.h"

#include <vector>

#include "core/random.h"
#include "gfx/gfx3d.h"

namespace Support {

ParamsPtr NewParticleParams(checksum32 material) {
  ParamsPtr params(new Gfx::ParticleParams);
  const Math::Vector zero(0.0f, 0.0f, 0.0f, 1.0f);
  // Each curve is a single key at time 0, so its value holds for the whole lifetime.
  params->acc = NewCurve<Math::Vector>({{0, zero}});
  params->rotation_vel = NewCurve<float>({{0, 0.0f}});
  params->color = NewCurve<Gfx::Color>({{0, Gfx::g_White}});
  params->scale = NewCurve<float>({{0, 1.0f}});
  params->polar_pos = NewCurve<Math::Vector>({{0, zero}});
  params->polar_min = NewCurve<Math::Vector>({{0, zero}});
  params->polar_max = NewCurve<Math::Vector>({{0, zero}});
  params->size = Math::Vector(1.0f, 1.0f, 0.0f, 1.0f);
  params->initial_rot = 0.0f;
  params->lifetime = 2000;
  params->emit_rate = 30.0f;
  params->initial_vel_dev = 0.0f;
  params->material = material;
  return params;
}

void ParticleTest::SetUp() {
  MaterialDiscTest::SetUp();
  std::vector<MaterialDesc> descs;
  const auto add = [&](checksum32 name, uint8_t blend, uint32_t flags, uint16_t channels) {
    MaterialDesc desc;
    // The material checksum is offset from the name checksum, for example 4011 to 5011, so lookups
    // by name must use the name value.
    desc.checksum = name + 1000;
    desc.name_checksum = name;
    desc.flags = flags;
    desc.num_static_uv_channels = channels;
    desc.passes[0].blend_mode = blend;
    descs.push_back(desc);
  };
  // Modes 0 to 5 get names 4000 to 4005, so kAlpha (4001) is blend mode 1.
  for (uint8_t mode = 0; mode <= 5; ++mode) add(kBlend + mode, mode, 0, 1);
  add(kTwoChannels, 1, 0, 2);
  add(kLit, 1, Gfx::Material::kFlagLit, 1);
  add(kSecondColor, 1, Gfx::Material::kFlagIntensityMap, 1);
  const std::vector<uint8_t> block = WriteMaterialBlock(descs);
  const uint8_t* bytes = Counted(block);
  zone_ = std::make_unique<Gfx::MaterialLib>();
  // ASSERT_NE returns from SetUp on failure, so the camera and seed are not set up after a failed
  // pip.
  ASSERT_NE(zone_->Pip(bytes, bytes + block.size(), Textures(), zone_.get()), nullptr);
  UseZone(zone_.get());

  camera_ = std::make_unique<Gfx::Camera>();
  camera_->SetNearFarClip(0.5f, 1000.0f);
  Gfx::g_Manager3D->UseCamera(camera_.get());
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::View, Math::Matrix(), true);
  Gfx::ParticleSystem::SetCurrentCamera(camera_.get());
  // Reset on every test so random particle draws repeat from run to run.
  Random::g_GlobalGenerator.Reset(kSeed);
}

void ParticleTest::TearDown() {
  // The particle system's camera pointer is cleared before the camera is destroyed, and the zone
  // is unset before it is freed.
  Gfx::ParticleSystem::SetCurrentCamera(nullptr);
  camera_.reset();
  UseZone(nullptr);
  zone_.reset();
  MaterialDiscTest::TearDown();
}

SystemPtr ParticleTest::NewSystem(const Gfx::ParticleParams& params, const Math::Matrix& matrix) {
  return SystemPtr(Gfx::CreateNewSystem(&params, matrix));
}

}  // namespace Support
