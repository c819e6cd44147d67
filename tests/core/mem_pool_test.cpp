/*
 * Checks four allocators against an 8192-byte region that the fixture builds over its own
 * 16-byte-aligned buffer. The first is a fixed-stride pool carved from that region, then a linked
 * pool that also keeps a bit catalog of live items, a bump heap and an ID pool. A pool takes its
 * whole block from the region when constructed and hands it back when destroyed, so each fixture
 * test starts from one free block. The linked-pool fixture allocates all twenty items at
 * construction, so each test can free a chosen set and then walk what is left by index.
 */
#include "core/mem_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/mem_idpool.h"
#include "core/mem_quickheap.h"
#include "core/mem_region.h"

namespace {

// One 16-byte-aligned element type, so the buffer, and with it the region start where the first
// pool item lands, is 16-byte aligned.
struct alignas(16) Storage {
  std::byte bytes[16];
};

// A region over a buffer of its own.
class MemPoolTest : public testing::Test {
 protected:
  static constexpr size_t kSize = 8192;

  Mem::Region& region() { return region_; }

  // 8192 / 16 = 512 elements, exactly kSize bytes; declared before region_ so the buffer exists
  // when region_ is built over it.
  std::unique_ptr<Storage[]> buffer_ = std::make_unique<Storage[]>(kSize / sizeof(Storage));
  Mem::Region region_{buffer_.get(), kSize, 0x99, "pools", false, true};
};

std::byte* as_bytes(void* p) { return static_cast<std::byte*>(p); }

TEST_F(MemPoolTest, APoolOfThreeRefusesTheFourthAndHandsOutTheFreedSecondNext) {
  // Three 40-byte items at a stride of 48 take 144 bytes from the region.
  Mem::Pool pool(&region(), 1, 40, 3, false, "three");
  ASSERT_TRUE(pool.IsValid());
  std::byte* items[3];
  for (std::byte*& item : items) item = as_bytes(pool.Allocate(40));
  EXPECT_EQ(items[0], as_bytes(region().GetStartAddress()));
  // 40 rounded up to a multiple of 16 is 48, so consecutive items sit 48 bytes apart.
  EXPECT_EQ(items[1], items[0] + 48);
  EXPECT_EQ(items[2], items[1] + 48);
  EXPECT_EQ(pool.Allocate(40), nullptr);
  EXPECT_EQ(pool.NumUsedBlocks(), 3u);

  pool.Deallocate(items[1]);
  // The freed slot is the next one handed out, ahead of nothing else since the pool was full.
  EXPECT_EQ(pool.Allocate(40), items[1]);
  EXPECT_TRUE(pool.CheckIntegrity());
}

TEST_F(MemPoolTest, TheStrideIsTheItemSizeRoundedUpTo16) {
  const struct {
    uint32_t item_size;
    uint32_t stride;
  } cases[] = {{1, 16}, {16, 16}, {20, 32}, {33, 48}, {112, 112}};
  for (const auto& c : cases) {
    Mem::Pool pool(&region(), 1, c.item_size, 4, false, "p");
    EXPECT_EQ(pool.GetStride(), c.stride) << c.item_size;
    // Allocate(0) still hands out a whole stride-sized block, and MemUsed counts that stride
    // rather than the size asked for.
    EXPECT_EQ(pool.GetBlockSize(pool.Allocate(0)), c.stride);
    EXPECT_EQ(pool.MemUsed(), c.stride);
  }
}

TEST_F(MemPoolTest, TakesTheLowestFittingBlockAndGivesItBackWhole) {
  {
    Mem::Pool pool(&region(), 1, 100, 10, false, "p");
    // 100 rounds up to a stride of 112, and 10 x 112 = 1120 bytes are taken, leaving 8192 - 1120 =
    // 7072 free.
    EXPECT_EQ(pool.GetBytesTaken(), 1120u);
    EXPECT_EQ(region().FreeBytes(), kSize - 1120);
  }
  // Once the pool is destroyed its block merges back, so the region is again one free block of all
  // 8192 bytes.
  EXPECT_EQ(region().NumFreeBlocks(), 1);
  EXPECT_EQ(region().FreeBytes(), kSize);
}

TEST_F(MemPoolTest, APoolLargerThanAnyFreeBlockIsNotValidAndGivesNothing) {
  // A stride of 1024 times 9 items is 9216 bytes, more than the 8192-byte region, so the pool is
  // invalid and takes nothing.
  Mem::Pool pool(&region(), 1, 1024, 9, false, "too big");
  EXPECT_FALSE(pool.IsValid());
  EXPECT_EQ(pool.Allocate(1), nullptr);
  EXPECT_EQ(region().FreeBytes(), kSize);
  // A pool of zero items is invalid too.
  Mem::Pool empty(&region(), 1, 16, 0, false, "none");
  EXPECT_FALSE(empty.IsValid());
}

TEST_F(MemPoolTest, ResetFreesEveryItemInAddressOrder) {
  Mem::Pool pool(&region(), 1, 16, 4, false, "p");
  void* first = pool.Allocate(0);
  pool.Allocate(0);
  pool.Allocate(0);
  pool.Reset();
  EXPECT_EQ(pool.NumUsedBlocks(), 0u);
  // After Reset the lowest-addressed item is handed out first again.
  EXPECT_EQ(pool.Allocate(0), first);
}

class MemLinkedPoolTest : public MemPoolTest {
 protected:
  static constexpr uint32_t kCount = 20;

