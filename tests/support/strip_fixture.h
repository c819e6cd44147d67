#pragma once
// Strip effects over the particle test zone: parameter blocks owned by the test, strips
// made from them at two points, and the fixture camera as the strips' current camera.

#include <memory>

#include "core/math.h"
#include "core/modulator.h"
#include "gfx/strip_fx.h"
#include "gfx/strip_params.h"
#include "tests/support/particle_fixture.h"

namespace Support {

struct StripDeleter {
  void operator()(Gfx::StripFX* strip) const { delete strip; }
};
using StripPtr = std::unique_ptr<Gfx::StripFX, StripDeleter>;

struct StripParamsDeleter {
  void operator()(Gfx::StripFXParams* params) const { delete params; }
};
using StripParamsPtr = std::unique_ptr<Gfx::StripFXParams, StripParamsDeleter>;

class StripTest : public ParticleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A block at its defaults with the material.
  static StripParamsPtr NewParams(checksum32 material = kAlpha);
  static StripPtr NewStrip(const Gfx::StripFXParams& params, const Math::Vector& a, const Math::Vector& b);
  // A value that reads modulator user parameter `index`.
  static void ReadUserParam(Spt::ModulatableValue& value, uint32_t index);
};

}  // namespace Support
