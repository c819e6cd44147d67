/*
 * Tests BasePool, a fixed number of equal items carved from one block that Create requests from a
 * Memory source. Create asks for count × size bytes with the given flags. GetItem hands out items
 * from the highest address down, and returned items come back last-in first-out. ReturnItem
 * ignores pointers that are not item starts inside the block. Reset restores the full free list
 * and zeroes the peak, Delete gives the block back, and AsMemory exposes the pool through the
 * Memory interface.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "script/vm/vur_memmanager.h"
#include "script/vm/vur_pool.h"
#include "tests/support/vm_memory.h"

namespace {

TEST(VurPool, HandsOutTheHighestItemFirstAndCountsThePeak) {
  Support::VmMallocMemory memory;
  VUR::BasePool pool;
  // 100 items of 84 bytes make one request for 100 × 84 = 8400 bytes, with the flags passed
  // through unchanged.
  ASSERT_TRUE(pool.Create(100, 84, 0x400, &memory));
  EXPECT_EQ(memory.Requests()[0].size, 8400u);
  EXPECT_EQ(memory.Requests()[0].flags, 0x400u);
  EXPECT_EQ(pool.BlockSize(), 8400u);

  std::vector<uint8_t*> items;
  for (int i = 0; i < 100; ++i) items.push_back(static_cast<uint8_t*>(pool.GetItem()));
  EXPECT_EQ(pool.GetItem(), nullptr);
  uint8_t* lowest = items.back();
  // Item i sits (99 − i) × 84 bytes above the lowest, so the first item handed out, i = 0, is at
  // lowest + 8316, the top item of the block.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(items[i], lowest + (99 - i) * 84);
  EXPECT_EQ(pool.ItemsInUse(), 100u);

  pool.ReturnItem(items[10]);
  pool.ReturnItem(items[20]);
  // items[20] was returned after items[10], so it is on top of the free list.
  EXPECT_EQ(pool.GetItem(), items[20]);  // the last returned comes back first
  EXPECT_EQ(pool.ItemsInUse(), 99u);
  EXPECT_EQ(pool.PeakItemsInUse(), 100u);

  pool.Reset();
  EXPECT_EQ(pool.PeakItemsInUse(), 0u);
  // After Reset the free list is whole again, so the highest item, items[0], comes first once
  // more.
  EXPECT_EQ(pool.GetItem(), items[0]);
  pool.Delete();
  EXPECT_EQ(memory.BlocksInUse(), 0u);
  EXPECT_EQ(pool.GetItem(), nullptr);
}

TEST(VurPool, SmallItemsTakeAWordAndCreateIsRefusedTwice) {
  Support::VmMallocMemory memory;
  VUR::BasePool pool;
  // A count of zero is refused.
  EXPECT_FALSE(pool.Create(0, 8, 0, &memory));
  ASSERT_TRUE(pool.Create(3, 1, 0, &memory));
  // Items smaller than a word are spaced a word apart, here 4 bytes for a 1-byte item, while
  // ItemSize keeps the requested 1.
  EXPECT_EQ(pool.ItemStride(), 4u);
  EXPECT_EQ(pool.ItemSize(), 1u);
  // A second Create on a pool that already holds a block is refused.
  EXPECT_FALSE(pool.Create(3, 1, 0, &memory));
  std::set<void*> distinct = {pool.GetItem(), pool.GetItem(), pool.GetItem()};
  EXPECT_EQ(distinct.size(), 3u);
  EXPECT_EQ(pool.GetItem(), nullptr);
}

TEST(VurPool, FailsWithoutMemory) {
  Support::VmMallocMemory memory;
  VUR::BasePool pool;
  EXPECT_FALSE(pool.Create(4, 8, 0, nullptr));  // the bank holds no current source
  // FailNext(1) fails only the next request, so the Create after it on the same pool succeeds.
  memory.FailNext(1);
  EXPECT_FALSE(pool.Create(4, 8, 0, &memory));
  EXPECT_TRUE(pool.Create(4, 8, 0, &memory));
}

TEST(VurPool, ItemsThatAreNotThePoolsAreIgnored) {
  Support::VmMallocMemory memory;
  VUR::BasePool pool;
  pool.Create(4, 16, 0, &memory);
  auto* item = static_cast<uint8_t*>(pool.GetItem());
  uint8_t outside[16];
  // None of these three is taken back: a buffer outside the block, a pointer 3 bytes into an item,
  // and null. The count stays at 1 and only the other 3 items remain free.
  pool.ReturnItem(outside);
  pool.ReturnItem(item + 3);
  pool.ReturnItem(nullptr);
  EXPECT_EQ(pool.ItemsInUse(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool.GetItem(), nullptr);
  EXPECT_EQ(pool.GetItem(), nullptr);
}

TEST(VurPoolHeap, IsTheMemoryFaceOfThePool) {
  VUR::MemManager unused;
  Support::VmMallocMemory memory;
  VUR::BasePool pool;
  pool.Create(2, 32, 0, &memory);
  VUR::Memory& face = pool.AsMemory();
  // A 1000-byte request still gets one of the 32-byte items through this face, and MemSize reports
  // 0 for it.
  void* a = face.Allocate(1000, 0xFFFF);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(face.Owns(a));
  // The manager object's address lies outside the pool's block, so the face does not own it.
  EXPECT_FALSE(face.Owns(&unused));
  EXPECT_EQ(face.MemSize(a), 0u);
  EXPECT_TRUE(face.Free(a));
  EXPECT_EQ(pool.ItemsInUse(), 0u);
}

TEST(VurPool, OnAManagerTheBlockSizeIsTheTaggedLength) {
  Support::VmMallocMemory memory;
  VUR::MemManager manager;
  manager.AddHeap(&memory, 0, 0);
  VUR::BasePool pool;
  ASSERT_TRUE(pool.Create(10, 84, 0, &manager));
  // On a MemManager, BlockSize is the length the manager tagged the block with: 852 here, more
  // than the 10 × 84 = 840 bytes asked for.
  EXPECT_EQ(pool.BlockSize(), 852u);
  pool.Delete();
  EXPECT_EQ(manager.Allocations(), 0u);
}

}  // namespace
