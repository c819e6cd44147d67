/*
 * Emulates the voice and audio DMA interface in software. One static AudioState holds all voices,
 * the remote rings and the DMA pointers, and each entry point that touches it does so under the
 * interrupts-off guard. Each period, run_period calls the registered DMA callback, by default
 * voice_dma_callback. That callback calls the user callback, mixes the running acquired voices
 * into stereo and remote sums, and passes its buffer to AiInitDma and AiStartDma. run_period then
 * appends the current DMA buffer to the output, padding with silence.
 */
#include "platform/ax.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/bytes.h"
#include "platform/os.h"

namespace Plat::Ax {

// A voice is free while acquired is false; acquiring and freeing both reset it to these defaults,
// so no setting carries over to its next user.
struct Voice {
  bool acquired = false;
  DropCallback drop = nullptr;
  void* user = nullptr;
  uint32_t state = kStateStopped;
  AddrRecord addr;
  SrcRecord src;
  MixRecord mix;
  RmtMixRecord rmt_mix;
  VeRecord ve;
  bool rmt_on = false;
};

namespace {

// A remote's unread samples; the oldest are lost when nobody reads.
struct RemoteRing {
  static constexpr uint32_t kCapacity = 480;
  int16_t samples[kCapacity] = {};
  uint32_t read = 0;
  uint32_t unread = 0;

