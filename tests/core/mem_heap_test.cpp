/*
 * Builds Mem::Region spans over local buffers and places Mem::Heap instances on them directly,
 * with no manager, to check how blocks are laid out and given back. A front heap takes blocks
 * upward from the region start and a back heap takes them downward from its end. Each block is
 * preceded by a kHeader-byte header and rounded to the heap's alignment, and freed blocks merge
 * with free neighbours in the region. Tests cover remainder splitting, requests that fit nowhere,
 * ownership, reset and a long random mix. When built with RUKO_MEM_POISON, they also cover
 * AddressSanitizer poisoning.
 */
#include "core/mem_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/mem_poison.h"
#include "core/mem_region.h"

namespace {

// Bytes of header in front of each heap block; every expected address below adds it.
constexpr size_t kHeader = Mem::kHeapHeaderSize;

// A region over a buffer of its own, and heaps made on it directly (no manager).
class RegionFixture {
 public:
  // The buffer is size / 16 + 1 whole 16-byte Storage units, so it holds at least size bytes on a
  // 16-byte boundary.
  explicit RegionFixture(size_t size)
      : buffer_(std::make_unique<Storage[]>(size / sizeof(Storage) + 1)),
        region_(std::make_unique<Mem::Region>(buffer_.get(), size, 0x1234, "test", false, true)) {}

  Mem::Region& region() { return *region_; }
  std::byte* start() { return static_cast<std::byte*>(region_->GetStartAddress()); }
  std::byte* end() { return start() + region_->GetSize(); }

 private:
  // Aligns the backing array so that region start and end addresses in the tests are predictable.
  struct alignas(16) Storage {
    std::byte bytes[16];
  };
  std::unique_ptr<Storage[]> buffer_;
  std::unique_ptr<Mem::Region> region_;
};

std::byte* as_bytes(void* p) { return static_cast<std::byte*>(p); }

TEST(MemRegion, RoundsAnUnalignedSpanInward) {
  auto buffer = std::make_unique<std::byte[]>(1024);
  // A start 3 bytes in is misaligned; the region rounds it up to kBlockAlign, and its end stays
  // within the 1000 given bytes.
  Mem::Region region(buffer.get() + 3, 1000, 1, "odd", false, true);
  auto start = reinterpret_cast<uintptr_t>(region.GetStartAddress());
  EXPECT_EQ(start % Mem::kBlockAlign, 0u);
  EXPECT_GE(start, reinterpret_cast<uintptr_t>(buffer.get() + 3));
  EXPECT_LE(start + region.GetSize(), reinterpret_cast<uintptr_t>(buffer.get() + 1003));
  EXPECT_EQ(region.NumFreeBlocks(), 1);
  EXPECT_EQ(region.FreeBytes(), region.GetSize());
}

TEST(MemRegion, LongNamesAreCut) {
  Mem::Region region(nullptr, 0, 1, "a name that is far longer than thirty-one characters", false, true);
  // The stored name keeps kNameCapacity - 1 characters, leaving room for the terminator; a null,
  // empty span has no free block.
  EXPECT_EQ(std::string(region.GetName()).size(), Mem::Region::kNameCapacity - 1);
  EXPECT_EQ(region.GetFirstFreeBlock(), nullptr);
}

TEST(MemHeap, FrontAllocationsAscendFromTheStartBackOnesDescendFromTheEnd) {
  RegionFixture fixture(4096);
  Mem::Heap front(&fixture.region(), 1, true, "front", 16);
  Mem::Heap back(&fixture.region(), 2, false, "back", 16);

  std::byte* f1 = as_bytes(front.Allocate(40));
  std::byte* f2 = as_bytes(front.Allocate(40));
  std::byte* b1 = as_bytes(back.Allocate(40));
  std::byte* b2 = as_bytes(back.Allocate(40));

  // 40 bytes round up to 48 at alignment 16: f1 sits just past the first header, and f2 one
  // 48-byte block and a header later; b1 ends exactly at the region end, and b2's block ends at
  // b1's header.
  EXPECT_EQ(f1, fixture.start() + kHeader);
  EXPECT_EQ(f2, f1 + 48 + kHeader);
  EXPECT_EQ(b1 + 48, fixture.end());
  EXPECT_EQ(b2 + 48 + kHeader, b1);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 1);
  EXPECT_TRUE(fixture.region().CheckIntegrity());
  EXPECT_EQ(front.NumUsedBlocks(), 2u);
  // MemUsed counts payload bytes only, 2 * 48, without headers.
  EXPECT_EQ(back.MemUsed(), 96u);
}

