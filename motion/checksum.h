#pragma once
// The integrity checksum of classifier files. It only detects damage.

#include <cstdint>

namespace ZiDivu {

// Starts at 2 and adds, for every byte i, (i + 1) x b(i) + (i + 2) x b((i + 1) mod n), the
// bytes taken as signed 8-bit values, wrapping modulo 2^32; a sum below 2 gets 2 more.
// Nothing (n = 0) gives 2.
uint32_t ikChecksum(const uint8_t* data, uint32_t n);

}  // namespace ZiDivu
