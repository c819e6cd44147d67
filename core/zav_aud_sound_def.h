#pragma once
// Sound definitions: the small program of samples a sound plays, read from script data.
// A definition is a sequence of sample sets, each a list of sample ids with rules for how
// many to play per pass, in what order, at what pitch and with what pauses, plus the
// definition's volume, channel priority, delay, limit of live instances and spatial
// information. Definitions are shared by reference count.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "core/zav_aud_fields.h"
#include "core/zav_aud_spacial.h"

namespace Zav::Audio {

class Sound;

struct SampleSet : public Mem::Allocated {
  // From a set struct ("Samples", "Play", "Loop", "Delay", "RndDelay", "Pitch", "PitchMod",
  // "Shuffle"); null when it names no sample or memory runs out.
  static SampleSet* Create(const Fields::Struct& fields);

  SampleSet() = default;
  ~SampleSet();
  SampleSet(const SampleSet&) = delete;
  SampleSet& operator=(const SampleSet&) = delete;

  int32_t delay = 0;
  int32_t random_delay = 0;
  // Passes over the set before the next set; 0 for ever.
  int32_t loop = 1;
  // Samples per pass; 0 every sample once.
  int32_t play = 0;
  float pitch = 1.0f;
  float pitch_mod = 0.0f;
  uint8_t shuffle = 0;
  int32_t sample_count = 0;
  checksum32* samples = nullptr;
};

class SoundDef : public Mem::Allocated, public Spt::RefInterface<SoundDef> {
 public:
  static constexpr int32_t kDefaultLimit = 3;

  // From a definition struct; null when it has no set or memory runs out. Without a
  // "SpacialInfo" of its own it shares `default_spacial` (which may be null).
  static SoundDef* Create(const Fields::Struct& fields, SpacialInfo* default_spacial);

  SoundDef() : Spt::RefInterface<SoundDef>(this) {}
  // Deletes the sets, lets the instances go and releases the spatial information.
  ~SoundDef() override;
  SoundDef(const SoundDef&) = delete;
  SoundDef& operator=(const SoundDef&) = delete;

  // Makes the sound one of this definition's instances: at the head of the list with
  // "Interrupt" (the newest survive the limit), else at the tail (the oldest survive).
  void AddSound(Sound& sound);
  // Kills every instance past the limit, once after each AddSound.
  void LimitSounds();

  const SampleSet* GetSet(int32_t index) const {
    return index >= 0 && index < set_count ? sets[index] : nullptr;
  }
  const Link::List<Sound>& Instances() const { return instances; }

  float volume = 1.0f;
  int32_t priority = 0;
  int32_t delay = 0;
  int32_t random_delay = 0;
  int32_t set_count = 0;
  // Passes over the whole sequence; 0 for ever.
  int32_t loop = 1;
  // Most live instances; below 1 no limit.
  int32_t limit = kDefaultLimit;
  uint8_t interrupt = 0;
  SampleSet** sets = nullptr;
  Spt::Ref<SpacialInfo> spacial;
  Link::List<Sound> instances;
  uint8_t limited = 0;

 private:
  bool read_sets(const Fields::Struct& fields);
};

}  // namespace Zav::Audio
