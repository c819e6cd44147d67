/*
 * Tests that Swap32 and Swap64 reverse 4 and 8 bytes in place, and that GetHostEndian gives 1 on a
 * big-endian host and 0 otherwise, checked against std::endian::native.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "script/vm/vur_swap.h"

namespace {

TEST(VurSwap, ReversesBytesInPlace) {
  uint8_t word[4] = {1, 2, 3, 4};
  VUR::Swap32(word);
  EXPECT_EQ(word[0], 4);
  EXPECT_EQ(word[3], 1);
  uint8_t wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  VUR::Swap64(wide);
  const uint8_t expected[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(wide, expected, 8), 0);
}

TEST(VurSwap, HostEndianMatchesTheHost) {
  EXPECT_EQ(VUR::GetHostEndian(), std::endian::native == std::endian::big ? 1 : 0);
}

}  // namespace
