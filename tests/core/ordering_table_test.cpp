/*
 * Tests OrderingTable<Draw> and the untyped Table, Node and Iterator it is built on. Items are put
 * into key buckets using nodes from a fixed pool. A walk goes through keys in ascending order,
 * newest item first within a key. Inserts with an out-of-range key or no free node are dropped,
 * and Reset returns every node. The memory tests show where the node pool is allocated and what
 * happens when no allocator can give it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ordering_table.h"

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

// The id matches the item's index in draws_, so a walk can be checked as a list of ids.
struct Draw {
  int id;
};

// Collects ids in walk order through the table's own GetFirst/GetNext iterator.
std::vector<int> Walk(OT::OrderingTable<Draw>& table) {
  std::vector<int> ids;
  for (Draw* d = table.GetFirst(); d != nullptr; d = table.GetNext()) ids.push_back(d->id);
  return ids;
}

class OrderingTableTest : public testing::Test {
 protected:
  Draw draws_[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
};

// Key 0 holds 3 and key 1 holds 1. Key 3 holds 2 before 0 because 2 was inserted later, and key 7
// holds 4.
TEST_F(OrderingTableTest, WalksKeysInAscendingOrderNewestFirstWithinAKey) {
  OT::OrderingTable<Draw> table(8, 8);
  table.Insert(&draws_[0], 3);
  table.Insert(&draws_[1], 1);
  table.Insert(&draws_[2], 3);
  table.Insert(&draws_[3], 0);
  table.Insert(&draws_[4], 7);
  EXPECT_EQ(Walk(table), (std::vector<int>{3, 1, 2, 0, 4}));
}

// Keys 4 and 0xFFFFFFFF do not take a node, since two later inserts still fit in the 2-node pool.
// The third of those inserts finds the pool empty and is dropped.
TEST_F(OrderingTableTest, DropsOutOfRangeKeysAndWhatDoesNotFit) {
  OT::OrderingTable<Draw> table(4, 2);
  table.Insert(&draws_[0], 4);  // key equal to the bucket count
  table.Insert(&draws_[1], 0xFFFFFFFFu);
  EXPECT_EQ(table.GetFirst(), nullptr);

  table.Insert(&draws_[2], 2);
  table.Insert(&draws_[3], 1);
  table.Insert(&draws_[4], 0);  // no free node left
  EXPECT_EQ(Walk(table), (std::vector<int>{3, 2}));
  EXPECT_EQ(table.GetTable().Alloc(), nullptr);
}

// After Reset both nodes are free again, so two more inserts both fit.
TEST_F(OrderingTableTest, ResetEmptiesTheTableAndFreesEveryNode) {
  OT::OrderingTable<Draw> table(4, 2);
  table.Insert(&draws_[0], 1);
  table.Insert(&draws_[1], 2);
  table.Reset();
  EXPECT_EQ(table.GetFirst(), nullptr);
  table.Insert(&draws_[2], 3);
  table.Insert(&draws_[3], 3);
  EXPECT_EQ(Walk(table), (std::vector<int>{3, 2}));
  // The walk ended; the iterator holds nothing more.
  EXPECT_EQ(table.GetNext(), nullptr);
}

// A node from Alloc starts unlinked, and the one-node pool is then empty. A node the caller owns
// can be inserted too. Key 3 equals the bucket count, so that insert is ignored and the outside
// node stays in bucket 0.
TEST_F(OrderingTableTest, CallersMayLinkTheirOwnNodes) {
  OT::Table table(3, 1);
  OT::Node* node = table.Alloc();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->next, nullptr);
  EXPECT_EQ(table.Alloc(), nullptr);
  node->item = &draws_[5];
  table.Insert(node, 2);
  OT::Node outside{&draws_[6], nullptr};
  table.Insert(&outside, 0);
  table.Insert(&outside, 3);  // out of range: ignored

  OT::Iterator it;
  EXPECT_EQ(it.GetFirst(&table), &draws_[6]);
  EXPECT_EQ(it.GetNext(), &draws_[5]);
  EXPECT_EQ(it.GetNext(), nullptr);
}

// Zero buckets, zero nodes or a null table all give an empty walk.
TEST_F(OrderingTableTest, TablesWithoutBucketsOrNodesStayEmpty) {
  OT::Table no_buckets(0, 4);
  no_buckets.Insert(&draws_[0], 0);
  OT::Table no_nodes(4, 0);
  no_nodes.Insert(&draws_[0], 0);
  OT::Iterator it;
  EXPECT_EQ(it.GetFirst(&no_buckets), nullptr);
  EXPECT_EQ(it.GetFirst(&no_nodes), nullptr);
  EXPECT_EQ(it.GetFirst(nullptr), nullptr);
}

using OrderingTableMemory = Support::CountedMemoryTest;

Mem::Heap* heap(checksum32 id) { return static_cast<Mem::Heap*>(Mem::g_Manager->GetAllocator(id)); }

// While the table lives, the pushed heap holds one more block whose size is (32 + 128) nodes. The
// block is freed when the table goes out of scope.
TEST_F(OrderingTableMemory, TakesItsNodesFromTheOncePushedAllocatorAndConsumesThePush) {
  Mem::Heap* back = heap(Mem::heap_main_back);
  const uint32_t used = back->NumUsedBlocks();
  Mem::UseAllocator(Mem::heap_main_back, true);
  {
    OT::OrderingTable<Draw> table(32, 128);
    EXPECT_EQ(back->NumUsedBlocks(), used + 1);
    EXPECT_EQ(back->MemUsed(), (32u + 128u) * sizeof(OT::Node));
    EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 1);
  }
  EXPECT_EQ(back->NumUsedBlocks(), used);
}

// If the pushed allocator id gives no memory, the table has no buckets, drops every insert and
// still accepts Reset.
TEST_F(OrderingTableMemory, WithoutNodesToHaveTheTableDropsEveryItem) {
  Mem::UseAllocator(0x12345678, true);
  OT::OrderingTable<Draw> table(8, 8);
  Draw draw{1};
  table.Insert(&draw, 0);
  EXPECT_EQ(table.GetBucketCount(), 0u);
  EXPECT_EQ(table.GetFirst(), nullptr);
  table.Reset();
}

}  // namespace
