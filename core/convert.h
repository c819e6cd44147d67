#pragma once
// Conversions that C++ leaves undefined and the console did not: float to integer
// saturates (NaN gives 0), and wrapping integer arithmetic is done in unsigned types.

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

}  // namespace Convert
