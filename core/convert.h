#pragma once
// Conversions that C++ leaves undefined and the console did not: float to integer
// saturates (NaN gives 0), wrapping integer arithmetic is done in unsigned types, and the
// system's own 16-bit floats are packed and unpacked bit by bit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Convert {

// Truncates toward zero like the console's conversion, clamped to the integer's range.
template <typename Int>
Int Saturate(double value) {
  static_assert(std::is_integral_v<Int>);
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

inline int32_t ToS32(float value) { return Saturate<int32_t>(value); }
inline uint32_t ToU32(float value) { return Saturate<uint32_t>(value); }
inline int16_t ToS16(float value) { return Saturate<int16_t>(value); }
inline uint16_t ToU16(float value) { return Saturate<uint16_t>(value); }
inline uint8_t ToU8(float value) { return Saturate<uint8_t>(value); }

// Two's-complement wrapping on signed values, as the console's registers did.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The system's 16-bit float, which is not IEEE half: the sign in bit 15, the float's 8-bit
// exponent minus 112 in bits 10 to 14 (0 when that is negative) and the float's top 10
// mantissa bits in bits 0 to 9, truncated. 0.0 of either sign packs as 0. The format holds
// magnitudes up to 131,008; larger ones and infinities saturate there (rather than run into
// the sign bit), and NaN packs as 0.
inline uint16_t FloatToHalf(float value) {
  if (value == 0.0f || std::isnan(value)) return 0;
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint32_t sign = bits >> 16 & 0x8000u;
  const int32_t exponent = static_cast<int32_t>(bits >> 23 & 0xFFu) - 112;
  if (exponent > 31) return static_cast<uint16_t>(sign | 0x7FFFu);
  const uint32_t field = static_cast<uint32_t>(std::max(exponent, 0));
  const uint32_t mantissa = (bits & 0x7FFFFFu) >> 13;
  return static_cast<uint16_t>(sign | field << 10 | mantissa);
}

// 0 unpacks as 0.0; every other value as a normal float with exponent field + 112, so an
// exponent field of 0 means 2^-15 x 1.mantissa (there are no denormals).
inline float HalfToFloat(uint16_t half) {
  if (half == 0) return 0.0f;
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = ((half >> 10 & 0x1Fu) + 112) << 23;
  const uint32_t mantissa = static_cast<uint32_t>(half & 0x3FFu) << 13;
  return std::bit_cast<float>(sign | exponent | mantissa);
}

}  // namespace Convert
