// The movie player's sound: the audio DMA callback and the mix of the movie's samples.

#include <algorithm>
#include <array>
#include <cstring>

#include "core/thp_player.h"
#include "core/thp_queues.h"
#include "platform/ax.h"
#include "platform/os.h"

namespace {

constexpr std::array<uint16_t, 128> make_volume_table() {
  std::array<uint16_t, 128> table{};
  // Square-law gain: entry 127 gives 32768, which after the >> 15 in MixAudio is unity gain, and
  // entry 64 gives 32768 x 4096 / 16129 = 8321, about a quarter.
  for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(32768u * i * i / (127u * 127u));
  return table;
}

constexpr uint32_t kSamples = Plat::Ax::kSamplesPerPeriod;

// 0 when the player drives audio DMA itself with its own two buffers; 1 mixes onto the game's
// previous buffer; any other value mixes onto the current one.
int s_audio_system = 0;
bool s_installed = false;
Plat::Ax::DmaCallback s_old_dma_callback = nullptr;
int16_t s_sound_buffer[2][kSamples * 2] = {};
uint32_t s_current_buffer = 0;
const int16_t* s_last_game_buffer = nullptr;

// The buffer the next stereo sample comes from, when any sound is decoded. A buffer that
// holds nothing is played at once.
THPAudioBuffer* current_audio() {
  THPPlayer& p = ActivePlayer;
  // Each buffer taken counts as one played, even an empty one, because take_picture compares
  // cur_audio_number with cur_video_number.
  while (p.playing_audio_buffer == nullptr) {
    auto* next = static_cast<THPAudioBuffer*>(ThpQueues::g_decoded_audio.Receive(false));
    if (next == nullptr) return nullptr;
    ++p.cur_audio_number;
    if (next->valid_sample > 0) {
      p.playing_audio_buffer = next;
    } else {
      ThpQueues::g_free_audio.Send(next, false);
    }
  }
  return p.playing_audio_buffer;
}

int32_t step_volume() {
  THPPlayer& p = ActivePlayer;
  // The volume moves by delta_volume once per stereo sample for ramp_count samples, then snaps to
  // the target; the float is clamped to 0..127 to index the table.
  if (p.ramp_count > 0) {
    --p.ramp_count;
    p.cur_volume += p.delta_volume;
  } else {
    p.cur_volume = p.target_volume;
  }
  const int32_t index = std::clamp(static_cast<int32_t>(p.cur_volume), 0, 127);
  return VolumeTable[static_cast<uint32_t>(index)];
}

int16_t clamp16(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

void copy_source(int16_t* destination, const int16_t* source, uint32_t from, uint32_t samples) {
  // Fills from the first unmixed sample pair to the end, with silence when there is no game
  // source.
  for (uint32_t i = 2 * from; i < 2 * samples; ++i) destination[i] = source != nullptr ? source[i] : int16_t{0};
}

}  // namespace

const std::array<uint16_t, 128> VolumeTable = make_volume_table();

void MixAudio(int16_t* destination, const int16_t* source, uint32_t samples) {
  THPPlayer& p = ActivePlayer;
  uint32_t i = 0;
  if (p.open && p.internal_state == kThpStatePlay && p.audio_exist) {
    // Each step is one stereo pair: one volume step and two samples from cur_ptr, so valid_sample
    // is counted in pairs.
    for (; i < samples; ++i) {
      THPAudioBuffer* audio = current_audio();
      if (audio == nullptr) break;
      const int32_t volume = step_volume();
      for (uint32_t side = 0; side < 2; ++side) {
        // For example, a sample of 1000 at volume 8321 gives 1000 x 8321 >> 15 = 253.
        int32_t sample = (*audio->cur_ptr++ * volume) >> 15;
        if (source != nullptr) sample += source[2 * i + side];
        destination[2 * i + side] = clamp16(sample);
      }
      if (--audio->valid_sample == 0) {
        ThpQueues::g_free_audio.Send(audio, false);
        p.playing_audio_buffer = nullptr;
      }
    }
  }
  // Whatever the loop did not mix, because playback is off or decoded sound ran out, passes
  // through from the source.
  copy_source(destination, source, i, samples);
}

void THPAudioMixCallback() {
  if (s_audio_system == 0) {
    // Hands the other buffer to DMA and mixes into the one just played, so mixing stays one period
    // ahead of playback.
    s_current_buffer ^= 1;
    Plat::Ax::AiInitDma(s_sound_buffer[s_current_buffer], Plat::Ax::kDmaBufferBytes);
    Plat::Ax::AiStartDma();
    MixAudio(s_sound_buffer[s_current_buffer ^ 1], nullptr, kSamples);
    return;
  }
  if (s_old_dma_callback != nullptr) s_old_dma_callback();
  const int16_t* game = Plat::Ax::AiGetDmaStartAddr();
  // Audio system 1 mixes onto what the game produced one interrupt before.
  const int16_t* source = s_audio_system == 1 ? s_last_game_buffer : game;
  s_last_game_buffer = game;
  s_current_buffer ^= 1;
  int16_t* mix = s_sound_buffer[s_current_buffer];
  Plat::Ax::AiInitDma(mix, Plat::Ax::kDmaBufferBytes);
  Plat::Ax::AiStartDma();
  // The source is invalidated before it is read and the mix flushed after it is written, so the
  // CPU reads what DMA wrote and DMA reads what the CPU wrote.
  if (source != nullptr) Plat::Os::DcInvalidateRange(const_cast<int16_t*>(source), Plat::Ax::kDmaBufferBytes);
  MixAudio(mix, source, kSamples);
  Plat::Os::DcFlushRange(mix, Plat::Ax::kDmaBufferBytes);
}

namespace ThpAudio {

bool Install(int audio_system) {
  s_audio_system = audio_system;
  s_last_game_buffer = nullptr;
  s_old_dma_callback = Plat::Ax::AiRegisterDmaCallback(&THPAudioMixCallback);
  // With a game audio system there must be a callback to chain to; without one the registration is
  // undone and the player is not marked installed.
  if (audio_system != 0 && s_old_dma_callback == nullptr) {
    Plat::Ax::AiRegisterDmaCallback(nullptr);
    return false;
  }
  s_installed = true;
  if (audio_system == 0) {
    // With no game audio, the player starts DMA itself from silence so that the callback begins to
    // fire.
    std::memset(s_sound_buffer, 0, sizeof s_sound_buffer);
    s_current_buffer = 0;
    Plat::Ax::AiInitDma(s_sound_buffer[0], Plat::Ax::kDmaBufferBytes);
    Plat::Ax::AiStartDma();
  }
  return true;
}

void Uninstall() {
  if (!s_installed) return;
  s_installed = false;
  Plat::Ax::AiRegisterDmaCallback(s_old_dma_callback);
  s_old_dma_callback = nullptr;
}

}  // namespace ThpAudio