  void Push(int16_t sample) {
    // When the ring is full, the oldest sample is dropped by moving read on, so the newest always
    // fits.
    if (unread == kCapacity) {
      read = (read + 1) % kCapacity;
      --unread;
    }
    // The write slot is read plus unread, wrapped. Example: read 470 with unread 20 writes slot
    // 10.
    samples[(read + unread) % kCapacity] = sample;
    ++unread;
  }
};

void voice_dma_callback();

struct AudioState {
  Voice voices[kMaxVoices];
  Callback callback = nullptr;
  DmaCallback dma_callback = &voice_dma_callback;
  // The two stereo period buffers alternate, so the buffer handed to DMA is not overwritten by the
  // next period's mix.
  int16_t voice_buffers[2][kSamplesPerPeriod * 2] = {};
  uint32_t next_voice_buffer = 0;
  const int16_t* dma_next = nullptr;
  uint32_t dma_next_bytes = 0;
  const int16_t* dma_current = nullptr;
  uint32_t dma_current_bytes = 0;
  // Caps the number of acquired voices; set by SetAvailableVoices, clamped to 0..kMaxVoices.
  int available_voices = kMaxVoices;
  std::vector<int16_t> output;
  RemoteRing remotes[kRemoteChannels];
  // Output samples since the last remote sample, in remote-rate units.
  uint32_t remote_phase = 0;
};

AudioState& state() {
  static AudioState s;
  return s;
}

int16_t saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

int acquired_count(const AudioState& s) {
  return static_cast<int>(std::count_if(std::begin(s.voices), std::end(s.voices),
                                        [](const Voice& v) { return v.acquired; }));
}

// The next source sample of a running voice, moving its position on by its ratio.
// Point sampling: the sample under the integer position is played.
int32_t read_sample(Voice& voice) {
  AddrRecord& addr = voice.addr;
  // A voice with no samples plays silence but still advances and can still stop.
  int32_t sample = addr.samples != nullptr ? addr.samples[addr.current_address] : 0;
  // The ratio is 16.16 fixed point: 0x00010000 steps one source sample per output sample, and
  // 0x00008000 one every two outputs.
  uint32_t ratio = (static_cast<uint32_t>(voice.src.ratio_high) << 16) | voice.src.ratio_low;
  uint64_t position = (static_cast<uint64_t>(addr.current_address) << 16) +
                      voice.src.current_address_fraction + ratio;
  uint64_t end = static_cast<uint64_t>(addr.end_address) << 16;
  uint64_t loop_length = static_cast<uint64_t>(addr.end_address - addr.loop_address + 1) << 16;
  // The position may run through the last fraction of the end sample. Past that, a looping voice
  // steps back by whole loop lengths. Example: loop 10..19 with the position on sample 21 returns
  // to 11.
  while (position > end + 0xFFFF) {
    if (!addr.looping) {
      voice.state = kStateStopped;
      // A one-shot voice stops parked on its end sample; the sample already read is still
      // returned.
      position = end;
      break;
    }
    position -= loop_length;
  }
  addr.current_address = static_cast<uint32_t>(position >> 16);
  voice.src.current_address_fraction = static_cast<uint16_t>(position & 0xFFFF);
  return sample;
}

using RemoteMix = int32_t[kRemoteChannels][kSamplesPerPeriod];

void mix_voice(Voice& voice, int32_t* left, int32_t* right, RemoteMix& remote) {
  // The loop ends early once read_sample stops the voice, so the voice adds nothing to the rest of
  // the period.
  for (uint32_t i = 0; i < kSamplesPerPeriod && voice.state == kStateRunning; ++i) {
    // The volume and mix gains treat 0x8000 as unity. Example: a sample of 1000 at volume 0x4000
    // gives 500. The 64-bit product keeps the multiply from overflowing before the division.
    int64_t sample = static_cast<int64_t>(read_sample(voice)) * voice.ve.current_volume / 0x8000;
    left[i] += static_cast<int32_t>(sample * voice.mix.left / 0x8000);
    right[i] += static_cast<int32_t>(sample * voice.mix.right / 0x8000);
    if (!voice.rmt_on) continue;
    for (int r = 0; r < kRemoteChannels; ++r) {
      remote[r][i] += static_cast<int32_t>(sample * voice.rmt_mix.main[r] / 0x8000);
    }
  }
}

// Point-samples the period's remote mix down to the remote rate.
void push_remote_output(AudioState& s, const RemoteMix& remote) {
  for (uint32_t i = 0; i < kSamplesPerPeriod; ++i) {
    s.remote_phase += kRemoteRate;
    // Each output sample adds kRemoteRate to the phase. A remote sample is taken whenever the
    // phase reaches kOutputRate, and the remainder carries into the next period.
    if (s.remote_phase < kOutputRate) continue;
    s.remote_phase -= kOutputRate;
    for (int r = 0; r < kRemoteChannels; ++r) s.remotes[r].Push(saturate(remote[r][i]));
  }
}

// The voice library's period: its callback, then the voices into its next buffer, out.
void voice_dma_callback() {
  AudioState& s = state();
  // The user callback runs before mixing, so voice changes it makes are heard in this same period.
  if (s.callback != nullptr) s.callback();
  int32_t left[kSamplesPerPeriod] = {};
  int32_t right[kSamplesPerPeriod] = {};
  RemoteMix remote = {};
  for (Voice& voice : s.voices) {
    if (voice.acquired && voice.state == kStateRunning) mix_voice(voice, left, right, remote);
  }
  push_remote_output(s, remote);
  int16_t* buffer = s.voice_buffers[s.next_voice_buffer];
  s.next_voice_buffer ^= 1;
  for (uint32_t i = 0; i < kSamplesPerPeriod; ++i) {
    buffer[2 * i] = saturate(left[i]);
    buffer[2 * i + 1] = saturate(right[i]);
  }
  // Stages, then starts, this period's buffer; run_period reads it as soon as this callback
  // returns.
  AiInitDma(buffer, kDmaBufferBytes);
  AiStartDma();
}

void run_period(AudioState& s) {
  if (s.dma_callback != nullptr) s.dma_callback();
  // Four bytes make one stereo frame; with a missing or short buffer, the rest of the period is
  // silence.
  const uint32_t available = s.dma_current != nullptr ? s.dma_current_bytes / 4 : 0;
  for (uint32_t i = 0; i < kSamplesPerPeriod; ++i) {
    const bool played = i < available;
    s.output.push_back(played ? s.dma_current[2 * i] : int16_t{0});
    s.output.push_back(played ? s.dma_current[2 * i + 1] : int16_t{0});
  }
}

}  // namespace

// Returns the previous callback so it can be chained. With null, nothing is mixed and run_period
// keeps reading whatever buffer is current.
DmaCallback AiRegisterDmaCallback(DmaCallback callback) {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  return std::exchange(s.dma_callback, callback);
}

// Only stages the buffer; it becomes current at the next AiStartDma.
void AiInitDma(const int16_t* buffer, uint32_t bytes) {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  s.dma_next = buffer;
  s.dma_next_bytes = bytes;
}

void AiStartDma() {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  s.dma_current = s.dma_next;
  s.dma_current_bytes = s.dma_next_bytes;
}

const int16_t* AiGetDmaStartAddr() {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  return s.dma_current;
}

void AiInit() {}
void AiReset() {}

void Init() {}

// Restores the start-up defaults, but leaves available_voices, the collected output and the period
// buffers as they are.
void Quit() {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  for (Voice& voice : s.voices) voice = Voice{};
  for (RemoteRing& ring : s.remotes) ring = RemoteRing{};
  s.remote_phase = 0;
  s.callback = nullptr;
  s.dma_callback = &voice_dma_callback;
  s.dma_next = s.dma_current = nullptr;
  s.dma_next_bytes = s.dma_current_bytes = 0;
}

void SetMode(uint32_t) {}
void MixInit() {}
void SetMaxDspCycles(uint32_t) {}
void SetCompressor(uint32_t) {}

Callback RegisterCallback(Callback callback) {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  return std::exchange(s.callback, callback);
}

Voice* AcquireVoice(uint32_t, DropCallback drop, void* user) {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  // The cap is compared with the voices now acquired, so lowering it below that count blocks new
  // voices without freeing any.
  if (acquired_count(s) >= s.available_voices) return nullptr;
  for (Voice& voice : s.voices) {
    if (!voice.acquired) {
      voice = Voice{};
      voice.acquired = true;
      voice.drop = drop;
      voice.user = user;
      return &voice;
    }
  }
  return nullptr;
}

// The drop callback is not called here, unlike in DropVoice.
void FreeVoice(Voice* voice) {
  if (voice == nullptr) return;
  Plat::Os::InterruptsOff off;
  *voice = Voice{};
}

void* GetVoiceUser(const Voice* voice) { return voice->user; }

void SetVoiceState(Voice* voice, uint32_t run) {
  Plat::Os::InterruptsOff off;
  voice->state = run;
}

uint32_t GetVoiceState(const Voice* voice) {
  Plat::Os::InterruptsOff off;
  return voice->state;
}

void SetVoiceType(Voice*, uint32_t) {}

void SetVoiceVe(Voice* voice, const VeRecord& ve) {
  Plat::Os::InterruptsOff off;
  voice->ve = ve;
}

void SetVoiceSrcType(Voice*, uint32_t) {}

void SetVoiceAddr(Voice* voice, const AddrRecord& addr) {
  Plat::Os::InterruptsOff off;
  voice->addr = addr;
}

void SetVoiceSrc(Voice* voice, const SrcRecord& src) {
  Plat::Os::InterruptsOff off;
  voice->src = src;
}

void SetVoiceSrcRatio(Voice* voice, float ratio) {
  // NaN has no ratio: the voice keeps the one it runs at, so it still reaches its end.
  if (std::isnan(ratio)) return;
  // Clamped to 0..65535, then made 16.16; the top of the range still fits in 32 bits. Example: 1.5
  // becomes high 1, low 0x8000.
  uint32_t fixed = static_cast<uint32_t>(std::clamp(ratio, 0.0f, 65535.0f) * 65536.0f);
  Plat::Os::InterruptsOff off;
  voice->src.ratio_high = static_cast<uint16_t>(fixed >> 16);
  voice->src.ratio_low = static_cast<uint16_t>(fixed & 0xFFFF);
}

void SetVoiceMix(Voice* voice, const MixRecord& mix) {
  Plat::Os::InterruptsOff off;
  voice->mix = mix;
}

void SetVoiceRmtMix(Voice* voice, const RmtMixRecord& mix) {
  Plat::Os::InterruptsOff off;
  voice->rmt_mix = mix;
}

void SetVoiceRmtOn(Voice* voice, uint32_t on) {
  Plat::Os::InterruptsOff off;
  voice->rmt_on = on != 0;
}

// Copies without consuming; samples stay unread until RmtAdvancePtr.
uint32_t RmtGetSamples(int32_t remote, int16_t* out, uint32_t count) {
  if (remote < 0 || remote >= kRemoteChannels) return 0;
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  const RemoteRing& ring = s.remotes[remote];
  uint32_t copied = std::min(count, ring.unread);
  for (uint32_t i = 0; i < copied; ++i) out[i] = ring.samples[(ring.read + i) % RemoteRing::kCapacity];
  return copied;
}

// Advances every remote at once, each by at most its own unread count.
void RmtAdvancePtr(uint32_t count) {
  AudioState& s = state();
  Plat::Os::InterruptsOff off;
  for (RemoteRing& ring : s.remotes) {
    uint32_t used = std::min(count, ring.unread);
    ring.read = (ring.read + used) % RemoteRing::kCapacity;
    ring.unread -= used;
  }
}

uint32_t GetVoiceCurrentAddr(const Voice* voice) {
  Plat::Os::InterruptsOff off;
  return voice->addr.current_address;
}

}  // namespace Plat::Ax