  // CatalogBytes(20) gives 4 bytes. Member order matters here: catalog_ exists before pool_ is
  // given its data, and pool_ exists before items_ is filled from it.
  std::vector<uint8_t> catalog_ = std::vector<uint8_t>(Mem::LinkedPool::CatalogBytes(kCount));
  Mem::LinkedPool pool_{&region(), 2, 24, kCount, false, "linked", catalog_.data()};
  std::vector<void*> items_ = allocate_all();

  std::vector<void*> allocate_all() {
    std::vector<void*> items;
    // A fresh pool hands out items in index order, so items_[i] is the item with index i, which
    // walk checks.
    for (uint32_t i = 0; i < kCount; ++i) items.push_back(pool_.Allocate(0));
    return items;
  }

  // Frees every unlisted item in ascending index order, so the highest freed index ends up at the
  // head of the free list.
  void keep_only(const std::vector<int>& indices) {
    for (int i = 0; i < static_cast<int>(kCount); ++i) {
      if (std::find(indices.begin(), indices.end(), i) == indices.end()) pool_.Deallocate(items_[i]);
    }
  }

  std::vector<int> walk() {
    std::vector<int> seen;
    int index = -1;
    // GetFirstItem and GetNextItem each write the index of the item they return into index.
    for (void* item = pool_.GetFirstItem(index); item != nullptr; item = pool_.GetNextItem(index)) {
      EXPECT_EQ(item, items_[index]);
      seen.push_back(index);
    }
    return seen;
  }
};

TEST_F(MemLinkedPoolTest, CatalogSizeIsWholeBytesRoundedToFour) {
  // One bit per item, rounded up to whole 4-byte words: 32 items fit in 4 bytes and 33 need 8.
  EXPECT_EQ(Mem::LinkedPool::CatalogBytes(1), 4u);
  EXPECT_EQ(Mem::LinkedPool::CatalogBytes(32), 4u);
  EXPECT_EQ(Mem::LinkedPool::CatalogBytes(33), 8u);
}

TEST_F(MemLinkedPoolTest, WalksItsLiveItemsInIndexOrderAndTracksTheHighest) {
  keep_only({0, 5, 9});
  EXPECT_EQ(walk(), (std::vector<int>{0, 5, 9}));
  EXPECT_EQ(pool_.GetHighestUsedIndex(), 9);

  pool_.Deallocate(items_[9]);
  // Freeing the highest live item drops the mark to the next live index below it.
  EXPECT_EQ(pool_.GetHighestUsedIndex(), 5);
  EXPECT_EQ(walk(), (std::vector<int>{0, 5}));

  pool_.Deallocate(items_[5]);
  pool_.Deallocate(items_[0]);
  int index = 7;
  EXPECT_EQ(pool_.GetFirstItem(index), nullptr);
  // With no live item, GetFirstItem returns null and sets index to -1 whatever it held before.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(pool_.GetHighestUsedIndex(), -1);
}

TEST_F(MemLinkedPoolTest, AWalkSurvivesFreeingTheCurrentItemAndSeesLaterAllocations) {
  keep_only({1, 3, 17});
  std::vector<int> seen;
  int index = -1;
  for (void* item = pool_.GetFirstItem(index); item != nullptr; item = pool_.GetNextItem(index)) {
    seen.push_back(index);
    if (index == 3) {
      pool_.Deallocate(item);
      // The free list hands out the item just freed, then the highest freed before.
      EXPECT_EQ(pool_.Allocate(0), items_[3]);
      EXPECT_EQ(pool_.Allocate(0), items_[19]);
    }
  }
  // The walk went on from 3 to 17 and then reached 19, whose catalog bit the allocation inside the
  // loop had set.
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 17, 19}));
}

