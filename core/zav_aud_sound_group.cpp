/*
 * Picks a channel of the sound group for a sound of a given priority by walking the group's chain
 * from FirstChannel.
 */
#include "core/zav_aud_sound_group.h"

namespace Zav::Audio {

Sys::Audio::Channel* SoundGroup::GetChannel(int32_t priority, Sys::Audio::Manager& system) {
  Sys::Audio::Channel* found = nullptr;
  for (Sys::Audio::Channel* channel = FirstChannel(); channel != nullptr; channel = channel->next_in_group) {
    if (channel->user_data == nullptr) {
      found = channel;
      break;
    }
    // The <= against found's priority lets a later channel of equal priority replace an earlier
    // one, and a busy channel above priority is never chosen.
    if (channel->priority <= priority && (found == nullptr || channel->priority <= found->priority)) {
      found = channel;
    }
  }
  if (found != nullptr) found->token = system.TakeToken();
  return found;
}

int SoundGroup::CountChannels() const {
  int count = 0;
  for (const Sys::Audio::Channel* channel = FirstChannel(); channel != nullptr; channel = channel->next_in_group) {
    ++count;
  }
  return count;
}

}  // namespace Zav::Audio