TEST(MemHeap, OneByteTakesOneAlignmentUnitAndAHeader) {
  RegionFixture fixture(1024);
  Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
  void* p = heap.Allocate(1);
  EXPECT_EQ(heap.GetBlockSize(p), 16u);
  // One byte takes a 16-byte block, so the region loses 16 bytes plus the header.
  EXPECT_EQ(fixture.region().FreeBytes(), 1024 - 16 - kHeader);
}

TEST(MemHeap, SmallAlignmentsStillKeepBlocksOnTheHostBoundary) {
  RegionFixture fixture(1024);
  Mem::Heap heap(&fixture.region(), 1, true, "strings", 4);
  void* a = heap.Allocate(5);
  void* b = heap.Allocate(5);
  // Even at a requested alignment of 4, blocks start on kBlockAlign boundaries and 5 bytes take
  // 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % Mem::kBlockAlign, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % Mem::kBlockAlign, 0u);
  EXPECT_EQ(heap.GetBlockSize(a), 16u);
}

TEST(MemHeap, AllSixFreeOrdersOfThreeNeighboursLeaveOneFreeBlock) {
  std::array<int, 3> order = {0, 1, 2};
  // next_permutation, starting from the sorted order, visits all six free orders, each on a fresh
  // region; every free must leave the region consistent, and the last one merges everything back
  // into a single 512-byte block.
  do {
    RegionFixture fixture(512);
    Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
    void* blocks[3];
    for (void*& block : blocks) block = heap.Allocate(32);
    ASSERT_EQ(fixture.region().NumFreeBlocks(), 1);  // the rest above the three
    for (int index : order) {
      heap.Deallocate(blocks[index]);
      ASSERT_TRUE(fixture.region().CheckIntegrity());
    }
    EXPECT_EQ(fixture.region().NumFreeBlocks(), 1) << order[0] << order[1] << order[2];
    EXPECT_EQ(fixture.region().LargestFreeBlock(), 512u);
    EXPECT_EQ(heap.NumUsedBlocks(), 0u);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemHeap, AFreeBetweenTwoUsedBlocksStaysApartUntilANeighbourGoes) {
  RegionFixture fixture(512);
  Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
  void* a = heap.Allocate(32);
  void* b = heap.Allocate(32);
  void* c = heap.Allocate(32);
  void* d = heap.Allocate(32);
  heap.Deallocate(b);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 2);  // the hole and the rest above d
  // First fit from the front reuses the hole.
  EXPECT_EQ(heap.Allocate(32), b);
  // Freeing a and b merges them into one 2 * (32 + kHeader) block at the start, while the rest
  // above d stays apart; freeing c joins that first block, and only freeing d bridges to the rest.
  heap.Deallocate(b);
  heap.Deallocate(a);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 2);
  EXPECT_EQ(fixture.region().GetFirstFreeBlock()->size, 2 * (32 + kHeader));
  heap.Deallocate(c);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 2);
  heap.Deallocate(d);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 1);
}

// A remainder is split off only when it can stand as a free block of at least one byte.
struct RemainderCase {
  size_t rest;
  bool split;
};

class MemHeapRemainder : public testing::TestWithParam<std::tuple<RemainderCase, bool>> {};

TEST_P(MemHeapRemainder, IsKeptWithTheBlockUnlessItCanStandAlone) {
  const auto [remainder, front] = GetParam();
  // need is the block plus its header, and the region is exactly need plus rest.
  const size_t need = 32 + kHeader;
  RegionFixture fixture(need + remainder.rest);
  Mem::Heap heap(&fixture.region(), 1, front, "h", 16);

  std::byte* p = as_bytes(heap.Allocate(32));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), remainder.split ? 1 : 0);
  EXPECT_EQ(heap.GetBlockSize(p), remainder.split ? 32 : 32 + remainder.rest);
  if (remainder.split) {
    // A split remainder counts its own header among the free bytes; the block sits at the start
    // for a front heap or ends at the region end for a back heap.
    EXPECT_EQ(fixture.region().FreeBytes(), remainder.rest);
    EXPECT_EQ(p - kHeader, front ? fixture.start() : fixture.end() - need);
  }
  heap.Deallocate(p);
  EXPECT_EQ(fixture.region().FreeBytes(), need + remainder.rest);
}

// rest 0 fits exactly; 16 and exactly kRegionHeaderSize are too small for a free header plus data,
// so they go to the allocation, making its size 32 + rest; kRegionHeaderSize + 16 is split off;
// each rest runs for both a front and a back heap.
INSTANTIATE_TEST_SUITE_P(Rests, MemHeapRemainder,
                         testing::Combine(testing::Values(RemainderCase{0, false},
                                                          RemainderCase{16, false},
                                                          RemainderCase{Mem::kRegionHeaderSize, false},
                                                          RemainderCase{Mem::kRegionHeaderSize + 16, true}),
                                          testing::Bool()));

