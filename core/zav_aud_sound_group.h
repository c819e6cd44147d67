#pragma once
// The sound layer's group of channels ("Zav Sfx"), whose volume is the sound-effects
// volume, and how a sound of some priority finds a channel in it.

#include <cstdint>

#include "core/sys_aud_manager.h"

namespace Zav::Audio {

class SoundGroup : public Sys::Audio::Group {
 public:
  SoundGroup() : Sys::Audio::Group("Zav Sfx") {}

  // The first channel no sound holds; else the channel of the lowest priority not above
  // `priority` (of equals, the later in list order). The channel found is stamped with the
  // system's next token. Null when every channel plays something more urgent.
  Sys::Audio::Channel* GetChannel(int32_t priority, Sys::Audio::Manager& system);
  int CountChannels() const;
};

}  // namespace Zav::Audio
