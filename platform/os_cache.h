#pragma once
// Stand-in for the console's data-cache control. The host has no cache to write back, so
// a store only records the range it was asked to flush, for tests to check that CPU-written
// data reaches the graphics processor whole.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Plat::Os {

// Writes the data cache over [start, start + bytes) back to memory.
void DCStoreRange(const void* start, uint32_t bytes);

}  // namespace Plat::Os

namespace Plat::Test {

struct StoredRange {
  const void* start;
  uint32_t bytes;
};

// The ranges stored since the last ClearStoredRanges, in call order. Only the first
// kMaxStoredRanges are kept, so a long run does not grow without end.
inline constexpr size_t kMaxStoredRanges = 4096;
std::vector<StoredRange> GetStoredRanges();
void ClearStoredRanges();

}  // namespace Plat::Test
