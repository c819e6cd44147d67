/*
 * Makes the fixture camera the strips' current camera around each test, and builds parameter
 * blocks and strips that the test owns.
 */
#include "tests/support/strip_fixture.h"

namespace Support {

void StripTest::SetUp() {
  ParticleTest::SetUp();
  Gfx::StripFX::SetCurrentCamera(&GetCamera());
}

void StripTest::TearDown() {
  // The camera is cleared before the base tear-down, which reverses the set-up order.
  Gfx::StripFX::SetCurrentCamera(nullptr);
  ParticleTest::TearDown();
}

StripParamsPtr StripTest::NewParams(checksum32 material) {
  StripParamsPtr params(new Gfx::StripFXParams);
  params->material = material;
  return params;
}

StripPtr StripTest::NewStrip(const Gfx::StripFXParams& params, const Math::Vector& a, const Math::Vector& b) {
  return StripPtr(Gfx::CreateNewStripFX(&params, a, b));
}

void StripTest::ReadUserParam(Spt::ModulatableValue& value, uint32_t index) {
  value = *new Spt::ModulatorUserParam(index);
}

}  // namespace Support
