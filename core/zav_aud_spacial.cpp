/*
 * Reads drop-off settings into SpacialInfo and applies them per sound. default_position_handler
 * takes the info from the sound's definition and measures the listener-to-sound distance. It turns
 * that distance into an attenuation through DistanceAttenuation and a pan, then writes both to the
 * sound.
 */
#include "core/zav_aud_spacial.h"

#include <algorithm>

#include "core/zav_aud_sound.h"
#include "core/zav_aud_sound_def.h"

namespace Zav::Audio {

SpacialInfo* SpacialInfo::Create(const Fields::Struct& fields) {
  static const checksum32 kDropOffRange = Crc::GenerateCRCFromString("DropOffRange");
  static const checksum32 kDropOffStart = Crc::GenerateCRCFromString("DropOffStart");
  static const checksum32 kMinVolume = Crc::GenerateCRCFromString("MinVolume");
  auto* info = new SpacialInfo;
  if (info == nullptr) return nullptr;
  float end = kDefaultRange;
  float start = kDefaultStart;
  float min_volume = 0.0f;
  Fields::Read(fields, kDropOffRange, end);
  Fields::Read(fields, kDropOffStart, start);
  Fields::Read(fields, kMinVolume, min_volume);
  // Range is the span from start to end, not the end itself: the defaults 20 and 5 give 15, and an
  // end before the start gives 0.
  info->range = std::max(end - start, 0.0f);
  info->start = std::max(start, 0.0f);
  info->min_volume = min_volume;
  return info;
}

void nil_update(const Math::Matrix&, const Math::Vector&, Sound&) {}

float DistanceAttenuation(const SpacialInfo& info, float distance) {
  if (distance <= info.start) return 1.0f;
  if (info.range <= 0.0f) return 0.0f;
  // With start 5, range 15 and distance 11.5: f = 1 - 6.5/15 ≈ 0.567, squared ≈ 0.321. Past start
  // + range, f is negative and the result is 0.
  const float f = 1.0f - (distance - info.start) / info.range;
  return f > 0.0f ? f * f : 0.0f;
}

void default_position_handler(const Math::Matrix& listener, const Math::Vector& position,
                              Sound& sound) {
  const SoundDef* definition = sound.GetDefinition();
  const SpacialInfo* info = definition != nullptr ? definition->spacial.Get() : nullptr;
  if (info == nullptr) return;
  const float volume = sound.GetVolume();
  if (volume <= info->min_volume) return;
  // Row 3 of the listener matrix is used as the listener's position and row 0 as the axis for the
  // pan.
  const Math::Vector& ears = listener[3];
  const Math::Vector d(position.x - ears.x, position.y - ears.y, position.z - ears.z, 0.0f);
  const float distance = d.Length();
  float attenuation = DistanceAttenuation(*info, distance);
  // With volume 0.8, minimum 0.2 and attenuation 0.1, the product 0.08 is below 0.2, so
  // attenuation becomes 0.25.
  if (volume * attenuation < info->min_volume) attenuation = info->min_volume / volume;
  sound.SetAttenuation(attenuation);
  sound.SetPan(distance > 0.0f ? -Math::DotProduct(d, listener[0]) / distance : 0.0f);
}

}  // namespace Zav::Audio
