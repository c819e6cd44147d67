// The console back end's scene lights: one hardware light object per slot, loaded for each
// mesh from the lights chosen for its instance.

#include "core/convert.h"
#include "gfx/light.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_render_states.h"

namespace Gfx {

namespace {

// How far back along its direction a directional light is placed from the lit mesh.
constexpr float kDirectionalDistance = 340.8f;

float unit(uint32_t word, int shift) { return static_cast<float>(word >> shift & 0xFF) / 255.0f; }

// The light's colour by its intensity and by the tint; a bright product saturates at 255.
Plat::Gx::Color light_color(const Light& light, uint32_t tint) {
  const float scale = light.GetIntensity() * light.GetIntensityModifier();
  const auto channel = [&](int shift) {
    return Convert::ToU8(unit(light.GetColor(), shift) * scale * unit(tint, shift) * 255.0f);
  };
  return {channel(24), channel(16), channel(8), 255};
}

}  // namespace

void WiiManager3D::SetNthLight(int slot, Light* light, const Math::Vector* center) {
  Manager3D::SetNthLight(slot, light, center);
  if (light == nullptr || slot < 0 || slot >= kHardwareLights) return;
  Plat::Gx::LightObj& object = lights_[slot];
  const Plat::Gx::Color color = light_color(*light, GetCurrentTint());
  Plat::Gx::InitLightColor(object, color);
  const Math::Matrix& view = g_RenderStates.view;
  const Math::Vector mesh = center != nullptr ? *center : light->GetPosition();
  Math::Vector specular(specular_vector_[0], specular_vector_[1], specular_vector_[2], specular_vector_[3]);
  switch (light->GetType()) {
    case Light::kPoint: {
      const Math::Vector position = light->GetPosition() * view;
      Plat::Gx::InitLightPos(object, position.x, position.y, position.z);
      specular = (mesh - light->GetPosition()) * view;
      break;
    }
    case Light::kSpot: {
      const Math::Vector direction = light->GetDirection() * view;
      Plat::Gx::InitLightDir(object, direction.x, direction.y, direction.z);
      specular = direction;
      break;
    }
    case Light::kDirectional: {
      const Math::Vector back = kDirectionalDistance * light->GetDirection();
      const Math::Vector position = (mesh - back) * view;
      Plat::Gx::InitLightPos(object, position.x, position.y, position.z);
      specular = back * view;
      break;
    }
    case Light::kAmbient: break;
  }
  if (light->GetType() == Light::kDirectional) {
    Plat::Gx::InitLightAttn(object, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  } else if (light->GetType() != Light::kAmbient) {
    Plat::Gx::InitLightAttn(object, 1.0f, 0.0f, 0.0f, light->GetAttenK0(), light->GetAttenK1(), light->GetAttenK2());
  }
  Plat::Gx::LoadLightObjImm(object, 1u << slot);
  // An ambient light in slot 0 leaves the specular vector as it was.
  if (slot == 0) {
    const float vector[4] = {specular.x, specular.y, specular.z, specular.w};
    SetSpecularLight(color, vector);
  }
}

}  // namespace Gfx
