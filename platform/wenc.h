#pragma once
// Stand-in for the console's remote-speaker encoder: 16-bit samples to 4-bit adaptive
// delta codes, two to a byte (the earlier sample in the high nibble), so a packet of 40
// samples becomes 20 bytes. The coding is this stand-in's own: each code is a signed
// multiple (-8..7) of the current step, which doubles after a large code and halves after a
// small one. The running state lives in a 32-byte record kept by the caller per remote.

#include <cstdint>

namespace Plat::Wenc {

// Flags of GetEncodeData.
inline constexpr uint32_t kFlagFirst = 0;     // the first packet: the state starts afresh
inline constexpr uint32_t kFlagContinue = 1;  // continues from the state

// The encoder's running state; all zero is a valid (fresh) state.
struct Info {
  int16_t predictor = 0;
  uint16_t step = 0;  // 0: not started
  uint8_t reserved[28] = {};
};
static_assert(sizeof(Info) == 32);

// Encodes `count` samples into (count + 1) / 2 bytes at `out`; returns that byte count.
uint32_t GetEncodeData(Info* info, uint32_t flag, const int16_t* samples, uint32_t count,
                       uint8_t* out);

}  // namespace Plat::Wenc

namespace Plat::Test {

// What the remote's speaker makes of the codes: `count` samples from the bytes, with the
// same state rules as the encoder.
void DecodeWenc(Plat::Wenc::Info* info, uint32_t flag, const uint8_t* codes, uint32_t count,
                int16_t* samples);

}  // namespace Plat::Test