TEST_F(MemLinkedPoolTest, ResetClearsTheCatalog) {
  pool_.Reset();
  int index = 0;
  EXPECT_EQ(pool_.GetFirstItem(index), nullptr);
  EXPECT_EQ(pool_.GetHighestUsedIndex(), -1);
  // Reset keeps the pool's type.
  EXPECT_EQ(pool_.GetType(), Mem::kTypeLinkedPool);
}

TEST(MemQuickHeap, OfAHundredGivesSixtyRefusesFortyOneThenGivesFortyEndingOnTheLastByte) {
  char buffer[100];
  Mem::QuickHeap heap(buffer, sizeof buffer);
  auto* a = static_cast<char*>(heap.Alloc(60, 1));
  EXPECT_EQ(a, buffer);
  std::byte* current = heap.GetCurrent();
  // 60 + 41 = 101 is more than 100 bytes, and the failed request leaves the current pointer where
  // it was.
  EXPECT_EQ(heap.Alloc(41, 1), nullptr);
  EXPECT_EQ(heap.GetCurrent(), current);
  auto* b = static_cast<char*>(heap.Alloc(40, 1));
  EXPECT_EQ(b, buffer + 60);
  // GetEnd names the last usable byte, buffer + 99, not one past it.
  EXPECT_EQ(reinterpret_cast<std::byte*>(b + 39), heap.GetEnd());
  EXPECT_EQ(heap.Alloc(1, 1), nullptr);
  // The high-water mark is one past the highest byte handed out, here buffer + 100.
  EXPECT_EQ(heap.GetHighWaterMark(), reinterpret_cast<std::byte*>(buffer + 100));
}

TEST(MemQuickHeap, AlignsEachRequestFromTheCurrentAddress) {
  Mem::QuickHeap heap(256, 16);
  ASSERT_TRUE(heap.OwnsBuffer());
  std::byte* start = heap.GetStart();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
  EXPECT_EQ(heap.Alloc(1, 1), start);
  // After one byte the current address is start + 1, which rounds up to start + 16; current then
  // becomes start + 17.
  EXPECT_EQ(heap.Alloc(1, 16), start + 16);
  // An alignment of 0 applies no rounding, so the byte comes from start + 17 and current moves to
  // start + 18.
  EXPECT_EQ(heap.Alloc(1, 0), start + 17);
  // Alignment can push a request past the end even when its size would fit.
  EXPECT_EQ(heap.Alloc(240, 16), nullptr);
  // Start + 18 rounds up to start + 32, and 32 + 224 = 256 fills the heap exactly, whereas 240
  // bytes would have ended at 272.
  EXPECT_EQ(heap.Alloc(224, 16), start + 32);
}

TEST(MemIDPool, HandsOutTheMostRecentlyReleasedIdFirst) {
  Mem::IDPool<unsigned short> pool(1024);
  EXPECT_EQ(pool.Take(), 0);
  EXPECT_EQ(pool.Take(), 1);
  EXPECT_EQ(pool.Take(), 2);
  pool.Release(1);
  pool.Release(0);
  // Released ids come back in reverse release order: 0, released last, comes first, then 1, then
  // the fresh id 3.
  EXPECT_EQ(pool.Take(), 0);
  EXPECT_EQ(pool.Take(), 1);
  EXPECT_EQ(pool.Take(), 3);
  // Both 0xFFFF and 1024 are at or past the capacity of 1024 and are ignored, so the next take is
  // the fresh id 4.
  pool.Release(0xFFFF);
  pool.Release(1024);
  EXPECT_EQ(pool.Take(), 4);
}

TEST(MemIDPool, ReleasingAFreeIdTwiceIsIgnored) {
  Mem::IDPool<unsigned short> pool(4);
  EXPECT_EQ(pool.Take(), 0);
  pool.Release(0);
  pool.Release(0);
  pool.Release(2);
  // Had the second release of 0 or the release of the never-taken 2 been kept, one of them would
  // come first; instead ids come 0 to 3 in order and then kNone.
  EXPECT_EQ(pool.Take(), 0);
  EXPECT_EQ(pool.Take(), 1);
  EXPECT_EQ(pool.Take(), 2);
  EXPECT_EQ(pool.Take(), 3);
  EXPECT_EQ(pool.Take(), Mem::IDPool<unsigned short>::kNone);
}

TEST(MemIDPool, AnEmptyPoolGivesNone) {
  Mem::IDPool<unsigned short> pool(3);
  for (int i = 0; i < 3; ++i) pool.Take();
  // An exhausted pool gives 0xFFFF, the same value as kNone below.
  EXPECT_EQ(pool.Take(), 0xFFFF);
  pool.Release(2);
  EXPECT_EQ(pool.Take(), 2);
  EXPECT_EQ(pool.Take(), Mem::IDPool<unsigned short>::kNone);
}

}  // namespace
