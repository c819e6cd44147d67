#pragma once
// A memory manager for the length of a test, and file bytes copied into a counted memory
// range of it, as a loader finds a file it was handed: whatever is built over the bytes
// holds references on the range, which goes with the last of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Support {

class CountedMemoryTest : public testing::Test {
 protected:
  // A manager over blocks of its own (256 KiB main, 4 KiB debug, 16-byte alignment).
  void SetUp() override;
  void TearDown() override;

  // A copy of the bytes in a block of the manager's, entered as a counted range.
  static uint8_t* CountedCopy(const std::vector<uint8_t>& bytes);
  // The references on the range that holds the address; 0 when it lies in none.
  static uint32_t References(const void* address);
};

}  // namespace Support
