/*
 * Computes a wrapping sum of signed bytes, each weighted and paired with its successor, the last
 * byte paired with the first.
 */
#include "motion/checksum.h"

namespace ZiDivu {

uint32_t ikChecksum(const uint8_t* data, uint32_t n) {
  const auto byte = [data](uint32_t k) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[k])));
  };
  uint32_t sum = 2;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t next = i + 1 == n ? 0 : i + 1;
    sum += (i + 1) * byte(i) + (i + 2) * byte(next);
  }
  if (sum < 2) sum += 2;
  return sum;
}

}  // namespace ZiDivu
