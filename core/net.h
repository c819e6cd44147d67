#pragma once
// Host to network byte order. The network order is big-endian, so on this little-endian
// host the bytes are swapped.

#include <bit>
#include <cstdint>

namespace Net {

inline constexpr uint16_t HToNS(uint16_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

inline constexpr uint32_t HToNL(uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return value << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

}  // namespace Net
