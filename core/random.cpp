#include "core/random.h"

namespace Random {

constinit NumberGenerator g_GlobalGenerator{0x0BADC0DE};

unsigned int NumberGenerator::GetNumber(unsigned int range) {
  const uint32_t t = c_ + a_ * b_;
  const uint32_t b1 = (t >> 4) + (b_ ^ t);
  const uint32_t c1 = c_ + (t >> 3) - 0x10101010u;
  const uint32_t a1 = c1 + t * b1;
  b_ = (a1 >> 4) + (b1 ^ a1);
  c_ = c1 + (a1 >> 3) - 0x10101010u;
  a_ = a1;

  // Each half of the range is scaled by 16 fresh bits: the upper half by a1, the lower by t.
  const uint32_t high = ((a1 & 0xFFFF) * (range >> 16)) >> 16;
  const uint32_t low = ((t & 0xFFFF) * (range & 0xFFFF)) >> 16;
  return (high << 16) | low;
}

float NumberGenerator::GetFloat(float low, float high) {
  const unsigned int n = GetNumber(0x7FFFFFFF);
  return low + (high - low) * static_cast<float>(n) / 2147483648.0f;
}

}  // namespace Random
