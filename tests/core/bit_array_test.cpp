/*
 * Tests Spt::BitArray, a bit set over 32-bit words of storage that is either lent by the caller or
 * allocated from the current allocator. Bit i is bit i % 8 of byte i / 8, the same layout the free
 * Spt::Bits helpers use over raw bytes. The tests pin how storage is rounded, how bit indices are
 * bounded, who clears and frees the storage, and the empty array left when allocation fails.
 */
#include "core/bit_array.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

using Spt::BitArray;

// Over static bytes the array is built at compile time: nothing runs, or allocates, before
// main.
uint8_t s_static_bytes[BitArray::StorageSize(40)];
// constinit requires this construction over lent bytes to happen at compile time. 40 bits need two
// words, which is 8 bytes.
constinit BitArray s_static_bits(s_static_bytes, sizeof(s_static_bytes), 40);

TEST(SptBitArray, StorageIsRoundedUpToWholeWords) {
  const struct {
    uint32_t bits;
    uint32_t bytes;
  } cases[] = {{0, 0}, {1, 4}, {32, 4}, {33, 8}, {100, 16}, {5000, 628}, {0xFFFFFFFF, 0x20000000}};
  for (const auto& c : cases) EXPECT_EQ(BitArray::StorageSize(c.bits), c.bytes) << c.bits << " bits";
}

TEST(SptBitArray, BitIIsBitIMod8OfByteIDiv8LeastSignificantFirst) {
  uint8_t bytes[8] = {};
  BitArray bits(bytes, sizeof(bytes), 64);
  for (uint32_t bit : {0u, 7u, 8u, 15u, 35u, 63u}) bits.Set(bit);
  // Bits 0 and 7 set byte 0, bits 8 and 15 set byte 1, bit 35 is bit 3 of byte 4, and bit 63 is
  // bit 7 of byte 7.
  const uint8_t expected[8] = {0x81, 0x81, 0, 0, 0x08, 0, 0, 0x80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  EXPECT_TRUE(bits.Test(35));
  EXPECT_FALSE(bits.Test(34));

  bits.Clear(7);
  bits.Clear(6);  // already clear
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_FALSE(bits.Test(7));

  // The same bits straight over the bytes, as other bit sets of this layout use them.
  EXPECT_TRUE(Spt::Bits::Test(bytes, 15));
  Spt::Bits::Set(bytes, 16);
  EXPECT_TRUE(bits.Test(16));
}

TEST(SptBitArray, BitsPastTheEndReadClearAndAreNotWritten) {
  uint8_t bytes[5] = {0, 0, 0, 0, 0};
  // 100 bits asked over 4 bytes: only the 32 that fit.
  BitArray bits(bytes, 4, 100);
  EXPECT_EQ(bits.GetNumBits(), 32u);
  // Bits 32 and 99 lie past the 32 that fit, so Set ignores them and byte 4 stays untouched.
  bits.Set(32);
  bits.Set(99);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_FALSE(bits.Test(32));

  BitArray thirty(bytes, 4, 30);
  bytes[3] = 0xFF;  // bits 24..31, of which 30 and 31 lie past the end
  EXPECT_TRUE(thirty.Test(29));
  EXPECT_FALSE(thirty.Test(30));
  thirty.Clear(31);
  EXPECT_EQ(bytes[3], 0xFF);
}

TEST(SptBitArray, LentStorageIsTakenAsItStandsClearedOnRequestAndNotFreed) {
  uint8_t bytes[9];
  for (uint8_t& b : bytes) b = 0xFF;
  {
    // Lent bytes are not cleared on construction: the 0xFF already there reads as set.
    BitArray bits(bytes, 8, 64);
    EXPECT_EQ(bits.GetBytes(), bytes);
    EXPECT_EQ(bits.GetNumBytes(), 8u);
    EXPECT_TRUE(bits.Test(10));
    bits.ClearAll();
    for (uint32_t bit = 0; bit < 64; ++bit) EXPECT_FALSE(bits.Test(bit)) << bit;
  }
  EXPECT_EQ(bytes[8], 0xFF) << "only the array's bytes are cleared";

  EXPECT_EQ(s_static_bits.GetNumBits(), 40u);
  EXPECT_EQ(s_static_bits.GetNumBytes(), 8u);
  s_static_bits.Set(39);
  EXPECT_EQ(s_static_bytes[4], 0x80);
  // s_static_bits lives on after the test, so it is cleared again for any later user.
  s_static_bits.ClearAll();
}

using SptBitArrayMemory = Support::CountedMemoryTest;

TEST_F(SptBitArrayMemory, OwnStorageComesClearFromTheCurrentAllocatorAndGoesBackWithTheArray) {
  Mem::Allocator* allocator = Mem::g_Manager->GetCurrentAllocator();
  const uint32_t blocks = allocator->NumUsedBlocks();
  {
    BitArray bits(100);
    EXPECT_EQ(bits.GetNumBits(), 100u);
    EXPECT_EQ(bits.GetNumBytes(), 16u);
    ASSERT_NE(bits.GetBytes(), nullptr);
    EXPECT_TRUE(allocator->Owns(bits.GetBytes()));
    EXPECT_EQ(allocator->NumUsedBlocks(), blocks + 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bits.GetBytes()[i], 0) << "byte " << i;
    bits.Set(99);
    bits.Set(100);  // in the storage's last word, but not one of the array's bits
    // Bit 99 is bit 3 of byte 12.
    EXPECT_EQ(bits.GetBytes()[12], 0x08);
    EXPECT_FALSE(bits.Test(100));
  }
  EXPECT_EQ(allocator->NumUsedBlocks(), blocks);
}

TEST_F(SptBitArrayMemory, WithoutRoomTheArrayHasNoBits) {
  // 0xFFFFFFF0 bits would need half a gigabyte. The allocation is expected to fail, leaving no
  // bits, so Set and ClearAll do nothing.
  BitArray bits(0xFFFFFFF0u);
  EXPECT_EQ(bits.GetNumBits(), 0u);
  EXPECT_EQ(bits.GetNumBytes(), 0u);
  EXPECT_EQ(bits.GetBytes(), nullptr);
  bits.Set(5);
  EXPECT_FALSE(bits.Test(5));
  bits.ClearAll();

  // A default-built array is empty in the same way.
  const BitArray none;
  EXPECT_EQ(none.GetNumBits(), 0u);
  EXPECT_FALSE(none.Test(0));
}

}  // namespace
