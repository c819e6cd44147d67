#pragma once
// Stand-in for the console's audio libraries (the audio interface, the voice library and the
// mixer): voices that loop over 16-bit PCM in memory, the per-period audio callback, and a
// software mixer at the console's output rate that reads each running voice at its rate
// ratio and mixes it into a stereo output buffer.
//
// Nothing runs on its own: a period is played when the program's audio thread, or a test,
// calls Plat::Test::RunAudioPeriods. Each period is one audio-interface DMA interrupt: it
// runs the DMA callback, then outputs the 96 stereo samples of the buffer the last
// AiStartDma named. The voice library's own DMA callback (installed from the start) runs
// the registered voice callback, mixes the running voices into the next of its own two
// buffers and starts DMA on it; a program that installs another DMA callback can call the
// voice library's one first and then put a buffer of its own out instead. A period runs with interrupts off (Plat::Os::DisableInterrupts),
// and every call here turns them off too, so the callback sees the voices as the console's
// interrupt context would and code that turns interrupts off keeps periods out.

#include <cstdint>
#include <string>
#include <vector>

namespace Plat::Ax {

inline constexpr uint32_t kOutputRate = 32'000;
// Stereo samples mixed per period (3 ms at the output rate).
inline constexpr uint32_t kSamplesPerPeriod = 96;
inline constexpr int kMaxVoices = 96;
inline constexpr int kRemoteChannels = 4;

inline constexpr uint16_t kFormatPcm16 = 0x0A;
inline constexpr uint32_t kStateStopped = 0;
inline constexpr uint32_t kStateRunning = 1;

// A hardware voice. Opaque: the program changes it only through the calls below.
struct Voice;

using Callback = void (*)();
// Called, with the lock held, when a voice is taken away from its owner.
using DropCallback = void (*)(Voice* voice);

// Where a voice reads. Addresses count 16-bit samples from `samples`; the end address is the
// last sample played before the voice loops back (or stops, when not looping).
struct AddrRecord {
  bool looping = false;
  uint16_t format = kFormatPcm16;
  const int16_t* samples = nullptr;
  uint32_t loop_address = 0;
  uint32_t end_address = 0;
  uint32_t current_address = 0;
};

// Rate ratio as 16.16 fixed point: 0x10000 plays one source sample per output sample.
struct SrcRecord {
  uint16_t ratio_high = 1;
  uint16_t ratio_low = 0;
  uint16_t current_address_fraction = 0;
};

// Output levels: 0x8000 is unity gain.
struct MixRecord {
  uint16_t left = 0;
  uint16_t left_delta = 0;
  uint16_t right = 0;
  uint16_t right_delta = 0;
  uint16_t aux_left = 0;
  uint16_t aux_right = 0;
};

struct RmtMixRecord {
  uint16_t main[kRemoteChannels] = {};
  uint16_t aux[kRemoteChannels] = {};
};

// Volume envelope: the voice's gain (0x8000 is unity) and its change per sample.
struct VeRecord {
  uint16_t current_volume = 0x8000;
  int16_t delta = 0;
};

// A DMA buffer: interleaved stereo (left, right) 16-bit samples in host order.
inline constexpr uint32_t kDmaBufferBytes = kSamplesPerPeriod * 4;

// ---- Audio interface ----
using DmaCallback = void (*)();
// Installs the DMA interrupt's callback (null removes it) and returns the one it replaces.
DmaCallback AiRegisterDmaCallback(DmaCallback callback);
// Names the buffer (`bytes` long) the next AiStartDma puts out.
void AiInitDma(const int16_t* buffer, uint32_t bytes);
void AiStartDma();
// The buffer the last AiStartDma put out; null before any.
const int16_t* AiGetDmaStartAddr();

// ---- Start-up and shut-down ----
void AiInit();
void AiReset();
void Init();
// Frees every voice, forgets the callback and puts the voice library's DMA callback back.
void Quit();
void SetMode(uint32_t mode);
// The mixer library's set-up: nothing to do here.
void MixInit();
void SetMaxDspCycles(uint32_t cycles);
void SetCompressor(uint32_t on);
// Returns the callback it replaces; null removes it.
Callback RegisterCallback(Callback callback);

// ---- Voices ----
// A stopped voice, or null when none is free. `user` is handed back by GetVoiceUser.
Voice* AcquireVoice(uint32_t priority, DropCallback drop, void* user);
void FreeVoice(Voice* voice);
void* GetVoiceUser(const Voice* voice);

void SetVoiceState(Voice* voice, uint32_t state);
uint32_t GetVoiceState(const Voice* voice);
void SetVoiceType(Voice* voice, uint32_t type);
void SetVoiceVe(Voice* voice, const VeRecord& ve);
void SetVoiceSrcType(Voice* voice, uint32_t type);
void SetVoiceAddr(Voice* voice, const AddrRecord& addr);
void SetVoiceSrc(Voice* voice, const SrcRecord& src);
void SetVoiceSrcRatio(Voice* voice, float ratio);
void SetVoiceMix(Voice* voice, const MixRecord& mix);
void SetVoiceRmtMix(Voice* voice, const RmtMixRecord& mix);
void SetVoiceRmtOn(Voice* voice, uint32_t on);
// ---- Remote output ----
// Each remote's share of the mix (voices with remote output on, at their remote levels), at
// the remotes' rate: 6,000 samples a second, 40 per remote-speaker packet.
inline constexpr uint32_t kRemoteRate = 6'000;
// Copies up to `count` unread samples of the remote, oldest first, without consuming them;
// how many were copied.
uint32_t RmtGetSamples(int32_t remote, int16_t* out, uint32_t count);
// Consumes `count` samples of every remote (fewer where fewer are unread).
void RmtAdvancePtr(uint32_t count);

// The sample the voice reads next.
uint32_t GetVoiceCurrentAddr(const Voice* voice);

}  // namespace Plat::Ax

namespace Plat::Test {

// Runs `count` audio periods: the callback, then the mix of every running voice.
void RunAudioPeriods(uint32_t count);
// The interleaved stereo output (left, right) mixed since the last call; it is emptied.
std::vector<int16_t> TakeAudioOutput();
// Writes interleaved stereo samples as a 16-bit PCM WAV file at the output rate.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples);
// The most voices AcquireVoice will grant from now on (kMaxVoices by default).
void SetAvailableVoices(int count);
// Takes the voice away from its owner as the console would for a more urgent one.
void DropVoice(Plat::Ax::Voice* voice);

}  // namespace Plat::Test
