/*
 * Lights keep a packed RGBA colour and a second word scaled by intensity times modifier, which
 * every colour or intensity setter recomputes. The flags hold the affect mask in bits 0 to 7, the
 * attenuation type in bits 12 and 13 and the light type in bits 14 and 15. Update samples the
 * owned colour keys and passes the result to SetColor, so the keys drive both packed words.
 */
#include "gfx/light.h"

#include <limits>

#include "core/convert.h"
#include "gfx/gfx3d.h"
#include "gfx/key_track.h"

namespace Gfx {

Mem::IDPool<uint16_t> g_LightIDPool(1024);

namespace {

constexpr uint16_t kFlagBit8 = 0x0100;
// Bits 0 to 8 stay with a light when another is assigned to it.
constexpr uint16_t kKeptFlags = Light::kAffectMask | kFlagBit8;
constexpr uint16_t kDefaultFlags = Light::kPoint << Light::kTypeShift | Light::kAffectEnvironment |
                                   Light::kAffectCharacters;
constexpr float kDefaultSpotExponent = 3.0f;
// The square root of 20 as a single-precision value.
constexpr float kInverseSquareScale = 4.4721360f;
constexpr float kInverseScale = 20.0f;

uint32_t channel_byte(float value) { return Convert::ToU8(value * 255.0f); }

}  // namespace

// Red lands in bits 24 to 31 and alpha in bits 0 to 7; a channel of 1.0 gives 0xFF.
uint32_t PackColor(const Color& color) {
  return channel_byte(color.r) << 24 | channel_byte(color.g) << 16 | channel_byte(color.b) << 8 |
         channel_byte(color.a);
}

Color UnpackColor(uint32_t packed) {
  const auto unit = [packed](int shift) { return static_cast<float>(packed >> shift & 0xFF) / 255.0f; };
  return {unit(24), unit(16), unit(8), unit(0)};
}

Light::Handle::operator Light*() const {
  return g_Manager3D == nullptr ? nullptr : g_Manager3D->GetLight(*this);
}

Light::Light() : Spt::RefInterface<Light>(this) {
  SetDefaults();
  id_ = g_LightIDPool.Take();
}

Light::~Light() {
  if (g_Manager3D != nullptr) g_Manager3D->RemoveLight(this);
  if (id_ != kNoId) g_LightIDPool.Release(id_);
  id_ = kNoId;
  release_color_keys();
  node_.Remove();
}

void Light::SetDefaults() {
  color_ = attenuated_color_ = 0xFFFFFFFF;
  intensity_ = intensity_modifier_ = 1.0f;
  outer_radius_ = std::numeric_limits<float>::max();
  inner_radius_ = cone_cos_ = 0;
  spot_exponent_ = Convert::FloatToHalf(kDefaultSpotExponent);
  // These are the coefficients SetOuterRadius gives for kNone, and the flags written next carry
  // attenuation type kNone, so the two agree.
  SetAttenuationCoefficients(1.0f, 0.0f, 0.0f);
  flags_ = kDefaultFlags;
}

Light& Light::operator=(const Light& other) {
  if (this == &other) return *this;
  position_ = other.position_;
  direction_ = other.direction_;
  color_ = other.color_;
  attenuated_color_ = other.attenuated_color_;
  outer_radius_ = other.outer_radius_;
  intensity_ = other.intensity_;
  intensity_modifier_ = other.intensity_modifier_;
  // The coefficients are copied as they are, not rederived from the copied radius.
  SetAttenuationCoefficients(other.atten_k0_, other.atten_k1_, other.atten_k2_);
  inner_radius_ = other.inner_radius_;
  cone_cos_ = other.cone_cos_;
  spot_exponent_ = other.spot_exponent_;
  // Bits 0 to 8 stay and bits 9 to 15 come from other: this light's 0x0103 with other's 0x4C02
  // gives 0x4D03.
  flags_ = static_cast<uint16_t>((flags_ & kKeptFlags) | (other.flags_ & ~kKeptFlags));
  return *this;
}

Light* Light::Clone() const {
  Mem::UseAllocator(kPoolId, true);
  Light* light = new Light;
  if (light == nullptr) light = new Light;
  if (light != nullptr) *light = *this;
  return light;
}

void Light::SetColor(const Color& color) {
  color_ = PackColor(color);
  update_attenuated_color(color);
}

void Light::SetIntensity(float intensity) {
  intensity_ = intensity;
  update_attenuated_color(UnpackColor(color_));
}

void Light::SetIntensityModifier(float modifier) {
  intensity_modifier_ = modifier;
  update_attenuated_color(UnpackColor(color_));
}

void Light::update_attenuated_color(const Color& color) {
  const float s = intensity_ * intensity_modifier_;
  // Alpha is scaled too; a channel of 0.6 with s = 2 gives 1.2, which PackColor holds at 0xFF.
  attenuated_color_ = PackColor({color.r * s, color.g * s, color.b * s, color.a * s});
}

// The coefficients follow the attenuation type at the time of the call, so set the type first.
// Radius 10 gives k1 = 20 / 10 = 2 for kDecayInverse.
void Light::SetOuterRadius(float radius) {
  outer_radius_ = radius;
  switch (GetAttenuationType()) {
    case kDecayInverseSquare: SetAttenuationCoefficients(0.0f, 0.0f, kInverseSquareScale / radius); break;
    case kDecayInverse: SetAttenuationCoefficients(0.0f, kInverseScale / radius, 0.0f); break;
    default: SetAttenuationCoefficients(1.0f, 0.0f, 0.0f); break;
  }
}

void Light::SetAttenuationCoefficients(float k0, float k1, float k2) {
  atten_k0_ = k0;
  atten_k1_ = k1;
  atten_k2_ = k2;
}

void Light::SetColorKeys(Lerp::KeyframeList<Color>* keys) {
  // Passing the list already held returns early, so it is not freed while it is kept.
  if (keys == color_keys_) return;
  release_color_keys();
  color_keys_ = keys;
}

// A key built in place holds a reference on its file's memory, given back here.
void Light::release_color_keys() {
  if (color_keys_ == nullptr) return;
  // Without a memory manager the references are not given back, but the arrays are still freed.
  if (Mem::g_Manager != nullptr) {
    for (uint32_t i = 0; i < color_keys_->count; ++i) Mem::g_Manager->DecBlackoutRef(&color_keys_->items[i]);
  }
  Mem::DeleteArray(color_keys_->items);
  Mem::Delete(color_keys_);
  color_keys_ = nullptr;
}

// The keys repeat with the last key's time as the period; inside it the colour follows the
// key-track rule: held before the first key and from the last one on, straight between.
void Light::Update(uint32_t time) {
  if (color_keys_ == nullptr || color_keys_->count == 0 || color_keys_->items == nullptr) return;
  const Lerp::Item<Color>* keys = color_keys_->items;
  const uint32_t last = color_keys_->count - 1;
  const uint32_t period = keys[last].time;
  const uint32_t t = period == 0 ? 0 : time % period;
  // Since t is below the period whenever the period is non-zero, this branch is reached only when
  // the last key lies at time 0.
  if (t >= keys[last].time) {
    SetColor(keys[last].value);
    return;
  }
  if (t < keys[0].time) {
    SetColor(keys[0].value);
    return;
  }
  // Key 0 lies at or before t and the last key after it, so the scan stops by the last key. Keys
  // at 0, 100 and 200 with time 250 give t = 50, next = 1 and fraction 0.5.
  uint32_t next = 1;
  while (keys[next].time <= t) ++next;
  const Lerp::Item<Color>& from = keys[next - 1];
  const Lerp::Item<Color>& to = keys[next];
  const float fraction = static_cast<float>(t - from.time) / static_cast<float>(to.time - from.time);
  SetColor(KeyValue<Color>::Lerp(from.value, to.value, fraction));
}

float Light::GetInnerRadius() const { return Convert::HalfToFloat(inner_radius_); }
void Light::SetInnerRadius(float radius) { inner_radius_ = Convert::FloatToHalf(radius); }
float Light::GetConeCos() const { return Convert::HalfToFloat(cone_cos_); }
void Light::SetConeCos(float cosine) { cone_cos_ = Convert::FloatToHalf(cosine); }
float Light::GetSpotExponent() const { return Convert::HalfToFloat(spot_exponent_); }
void Light::SetSpotExponent(float exponent) { spot_exponent_ = Convert::FloatToHalf(exponent); }

// The type is masked to two bits and placed at bits 14 and 15: kSpot on flags 0x4003 gives 0x8003.
void Light::SetType(Type type) {
  flags_ = static_cast<uint16_t>((flags_ & ~(3u << kTypeShift)) | (type & 3u) << kTypeShift);
}

void Light::SetAttenuationType(Attenuation type) {
  flags_ = static_cast<uint16_t>((flags_ & ~(3u << kAttenuationShift)) | (type & 3u) << kAttenuationShift);
}

}  // namespace Gfx