TEST(MemHeap, ARequestThatFitsNowhereGivesNullAndChangesNothing) {
  RegionFixture fixture(256);
  Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
  // 256 bytes plus a header cannot fit, and the largest size_t also gives null; neither failure
  // touches the free bytes, while 256 - kHeader fills the region exactly.
  EXPECT_EQ(heap.Allocate(256), nullptr);
  EXPECT_EQ(heap.Allocate(~size_t{0}), nullptr);
  EXPECT_EQ(fixture.region().FreeBytes(), 256u);
  EXPECT_NE(heap.Allocate(256 - kHeader), nullptr);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 0);
}

TEST(MemHeap, OwnershipAndBlockSizeAnswerOnlyForItsOwnBlocks) {
  RegionFixture fixture(1024);
  Mem::Heap one(&fixture.region(), 1, true, "one", 16);
  Mem::Heap two(&fixture.region(), 2, false, "two", 16);
  void* mine = one.Allocate(20);
  void* theirs = two.Allocate(20);
  EXPECT_TRUE(one.Owns(mine));
  EXPECT_FALSE(one.Owns(theirs));
  EXPECT_FALSE(one.Owns(nullptr));
  // A block from another heap reads as size 0 here; its own heap reports the 20 bytes rounded to
  // 32, and ReadBlockOwner finds that heap from the block itself.
  EXPECT_EQ(one.GetBlockSize(theirs), 0u);
  EXPECT_EQ(two.GetBlockSize(theirs), 32u);
  EXPECT_EQ(Mem::ReadBlockOwner(theirs), &two);
}

TEST(MemHeap, ResetGivesEveryBlockBack) {
  RegionFixture fixture(2048);
  Mem::Heap heap(&fixture.region(), 1, false, "h", 16);
  for (int i = 0; i < 10; ++i) ASSERT_NE(heap.Allocate(static_cast<size_t>(i) * 7 + 1), nullptr);
  // Reset returns all ten blocks, sized 1 to 64, at once, leaving one free block over the whole
  // 2048 bytes.
  heap.Reset();
  EXPECT_EQ(heap.NumUsedBlocks(), 0u);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 1);
  EXPECT_EQ(fixture.region().FreeBytes(), 2048u);
}

TEST(MemHeap, ManyMixedAllocationsAndFreesKeepTheListsSound) {
  RegionFixture fixture(64 * 1024);
  Mem::Heap front(&fixture.region(), 1, true, "front", 16);
  Mem::Heap back(&fixture.region(), 2, false, "back", 16);
  std::vector<std::pair<Mem::Heap*, void*>> live;
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes the 2000 steps repeat identically on every
  // run.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < 2000; ++i) {
    // About two steps in three allocate, and every step does while nothing is live, up to 699
    // bytes on a random heap; a null result is simply not recorded, and the other steps free a
    // random live block.
    if (live.empty() || next() % 3 != 0) {
      Mem::Heap* heap = next() % 2 ? &front : &back;
      if (void* p = heap->Allocate(next() % 700)) live.emplace_back(heap, p);
    } else {
      const size_t index = next() % live.size();
      live[index].first->Deallocate(live[index].second);
      live.erase(live.begin() + static_cast<long>(index));
    }
  }
  EXPECT_TRUE(fixture.region().CheckIntegrity());
  EXPECT_TRUE(front.CheckIntegrity());
  EXPECT_TRUE(back.CheckIntegrity());
  // Freeing the survivors must merge everything back into one block of the full 64 KiB.
  for (auto& [heap, p] : live) heap->Deallocate(p);
  EXPECT_EQ(fixture.region().NumFreeBlocks(), 1);
  EXPECT_EQ(fixture.region().FreeBytes(), 64u * 1024);
}

#if defined(RUKO_MEM_POISON)
TEST(MemHeap, FreedAndUnrequestedBytesArePoisoned) {
  RegionFixture fixture(1024);
  Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
  auto* p = as_bytes(heap.Allocate(24));
  // Only the 24 requested bytes are unpoisoned although the block is larger; after the free, the
  // start is poisoned too.
  EXPECT_FALSE(__asan_address_is_poisoned(p));
  EXPECT_FALSE(__asan_address_is_poisoned(p + 23));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 24));
  heap.Deallocate(p);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
}

// Under either compiler an overrun of a block the engine heap handed out is reported.
TEST(MemHeapDeathTest, OverrunInsideTheHeapIsReported) {
  // The threadsafe style reruns the test binary for the death statement, and the write one byte
  // past the 24 must produce an AddressSanitizer report.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RegionFixture fixture(1024);
        Mem::Heap heap(&fixture.region(), 1, true, "h", 16);
        auto* volatile p = as_bytes(heap.Allocate(24));
        p[24] = std::byte{1};
      },
      "AddressSanitizer");
}
#endif

}  // namespace
