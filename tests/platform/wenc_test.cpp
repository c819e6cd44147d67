/*
 * Checks the packet encoder: forty 16-bit samples pack into twenty bytes, which the test decoder
 * turns back close to the input once the step has adapted. A first-packet flag discards whatever
 * state the Info carries.
 */
#include "platform/wenc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<int16_t> Tone(uint32_t count, double amplitude, uint32_t offset = 0) {
  std::vector<int16_t> samples;
  for (uint32_t i = 0; i < count; ++i) {
    // The 0.3-radian step plus the offset keeps the tone continuous from one packet to the next.
    samples.push_back(static_cast<int16_t>(amplitude * std::sin((i + offset) * 0.3)));
  }
  return samples;
}

TEST(Wenc, PacketOfFortySamplesIsTwentyBytesThatDecodeNearTheInput) {
  Plat::Wenc::Info encoder;
  Plat::Wenc::Info decoder;
  uint32_t offset = 0;
  int worst_late = 0;
  for (int packet = 0; packet < 10; ++packet, offset += 40) {
    std::vector<int16_t> input = Tone(40, 12000.0, offset);
    // Byte 20 stays zero unless the encoder writes past the 20-byte packet.
    uint8_t bytes[21] = {};
    const uint32_t flag = packet == 0 ? Plat::Wenc::kFlagFirst : Plat::Wenc::kFlagContinue;
    ASSERT_EQ(Plat::Wenc::GetEncodeData(&encoder, flag, input.data(), 40, bytes), 20u);
    EXPECT_EQ(bytes[20], 0) << "wrote past the packet";
    int16_t output[40];
    Plat::Test::DecodeWenc(&decoder, flag, bytes, 40, output);
    if (packet < 2) continue;  // the step adapts at the start
    for (int i = 0; i < 40; ++i) worst_late = std::max(worst_late, std::abs(output[i] - input[i]));
  }
  // 1500 against an amplitude of 12000 allows about an eighth of the peak.
  EXPECT_LT(worst_late, 1500);
}

TEST(Wenc, FirstPacketStartsAfreshWhateverTheState) {
  std::vector<int16_t> input = Tone(40, 20000.0);
  Plat::Wenc::Info fresh;
  uint8_t expected[20];
  Plat::Wenc::GetEncodeData(&fresh, Plat::Wenc::kFlagFirst, input.data(), 40, expected);
  Plat::Wenc::Info used;
  uint8_t scratch[20];
  Plat::Wenc::GetEncodeData(&used, Plat::Wenc::kFlagFirst, input.data(), 40, scratch);
  uint8_t again[20];
  Plat::Wenc::GetEncodeData(&used, Plat::Wenc::kFlagFirst, input.data(), 40, again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 20), std::vector<uint8_t>(expected, expected + 20));
  // Continuing from the used state codes the same input differently.
  Plat::Wenc::GetEncodeData(&used, Plat::Wenc::kFlagContinue, input.data(), 40, again);
  EXPECT_NE(std::vector<uint8_t>(again, again + 20), std::vector<uint8_t>(expected, expected + 20));
}

}  // namespace
