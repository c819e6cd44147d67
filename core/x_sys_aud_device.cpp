/*
 * Drives the console's audio mixer for the sound system. A WiiDevice keeps a linked list of
 * WiiChannels, and each channel owns two mixer voices that loop over 32-byte aligned rings of
 * 16-bit samples, one voice per side for stereo. On each mixer callback, every channel works out
 * how many frames its voice has played since the last fill and refills that many from the sample,
 * from blocks supplied by the next-frame handler, or with silence. Update sends volume, pan, pitch
 * and remote levels to the mixer only when they change. A periodic alarm pulls each remote's share
 * of the mix, encodes it and sends it to the speakers selected by the channels' masks, while
 * WiiDevice::Update steps each remote through speaker-on and play requests.
 */
#include "core/x_sys_aud_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/adpcm.h"
#include "core/convert.h"
#include "core/mem.h"
#include "core/wii_gamepad.h"
#include "platform/os.h"
#include "platform/pad.h"

namespace Sys::Audio {

namespace Ax = Plat::Ax;

namespace {

WiiDevice* s_device = nullptr;
constexpr Ax::VeRecord s_ve{0x8000, 0};
// Set by ControllerCBInstalled. Connections are recorded only while it is true.
bool s_enable_callback = false;
// Set by StopRemotes. While it is set, Update and the remote alarm do nothing.
bool s_remote_speakers_paused = false;
// Per-remote speaker state, indexed by remote number. It is reset by Init and when a remote
// reports no controller.
RemoteSpeaker s_info[Ax::kRemoteChannels];
// Each remote's share of the mix for the packet being sent.
int16_t s_audio_buffer[Ax::kRemoteChannels][kRemotePacketSamples];
// Written into the cached parameters so that the next update_parameters finds them changed and
// sends them all.
constexpr float kUnset = -1000.0f;
constexpr uint32_t kSamplesPerKzaFrame = 28;

void write_silence(uint8_t* left, uint8_t* right, size_t bytes) {
  std::memset(left, 0, bytes);
  if (right != nullptr) std::memset(right, 0, bytes);
}

}  // namespace

// Scales so that 1.0 maps to 32768: for example, 0.5 gives 500 thousandths and then 16,384. The
// result is capped at 0xFFFF.
uint16_t VolumeToLevel(float volume) {
  // Anything from 2.0 up would wrap past 16 bits to near silence: clamp it instead. NaN is
  // silence.
  const int64_t thousandths = Convert::ToU16(volume * 1000.0f);
  return static_cast<uint16_t>(std::min<int64_t>(thousandths * 32768 / 1000, 0xFFFF));
}

// KZA ADPCM is played as 16-bit PCM in frames of 28 samples, 56 bytes each. For other stereo types
// each voice carries one side, so a 4-byte stereo frame becomes 2 bytes per voice.
Format VoiceFormat(const Format& sample) {
  Format voice = sample;
  if (voice.type == kFormatKzaAdpcm) {
    voice.type = kFormatPCM16;
    voice.bits_per_sample = 16;
    voice.samples_per_frame = kSamplesPerKzaFrame;
    voice.bytes_per_frame = kSamplesPerKzaFrame * 2;
  } else if (voice.channels == 2) {
    voice.bytes_per_frame /= 2;
  }
  return voice;
}

// A voice frame may take at most half the ring, so the ring always holds at least two frames.
bool FitsVoiceRing(const Format& sample) {
  return VoiceFormat(sample).bytes_per_frame <= WiiVoice::kRingCapacity / 2;
}

uint32_t ResampleRatio(uint32_t rate) {
  // Sample rate over the mixer's output rate, in 16.16 fixed point. A sample at the output rate
  // gives 0x10000 and one at half that rate gives 0x8000; Saturate stops very high rates from
  // wrapping.
  return Convert::Saturate<uint32_t>(65536.0 * rate / Ax::kOutputRate);
}

// A zero ratio means the rate is too low for the mixer to step through.
bool CanResample(const Format& sample) { return ResampleRatio(sample.rate) != 0; }

// --- Voice ---------------------------------------------------------------------------------

bool WiiVoice::init() {
  // A ring that is already allocated is kept, so each later start reuses it.
  if (buffer != nullptr) return true;
  // The 31 spare bytes let the ring start on a 32-byte boundary. raw keeps the address that Free
  // needs.
  raw = static_cast<uint8_t*>(Mem::Alloc(kRingCapacity + 31));
  if (raw == nullptr) return false;
  std::memset(raw, 0, kRingCapacity + 31);
  auto address = reinterpret_cast<uintptr_t>(raw);
  buffer = raw + ((32 - address % 32) % 32);
  return true;
}

bool WiiVoice::prep(const Format& format, Ax::DropCallback drop) {
  // The voice is acquired and configured only on the first prep. Later preps keep it and reset
  // only the mix, the ring and the rate.
  if (voice == nullptr) {
    voice = Ax::AcquireVoice(31, drop, this);
    if (voice == nullptr) return false;
    Ax::SetVoiceType(voice, 0);
    Ax::SetVoiceVe(voice, s_ve);
    Ax::SetVoiceSrcType(voice, 1);
    Ax::SetVoiceMix(voice, Ax::MixRecord{});
    Ax::SetVoiceRmtMix(voice, Ax::RmtMixRecord{});
    Ax::SetVoiceRmtOn(voice, 1);
  }
  mix.left = 0;
  mix.right = 0;
  // The ring is rounded down to whole frames: with 56-byte frames, a 1,000-byte capacity would
  // give 952 bytes.
  ring_bytes = kRingCapacity / format.bytes_per_frame * format.bytes_per_frame;
  Ax::AddrRecord addr;
  addr.looping = true;
  addr.format = Ax::kFormatPcm16;
  addr.samples = reinterpret_cast<const int16_t*>(buffer);
  addr.loop_address = 0;
  addr.current_address = 0;
  // Addresses count 16-bit samples, so a 952-byte ring ends at sample 475. Looping takes playback
  // back to sample 0.
  addr.end_address = (ring_bytes - 2) / 2;
  Ax::SetVoiceAddr(voice, addr);
  const uint32_t ratio = ResampleRatio(format.rate);
  Ax::SrcRecord src;
  // The fixed-point ratio is split into its integer half and its fraction half.
  src.ratio_high = static_cast<uint16_t>(ratio >> 16);
  src.ratio_low = static_cast<uint16_t>(ratio & 0xFFFF);
  Ax::SetVoiceSrc(voice, src);
  return true;
}

void WiiVoice::release() {
  Ax::FreeVoice(voice);
  voice = nullptr;
}

void WiiVoice::SetRmtVolume(uint32_t mask, uint16_t level) {
  for (int i = 0; i < Ax::kRemoteChannels; ++i) {
    // Bit i of the mask gives remote i the level; every other remote gets 0.
    remote_mix.main[i] = (mask & (1u << i)) != 0 ? level : 0;
  }
}

// --- Channel -------------------------------------------------------------------------------

WiiChannel::WiiChannel(WiiDevice* device, Channel* channel)
    : DeviceChannel(channel), device_(device) {
  // Linked with interrupts off because the mixer callback walks this list.
  Plat::Os::InterruptsOff off;
  device_->link(this);
}

// The voices are released and the channel is unlinked before the rings are freed, so the callback
// no longer reaches this channel once its memory goes.
WiiChannel::~WiiChannel() {
  {
    Plat::Os::InterruptsOff off;
    Stop();
    voice_a_.release();
    voice_b_.release();
    device_->unlink(this);
  }
  Mem::Free(voice_a_.raw);
  Mem::Free(voice_b_.raw);
}

bool WiiChannel::Init() { return voice_a_.init() && voice_b_.init(); }

bool WiiChannel::Start(Sample* sample) {
  // The ring state is the callback's as soon as the channel plays.
  Plat::Os::InterruptsOff off;
  return start_locked(sample);
}

bool WiiChannel::start_locked(Sample* sample) {
  sample_format_ = sample->GetFormat();
  voice_format_ = VoiceFormat(sample_format_);
  // A ring of fewer than two frames could never be refilled behind playback.
  if (voice_format_.bytes_per_frame == 0 || !FitsVoiceRing(sample_format_)) return false;
  if (!voice_a_.prep(voice_format_, WiiDevice::voice_dropped) ||
      !voice_b_.prep(voice_format_, WiiDevice::voice_dropped)) {
    return false;
  }
  bytes_per_frame_ = voice_format_.bytes_per_frame;
  ring_frames_ = static_cast<int>(voice_a_.ring_bytes) / bytes_per_frame_;
  write_position_ = 0;
  // The ring starts full because the first fill_buffer below writes every frame.
  // silent_frames_left_ starts at a whole ring.
  frames_to_ring_end_ = silent_frames_left_ = ring_frames_;
  frames_left_to_play_ = block_frames_left_ = sample->FrameCount();
  read_pointer_ = sample->Data();
  frames_decoded_ = 0;
  fill_buffer(ring_frames_);
  // Forces update_parameters to send every parameter.
  cached_volume_ = cached_remote_volume_ = cached_pan_ = cached_pitch_ = kUnset;
  update_parameters();
  if (frames_left_to_play_ > 0) {
    set_voices_running();
    playing_ = true;
  } else {
    // A sample with no frames is stopped and reported done at once, and Start returns false.
    Stop();
    sample_done();
  }
  return playing_;
}

void WiiChannel::set_voices_running() {
  Plat::Os::InterruptsOff off;
  Ax::SetVoiceState(voice_a_.voice, Ax::kStateRunning);
  // The second voice runs only for stereo.
  if (IsStereo()) Ax::SetVoiceState(voice_b_.voice, Ax::kStateRunning);
}

void WiiChannel::Stop() {
  Plat::Os::InterruptsOff off;
  if (playing_) {
    playing_ = false;
    if (voice_a_.voice != nullptr) Ax::SetVoiceState(voice_a_.voice, Ax::kStateStopped);
    if (voice_b_.voice != nullptr) Ax::SetVoiceState(voice_b_.voice, Ax::kStateStopped);
  }
  // The mask is cleared even when the channel was not playing.
  speaker_mask_ = 0;
  remote_only_ = false;
}

void WiiChannel::Pause() {
  // Unlike Stop, Pause leaves playing_ set, so Resume restarts the voices from where they were.
  if (voice_a_.voice != nullptr) Ax::SetVoiceState(voice_a_.voice, Ax::kStateStopped);
  if (voice_b_.voice != nullptr) Ax::SetVoiceState(voice_b_.voice, Ax::kStateStopped);
}

void WiiChannel::Resume() {
  // Resume needs both voices; after a voice has been dropped, the channel stays stopped.
  if (voice_a_.voice == nullptr || voice_b_.voice == nullptr) return;
  set_voices_running();
}

void WiiChannel::Update() {
  Plat::Os::InterruptsOff off;
  if (playing_) {
    update_parameters();
    // The channel ends only after the sample's frames and the trailing silence have both played
    // out.
    if (playing_ && frames_left_to_play_ <= 0 && silent_frames_left_ <= 0) {
      Stop();
      sample_done();
    }
  }
}

// Close deletes the channel, so nothing may use it afterwards.
void WiiChannel::Close() { delete this; }
// Lock and Unlock must be called in pairs, since they switch interrupts directly.
void WiiChannel::Lock() { Plat::Os::DisableInterrupts(); }
void WiiChannel::Unlock() { Plat::Os::EnableInterrupts(); }

void WiiChannel::SetSpeakerMask(unsigned char mask) {
  // The remote alarm reads the mask.
  Plat::Os::InterruptsOff off;
  speaker_mask_ = mask;
  remote_only_ = mask != 0;
}

void WiiChannel::Service() {
  if (!playing_ || voice_a_.voice == nullptr) return;
  // The current address counts 16-bit samples. Multiplying by 2 gives bytes, and dividing by the
  // frame size gives the frame being played.
  int play_frame = static_cast<int>(Ax::GetVoiceCurrentAddr(voice_a_.voice) * 2 / bytes_per_frame_);
  int played = play_frame - write_position_;
  // Handles the wrap. With 100 ring frames, the writer at 90 and the player at 10, played is 10 −
  // 90 + 100 = 20.
  if (played < 0) played += ring_frames_;
  if (played != 0) {
    fill_buffer(played);
    // frames_left_to_play_ counts down by the frames that have passed the play point.
    frames_left_to_play_ -= played;
  }
}

bool WiiChannel::Drop(Ax::Voice* voice) {
  if (voice_a_.voice == voice) {
    voice_a_.voice = nullptr;
  } else if (voice_b_.voice == voice) {
    voice_b_.voice = nullptr;
  } else {
    return false;
  }
  // The logical channel stops too, so its stop handler hears of it.
  Stop();
  if (GetChannel() != nullptr) GetChannel()->Stop();
  return true;
}

void WiiChannel::fill_buffer(int frames) {
  Channel* channel = GetChannel();
  while (frames > 0) {
    // The writer has reached the end of the ring, so it starts again at frame 0.
    if (frames_to_ring_end_ == 0) {
      write_position_ = 0;
      frames_to_ring_end_ = ring_frames_;
    }
    int chunk = std::min(frames, frames_to_ring_end_);
    // The current block is used up, so the next-frame handler is asked for another. Its frames are
    // added to what is left to play.
    if (block_frames_left_ == 0) {
      const uint8_t* data = nullptr;
      int count = 0;
      if (channel != nullptr && channel->next_frame_handler != nullptr &&
          channel->next_frame_handler(channel, &data, &count) && count > 0) {
        read_pointer_ = data;
        block_frames_left_ = count;
        frames_left_to_play_ += count;
      } else {
        // With no more data, -1 marks silence mode and a whole ring of silence is queued.
        block_frames_left_ = -1;
        silent_frames_left_ = ring_frames_;
      }
    }
    if (block_frames_left_ == -1) {
      // Once the silence is spent, the rest of the request is left unwritten.
      if (silent_frames_left_ == 0) break;
      chunk = std::min(chunk, silent_frames_left_);
    } else {
      chunk = std::min(chunk, block_frames_left_);
    }
    // Nothing fits (a ring without frames): leave the rest rather than spin in the callback.
    if (chunk <= 0) break;
    // The byte offset is kept even so that 16-bit samples stay aligned.
    size_t offset = static_cast<size_t>(write_position_ * bytes_per_frame_) & ~size_t{1};
    uint8_t* left = voice_a_.buffer + offset;
    uint8_t* right = IsStereo() ? voice_b_.buffer + offset : nullptr;
    if (block_frames_left_ == -1) {
      write_silence(left, right, static_cast<size_t>(chunk) * bytes_per_frame_);
      silent_frames_left_ -= chunk;
    } else {
      render_frames(left, right, chunk);
      // Tells the handler how many frames were rendered from its block.
      if (channel != nullptr && channel->frames_rendered_handler != nullptr) {
        channel->frames_rendered_handler(channel, chunk);
      }
    }
    frames_to_ring_end_ -= chunk;
    write_position_ += chunk;
    frames -= chunk;
  }
}

void WiiChannel::render_frames(uint8_t* left, uint8_t* right, int frames) {
  // Only PCM16 and KZA ADPCM are decoded; every other type renders as silence.
  if (sample_format_.type == kFormatPCM16 || sample_format_.type == kFormatKzaAdpcm) {
    DecodeFrames(sample_format_, reinterpret_cast<int16_t*>(left),
                 reinterpret_cast<int16_t*>(right), read_pointer_, frames);
  } else {
    // The types that play as silence keep the file's frame layout in the voice, so their
    // silence is measured in the voice's frames, not in decoded samples.
    write_silence(left, right, static_cast<size_t>(frames) * bytes_per_frame_);
  }
  frames_decoded_ += frames;
  block_frames_left_ -= frames;
  // The read pointer moves by the file's frame size, not the voice's.
  read_pointer_ += static_cast<size_t>(frames) * sample_format_.bytes_per_frame;
}

void WiiChannel::update_parameters() {
  Channel* channel = GetChannel();
  // Nothing is sent unless both voices are held.
  if (channel == nullptr || voice_a_.voice == nullptr || voice_b_.voice == nullptr) return;
  float volume = channel->GetAudibleVolume();
  float pan = channel->pan;
  if (volume != cached_volume_ || pan != cached_pan_) {
    cached_volume_ = volume;
    cached_pan_ = pan;
    float left = volume;
    float right = volume;
    // Negative pan lowers the right side and positive pan lowers the left. For example, volume 1.0
    // with pan 0.5 gives left 0.5 and right 1.0.
    if (pan < 0.0f) {
      right = volume * (1.0f + pan);
    } else {
      left = volume * (1.0f - pan);
    }
    // Channels sent only to remotes keep the main mix silent.
    if (remote_only_) left = right = 0.0f;
    // In stereo, voice A feeds only the left and voice B only the right. A mono voice A feeds both
    // sides.
    if (IsStereo()) {
      voice_a_.mix.left = VolumeToLevel(left);
      voice_b_.mix.right = VolumeToLevel(right);
    } else {
      voice_a_.mix.left = VolumeToLevel(left);
      voice_a_.mix.right = VolumeToLevel(right);
    }
    Ax::SetVoiceMix(voice_a_.voice, voice_a_.mix);
    Ax::SetVoiceMix(voice_b_.voice, voice_b_.mix);
  }
  // Remote levels use the channel's own volume, not the audible volume, and are sent only while a
  // mask is set.
  if (speaker_mask_ != 0 && channel->volume != cached_remote_volume_) {
    cached_remote_volume_ = channel->volume;
    uint16_t level = VolumeToLevel(channel->volume);
    voice_a_.SetRmtVolume(speaker_mask_, level);
    if (IsStereo()) voice_b_.SetRmtVolume(speaker_mask_, level);
    Ax::SetVoiceRmtMix(voice_a_.voice, voice_a_.remote_mix);
    Ax::SetVoiceRmtMix(voice_b_.voice, voice_b_.remote_mix);
  }
  if (channel->pitch != cached_pitch_) {
    // At pitch 1.0, a sample at the output rate gives a ratio of 1.0.
    float ratio = static_cast<float>(sample_format_.rate) * channel->pitch /
                  static_cast<float>(Ax::kOutputRate);
    Ax::SetVoiceSrcRatio(voice_a_.voice, ratio);
    Ax::SetVoiceSrcRatio(voice_b_.voice, ratio);
    cached_pitch_ = channel->pitch;
  }
}

// --- Remote speakers -----------------------------------------------------------------------

namespace {

// The speaker callbacks come from the remote library on the thread that made the request,
// which holds interrupts off for them (or turns them off here).
void speaker_on_done(int32_t remote, int32_t result) {
  Plat::Os::InterruptsOff off;
  s_info[remote].on_pending = false;
  s_info[remote].speaker_on = result == Plat::Pad::kOk;
}

void speaker_play_done(int32_t remote, int32_t result) {
  Plat::Os::InterruptsOff off;
  RemoteSpeaker& info = s_info[remote];
  info.play_pending = false;
  // A play that succeeds resets the encoder and marks the next packet as the first.
  info.playing = result == Plat::Pad::kOk;
  if (info.playing) {
    info.first_packet = 1;
    info.encoder = Plat::Wenc::Info{};
  }
}

void speaker_off_done(int32_t remote, int32_t result) {
  // A failed off request leaves the remote's state as it was.
  if (result != Plat::Pad::kOk) return;
  Plat::Os::InterruptsOff off;
  RemoteSpeaker& info = s_info[remote];
  info.playing = info.speaker_on = info.on_pending = false;
}

bool valid_remote(int32_t remote) { return remote >= 0 && remote < Ax::kRemoteChannels; }

}  // namespace

// For each connected remote, this asks for the speaker to turn on and then, once it is on, to
// play. A request already pending is not repeated, and each request the library refuses adds to
// errors.
void WiiDevice::Update() {
  Plat::Os::InterruptsOff off;
  if (s_remote_speakers_paused) return;
  for (int32_t i = 0; i < Ax::kRemoteChannels; ++i) {
    RemoteSpeaker& info = s_info[i];
    if (!info.connected) continue;
    if (info.speaker_on) {
      if (info.playing || info.play_pending) continue;
      info.play_pending = true;
      if (Plat::Pad::ControlSpeaker(i, Plat::Pad::kSpeakerPlay, speaker_play_done) !=
          Plat::Pad::kOk) {
        info.play_pending = false;
        ++info.errors;
      }
    } else if (!info.on_pending) {
      info.on_pending = true;
      if (Plat::Pad::ControlSpeaker(i, Plat::Pad::kSpeakerOn, speaker_on_done) != Plat::Pad::kOk) {
        info.on_pending = false;
        ++info.errors;
      }
    }
  }
}

void StopRemotes() {
  Plat::Os::InterruptsOff off;
  for (int32_t i = 0; i < Ax::kRemoteChannels; ++i) {
    // Off requests go to every remote, connected or not. The pause flag then stops both Update and
    // the alarm.
    Plat::Pad::ControlSpeaker(i, Plat::Pad::kSpeakerOff, speaker_off_done);
  }
  s_remote_speakers_paused = true;
}

void StartRemotes() {
  Plat::Os::InterruptsOff off;
  s_remote_speakers_paused = false;
}

void SpeakersConnectedCB(int32_t remote, int32_t result) {
  if (!valid_remote(remote)) return;
  Plat::Os::InterruptsOff off;
  // A connection is recorded only while callbacks are enabled. A no-controller result resets the
  // remote but keeps its error count.
  if (s_enable_callback && result >= 0) {
    s_info[remote].connected = true;
  } else if (result == Plat::Pad::kNoController) {
    uint32_t errors = s_info[remote].errors;
    s_info[remote] = RemoteSpeaker{};
    s_info[remote].errors = errors;
  }
}

void ControllerCBInstalled(bool enable) {
  Plat::Os::InterruptsOff off;
  s_enable_callback = enable;
  if (!enable) return;
  for (int32_t i = 0; i < Ax::kRemoteChannels; ++i) {
    uint32_t type = 0;
    // On enable, controllers that are already present are recorded as connected.
    if (Plat::Pad::Probe(i, &type) == Plat::Pad::kOk) SpeakersConnectedCB(i, Plat::Pad::kOk);
  }
}

RemoteSpeaker GetRemoteSpeaker(int remote) {
  Plat::Os::InterruptsOff off;
  // A remote out of range gets a default record.
  return valid_remote(remote) ? s_info[remote] : RemoteSpeaker{};
}

uint32_t WiiDevice::speaker_masks() const {
  uint32_t mask = 0;
  // The union of the speaker masks of all linked channels.
  for (const WiiChannel* channel = first_; channel != nullptr; channel = channel->next) {
    mask |= channel->SpeakerMask();
  }
  return mask;
}

// Each connected remote gets kRemotePacketSamples samples from the mix. A packet is encoded and
// sent only to remotes whose speaker is on, whose bit is in some channel's mask and that can take
// stream data. The remote read pointer advances once per alarm, and only if some remote got a full
// packet.
void WiiDevice::remote_alarm(Plat::Os::Alarm*) {
  if (s_remote_speakers_paused || s_device == nullptr) return;
  const uint32_t mask = s_device->speaker_masks();
  bool served = false;
  for (int32_t i = 0; i < Ax::kRemoteChannels; ++i) {
    RemoteSpeaker& info = s_info[i];
    if (!info.connected) continue;
    if (Ax::RmtGetSamples(i, s_audio_buffer[i], kRemotePacketSamples) != kRemotePacketSamples)
      continue;
    served = true;
    if (!info.speaker_on || (mask & (1u << i)) == 0) continue;
    Plat::Os::InterruptsOff off;
    if (!Plat::Pad::CanSendStreamData(i)) continue;
    const uint32_t flag =
        info.first_packet != 0 ? Plat::Wenc::kFlagFirst : Plat::Wenc::kFlagContinue;
    info.first_packet = 0;
    uint8_t packet[kRemotePacketBytes];
    Plat::Wenc::GetEncodeData(&info.encoder, flag, s_audio_buffer[i], kRemotePacketSamples, packet);
    Plat::Pad::SendStreamData(i, packet, kRemotePacketBytes);
  }
  if (served) Ax::RmtAdvancePtr(kRemotePacketSamples);
}

// --- Device --------------------------------------------------------------------------------

bool WiiDevice::Init() {
  Ax::AiInit();
  Ax::Init();
  Ax::SetMode(0);
  Ax::SetMaxDspCycles(Plat::Os::kBusClock / 667);
  Ax::SetCompressor(0);
  {
    Plat::Os::InterruptsOff off;
    // The device pointer, the callback registration and the remote reset are set together while
    // interrupts are off.
    s_device = this;
    Ax::RegisterCallback(audio_callback);
    for (RemoteSpeaker& info : s_info) info = RemoteSpeaker{};
  }
  initialised_ = true;
  // The remote pads report their connections and the installation of their callbacks here.
  Inp::SetSpeakerHooks({&SpeakersConnectedCB, &ControllerCBInstalled});
  Plat::Os::CreateAlarm(remote_alarm_);
  // The alarm starts now and repeats every kRemoteAlarmPeriod.
  Plat::Os::SetPeriodicAlarm(remote_alarm_, Plat::Os::GetTime(), kRemoteAlarmPeriod, remote_alarm);
  return true;
}

WiiDevice::~WiiDevice() {
  // Teardown runs only after Init has run. The speaker hooks are cleared before interrupts are
  // turned off.
  if (!initialised_) return;
  Inp::SetSpeakerHooks({});
  Plat::Os::InterruptsOff off;
  s_enable_callback = false;
  Ax::RegisterCallback(nullptr);
  s_device = nullptr;
  Ax::Quit();
  Ax::AiReset();
  initialised_ = false;
  Plat::Os::CancelAlarm(remote_alarm_);
}

DeviceChannel* WiiDevice::Open(Channel* channel) {
  auto* opened = new WiiChannel(this, channel);
  if (opened == nullptr) return nullptr;
  // If Init fails, Close deletes the channel.
  if (!opened->Init()) {
    opened->Close();
    return nullptr;
  }
  return opened;
}

void WiiDevice::RestoreCallback() { Ax::RegisterCallback(audio_callback); }

void WiiDevice::audio_callback() {
  // The mixer's callback services every linked channel.
  if (s_device == nullptr) return;
  for (WiiChannel* channel = s_device->first_; channel != nullptr; channel = channel->next) {
    channel->Service();
  }
}

void WiiDevice::voice_dropped(Ax::Voice* voice) {
  if (s_device == nullptr) return;
  for (WiiChannel* channel = s_device->first_; channel != nullptr; channel = channel->next) {
    // The first channel that owns the voice handles the drop, and the search stops there.
    if (channel->Drop(voice)) return;
  }
}

void WiiDevice::link(WiiChannel* channel) {
  WiiChannel** at = &first_;
  while (*at != nullptr) at = &(*at)->next;
  *at = channel;
}

void WiiDevice::unlink(WiiChannel* channel) {
  // Unlinking a channel that is not in the list changes nothing.
  for (WiiChannel** at = &first_; *at != nullptr; at = &(*at)->next) {
    if (*at == channel) {
      *at = channel->next;
      return;
    }
  }
}

Device* CreateDefaultDevice() {
  auto* device = new WiiDevice;
  if (device == nullptr) return nullptr;
  if (!device->Init()) {
    delete device;
    return nullptr;
  }
  return device;
}

}  // namespace Sys::Audio
