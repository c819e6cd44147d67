/*
 * Runs a sound instance's life. SetSoundID binds it to a definition and Start hands it to the
 * manager. prep_sound readies it with the first set and its delay, and next_sample walks samples
 * and sets with pass counters until the sequence ends. kill ends the sound and stops a channel it
 * still owns, and remove unlinks it from the definition's and the manager's lists. terminate does
 * both and deletes pooled sounds.
 */
#include "core/zav_aud_sound.h"

#include "core/zav_aud_manager.h"
#include "core/zav_aud_sound_def.h"

namespace Zav::Audio {

Sound::Sound() : active_node_(this), definition_node_(this) {}

Sound::~Sound() {
  // Both steps run so that neither list keeps a pointer to a freed sound.
  kill();
  remove();
}

bool Sound::SetSoundID(checksum32 id) {
  Stop();
  definition_ = g_Manager != nullptr ? g_Manager->GetSoundDef(id) : nullptr;
  if (definition_ != nullptr) volume_ = definition_->volume;
  id_ = id;
  // The id is kept even when no definition is found; a nonzero id then returns false.
  return id == 0 || definition_ != nullptr;
}

void Sound::Start() {
  kill();
  cursor_.state = kNew;
  if ((flags_ & kSubmitted) == 0 && g_Manager != nullptr) {
    g_Manager->submit(*this);
    // The flag stops a restarted sound from being linked into the active list twice.
    flags_ |= kSubmitted;
  }
}

checksum32 Sound::CurrentSampleID() const {
  const SampleSet* set = definition_ != nullptr ? definition_->GetSet(cursor_.set_index) : nullptr;
  if (set == nullptr || cursor_.sample_index < 0 || cursor_.sample_index >= set->sample_count) return 0;
  return set->samples[cursor_.sample_index];
}

void Sound::kill() {
  Manager::AudioLock lock;
  cursor_.state = kEnded;
  definition_node_.Remove();
  if (OwnsChannel()) {
    Sys::Audio::Channel* channel = channel_;
    // The channel is unhooked before it stops, so it no longer refers to this sound. A channel
    // that another sound has since taken keeps playing.
    channel->user_data = nullptr;
    channel->Stop();
  }
  channel_ = nullptr;
}

void Sound::remove() {
  definition_node_.Remove();
  if ((flags_ & kSubmitted) != 0) {
    active_node_.Remove();
    flags_ &= ~kSubmitted;
  }
}

void Sound::terminate() {
  kill();
  remove();
  // This is the last step: a pooled sound no longer exists after it.
  if ((flags_ & kPooled) != 0) delete this;
}

bool Sound::prep_sound(uint32_t now, Random::NumberGenerator& own) {
  if (definition_ == nullptr || definition_->set_count <= 0) return false;
  // The first set draws from the global generator, and the delay from own.
  prep_set(0, Random::g_GlobalGenerator);
  cursor_.sequence_passes = 0;
  cursor_.set_passes = 0;
  volume_ = definition_->volume;
  definition_->AddSound(*this);
  uint32_t wait = static_cast<uint32_t>(definition_->delay);
  if (definition_->random_delay != 0) wait += own.GetNumber(static_cast<uint32_t>(definition_->random_delay));
  if (wait != 0) {
    // A delay of 200 at now 1000 waits until 1200.
    cursor_.time = wait + now;
    cursor_.state = kWaiting;
  } else {
    cursor_.time = 0;
    cursor_.state = kReady;
  }
  return true;
}

void Sound::prep_set(int32_t index, Random::NumberGenerator& random) {
  const SampleSet& set = *definition_->GetSet(index);
  cursor_.set_index = index;
  cursor_.sample_plays = 0;
  cursor_.sample_index =
      set.shuffle != 0 ? static_cast<int32_t>(random.GetNumber(static_cast<uint32_t>(set.sample_count))) : 0;
  Cursor cursor = cursor_;
  cursor.continuous = set.delay == 0 && set.random_delay == 0 &&
                      (set.loop != 1 || (set.play != 1 && set.sample_count > 1));
  // set_cursor also sets or clears kContinuous to match.
  set_cursor(cursor);
  cursor_.pitch = set.pitch;
  if (set.pitch_mod != 0.0f) {
    cursor_.pitch *= random.GetFloat(1.0f - set.pitch_mod, 1.0f + set.pitch_mod);
  }
}

bool Sound::next_sample(uint32_t now, Random::NumberGenerator& random) {
  const SampleSet& set = *definition_->GetSet(cursor_.set_index);
  ++cursor_.sample_plays;
  // The pause follows the set whose sample has just finished, even when the sound moves on.
  uint32_t pause = static_cast<uint32_t>(set.delay);
  // A random delay always adds at least 1.
  if (set.random_delay != 0) pause += 1 + random.GetNumber(static_cast<uint32_t>(set.random_delay));

  // The sound stays in the set while its play limit (0 for none) isn't reached and fewer samples
  // have played than the set holds.
  if ((set.play == 0 || cursor_.sample_plays < set.play) && cursor_.sample_plays < set.sample_count) {
    int32_t next = set.shuffle != 0
                       ? static_cast<int32_t>(random.GetNumber(static_cast<uint32_t>(set.sample_count)))
                       : cursor_.sample_index + 1;
    if (next >= set.sample_count) next = 0;
    cursor_.sample_index = next;
  } else {
    ++cursor_.set_passes;
    int32_t index = cursor_.set_index;
    // A set loop of 0 repeats the same set for ever; a loop of n moves on after n passes.
    if (set.loop != 0 && cursor_.set_passes >= set.loop) {
      // Each set counts its own passes.
      cursor_.set_passes = 0;
      if (++index >= definition_->set_count) {
        ++cursor_.sequence_passes;
        // Likewise, a definition loop of 0 repeats the whole sequence for ever.
        if (definition_->loop != 0 && cursor_.sequence_passes >= definition_->loop) {
          cursor_.state = kEnded;
          return false;
        }
        index = 0;
      }
    }
    prep_set(index, random);
  }
  // Without a pause the state is left as it was, so the next sample follows directly.
  if (pause != 0) {
    cursor_.time = now + pause;
    cursor_.state = kWaiting;
  }
  return true;
}

void Sound::set_cursor(const Cursor& cursor) {
  cursor_ = cursor;
  if (cursor.continuous) {
    flags_ |= kContinuous;
  } else {
    flags_ &= ~kContinuous;
  }
}

void Sound::apply_to_channel(Sys::Audio::Channel& channel) const {
  channel.volume = volume_ * attenuation_;
  channel.pitch = cursor_.pitch * pitch_factor_;
  channel.pan = pan_;
}

void Sound::release_channel(Sys::Audio::Manager& system) {
  if (!OwnsChannel()) return;
  channel_->user_data = nullptr;
  // The new token makes OwnsChannel false, so a later kill leaves the channel alone.
  channel_->token = system.TakeToken();
}

}  // namespace Zav::Audio
