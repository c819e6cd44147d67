#pragma once
// The system's pseudo-random number generator: three 32-bit state words, all arithmetic
// modulo 2^32, so every seed gives the same sequence on every host.

#include <cstdint>

namespace Random {

class NumberGenerator {
 public:
  // All state words 0: reset before use.
  constexpr NumberGenerator() = default;
  constexpr explicit NumberGenerator(unsigned int seed) { Reset(seed); }

  constexpr void Reset(unsigned int seed) {
    a_ = seed;
    b_ = 314159265;
    c_ = 178453311;
  }

  // An integer below `range` (0 for ranges 0 and 1); advances the state.
  unsigned int GetNumber(unsigned int range);

  // low + (high - low) * n / 2^31 with n = GetNumber(0x7FFFFFFF).
  float GetFloat(float low, float high);

 private:
  uint32_t a_ = 0;
  uint32_t b_ = 0;
  uint32_t c_ = 0;
};

// The shared generator, seeded with 0x0BADC0DE at program start.
extern NumberGenerator g_GlobalGenerator;

}  // namespace Random
