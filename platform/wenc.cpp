/*
 * Encodes samples into signed 4-bit step multiples and decodes them back through one shared state
 * machine. `start` resets the state, `nearest_code` picks the code closest to the sample, and
 * `apply` moves the predictor and step. Because the encoder and `DecodeWenc` both call `apply` on
 * the same codes, the decoder tracks exactly the predictor the encoder used.
 */
#include "platform/wenc.h"

#include <algorithm>

namespace Plat::Wenc {

namespace {

constexpr int32_t kMinStep = 16;
constexpr int32_t kMaxStep = 4096;

// A first packet, or a step of 0 (the unstarted state), restarts at predictor 0 and the smallest
// step, so both ends begin alike.
void start(Info* info, uint32_t flag) {
  if (flag == kFlagFirst || info->step == 0) {
    info->predictor = 0;
    info->step = kMinStep;
  }
}

// Applies one code to the state, as both ends do.
void apply(Info* info, int32_t code) {
  const int32_t step = info->step;
  // Example: predictor 100, step 16, code 3 gives 148; the sum is clamped to the int16 range
  // before narrowing.
  info->predictor = static_cast<int16_t>(std::clamp(info->predictor + code * step, -32768, 32767));
  const int32_t magnitude = code < 0 ? -code : code;
  int32_t next = step;
  // Codes of magnitude 6 or more double the step (16 to 32, capped at 4096), and magnitudes 0 or 1
  // halve it (floored at 16). Codes from 2 to 5 keep it.
  if (magnitude >= 6) next = std::min(step * 2, kMaxStep);
  if (magnitude <= 1) next = std::max(step / 2, kMinStep);
  info->step = static_cast<uint16_t>(next);
}

int32_t nearest_code(const Info* info, int16_t sample) {
  const int32_t difference = sample - info->predictor;
  const int32_t step = info->step;
  // Rounded to the nearest multiple of the step.
  const int32_t code = (difference >= 0 ? difference + step / 2 : difference - step / 2) / step;
  return std::clamp(code, -8, 7);
}

int32_t code_at(const uint8_t* codes, uint32_t i) {
  // Even indexes read the high nibble; nibbles of 8 and up are sign-extended, so 0xD reads as -3.
  const uint8_t nibble = (i % 2 == 0) ? codes[i / 2] >> 4 : codes[i / 2] & 0xF;
  return nibble >= 8 ? nibble - 16 : nibble;
}

}  // namespace

uint32_t GetEncodeData(Info* info, uint32_t flag, const int16_t* samples, uint32_t count,
                       uint8_t* out) {
  start(info, flag);
  const uint32_t bytes = (count + 1) / 2;
  // Codes are OR'd in, so the bytes must start at zero; an odd count leaves the last low nibble 0.
  std::fill(out, out + bytes, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t code = nearest_code(info, samples[i]);
    apply(info, code);
    // Keeps the two's-complement low bits, so -3 is stored as 0xD.
    const auto nibble = static_cast<uint8_t>(code & 0xF);
    out[i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : nibble;
  }
  return bytes;
}

}  // namespace Plat::Wenc

namespace Plat::Test {

void DecodeWenc(Plat::Wenc::Info* info, uint32_t flag, const uint8_t* codes, uint32_t count,
                int16_t* samples) {
  Plat::Wenc::start(info, flag);
  for (uint32_t i = 0; i < count; ++i) {
    Plat::Wenc::apply(info, Plat::Wenc::code_at(codes, i));
    // Each output sample is the predictor after its code, the same value the encoder's state held
    // after that sample.
    samples[i] = info->predictor;
  }
}

}  // namespace Plat::Test
