#include "core/zlib_decompressor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "core/mem.h"
#include "tests/support/counted_memory.h"
#include "tests/support/disc_folder.h"

namespace {

using Blob = std::vector<uint8_t>;

Blob compressible(size_t size) {
  Blob bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>("chop, dice, stir "[i % 17] + i / 4096);
  return bytes;
}

Blob deflated(const Blob& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  Blob out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

int decompress(const void* source, size_t source_size, void* destination, size_t destination_size) {
  Wad::ZDecomp zlib;
  return zlib.Decompress(source, static_cast<int>(source_size), destination,
                         static_cast<int>(destination_size));
}

// Compressible data with a tail of random bytes: the output catches up with the input near
// the end of an in-place inflate, by as much as the tail's stored blocks cost.
struct TailCase {
  size_t head;
  size_t random_tail;
};

class InPlaceInflate : public testing::TestWithParam<TailCase> {};

TEST_P(InPlaceInflate, EqualsInflatingFromASeparateBuffer) {
  const TailCase c = GetParam();
  Blob original = compressible(c.head);
  const Blob tail = Support::PatternBytes(c.random_tail, 7);
  original.insert(original.end(), tail.begin(), tail.end());
  const Blob packed = deflated(original);
  ASSERT_LE(packed.size(), original.size()) << "in place needs the stream to fit behind the start";

  Blob separate(original.size());
  ASSERT_EQ(decompress(packed.data(), packed.size(), separate.data(), separate.size()),
            static_cast<int>(original.size()));
  EXPECT_EQ(separate, original);

  // The compressed bytes at the very end of the buffer they inflate into.
  Blob block(original.size());
  uint8_t* source = block.data() + block.size() - packed.size();
  std::copy(packed.begin(), packed.end(), source);
  ASSERT_EQ(decompress(source, packed.size(), block.data(), block.size()),
            static_cast<int>(original.size()));
  EXPECT_EQ(block, separate);
}

// Random tails of 5,045 to 5,055 bytes leave just under, exactly and just over the stack
// copy's 5,120 input bytes when the output closes in; longer ones take the heap copy once
// the output is within 1,024 bytes of the input; short ones fit the stack from the start.
INSTANTIATE_TEST_SUITE_P(Tails, InPlaceInflate,
                         testing::Values(TailCase{200'000, 0}, TailCase{3'000, 0},
                                         TailCase{100'000, 1'000}, TailCase{100'000, 1'024},
                                         TailCase{100'000, 5'045}, TailCase{100'000, 5'048},
                                         TailCase{100'000, 5'050}, TailCase{100'000, 5'055},
                                         TailCase{100'000, 6'000}, TailCase{100'000, 40'000},
                                         TailCase{100'000, 150'000}));

TEST(ZDecomp, DestinationInsideTheSourceInflatesNothing) {
  const Blob packed = deflated(compressible(4'000));
  Blob block(8'000, 0xEE);
  std::copy(packed.begin(), packed.end(), block.begin());
  EXPECT_EQ(decompress(block.data(), packed.size(), block.data(), 4'000), 0);
  EXPECT_EQ(decompress(block.data(), packed.size(), block.data() + packed.size() - 1, 4'000), 0);
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), block.begin())) << "the source is untouched";
  // Just past the source's end is a separate buffer.
  EXPECT_EQ(decompress(block.data(), packed.size(), block.data() + packed.size(), 4'000), 4'000);
}

TEST(ZDecomp, DamagedStreamsYieldShortCounts) {
  const Blob original = compressible(50'000);
  Blob packed = deflated(original);
  Blob out(original.size());
  EXPECT_LT(decompress(packed.data(), packed.size() / 2, out.data(), out.size()),
            static_cast<int>(original.size()));
  packed[packed.size() / 2] ^= 0x5A;
  EXPECT_LT(decompress(packed.data(), packed.size(), out.data(), out.size()),
            static_cast<int>(original.size()));
  packed[0] ^= 0xFF;  // not a zlib header
  EXPECT_EQ(decompress(packed.data(), packed.size(), out.data(), out.size()), 0);
}

TEST(ZDecomp, OutputIsBoundedByTheDestinationSize) {
  const Blob original = compressible(10'000);
  const Blob packed = deflated(original);
  Blob out(original.size() + 16, 0xEE);
  EXPECT_EQ(decompress(packed.data(), packed.size(), out.data(), 6'000), 6'000);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 6'000, original.begin()));
  EXPECT_EQ(out[6'000], 0xEE);
}

class ZDecompMemory : public Support::CountedMemoryTest {};

// zlib's state comes from the allocator in use: with none, it cannot even start.
TEST_F(ZDecompMemory, ZlibAllocatesThroughTheCurrentAllocator) {
  const Blob original = compressible(20'000);
  const Blob packed = deflated(original);
  Blob out(original.size());
  const uint32_t blocks = Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks();
  ASSERT_TRUE(Mem::UseAllocator(Crc::GenerateCRCFromString("no such heap")));
  EXPECT_EQ(decompress(packed.data(), packed.size(), out.data(), out.size()), 0);
  ASSERT_TRUE(Mem::ReleaseAllocator());
  EXPECT_EQ(decompress(packed.data(), packed.size(), out.data(), out.size()), 20'000);
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(), blocks)
      << "zlib gives back all it took";
}

TEST(ZDecomp, IsMadeByTheFactoryAndWorksInOneBuffer) {
  std::unique_ptr<Wad::Decompressor> made(Wad::CreateZLibDecompressor());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->SingleBufferOK());
  EXPECT_NE(dynamic_cast<Wad::ZDecomp*>(made.get()), nullptr);
}

}  // namespace
