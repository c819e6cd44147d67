/*
 * Checks the ADPCM decoder against hand-traced values: single codes on a fresh ADPCM state, whole
 * mono and stereo frames, and DecodeFrames, which walks several frames according to a Format. Each
 * test builds its input bytes directly. The expected samples therefore follow from the frame
 * layout and the step and index rules traced below, not from a reference decoder.
 */
#include "core/adpcm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace Sys::Audio;

using Samples = std::array<int16_t, kAdpcmSamplesPerFrame>;

// Builds a mono frame: the predictor as a big-endian 16-bit word, then the step index byte, then
// 14 code bytes padded with zero codes. That makes 17 bytes, and 28 samples of one nibble each.
std::vector<uint8_t> mono_frame(int16_t predictor, uint8_t index, std::vector<uint8_t> codes) {
  std::vector<uint8_t> f = {static_cast<uint8_t>(uint16_t(predictor) >> 8),
                            static_cast<uint8_t>(predictor & 0xFF), index};
  codes.resize(14, 0);
  f.insert(f.end(), codes.begin(), codes.end());
  return f;
}

TEST(AdpcmTest, ZeroFrameDecodesToZeros) {
  Samples out;
  out.fill(-1);
  DecodeMonoADPCMFrame(mono_frame(0, 0, {}).data(), out.data());
  for (int16_t s : out) EXPECT_EQ(s, 0);
}

TEST(AdpcmTest, SingleCodes) {
  struct Case {
    int16_t predictor;
    int index;
    uint8_t code;
    int16_t want;
    int want_index;
  };
  // With index 10, code 3 moves the index down one to 9 and code 0xC moves it up two to 12. An
  // index of 200 clamps to the table end, whose step 32767 gives 32767 >> 3 = 4095 for code 0, so
  // 500 becomes 4595 and the index drops to 87.
  const Case cases[] = {
      {0, 0, 8, 0, 0},              // step 7 >> 3 is 0: nothing changes
      {100, 10, 3, 115, 9},         // 2 + 9 + 4
      {100, 10, 0xC, 79, 12},       // -(2 + 19)
      {32000, 88, 7, 32767, 88},    // 32000 + 61436 saturates rather than wraps
      {-32000, 88, 15, -32768, 88}, // and likewise downwards
      {500, 200, 0, 4595, 87},      // an index beyond the table is clamped to its end
      {500, -5, 4, 507, 2},         // and below it to its start
  };
  for (const Case& c : cases) {
    ADPCM state(c.predictor, c.index);
    SCOPED_TRACE(testing::Message() << c.predictor << "/" << c.index << "/" << int(c.code));
    EXPECT_EQ(state.DecodeSample(c.code), c.want);
    EXPECT_EQ(state.Predictor(), c.want);
    EXPECT_EQ(state.StepIndex(), c.want_index);
  }
}

TEST(AdpcmTest, HandComputedMonoFrameLowNibbleFirst) {
  Samples out;
  DecodeMonoADPCMFrame(mono_frame(100, 10, {0xC3}).data(), out.data());
  // 3 then 0xC, then zero codes stepping the index back down to 0, where diff is 0.
  const int16_t want[14] = {115, 96, 98, 100, 102, 104, 105, 106, 107, 108, 109, 110, 111, 111};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(out[i], want[i]) << i;
  for (int i = 14; i < kAdpcmSamplesPerFrame; ++i) EXPECT_EQ(out[i], 111) << i;
}

TEST(AdpcmTest, HeaderIndexBeyondTheTableIsClamped) {
  Samples out;
  // Index 250 clamps to the last entry. Code 4 adds the full step plus its eighth, 32767 + 4095,
  // and the index cannot climb past the end.
  DecodeMonoADPCMFrame(mono_frame(-30000, 250, {0x04}).data(), out.data());
  EXPECT_EQ(out[0], -30000 + 4095 + 32767);  // the last step of the table
  EXPECT_EQ(out[1], out[0] + 32767 / 8);     // still clamped at the end
}

TEST(AdpcmTest, StereoFrameSplitsNibblesLowLeftHighRight) {
  // Stereo header: the left predictor is 0x0064 = 100 at index 10, and the right predictor is 0 at
  // index 0. The code bytes start at byte 6.
  std::vector<uint8_t> f = {0x00, 100, 10, 0x00, 0x00, 0};
  f.resize(kAdpcmStereoFrameBytes, 0);
  f[6] = 0xC3;
  Samples left, right;
  DecodeStereoADPCMFrame(f.data(), left.data(), right.data());
  // The left channel takes the low nibble 3, giving 115. The next byte's zero code then adds that
  // step's eighth, 2, for 117.
  EXPECT_EQ(left[0], 115);
  EXPECT_EQ(left[1], 117);
  // The right channel takes the high nibble 0xC at step 7: -(7 >> 3) - 7 = -7. The zero code that
  // follows, now at index 2, adds 1.
  EXPECT_EQ(right[0], -7);
  EXPECT_EQ(right[1], -6);
}

TEST(AdpcmTest, DecodeFramesAdvancesEachOutputByAFrame) {
  Format format;
  format.Set(kFormatKzaAdpcm, 1, 32000);
  std::vector<uint8_t> src = mono_frame(0, 0, {});
  const std::vector<uint8_t> second = mono_frame(100, 10, {0xC3});
  src.insert(src.end(), second.begin(), second.end());
  std::vector<int16_t> out(2 * kAdpcmSamplesPerFrame, -1);
  DecodeFrames(format, out.data(), nullptr, src.data(), 2);
  // out[27] is the last sample of the first frame and out[28] the first sample of the second. So
  // mono frames are read 17 bytes apart and written 28 samples apart.
  EXPECT_EQ(out[27], 0);
  EXPECT_EQ(out[28], 115);
  EXPECT_EQ(out[29], 96);
}

TEST(AdpcmTest, DecodeFramesSplitsStereoPcmAndSilencesUndecodedTypes) {
  Format pcm;
  pcm.Set(kFormatPCM16, 2, 32000);
  // PCM16 samples are big-endian and interleaved left then right: 0x0001 and 0x0003 go left,
  // 0x0002 and 0xFFFC (-4) go right.
  const uint8_t pairs[] = {0, 1, 0, 2, 0, 3, 0xFF, 0xFC};
  int16_t left[2], right[2];
  DecodeFrames(pcm, left, right, pairs, 2);
  EXPECT_EQ(left[0], 1);
  EXPECT_EQ(left[1], 3);
  EXPECT_EQ(right[0], 2);
  EXPECT_EQ(right[1], -4);

  Format pcm8;
  pcm8.Set(kFormatPCM8, 1, 32000);
  const uint8_t bytes[] = {9, 9, 9};
  int16_t out[4] = {5, 5, 5, 5};
  // PCM8 is not decoded: the three samples asked for are zeroed, and out[3], past the count, keeps
  // its 5.
  DecodeFrames(pcm8, out, nullptr, bytes, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 5);
}

}  // namespace
