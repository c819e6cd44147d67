/*
 * Turns interleaved 16-bit PCM into ADPCM frames by a greedy search: for each sample, all 16 codes
 * are tried on a copy of the decoder state, and the code whose decoded value lies nearest the
 * input is kept, its copy becoming the new state. One ChannelEncoder per channel carries that
 * state across frames. Each frame opens with each channel's 3-byte header, then the packed 4-bit
 * codes. Sample times past the end read as silence, which pads the final frame.
 */
#include "tools/lib/adpcm_encoder.h"

#include <cstdlib>

#include "core/adpcm.h"
#include "core/bytes.h"

namespace SfxTool {

namespace {

using Sys::Audio::ADPCM;
using Sys::Audio::kAdpcmSamplesPerFrame;

// Returns the smallest step index whose step reaches the size of the first change, capped at the
// maximum index. For example, first 0 and second 100 stop at the first index whose AdpcmStep is at
// least 100.
int opening_index(int16_t first, int16_t second) {
  const int change = std::abs(int{second} - int{first});
  int index = 0;
  while (index < Sys::Audio::kAdpcmMaxStepIndex && Sys::Audio::AdpcmStep(index) < change) ++index;
  return index;
}

// One channel's encoder: the decoder's own state, carried from frame to frame so each
// frame's header starts where the previous frame ended.
class ChannelEncoder {
 public:
  // Starts at the first sample with the step that suits the first change, so the stream
  // does not spend its opening samples growing the step from the smallest.
  ChannelEncoder(int16_t first, int16_t second) : state_(first, opening_index(first, second)) {}

  // Three bytes: the predictor as a big-endian 16-bit pattern, then the step index. Because it is
  // called before the frame's codes are encoded, it records the state the frame's first code
  // starts from.
  void WriteHeader(uint8_t* header) const {
    Bytes::StoreBE16(header, static_cast<uint16_t>(state_.Predictor()));
    header[2] = static_cast<uint8_t>(state_.StepIndex());
  }

  // The code nearest `target`, with the state advanced past it.
  uint8_t Encode(int16_t target) {
    // A best_error of -1 means no candidate yet, so code 0 is always taken first. Only a strictly
    // smaller error replaces it, so ties keep the lower code.
    uint8_t best_code = 0;
    ADPCM best_state = state_;
    int best_error = -1;
    for (uint8_t code = 0; code < 16; ++code) {
      // Each trial decodes on a copy, so state_ is left untouched until the winner is known.
      ADPCM trial = state_;
      const int error = std::abs(int{trial.DecodeSample(code)} - int{target});
      if (best_error < 0 || error < best_error) {
        best_error = error;
        best_code = code;
        best_state = trial;
      }
    }
    // Advancing with the winner's decoded state keeps the encoder tracking what the decoder
    // reconstructs, not the input.
    state_ = best_state;
    return best_code;
  }

 private:
  ADPCM state_;
};

// Times at or past sample_times read as 0. This pads the last frame and gives one-sample input a
// zero second sample.
int16_t sample_at(const int16_t* interleaved, size_t sample_times, int channels, size_t time,
                  int channel) {
  return time < sample_times ? interleaved[time * channels + channel] : 0;
}

}  // namespace

// Rounds up, so N+1 sample times at N samples per frame give 2 frames, and 0 sample times give
// none.
size_t AdpcmFrameCount(size_t sample_times) {
  return (sample_times + kAdpcmSamplesPerFrame - 1) / kAdpcmSamplesPerFrame;
}

std::vector<uint8_t> EncodeAdpcm(const int16_t* interleaved, size_t sample_times, int channels) {
  if (channels != 1 && channels != 2) return {};
  const size_t frame_bytes = channels == 2 ? Sys::Audio::kAdpcmStereoFrameBytes
                                           : Sys::Audio::kAdpcmMonoFrameBytes;
  const size_t frames = AdpcmFrameCount(sample_times);
  std::vector<uint8_t> out(frames * frame_bytes);
  ChannelEncoder left(sample_at(interleaved, sample_times, channels, 0, 0),
                      sample_at(interleaved, sample_times, channels, 1, 0));
  // For mono, channels - 1 is 0, so right reads channel 0 as well; only the stereo path uses it.
  ChannelEncoder right(sample_at(interleaved, sample_times, channels, 0, channels - 1),
                       sample_at(interleaved, sample_times, channels, 1, channels - 1));
  for (size_t f = 0; f < frames; ++f) {
    uint8_t* frame = out.data() + f * frame_bytes;
    const size_t first = f * kAdpcmSamplesPerFrame;
    left.WriteHeader(frame);
    if (channels == 1) {
      uint8_t* codes = frame + 3;
      // Mono packs two consecutive samples a byte, the earlier one in the low nibble.
      for (int i = 0; i < kAdpcmSamplesPerFrame; i += 2) {
        const uint8_t low = left.Encode(sample_at(interleaved, sample_times, 1, first + i, 0));
        const uint8_t high =
            left.Encode(sample_at(interleaved, sample_times, 1, first + i + 1, 0));
        codes[i / 2] = static_cast<uint8_t>(low | (high << 4));
      }
      continue;
    }
    // Stereo places the right header after the left one. Each code byte then holds one sample
    // time: left in the low nibble, right in the high.
    right.WriteHeader(frame + 3);
    uint8_t* codes = frame + 6;
    for (int i = 0; i < kAdpcmSamplesPerFrame; ++i) {
      const uint8_t low = left.Encode(sample_at(interleaved, sample_times, 2, first + i, 0));
      const uint8_t high = right.Encode(sample_at(interleaved, sample_times, 2, first + i, 1));
      codes[i] = static_cast<uint8_t>(low | (high << 4));
    }
  }
  return out;
}

}  // namespace SfxTool
