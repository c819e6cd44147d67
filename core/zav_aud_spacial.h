#pragma once
// Positional sound: how a sound's distance from the listener turns into its attenuation
// and its pan. A sound definition may carry its own spatial information; otherwise it
// shares the default one of the script module "audio".

#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "core/zav_aud_fields.h"

namespace Zav::Audio {

class Sound;

class SpacialInfo : public Mem::Allocated, public Spt::RefInterface<SpacialInfo> {
 public:
  static constexpr float kDefaultRange = 20.0f;
  static constexpr float kDefaultStart = 5.0f;

  // From the fields "DropOffRange", "DropOffStart" and "MinVolume" (defaults 20, 5, 0);
  // null when memory runs out.
  static SpacialInfo* Create(const Fields::Struct& fields);

  SpacialInfo() : Spt::RefInterface<SpacialInfo>(this) {}
  ~SpacialInfo() override = default;
  SpacialInfo(const SpacialInfo&) = delete;
  SpacialInfo& operator=(const SpacialInfo&) = delete;

  // From the end of full volume to silence; not below 0.
  float range = 0.0f;
  // Up to this distance the sound plays at full volume; not below 0.
  float start = 0.0f;
  // The sound never drops below this volume.
  float min_volume = 0.0f;
};

// Sets a sound's attenuation and pan from its position and the listener's matrix.
using PositionHandler = void (*)(const Math::Matrix& listener, const Math::Vector& position,
                                 Sound& sound);

// Leaves the sound as it is.
void nil_update(const Math::Matrix& listener, const Math::Vector& position, Sound& sound);

// Attenuation falls as the square of the way through the drop-off range, never above 1 (a
// near sound plays at its own volume) and never so low that the sound drops below the
// minimum volume; pan is minus the direction's share of the listener's first row, 0 at the
// listener. A range of 0 is full volume up to the start and silence beyond. A sound
// without spatial information, or already at or below its minimum volume, is left alone.
void default_position_handler(const Math::Matrix& listener, const Math::Vector& position,
                              Sound& sound);

// The attenuation at a distance, before the minimum volume is applied.
float DistanceAttenuation(const SpacialInfo& info, float distance);

}  // namespace Zav::Audio
