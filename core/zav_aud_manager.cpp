/*
 * Runs the game's sound layer. Setup creates the single Manager in g_Manager, and init attaches it
 * to the group's channels, registers its task, makes the sound pool and loads the script modules.
 * The sample and definition tables are keyed by checksum and each item holds a reference: a
 * repeated load only acquires again, and an unload frees the entry once the table's reference is
 * the only one left. Each update works under the audio lock: it advances every active sound's
 * state, applies the definitions' limits and starts Ready sounds on channels. The channel handlers
 * then carry a sound from sample to sample, in the audio callback or on the next update.
 */
#include "core/zav_aud_manager.h"

#include "core/mainloop.h"
#include "core/sys_aud_music.h"
#include "core/system_time.h"
#include "core/zav_aud_natives.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"

namespace Zav::Audio {

// Set by Setup before init runs; cleared by Shutdown or by a failed init. AudioLock and the
// next-frame handler test it for null.
Manager* g_Manager = nullptr;

namespace {

constexpr const char* kPoolName = "Sounds Pool";
constexpr const char* kMusicModule = "music";
constexpr const char* kAudioModule = "audio";
// The layer's own generator starts from a fixed seed, so a run's draws repeat.
constexpr unsigned int kGeneratorSeed = 0x5AFE50DD;

// Returns an empty handle when there is no script manager; otherwise loads the module with an
// empty thread handle.
Qel::Handle<Qel::ModuleInterface> load_module(const char* name) {
  if (Script::g_Manager == nullptr) return {};
  return Script::g_Manager->LoadModule(name, Qel::Handle<Qel::ThreadInterface>());
}

// Returns an unset handle unless the module exists and its Get fills the value; callers either
// test the result or pass it on unchanged.
Fields::Struct module_struct(const Qel::Handle<Qel::ModuleInterface>& module, const char* name) {
  Fields::Struct value;
  if (module) module->Get(name, value);
  return value;
}

}  // namespace

// --- Audio lock ---------------------------------------------------------------------------

Manager::AudioLock::AudioLock()
    : channel_(g_Manager != nullptr ? g_Manager->group_.FirstChannel() : nullptr) {
  // The lock is taken through the group's first channel, so with no manager or an empty group the
  // scope holds nothing.
  if (channel_ != nullptr) channel_->Lock();
}

Manager::AudioLock::~AudioLock() {
  if (channel_ != nullptr) channel_->Unlock();
}

// --- Set-up and shut-down -----------------------------------------------------------------

Manager::Manager(Sys::Audio::Manager& system)
    : system_(&system), task_(&s_update_code, *this, kTaskPriority) {
  // The listener matrix's fourth vector starts at kListenerStart on every axis, with w of 1.
  listener_[3] = Math::Vector(kListenerStart, kListenerStart, kListenerStart, 1.0f);
  generator_.Reset(kGeneratorSeed);
}

bool Manager::Setup(int channels, int max_sounds) {
  // A repeated Setup keeps the existing manager and reports success, whatever channel and pool
  // sizes it is given.
  if (g_Manager != nullptr) return true;
  if (Sys::Audio::g_Manager == nullptr) return false;
  auto* manager = new Manager(*Sys::Audio::g_Manager);
  if (manager == nullptr) return false;
  // The script module's natives reach the manager through g_Manager while it is set up.
  g_Manager = manager;
  // The destructor runs uninit on the half-built manager, and clearing g_Manager lets a later
  // Setup try again.
  if (!manager->init(channels, max_sounds)) {
    delete manager;
    g_Manager = nullptr;
    return false;
  }
  return true;
}

bool Manager::Shutdown() {
  // Deleting a null pointer does nothing, so Shutdown without Setup still returns true.
  delete g_Manager;
  g_Manager = nullptr;
  return true;
}

Manager::~Manager() { uninit(); }

bool Manager::init(int channels, int max_sounds) {
  system_->AllocateChannels(&group_, channels);
  // Every channel in the group gets the done and stop handlers; start_on_channel sets the
  // next-frame handler per sound.
  for (Sys::Audio::Channel* channel = group_.FirstChannel(); channel != nullptr; channel = channel->next_in_group) {
    channel->done_handler = s_done_handler;
    channel->stop_handler = s_stop_handler;
    channel->next_frame_handler = nullptr;
    channel->frames_rendered_handler = nullptr;
    channel->user_data = nullptr;
  }
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddSystemTask(task_);
  // A max_sounds of 0 or less gives kDefaultPoolSize (500).
  pool_capacity_ = max_sounds > 0 ? static_cast<uint32_t>(max_sounds) : kDefaultPoolSize;
  pool_id_ = Crc::GenerateCRCFromString(kPoolName);
  // Without a memory manager no pool is made and pool_made_ stays false, so new_sound does not
  // select one. A pool that fails to be created fails init.
  if (Mem::g_Manager != nullptr) {
    Mem::Region* region = Mem::g_Manager->GetRegion(Mem::region_main);
    if (Mem::g_Manager->CreatePool(region, pool_id_, sizeof(Sound), pool_capacity_, false, kPoolName, false) ==
        nullptr) {
      return false;
    }
    pool_made_ = true;
  }
  load_modules();
  return true;
}

void Manager::load_modules() {
  // Installs the sound natives, loads the music, track-list and dialogue tables from "music", and
  // takes DefaultSpacialInfo from "audio"; without that struct default_spacial_ stays null.
  if (Script::g_Manager == nullptr) return;
  sound_module_ = InstallSoundModule();
  const Qel::Handle<Qel::ModuleInterface> music = load_module(kMusicModule);
  music_.Load(module_struct(music, "MusicTracks"), module_struct(music, "TrackLists"),
              module_struct(music, "GameDialog"));
  position_handler_ = default_position_handler;
  const Fields::Struct spacial = module_struct(load_module(kAudioModule), "DefaultSpacialInfo");
  if (spacial) default_spacial_ = SpacialInfo::Create(spacial);
}

void Manager::uninit() {
  // Sounds are stopped and music halted before anything is freed.
  StopAllSounds();
  Sys::Audio::StopMusic();
  {
    // The lists and tables are torn down while the lock is held, so the next-frame handler cannot
    // run against a half-removed sample or sound.
    AudioLock lock;
    // Pooled sounds go before their pool does; the others only leave the list.
    for (Sound* sound : active_) {
      if ((sound->flags_ & Sound::kPooled) != 0) {
        sound->terminate();
      } else {
        sound->remove();
        // The sound is left pointing at no definition, since every definition is released below.
        sound->definition_ = nullptr;
      }
    }
    Link::HashTable<SoundItem>::Iterator definitions;
    for (SoundItem* item = definitions.GetFirst(definitions_); item != nullptr; item = definitions.GetNext()) {
      // Sounds of the definition are killed first. Surplus references are then released until the
      // count is 1, the table's own reference held by the item deleted next.
      kill_sounds_of(item->definition.Get());
      // Loads that were never unloaded let go too.
      while (item->definition->GetCount() > 1) item->definition->Release();
      item->node.Remove();
      delete item;
    }
    Link::HashTable<SampleItem>::Iterator samples;
    for (SampleItem* item = samples.GetFirst(samples_); item != nullptr; item = samples.GetNext()) {
      stop_channels_playing(item->sample.Get());
      while (item->sample->GetCount() > 1) item->sample->Release();
      item->node.Remove();
      delete item;
    }
  }
  // Detaches the channels from this layer: none keeps a done, stop or next-frame handler or a
  // pointer to a sound.
  for (Sys::Audio::Channel* channel = group_.FirstChannel(); channel != nullptr; channel = channel->next_in_group) {
    channel->done_handler = nullptr;
    channel->stop_handler = nullptr;
    channel->next_frame_handler = nullptr;
    channel->user_data = nullptr;
  }
  // The pool goes only after every pooled sound was terminated above.
  if (pool_made_ && Mem::g_Manager != nullptr) Mem::g_Manager->DestroyAllocator(pool_id_);
  pool_made_ = false;
  default_spacial_ = nullptr;
  music_.Load({}, {}, {});
  sound_module_ = {};
}

// --- Samples and definitions --------------------------------------------------------------

Sys::Audio::Sample* Manager::GetSample(checksum32 id) const {
  // Null for an id not in the table; the pointer is meaningful only while the table still holds
  // the item.
  const SampleItem* item = samples_.Find(id);
  return item != nullptr ? item->sample.Get() : nullptr;
}

SoundDef* Manager::GetSoundDef(checksum32 id) const {
  const SoundItem* item = definitions_.Find(id);
  return item != nullptr ? item->definition.Get() : nullptr;
}

void Manager::LoadSamples(const Fields::Struct& samples) {
  // Computed once, on the first call.
  static const checksum32 kFile = Crc::GenerateCRCFromString("file");
  Fields::ForEach(samples, [this](checksum32 id, const Qel::Variant& value) {
    // An id already in the table only gains a reference. Otherwise the value must be a struct with
    // a non-empty string "file"; a field failing any step is skipped silently.
    if (Sys::Audio::Sample* loaded = GetSample(id)) {
      loaded->Acquire();
      return;
    }
    Fields::Struct fields;
    Qel::HBHandle<Qel::StringInterface> file;
    if (!value.Get(fields) || !Fields::Value(fields, kFile).Get(file) || !file) return;
    Sys::Audio::Sample* sample = Sys::Audio::LoadSample(file->Text());
    if (sample == nullptr) return;
    sample->Acquire();
    auto* item = new SampleItem(id, sample);
    if (item == nullptr) {
      sample->Release();
      return;
    }
    AudioLock lock;
    // When Insert fails, both the item and the reference just taken are given back.
    if (!samples_.Insert(&item->node, id)) {
      delete item;
      sample->Release();
    }
  });
}

void Manager::UnloadSamples(const Fields::Struct& samples) {
  Fields::ForEach(samples, [this](checksum32 id, const Qel::Variant&) {
    // Every unload drops one reference. A count of 1 afterwards means only the table's reference
    // is left, so playing channels are stopped and the item is deleted.
    Sys::Audio::Sample* sample = GetSample(id);
    if (sample == nullptr) return;
    sample->Release();
    if (sample->GetCount() != 1) return;
    AudioLock lock;
    stop_channels_playing(sample);
    SampleItem* item = samples_.Find(id);
    item->node.Remove();
    delete item;
  });
}

void Manager::LoadSoundDefs(const Fields::Struct& definitions, checksum32 bank) {
  Fields::ForEach(definitions, [this, bank](checksum32 name, const Qel::Variant& value) {
    // The id is the bank checksum plus the name's checksum, so one name under two different banks
    // gives two ids.
    const checksum32 id = bank + name;
    if (SoundDef* loaded = GetSoundDef(id)) {
      loaded->Acquire();
      return;
    }
    Fields::Struct fields;
    if (!value.Get(fields) || !fields) return;
    // Built with the current default spacial info, which is null when the audio module had none.
    SoundDef* definition = SoundDef::Create(fields, default_spacial_.Get());
    if (definition == nullptr) return;
    definition->Acquire();
    auto* item = new SoundItem(id, definition);
    if (item == nullptr) {
      definition->Release();
      return;
    }
    AudioLock lock;
    if (!definitions_.Insert(&item->node, id)) {
      delete item;
      definition->Release();
    }
  });
}

void Manager::UnloadSoundDefs(const Fields::Struct& definitions, checksum32 bank) {
  Fields::ForEach(definitions, [this, bank](checksum32 name, const Qel::Variant&) {
    const checksum32 id = bank + name;
    SoundDef* definition = GetSoundDef(id);
    if (definition == nullptr) return;
    definition->Release();
    if (definition->GetCount() != 1) return;
    AudioLock lock;
    kill_sounds_of(definition);
    SoundItem* item = definitions_.Find(id);
    item->node.Remove();
    delete item;
  });
}

void Manager::stop_channels_playing(const Sys::Audio::Sample* sample) {
  for (Sys::Audio::Channel* channel = group_.FirstChannel(); channel != nullptr; channel = channel->next_in_group) {
    if (channel->sample != sample) continue;
    channel->Stop();
    // Clearing the sample afterwards leaves no channel referring to a sample about to be freed.
    channel->sample = nullptr;
  }
}

void Manager::kill_sounds_of(const SoundDef* definition) {
  // First kills the active sounds using the definition, then whatever remains on the definition's
  // own instance list.
  for (Sound* sound : active_) {
    if (sound->definition_ != definition) continue;
    sound->kill();
    sound->definition_ = nullptr;
  }
  // This loop ends only if kill takes each sound off definition->instances.
  while (!definition->instances.IsEmpty()) {
    Sound* sound = definition->instances.GetFirst();
    sound->kill();
    sound->definition_ = nullptr;
  }
}

int Manager::CountSamples() const {
  // A linear walk of the whole table.
  int count = 0;
  Link::HashTable<SampleItem>::Iterator walk;
  for (SampleItem* item = walk.GetFirst(samples_); item != nullptr; item = walk.GetNext()) ++count;
  return count;
}

int Manager::CountSoundDefs() const {
  int count = 0;
  Link::HashTable<SoundItem>::Iterator walk;
  for (SoundItem* item = walk.GetFirst(definitions_); item != nullptr; item = walk.GetNext()) ++count;
  return count;
}

// --- Playing ------------------------------------------------------------------------------

Sound* Manager::new_sound() {
  // Selects the pool for the next allocation when one exists; the kPooled mark makes uninit
  // terminate the sound before the pool is destroyed.
  if (pool_made_) Mem::UseAllocator(pool_id_, true);
  auto* sound = new Sound;
  if (sound == nullptr) return nullptr;
  sound->flags_ |= Sound::kPooled;
  return sound;
}

Sound* Manager::PlaySound(checksum32 id, unsigned char speaker_mask) {
  Sound* sound = new_sound();
  if (sound == nullptr) return nullptr;
  sound->SetSpeakerMask(speaker_mask);
  sound->SetSoundID(id);
  // Start only submits the sound; later updates prep it, give it a channel and play it.
  sound->Start();
  return sound;
}

Sound* Manager::PlaySoundAt(checksum32 id, const Math::Vector& position, unsigned char speaker_mask) {
  Sound* sound = new_sound();
  if (sound == nullptr) return nullptr;
  sound->SetSpeakerMask(speaker_mask);
  sound->SetSoundID(id);
  // The position handler places the sound once, before Start.
  position_handler_(listener_, position, *sound);
  sound->Start();
  return sound;
}

void Manager::StopAllSounds() {
  for (Sound* sound : active_) sound->Stop();
}

// --- The frame's work ---------------------------------------------------------------------

void Manager::s_update_code(Tsk::Task<Manager>& task) { task.GetData().Update(); }

void Manager::Update() {
  // One time reading serves both the sounds and the music for the frame.
  const uint32_t now = Tmr::GetSystemTime();
  update_sounds(now);
  music_.Update(now);
  system_->Update();
}

void Manager::update_sounds(uint32_t now) {
  // The next-frame handler cannot move a sound's cursor between the state pass and the channel
  // pass while the lock is held.
  AudioLock lock;
  update_states(now);
  for (Sound* sound : active_) {
    // LimitSounds runs once per active sound with a definition, after states advance and before
    // any Ready sound is given a channel.
    if (sound->definition_ != nullptr) sound->definition_->LimitSounds();
  }
  update_channels(now);
}

void Manager::update_states(uint32_t now) {
  for (Sound* sound : active_) {
    switch (sound->cursor_.state) {
      case Sound::kNew:
        // The definition is looked up at the first update, not at PlaySound, so a definition
        // loaded in between is still found; a failed prep terminates the sound.
        if (sound->definition_ == nullptr && sound->id_ != 0) sound->definition_ = GetSoundDef(sound->id_);
        if (!sound->prep_sound(now, generator_)) sound->terminate();
        break;
      case Sound::kWaiting:
        // Strictly earlier: with a start time of 1000 the sound is still waiting at now 1000 and
        // Ready at 1001. While it waits it gives its channel back.
        if (sound->cursor_.time < now) {
          sound->cursor_.state = Sound::kReady;
        } else {
          sound->release_channel(*system_);
        }
        break;
      case Sound::kEnded: sound->terminate(); break;
      default: break;
    }
  }
}

void Manager::update_channels(uint32_t now) {
  for (Sound* sound : active_) {
    if (sound->cursor_.state == Sound::kPlaying) {
      // A playing sound's parameters are reapplied each frame only while it still owns its
      // channel.
      if (sound->OwnsChannel()) sound->apply_to_channel(*sound->channel_);
    } else if (sound->cursor_.state == Sound::kReady) {
      start_on_channel(*sound, now);
    }
  }
}

void Manager::start_on_channel(Sound& sound, uint32_t now) {
  // Assumes a Ready sound has a definition. A sound that still owns a channel reuses it; otherwise
  // the group picks one by the definition's priority.
  const SoundDef& definition = *sound.definition_;
  Sys::Audio::Channel* channel =
      sound.OwnsChannel() ? sound.channel_ : group_.GetChannel(definition.priority, *system_);
  if (channel == nullptr) {
    // With no channel free the sound moves to its next sample or is terminated.
    if (!sound.next_sample(now, Random::g_GlobalGenerator)) sound.terminate();
    return;
  }
  sound.channel_ = channel;
  sound.token_ = channel->token;
  // Stop runs while user_data still names the channel's previous owner.
  channel->Stop();
  channel->user_data = &sound;
  sound.cursor_.state = Sound::kPlaying;
  sound.apply_to_channel(*channel);
  channel->priority = definition.priority;
  // Only continuous sounds chain samples from the audio callback; the others wait for the done
  // handler.
  channel->next_frame_handler = sound.IsContinuous() ? s_next_frame_handler : nullptr;
  channel->sample = GetSample(sound.CurrentSampleID());
  channel->SetSpeakerMask(sound.speaker_mask_);
  // A failed start terminates a sound whose state is already Playing.
  if (!channel->Start()) sound.terminate();
}

// --- Channel handlers ---------------------------------------------------------------------

// In the audio callback. The next sample is chained only when there is one to play at once;
// otherwise the sound stays where it was, its sample plays out, and the done handler moves
// it on from the main thread.
bool Manager::s_next_frame_handler(Sys::Audio::Channel* channel, const uint8_t** data, int* frames) {
  auto* sound = static_cast<Sound*>(channel->user_data);
  if (g_Manager == nullptr || sound == nullptr || !sound->IsContinuous() ||
      sound->cursor_.state != Sound::kPlaying) {
    return false;
  }
  // Saved because next_sample advances the cursor; when nothing playable follows at once, it is
  // restored so the done handler resumes from the same place.
  const Sound::Cursor saved = sound->cursor_;
  Sys::Audio::Sample* sample = nullptr;
  if (sound->next_sample(Tmr::GetSystemTime(), g_Manager->generator_) && sound->cursor_.state == Sound::kPlaying) {
    sample = g_Manager->GetSample(sound->CurrentSampleID());
  }
  if (sample == nullptr) {
    sound->set_cursor(saved);
    return false;
  }
  *data = sample->Data();
  *frames = sample->FrameCount();
  // The channel runs straight on into the new sample's data and frame count.
  channel->sample = sample;
  return true;
}

void Manager::s_done_handler(Sys::Audio::Channel* channel) {
  auto* sound = static_cast<Sound*>(channel->user_data);
  // Runs on the main thread and so draws from the global generator, leaving the layer's own
  // generator to the callback.
  if (sound == nullptr || sound->cursor_.state != Sound::kPlaying) return;
  // A next sample with no pause before it is started by the next update.
  if (sound->next_sample(Tmr::GetSystemTime(), Random::g_GlobalGenerator) &&
      sound->cursor_.state == Sound::kPlaying) {
    // Ready makes update_channels restart the sound on the channel it owns; any other state
    // next_sample leaves is handled by update_states.
    sound->cursor_.state = Sound::kReady;
  }
}

void Manager::s_stop_handler(Sys::Audio::Channel* channel) {
  auto* sound = static_cast<Sound*>(channel->user_data);
  // A stop of the channel ends its sound; channels cleared by uninit carry no sound and do
  // nothing.
  if (sound != nullptr) sound->end();
}

}  // namespace Zav::Audio
