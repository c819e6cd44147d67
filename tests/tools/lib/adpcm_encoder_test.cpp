/*
 * Encodes 16-bit PCM through SfxTool::EncodeAdpcm and decodes the frames with
 * Sys::Audio::DecodeFrames, to check that the round trip stays close to the input. The helpers
 * build the signal, decode it and measure the gap. A sine is checked per channel for mono and
 * stereo. Further tests check frame headers against the decoded output, full-scale saturation, and
 * the refusal of channel counts other than one or two.
 */
#include "tools/lib/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/adpcm.h"
#include "core/bytes.h"
#include "core/sys_aud_format.h"

namespace {

using Sys::Audio::kAdpcmSamplesPerFrame;

// `times` sample times of a sine per channel, the second channel at another pitch and
// phase so a swapped or mixed channel shows.
std::vector<int16_t> sine(size_t times, int channels, double amplitude) {
  std::vector<int16_t> out;
  for (size_t t = 0; t < times; ++t) {
    for (int c = 0; c < channels; ++c) {
      // Samples are interleaved, channel 0 first, at the same 22050 rate that decode declares;
      // adding c to the phase shifts channel 1 by one radian as well as raising its pitch.
      const double phase = 2.0 * M_PI * static_cast<double>(t) * (c == 0 ? 440.0 : 660.0) / 22050.0;
      out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(phase + c))));
    }
  }
  return out;
}

struct Decoded {
  std::vector<int16_t> left;
  std::vector<int16_t> right;
};

// Decodes whole frames, so each output vector is frame_count * kAdpcmSamplesPerFrame long, which
// can be longer than the encoded input when the last frame was padded.
Decoded decode(const std::vector<uint8_t>& frames, size_t frame_count, int channels) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, channels, 22050);
  Decoded d;
  d.left.resize(frame_count * kAdpcmSamplesPerFrame);
  d.right.resize(frame_count * kAdpcmSamplesPerFrame);
  // For mono no right buffer is passed, so d.right keeps the zeros that resize gave it and only
  // d.left is meaningful.
  Sys::Audio::DecodeFrames(format, d.left.data(), channels == 2 ? d.right.data() : nullptr,
                           frames.data(), static_cast<int>(frame_count));
  return d;
}

// The largest gap between the decoded channel and the input, over the input's length.
int worst_error(const std::vector<int16_t>& decoded, const std::vector<int16_t>& input,
                size_t times, int channels, int channel) {
  int worst = 0;
  for (size_t t = 0; t < times; ++t) {
    // Only the first `times` decoded samples are compared, so padding in the last frame is never
    // counted; the input index skips over the other channel's interleaved samples.
    worst = std::max(worst, std::abs(decoded[t] - input[t * channels + channel]));
  }
  return worst;
}

class AdpcmEncoder : public testing::TestWithParam<int> {};

TEST_P(AdpcmEncoder, DecodedSineFollowsTheInput) {
  const int channels = GetParam();
  const size_t times = 1000;  // not a whole number of frames
  const std::vector<int16_t> input = sine(times, channels, 20000.0);
  const std::vector<uint8_t> frames = SfxTool::EncodeAdpcm(input.data(), times, channels);
  // 1000 samples need a 36th, partly filled frame, so the count rounds up rather than down.
  const size_t frame_count = SfxTool::AdpcmFrameCount(times);
  ASSERT_EQ(frame_count, 36u);
  // The encoded size is exactly one fixed-size frame per frame count, with the stereo size used
  // only when there are two channels.
  ASSERT_EQ(frames.size(), frame_count * (channels == 2 ? Sys::Audio::kAdpcmStereoFrameBytes
                                                        : Sys::Audio::kAdpcmMonoFrameBytes));
  const Decoded d = decode(frames, frame_count, channels);
  // The step needs a few samples to grow to the sine's slope; after that it tracks closely.
  EXPECT_LT(worst_error(d.left, input, times, channels, 0), 2500);
  if (channels == 2) {
    EXPECT_LT(worst_error(d.right, input, times, channels, 1), 2500);
  }
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, AdpcmEncoder, testing::Values(1, 2));

TEST(AdpcmEncoderFrames, EachFrameHeaderCarriesTheStateTheLastFrameEndedIn) {
  const size_t times = 3 * kAdpcmSamplesPerFrame;
  const std::vector<int16_t> input = sine(times, 1, 30000.0);
  const std::vector<uint8_t> frames = SfxTool::EncodeAdpcm(input.data(), times, 1);
  const Decoded d = decode(frames, 3, 1);
  // Frame 0 has no earlier frame to carry state from, so the check starts at frame 1: bytes 0–1 of
  // each header must hold the last sample decoded from the previous frame, and byte 2 a valid step
  // index.
  for (int f = 1; f < 3; ++f) {
    const uint8_t* header = frames.data() + f * Sys::Audio::kAdpcmMonoFrameBytes;
    EXPECT_EQ(static_cast<int16_t>(Bytes::LoadBE16(header)),
              d.left[f * kAdpcmSamplesPerFrame - 1]);
    EXPECT_LE(header[2], Sys::Audio::kAdpcmMaxStepIndex);
  }
}

TEST(AdpcmEncoderFrames, FullScaleSquareWaveSaturatesWithoutWrapping) {
  std::vector<int16_t> input;
  // The wave flips between the rails every 14 samples, so with the 28 samples per frame implied by
  // the first test, index 83 ends a high half and index 97 ends a low one.
  for (int i = 0; i < 4 * kAdpcmSamplesPerFrame; ++i) input.push_back(i / 14 % 2 ? 32767 : -32768);
  const std::vector<uint8_t> frames = SfxTool::EncodeAdpcm(input.data(), input.size(), 1);
  const Decoded d = decode(frames, 4, 1);
  // Once the step has grown, each half-period ends at its rail.
  EXPECT_GT(d.left[3 * kAdpcmSamplesPerFrame - 1], 30000);
  EXPECT_LT(d.left[3 * kAdpcmSamplesPerFrame + 13], -30000);
}

TEST(AdpcmEncoderFrames, OtherChannelCountsGiveNothing) {
  const std::vector<int16_t> input(30, 0);
  // Three and zero channels both give an empty result rather than frames.
  EXPECT_TRUE(SfxTool::EncodeAdpcm(input.data(), 10, 3).empty());
  EXPECT_TRUE(SfxTool::EncodeAdpcm(input.data(), 10, 0).empty());
}

}  // namespace
