#pragma once
// The console's audio device: every logical channel plays through two hardware voices (left
// and right; a mono sample runs only the first), each looping over a small ring of 16-bit
// PCM. The audio callback decodes new frames into the part of the ring just played, so the
// decoder stays one ring ahead of playback; a sample that runs out is followed by one ring
// of silence and then stopped by the main thread, which also applies volume, pan and pitch.
//
// The device also feeds the remotes' speakers: a periodic alarm, once per packet time, takes
// each connected remote's share of the mix and sends it encoded to the remotes whose speaker
// plays and that some channel's speaker mask names, while the main thread walks each
// speaker through switching on and playing. What the callback and the alarm share with the
// main thread is changed with interrupts off.

#include <cstdint>

#include "core/mem.h"
#include "core/sys_aud_format.h"
#include "core/sys_aud_manager.h"
#include "platform/ax.h"
#include "platform/os.h"
#include "platform/wenc.h"

namespace Sys::Audio {

class WiiDevice;

// One hardware voice and the ring it loops over.
struct WiiVoice {
  static constexpr uint32_t kRingCapacity = 2048;

  // Allocates the ring once; false when memory runs out.
  bool init();
  // Readies the voice to play `format` from the start of its ring; false without a voice.
  bool prep(const Format& format, Plat::Ax::DropCallback drop);
  void release();
  void SetRmtVolume(uint32_t mask, uint16_t level);

  Plat::Ax::Voice* voice = nullptr;
  Plat::Ax::MixRecord mix;
  Plat::Ax::RmtMixRecord remote_mix;
  uint8_t* buffer = nullptr;  // 32-byte aligned, inside raw
  uint8_t* raw = nullptr;
  uint32_t ring_bytes = 0;
};

class WiiChannel : public DeviceChannel {
 public:
  WiiChannel(WiiDevice* device, Channel* channel);
  ~WiiChannel() override;

  bool Init();
  bool Start(Sample* sample) override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  void Update() override;
  void Close() override;
  void Lock() override;
  void Unlock() override;
  void SetSpeakerMask(unsigned char mask) override;

  // In the audio callback: refills what has played since the last call.
  void Service();
  // The hardware took `voice` away: forget it and stop.
  bool Drop(Plat::Ax::Voice* voice);

  bool IsStereo() const { return voice_format_.channels == 2; }
  int RingFrames() const { return ring_frames_; }
  int BytesPerFrame() const { return bytes_per_frame_; }
  const WiiVoice& VoiceA() const { return voice_a_; }
  const WiiVoice& VoiceB() const { return voice_b_; }
  uint32_t SpeakerMask() const { return speaker_mask_; }

  WiiChannel* next = nullptr;  // in the device's list

 private:
  bool start_locked(Sample* sample);
  void fill_buffer(int frames);
  // Writes `frames` frames of the sample's data (or silence, for the types that are not
  // decoded) at `left` and `right`; advances the read pointer.
  void render_frames(uint8_t* left, uint8_t* right, int frames);
  void update_parameters();
  void set_voices_running();

  WiiDevice* device_;
  bool playing_ = false;
  Format voice_format_;
  Format sample_format_;
  WiiVoice voice_a_;
  WiiVoice voice_b_;
  uint32_t speaker_mask_ = 0;
  bool remote_only_ = false;
  float cached_volume_ = -1000.0f;
  float cached_remote_volume_ = -1000.0f;
  float cached_pan_ = -1000.0f;
  float cached_pitch_ = -1000.0f;
  int bytes_per_frame_ = 0;
  int ring_frames_ = 0;
  int write_position_ = 0;
  int frames_to_ring_end_ = 0;
  int frames_left_to_play_ = 0;
  int silent_frames_left_ = 0;
  const uint8_t* read_pointer_ = nullptr;
  int block_frames_left_ = 0;
  int frames_decoded_ = 0;
};

class WiiDevice : public Device, public Mem::Allocated {
 public:
  static constexpr int kMaxChannels = 48;

  WiiDevice() = default;
  ~WiiDevice() override;
  WiiDevice(const WiiDevice&) = delete;
  WiiDevice& operator=(const WiiDevice&) = delete;

  bool Init();
  int MaxChannels() override { return kMaxChannels; }
  DeviceChannel* Open(Channel* channel) override;
  // Walks each connected remote's speaker towards playing.
  void Update() override;
  void RestoreCallback();

 private:
  friend class WiiChannel;

  static void audio_callback();
  static void voice_dropped(Plat::Ax::Voice* voice);
  // Every remote-speaker packet time: each connected remote's share of the mix, encoded
  // and sent to the remotes whose speakers play and that some channel is masked to.
  static void remote_alarm(Plat::Os::Alarm* alarm);
  void link(WiiChannel* channel);
  void unlink(WiiChannel* channel);
  uint32_t speaker_masks() const;

  bool initialised_ = false;
  Plat::Os::Alarm remote_alarm_;
  WiiChannel* first_ = nullptr;
};

// What the device knows of one remote's speaker.
struct RemoteSpeaker {
  bool speaker_on = false;
  bool on_pending = false;
  bool play_pending = false;
  bool playing = false;
  bool connected = false;
  uint32_t errors = 0;  // speaker requests refused
  Plat::Wenc::Info encoder;
  uint32_t first_packet = 0;  // 1 until the first packet after a play request is encoded
};

// One remote-speaker packet: 40 samples, sent encoded in 20 bytes.
inline constexpr uint32_t kRemotePacketSamples = 40;
inline constexpr uint32_t kRemotePacketBytes = 20;
// The packet period, 6,666,667 ns, in time-base ticks.
inline constexpr Plat::Os::Time kRemoteAlarmPeriod =
    uint64_t{Plat::Os::kBusClock / 500'000} * 6'666'667 / 8'000;

// Switches every remote speaker off and pauses remote streaming / lets it resume.
void StopRemotes();
void StartRemotes();
// From the remote pad: a remote's connect result, and whether its callbacks are installed.
void SpeakersConnectedCB(int32_t remote, int32_t result);
void ControllerCBInstalled(bool enable);
// A copy of the remote's record, read with interrupts off.
RemoteSpeaker GetRemoteSpeaker(int remote);

// The format one voice plays a sample of `sample` as: a KZA ADPCM frame becomes 28 16-bit
// samples, and any other stereo frame is halved between the two voices.
Format VoiceFormat(const Format& sample);
// Whether a voice's ring holds at least two frames of the sample's voice format, so the
// refill can follow playback round the ring.
bool FitsVoiceRing(const Format& sample);
// The voice's 16.16 step through the sample per output sample, saturated at the largest
// step the voice holds.
uint32_t ResampleRatio(uint32_t rate);
// Whether a voice steps through the sample at all: a rate too low gives a step of 0, and
// the sample would never end.
bool CanResample(const Format& sample);

// The device, initialised; null when it cannot be made. Deleted with delete.
Device* CreateDefaultDevice();

// A 0..n volume as a voice level: 1.0 is 0x8000; clamped to 0xFFFF.
uint16_t VolumeToLevel(float volume);

}  // namespace Sys::Audio
