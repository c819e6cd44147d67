// ADPCM decode rate, mono and stereo, against what the mixer needs in real time: every
// logical channel playing a 44,100 Hz mono sample plus the stereo music stream.
// "realtime_ratio" is the decoded rate over that need; above 1 the decoder keeps up.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/adpcm.h"
#include "core/sys_aud_format.h"

namespace {

constexpr int kFrames = 1024;
constexpr double kRate = 44100.0;
constexpr double kChannels = 32.0;
// Samples per second the mixer must decode: 32 mono channels and two music channels.
constexpr double kRealTimeNeed = (kChannels + 2.0) * kRate;

// Frames with random codes and in-range headers, so every step size is exercised.
std::vector<uint8_t> make_frames(int channels) {
  const int frame_bytes =
      channels == 2 ? Sys::Audio::kAdpcmStereoFrameBytes : Sys::Audio::kAdpcmMonoFrameBytes;
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(static_cast<size_t>(kFrames) * frame_bytes);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (int f = 0; f < kFrames; ++f) {
    uint8_t* frame = bytes.data() + static_cast<size_t>(f) * frame_bytes;
    frame[2] = static_cast<uint8_t>(random() % (Sys::Audio::kAdpcmMaxStepIndex + 1));
    if (channels == 2) {
      frame[5] = static_cast<uint8_t>(random() % (Sys::Audio::kAdpcmMaxStepIndex + 1));
    }
  }
  return bytes;
}

void decode(benchmark::State& state, int channels) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, channels, 44100);
  const std::vector<uint8_t> frames = make_frames(channels);
  const size_t samples = static_cast<size_t>(kFrames) * Sys::Audio::kAdpcmSamplesPerFrame;
  std::vector<int16_t> left(samples);
  std::vector<int16_t> right(samples);
  for (auto _ : state) {
    Sys::Audio::DecodeFrames(format, left.data(), channels == 2 ? right.data() : nullptr,
                             frames.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  // Samples of every channel count alike: a stereo frame time yields two.
  const double per_iteration = static_cast<double>(samples) * channels;
  state.counters["samples_per_second"] = benchmark::Counter(
      per_iteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["realtime_ratio"] = benchmark::Counter(
      per_iteration * static_cast<double>(state.iterations()) / kRealTimeNeed,
      benchmark::Counter::kIsRate);
}

void BM_DecodeMono(benchmark::State& state) { decode(state, 1); }
void BM_DecodeStereo(benchmark::State& state) { decode(state, 2); }

BENCHMARK(BM_DecodeMono);
BENCHMARK(BM_DecodeStereo);

}  // namespace

BENCHMARK_MAIN();
