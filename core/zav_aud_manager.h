#pragma once
// The game's sound layer over the audio channels: sound effects played by the checksum of
// a definition's name, from samples and definitions that scripts load and unload as
// screens come and go (both tables counted, so zones that load the same sample share it),
// on the channels of the group "Zav Sfx"; the music and dialogue of the one music stream;
// the listener's matrix and the position handler of positional sound. Its per-frame task
// is a system task.
//
// Threads: the main thread, except the channels' next-frame handler, which runs in the
// audio callback. What that handler reads (the sample table, the sounds) the main thread
// changes only under the audio lock, and its random draws use the layer's own generator.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/random.h"
#include "core/spt.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_sample.h"
#include "core/task.h"
#include "core/zav_aud_fields.h"
#include "core/zav_aud_music.h"
#include "core/zav_aud_sound.h"
#include "core/zav_aud_sound_def.h"
#include "core/zav_aud_sound_group.h"
#include "core/zav_aud_spacial.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_interface.h"

namespace Zav::Audio {

struct SampleItem : public Mem::Allocated {
  SampleItem(checksum32 key, Sys::Audio::Sample* held) : node(this, key), id(key), sample(held) {}
  Link::KeyedNode<SampleItem> node;
  checksum32 id;
  Spt::Ref<Sys::Audio::Sample> sample;
};

struct SoundItem : public Mem::Allocated {
  SoundItem(checksum32 key, SoundDef* held) : node(this, key), id(key), definition(held) {}
  Link::KeyedNode<SoundItem> node;
  checksum32 id;
  Spt::Ref<SoundDef> definition;
};

class Manager : public Mem::Allocated {
 public:
  static constexpr unsigned int kTaskPriority = 0x7FFFFFFF;
  static constexpr uint32_t kDefaultPoolSize = 500;
  static constexpr unsigned int kTableBits = 8;
  static constexpr float kListenerStart = 2048.0f;

  // Holds the audio lock (interrupts off) for a scope; nests.
  class AudioLock {
   public:
    AudioLock();
    ~AudioLock();
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

   private:
    Sys::Audio::Channel* channel_;
  };

  // Creates g_Manager with `channels` channels of its own and a pool of `max_sounds` sounds
  // (500 for 0); true at once when it exists. False without the audio manager or when the
  // pool cannot be made.
  static bool Setup(int channels, int max_sounds);
  // Deletes g_Manager; true.
  static bool Shutdown();

  virtual ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Samples struct: one field per sample, its value {"file": name} loaded as
  // "audio/<name>.sfx.wii". Loading again counts another use; an unload that leaves only
  // the table's use frees the sample, stopping every channel that plays it first.
  void LoadSamples(const Fields::Struct& samples);
  void UnloadSamples(const Fields::Struct& samples);
  // Definitions struct: one field per definition, its id the bank plus the checksum of
  // the field's name. Counted like the samples; the last unload kills the definition's
  // sounds before it goes.
  void LoadSoundDefs(const Fields::Struct& definitions, checksum32 bank);
  void UnloadSoundDefs(const Fields::Struct& definitions, checksum32 bank);

  Sys::Audio::Sample* GetSample(checksum32 id) const;
  SoundDef* GetSoundDef(checksum32 id) const;

  // A pooled sound playing the definition from the next update; null when the pool is full.
  Sound* PlaySound(checksum32 id, unsigned char speaker_mask);
  // The same, placed once by the position handler before it starts.
  Sound* PlaySoundAt(checksum32 id, const Math::Vector& position, unsigned char speaker_mask);
  void StopAllSounds();
  // The task's work.
  void Update();

  // Music and dialogue.
  bool PlayMusic(checksum32 track, int32_t play_count) { return music_.PlayMusic(track, play_count); }
  bool SwitchMusic(checksum32 track, int32_t play_count) { return music_.SwitchMusic(track, play_count); }
  bool PlayTrackList(checksum32 list, int32_t passes) { return music_.PlayTrackList(list, passes); }
  void NextTrack() { music_.NextTrack(); }
  bool PlayDialog(checksum32 line) { return music_.PlayDialog(line); }
  void StopDialog() { music_.StopDialog(); }
  void StopMusic() { music_.StopMusic(); }
  void SetMusicVolume(float volume) { music_.SetMusicVolume(volume); }
  void SetDialogVolume(float volume) { music_.SetDialogVolume(volume); }
  MusicPlayer& GetMusic() { return music_; }

  // Null installs nil_update.
  void SetUpdatePositionHandler(PositionHandler handler) {
    position_handler_ = handler != nullptr ? handler : nil_update;
  }
  PositionHandler GetPositionHandler() const { return position_handler_; }
  Math::Matrix& GetListenerMatrix() { return listener_; }

  SoundGroup& GetGroup() { return group_; }
  Sys::Audio::Manager& GetSystemManager() const { return *system_; }
  Tsk::BaseTask& GetTask() { return task_; }
  const Link::List<Sound>& GetActiveSounds() const { return active_; }
  checksum32 GetPoolID() const { return pool_id_; }
  uint32_t GetPoolCapacity() const { return pool_capacity_; }
  SpacialInfo* GetDefaultSpacialInfo() const { return default_spacial_.Get(); }
  const Qel::Handle<Qel::ModuleInterface>& GetSoundModule() const { return sound_module_; }
  int CountSamples() const;
  int CountSoundDefs() const;
  // The generator of the layer's own draws.
  Random::NumberGenerator& GetGenerator() { return generator_; }

 private:
  friend class Sound;

  explicit Manager(Sys::Audio::Manager& system);

  bool init(int channels, int max_sounds);
  void uninit();
  void load_modules();
  // Appends to the active sounds (Start).
  void submit(Sound& sound) { active_.Append(&sound.active_node_); }
  Sound* new_sound();
  void update_sounds(uint32_t now);
  void update_states(uint32_t now);
  void update_channels(uint32_t now);
  void start_on_channel(Sound& sound, uint32_t now);
  // Stops the channels whose sample is `sample`, and kills the sounds of `definition`.
  void stop_channels_playing(const Sys::Audio::Sample* sample);
  void kill_sounds_of(const SoundDef* definition);

  static void s_update_code(Tsk::Task<Manager>& task);
  static bool s_next_frame_handler(Sys::Audio::Channel* channel, const uint8_t** data, int* frames);
  static void s_done_handler(Sys::Audio::Channel* channel);
  static void s_stop_handler(Sys::Audio::Channel* channel);

  Sys::Audio::Manager* system_;
  Math::Matrix listener_;
  Tsk::Task<Manager> task_;
  Qel::Handle<Qel::ModuleInterface> sound_module_;
  SoundGroup group_;
  Link::HashTable<SampleItem> samples_{kTableBits};
  Link::HashTable<SoundItem> definitions_{kTableBits};
  checksum32 pool_id_ = 0;
  uint32_t pool_capacity_ = 0;
  bool pool_made_ = false;
  Link::List<Sound> active_;
  PositionHandler position_handler_ = default_position_handler;
  Spt::Ref<SpacialInfo> default_spacial_;
  MusicPlayer music_;
  Random::NumberGenerator generator_;
};

extern Manager* g_Manager;

}  // namespace Zav::Audio