namespace Plat::Test {

// Interrupts stay off across all the periods, so no entry point runs in the middle of a mix.
void RunAudioPeriods(uint32_t count) {
  Ax::AudioState& s = Ax::state();
  Plat::Os::InterruptsOff off;
  for (uint32_t i = 0; i < count; ++i) Ax::run_period(s);
}

std::vector<int16_t> TakeAudioOutput() {
  Ax::AudioState& s = Ax::state();
  Plat::Os::InterruptsOff off;
  // Hands over the collected samples and leaves the output empty.
  return std::exchange(s.output, {});
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  // Samples are interleaved stereo, two bytes each.
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> file(44 + data_bytes);
  uint8_t* p = file.data();
  std::copy_n("RIFF", 4, p);
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data.
  Bytes::StoreLE32(p + 4, 36 + data_bytes);
  std::copy_n("WAVEfmt ", 8, p + 8);
  Bytes::StoreLE32(p + 16, 16);
  Bytes::StoreLE16(p + 20, 1);  // integer PCM
  Bytes::StoreLE16(p + 22, 2);
  Bytes::StoreLE32(p + 24, Ax::kOutputRate);
  // The byte rate is the rate times 4 bytes per stereo frame; block align 4, 16 bits per sample.
  Bytes::StoreLE32(p + 28, Ax::kOutputRate * 4);
  Bytes::StoreLE16(p + 32, 4);
  Bytes::StoreLE16(p + 34, 16);
  std::copy_n("data", 4, p + 36);
  Bytes::StoreLE32(p + 40, data_bytes);
  for (size_t i = 0; i < samples.size(); ++i) {
    Bytes::StoreLE16(p + 44 + i * 2, static_cast<uint16_t>(samples[i]));
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closes the file either way; fails if the write or the close failed.
  return std::fclose(out) == 0 && written;
}

void SetAvailableVoices(int count) {
  Ax::AudioState& s = Ax::state();
  Plat::Os::InterruptsOff off;
  s.available_voices = std::clamp(count, 0, Ax::kMaxVoices);
}

void DropVoice(Plat::Ax::Voice* voice) {
  Plat::Os::InterruptsOff off;
  // The callback is taken before the reset and is given the already-cleared voice.
  Ax::DropCallback drop = voice->drop;
  *voice = Ax::Voice{};
  if (drop != nullptr) drop(voice);
}

}  // namespace Plat::Test
