#pragma once
// One playing sound: an instance of a sound definition, walked by the manager's per-frame
// passes through its states (new, waiting for a delay, ready for a channel, playing, ended)
// and through the definition's sets and samples. Pooled instances belong to the manager
// and are deleted when they end; others are members of their owners.
//
// A sound owns its channel while the channel's token still equals the token the sound
// recorded when it took the channel.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/random.h"
#include "core/sys_aud_manager.h"

namespace Zav::Audio {

class Manager;
class SoundDef;

class Sound : public Mem::Allocated {
 public:
  enum Flags : uint32_t { kPooled = 1u << 0, kSubmitted = 1u << 1, kContinuous = 1u << 2 };
  enum State : int32_t { kNew = 0, kWaiting = 1, kReady = 2, kPlaying = 3, kEnded = 4 };

  Sound();
  virtual ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Stops, then binds the sound to the definition with that id (its volume taken); true
  // when the id is 0 or the definition is loaded.
  bool SetSoundID(checksum32 id);
  // Stops, then hands the sound to the manager's next update from the start.
  void Start();
  void Stop() { kill(); }

  uint32_t GetFlags() const { return flags_; }
  bool IsContinuous() const { return (flags_ & kContinuous) != 0; }
  const SoundDef* GetDefinition() const { return definition_; }
  checksum32 GetID() const { return id_; }
  int32_t GetState() const { return cursor_.state; }
  unsigned char GetSpeakerMask() const { return speaker_mask_; }
  void SetSpeakerMask(unsigned char mask) { speaker_mask_ = mask; }
  uint32_t GetTime() const { return cursor_.time; }
  int32_t GetSetIndex() const { return cursor_.set_index; }
  int32_t GetSampleIndex() const { return cursor_.sample_index; }
  float GetPitch() const { return cursor_.pitch; }
  float GetVolume() const { return volume_; }
  float GetPitchFactor() const { return pitch_factor_; }
  void SetPitchFactor(float factor) { pitch_factor_ = factor; }
  float GetAttenuation() const { return attenuation_; }
  void SetAttenuation(float attenuation) { attenuation_ = attenuation; }
  float GetPan() const { return pan_; }
  void SetPan(float pan) { pan_ = pan; }
  // The channel it last took, and whether it still owns it.
  Sys::Audio::Channel* GetChannel() const { return channel_; }
  bool OwnsChannel() const { return channel_ != nullptr && channel_->token == token_; }
  // The sample id the sound plays now; 0 without a definition.
  checksum32 CurrentSampleID() const;

 private:
  friend class Manager;
  friend class SoundDef;

  // Where the sound is in its definition: what moving to the next sample changes.
  struct Cursor {
    int32_t state = kEnded;
    uint32_t time = 0;
    bool continuous = false;
    int32_t set_index = 0;
    int32_t sample_index = 0;
    int32_t sequence_passes = 0;
    int32_t set_passes = 0;
    int32_t sample_plays = 0;
    float pitch = 1.0f;
  };

  // Ends the sound and lets its channel go (stopped).
  void kill();
  // Leaves the definition's instances and the manager's active sounds.
  void remove();
  // kill and remove; a pooled sound is then deleted, so nothing may use it after.
  void terminate();
  // Marks it ended, as its channel's stop handler does.
  void end() { cursor_.state = kEnded; }
  // Readies a new sound: the first set, the definition's volume and delay.
  bool prep_sound(uint32_t now, Random::NumberGenerator& own);
  // Moves to set `index`; the draws come from `random`.
  void prep_set(int32_t index, Random::NumberGenerator& random);
  // Moves on once a sample has finished (or is about to be chained); false when the
  // sequence is over (the sound has then ended).
  bool next_sample(uint32_t now, Random::NumberGenerator& random);
  // Puts the sound back where a saved cursor was.
  void set_cursor(const Cursor& cursor);
  // Gives the channel the sound's volume, pitch and pan.
  void apply_to_channel(Sys::Audio::Channel& channel) const;
  // A waiting sound lets its channel go: no user data, and a new token.
  void release_channel(Sys::Audio::Manager& system);


  uint32_t flags_ = 0;
  SoundDef* definition_ = nullptr;
  checksum32 id_ = 0;
  unsigned char speaker_mask_ = 0;
  Sys::Audio::Channel* channel_ = nullptr;
  uint32_t token_ = 0;
  float volume_ = 0.0f;
  float pitch_factor_ = 1.0f;
  float attenuation_ = 1.0f;
  float pan_ = 0.0f;
  Cursor cursor_;
  Link::Node<Sound> active_node_;
  Link::Node<Sound> definition_node_;
};

}  // namespace Zav::Audio
