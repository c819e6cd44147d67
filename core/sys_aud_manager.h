#pragma once
// The platform-independent half of the audio layer: a fixed set of logical channels, each
// bound for its life to one channel of the audio device, handed out to clients singly or
// into named groups. A channel plays one sample at a time and reports through its handlers
// what a streaming client needs; groups have their own volume and pause as a whole; a
// master volume and a volume limit scale everything.
//
// Threads: the manager, groups and channel fields belong to the main thread. The device's
// refill runs in the audio callback and calls the next-frame and frames-rendered handlers
// from there; clients sharing state with those handlers guard it with Lock/Unlock.

#include <cmath>
#include <cstdint>

#include "core/mem.h"
#include "core/sys_aud_sample.h"

namespace Sys::Audio {

class Channel;
class Group;
class Manager;

// The device's side of one logical channel.
class DeviceChannel : public Mem::Allocated {
 public:
  explicit DeviceChannel(Channel* channel) : channel_(channel) {}
  virtual ~DeviceChannel() = default;
  DeviceChannel(const DeviceChannel&) = delete;
  DeviceChannel& operator=(const DeviceChannel&) = delete;

  virtual bool Start(Sample* sample) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Per-frame work on the main thread; also where the end of the sample is noticed.
  virtual void Update() = 0;
  // Destroys this device channel.
  virtual void Close() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void SetSpeakerMask(unsigned char) {}

  Channel* GetChannel() const { return channel_; }

 protected:
  // The sample (and its silent tail) has played out, or Start found nothing to play: a
  // playing channel goes idle and its done handler runs.
  void sample_done();

 private:
  Channel* channel_;
};

class Device {
 public:
  virtual ~Device() = default;
  // The most channels the device can open; 0 means no limit.
  virtual int MaxChannels() = 0;
  // The device channel serving `channel`, or null.
  virtual DeviceChannel* Open(Channel* channel) = 0;
  // Per-frame device work on the main thread.
  virtual void Update() = 0;
};

// A logical channel. Clients set volume, pitch, pan, priority, sample, handlers and user
// data by writing the fields.
class Channel : public Mem::Allocated {
 public:
  enum Flags : uint32_t { kPlaying = 1u << 0, kPaused = 1u << 1 };

  // Where the next block of frames is, when the current one is used up; false for none.
  using NextFrameHandler = bool (*)(Channel* channel, const uint8_t** data, int* frames);
  using FramesRenderedHandler = void (*)(Channel* channel, int frames);
  using Handler = void (*)(Channel* channel);

  Channel() = default;
  ~Channel() { uninit(); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Stops what plays, then starts the sample; false (and idle) without one or when the
  // device refuses it.
  bool Start();
  // A playing channel stops and its stop handler runs. Its pause count stays.
  void Stop();
  // Pauses nest: n Pause calls need n Resume calls. An idle channel does not count.
  void Pause();
  void Resume();

  void RemoveFromGroup();
  // Volume x the manager's master volume and limit x the group's volume.
  float GetAudibleVolume() const;
  void SetSpeakerMask(unsigned char mask);
  void Lock();
  void Unlock();

  bool IsPlaying() const { return (flags & kPlaying) != 0; }
  bool IsPaused() const { return (flags & kPaused) != 0; }

  Manager* manager = nullptr;
  DeviceChannel* device_channel = nullptr;
  int32_t index = 0;
  // Stamped by a client that takes the channel for a while, from Manager::TakeToken.
  uint32_t token = 0;
  Group* group = nullptr;  // null: free to be handed out
  Channel* next_in_group = nullptr;
  uint32_t flags = 0;
  float volume = 1.0f;
  float pitch = 1.0f;
  // -1..1: positive turns the left output down, negative the right.
  float pan = 0.0f;
  int32_t pause_count = 0;
  int32_t priority = 0;
  Sample* sample = nullptr;
  NextFrameHandler next_frame_handler = nullptr;
  FramesRenderedHandler frames_rendered_handler = nullptr;
  Handler stop_handler = nullptr;
  Handler done_handler = nullptr;
  void* user_data = nullptr;

 private:
  friend class Manager;
  friend class DeviceChannel;

  bool init(Manager* owner, int position);
  // Closes the device channel and leaves the group.
  void uninit();
  void update();
};

// A named set of channels (the name is not copied).
class Group {
 public:
  explicit Group(const char* name) : name_(name) {}
  // Members leave the group; nothing is stopped.
  virtual ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Takes the channel from its old group to the head of this one; null is ignored.
  void AddChannel(Channel* channel);
  void PauseAll();
  void ResumeAll();

  const char* Name() const { return name_; }
  Channel* FirstChannel() const { return first_; }
  // Not clamped: a group may be louder than 1.
  float Volume() const { return volume_; }
  // NaN keeps the volume the group has.
  void SetVolume(float volume) {
    if (!std::isnan(volume)) volume_ = volume;
  }

 private:
  friend class Channel;

  void remove(Channel* channel);

  const char* name_;
  Channel* first_ = nullptr;
  float volume_ = 1.0f;
};

class Manager : public Mem::Allocated {
 public:
  // Creates g_Manager with `count` channels (fewer when the device has fewer); true at once
  // when it exists. False when the count is not positive or anything cannot be made.
  static bool Setup(Device* device, int count);
  static bool Shutdown();

  virtual ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Moves up to `count` free channels, in index order, into the group; how many moved.
  int AllocateChannels(Group* group, int count);
  // The first free channel, moved into the "Allocated Group"; null when none is free.
  Channel* AllocateChannel();

  void StopAllSounds();
  void PauseAll();
  void ResumeAll();
  // The device's frame work, then every channel's.
  void Update();

  // Both clamp to 0..1; NaN keeps the value there is.
  void SetMasterVolume(float volume);
  void SetVolumeLimit(float limit);
  float MasterVolume() const { return master_volume_; }
  float VolumeLimit() const { return volume_limit_; }
  // Master volume x limit.
  float EffectiveVolume() const { return effective_volume_; }

  // A fresh ownership token for Channel::token.
  uint32_t TakeToken() { return next_token_++; }

  Device* GetDevice() const { return device_; }
  int ChannelCount() const { return channel_count_; }
  Channel* GetChannel(int i) { return i >= 0 && i < channel_count_ ? &channels_[i] : nullptr; }
  Group& AllocatedGroup() { return allocated_group_; }

 private:
  explicit Manager(Device* device) : device_(device) {}

  bool init(int count);
  void uninit();

  Device* device_;
  int channel_count_ = 0;
  uint32_t next_token_ = 1;
  Channel* channels_ = nullptr;
  float master_volume_ = 1.0f;
  float volume_limit_ = 1.0f;
  float effective_volume_ = 1.0f;
  Group allocated_group_{"Allocated Group"};
};

extern Manager* g_Manager;

}  // namespace Sys::Audio
