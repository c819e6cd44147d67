/*
 * Decides when a cached shadow or light volume extrusion may be reused for a light and model
 * matrix, and drives a volume's draw. Dynamic kinds go straight to the subclass. Other kinds reuse
 * the first cached instance that still matches, or build a new one and append it after trimming
 * the cache to its limit.
 */
#include "gfx/volume.h"

#include <bit>

#include "core/bytes.h"

namespace Gfx {

namespace {

// How far a point light may move relative to the object, and how far the directions may
// turn (as a cosine), before an extrusion is built anew.
const float kMaxLightShift = std::bit_cast<float>(0x3F82DE00u);  // 1.0224
constexpr float kMinAxisCosine = 0.98f;

// Row 3 of the matrix is taken as the translation.
Math::Vector translation(const Math::Matrix& m) { return m[3]; }

}  // namespace

void VolumeInstance::SetLight(const Light* light) {
  light_position_ = light->GetPosition();
  light_direction_ = light->GetDirection();
  light_type_ = light->GetType();
}

bool VolumeInstance::Represents(const Light* light, const Math::Matrix& world) const {
  if (light->GetType() != light_type_) return false;
  const float axis_cosine = Math::DotProduct(matrix_[2], world[2]);
  switch (light->GetType()) {
    case Light::kPoint: {
      // Both light positions are taken relative to the object's origin, so a light and an object
      // moving together keep the same extrusion.
      const Math::Vector stored = light_position_ - translation(matrix_);
      const Math::Vector now = light->GetPosition() - translation(world);
      if ((stored - now).Length() > kMaxLightShift) return false;
      return axis_cosine >= kMinAxisCosine;
    }
    case Light::kDirectional:
      return Math::DotProduct(light_direction_, light->GetDirection()) >= kMinAxisCosine &&
             axis_cosine >= kMinAxisCosine;
    case Light::kAmbient:
    case Light::kSpot: break;
  }
  return true;
}

Volume::Volume(const uint8_t* record)
    : record_reference_(record),
      kind_(Bytes::LoadBE32(record + 20)),
      cap_faces_(Bytes::LoadBE32(record + 28)),
      vertex_count_(Bytes::LoadBE32(record + 32)) {}

Volume::~Volume() {
  instances_.DestroyContents();
  object_ = nullptr;
  link_.Remove();
}

void Volume::Render(const Math::Matrix& world, int viewport, Light* light) {
  if (IsDynamic()) {
    RenderDynamic(viewport, light, world);
    return;
  }
  for (VolumeInstance* instance : instances_) {
    if (instance->Represents(light, world)) {
      instance->Render();
      return;
    }
  }
  VolumeInstance* instance = CreateInstance(light, world);
  if (instance == nullptr) return;
  instance->Render();
  make_room();
  instances_.Append(instance->GetNode());
}

void Volume::make_room() {
  int count = 0;
  for ([[maybe_unused]] VolumeInstance* instance : instances_) ++count;
  // With 16 cached and a limit of 16, the loop removes one, leaving 15, so the appended instance
  // brings the list back to 16.
  for (; count >= kMaxCachedInstances; --count) {
    VolumeInstance* oldest = instances_.GetFirst();
    oldest->GetNode()->Remove();
    delete oldest;
  }
}

}  // namespace Gfx
