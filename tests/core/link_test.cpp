/*
 * Exercises the intrusive lists in core/link.h. Nodes embedded in Item, Keyed and Tracked carry a
 * pointer to their owner, Link::List and Link::SortedList ring them round a head node, and
 * Link::HashTable spreads keyed nodes over 1 << bits bucket lists picked by Link::FindHashIndex.
 * The tests check link order, self-pointing lone nodes, unlinking on destruction and walks that
 * survive deleting the current item. They then pin the XOR fold of the hash with hand-folded keys
 * and check the bucket array against the counted memory fixture.
 */
#include "core/link.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

struct Item : Link::Node<Item> {
  // Passing this gives the node its owner pointer; GetOwner, GetFirst and iteration hand back that
  // owner, not the node.
  explicit Item(int v) : Link::Node<Item>(this), value(v) {}
  int value;
};

struct Keyed : Link::KeyedNode<Keyed> {
  explicit Keyed(int v) : Link::KeyedNode<Keyed>(this), value(v) {}
  int value;
};

// Counts its destructions; may take a neighbour with it.
struct Tracked : Link::Node<Tracked> {
  // Destruction bumps the shared counter and deletes the companion too, so one delete can remove
  // two listed items; the companion must be heap-allocated or null.
  explicit Tracked(int* deaths) : Link::Node<Tracked>(this), deaths(deaths) {}
  ~Tracked() {
    ++*deaths;
    delete companion;
  }
  int* deaths;
  Tracked* companion = nullptr;
};

// Works for any range whose iterator yields owner pointers with a value field: a List, a
// SortedList or a HashTable bucket.
template <class List>
std::vector<int> values_of(const List& list) {
  std::vector<int> values;
  for (auto* item : list) {
    values.push_back(item->value);
  }
  return values;
}

// An empty list's head links to itself both ways, so GetFirstNode returns the head while GetFirst
// returns null; a removed node likewise points back at itself.
TEST(LinkList, EmptyHeadAndLoneNodesPointToThemselves) {
  Link::List<Item> list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetFirstNode(), &list.GetHead());
  EXPECT_EQ(list.GetHead().GetPrevious(), &list.GetHead());
  EXPECT_TRUE(list.GetHead().IsHead());
  EXPECT_EQ(list.GetFirst(), nullptr);

  Item a(1);
  EXPECT_FALSE(a.IsLinked());
  EXPECT_FALSE(a.IsHead());
  EXPECT_EQ(a.GetOwner(), &a);
  list.Append(&a);
  a.Remove();
  EXPECT_FALSE(a.IsLinked());
  EXPECT_EQ(a.GetNext(), &a);
  EXPECT_TRUE(list.IsEmpty());
}

TEST(LinkList, AppendGoesToTheEndAndPrependToTheFront) {
  Link::List<Item> list;
  Item a(1), b(2), c(3);
  list.Append(&a);
  list.Append(&b);
  list.Prepend(&c);
  EXPECT_EQ(values_of(list), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(list.GetFirst(), &c);
  EXPECT_EQ(list.GetLast(), &b);

  // Moving a listed node to another place unlinks it first.
  a.InsertBefore(&c);
  // a leaves the back and goes in front of c, so 3, 1, 2 becomes 1, 3, 2.
  EXPECT_EQ(values_of(list), (std::vector<int>{1, 3, 2}));
  // Also when it is already at that place.
  list.Prepend(&a);
  list.Append(&b);
  // a, c and b are already in this order, so c is unlinked and relinked in place; b stays last,
  // with its next pointing at the head.
  c.InsertAfter(&a);
  EXPECT_EQ(values_of(list), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(list.GetLast(), &b);
  EXPECT_EQ(b.GetNext(), &list.GetHead());
}

// b's destructor unlinks it at the end of the inner block, so the list keeps only a and no
// dangling node.
TEST(LinkList, DestroyedItemLeavesTheList) {
  Link::List<Item> list;
  Item a(1);
  {
    Item b(2);
    list.Append(&a);
    list.Append(&b);
  }
  EXPECT_EQ(values_of(list), (std::vector<int>{1}));
}

TEST(LinkList, WalkToleratesDeletingTheCurrentItem) {
  Link::List<Item> list;
  for (int i = 0; i < 5; ++i) {
    list.Append(new Item(i));
  }
  std::vector<int> seen;
  // The range loop has already moved past an item before its body runs, so deleting 0, 2 and 4
  // here still visits all five.
  for (Item* item : list) {
    seen.push_back(item->value);
    if (item->value % 2 == 0) {
      delete item;
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(values_of(list), (std::vector<int>{1, 3}));

  // The explicit iterator behaves the same way; once the last item is deleted and the list is
  // empty, further GetNext calls keep returning null.
  Link::Iterator<Item> it;
  seen.clear();
  for (Item* item = it.GetFirst(list.GetHead()); item != nullptr; item = it.GetNext()) {
    seen.push_back(item->value);
    delete item;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(it.GetNext(), nullptr);
}

// A default iterator that was never started returns null, and so does starting on an empty head.
TEST(LinkList, IteratorOnEmptyListAndBeforeFirstReturnsNull) {
  Link::List<Item> list;
  Link::Iterator<Item> it;
  EXPECT_EQ(it.GetNext(), nullptr);
  EXPECT_EQ(it.GetFirst(list.GetHead()), nullptr);
}

TEST(LinkList, DestroyContentsDeletesEveryItemEvenWhenOneTakesAnother) {
  int deaths = 0;
  Link::List<Tracked> list;
  auto* first = new Tracked(&deaths);
  auto* second = new Tracked(&deaths);
  auto* third = new Tracked(&deaths);
  first->companion = second;  // deleting the first also deletes the next one
  list.Append(first);
  list.Append(second);
  list.Append(third);
  // Deleting first also deletes second through its companion pointer, so DestroyContents must not
  // visit second afterwards; a count of 3 shows each item died exactly once.
  list.DestroyContents();
  EXPECT_EQ(deaths, 3);
  EXPECT_TRUE(list.IsEmpty());
}

// Keyed nodes also fit a plain List, and SetKey stores the key for GetKey whatever list holds the
// node.
TEST(LinkList, PlainListCarriesKeyedNodes) {
  Link::List<Keyed> list;
  Keyed a(1);
  a.SetKey(42);
  list.Append(&a);
  EXPECT_EQ(list.GetFirst(), &a);
  EXPECT_EQ(a.GetKey(), 42u);
}

TEST(LinkSortedList, KeepsInsertionOrderAndFindsTheFirstEqualKey) {
  Link::SortedList<Keyed> list;
  Keyed a(1), b(2), c(3), d(4);
  a.SetKey(300);
  b.SetKey(100);
  c.SetKey(200);
  d.SetKey(100);
  list.Append(&a);
  list.Append(&b);
  list.Append(&c);
  list.Prepend(&d);
  // SortedList does not sort: appends keep the key order 300, 100, 200 and Prepend puts d first,
  // giving values 4, 1, 2, 3.
  EXPECT_EQ(values_of(list), (std::vector<int>{4, 1, 2, 3}));
  // Find scans in list order and returns the first node with the key, so d wins over b until d is
  // removed.
  EXPECT_EQ(list.Find(100), &d);
  EXPECT_EQ(list.Find(200), &c);
  EXPECT_EQ(list.Find(999), nullptr);
  d.Remove();
  EXPECT_EQ(list.Find(100), &b);
}

TEST(LinkSortedList, NewNodeHasTheUnsetKey) {
  Keyed a(1);
  // The value of the unset key is pinned here, so changing kUnsetKey breaks this test.
  EXPECT_EQ(a.GetKey(), Link::kUnsetKey);
  EXPECT_EQ(Link::kUnsetKey, 0x7FFFFFFFu);
}

TEST(LinkSortedList, DestroyingTheListOnlyDetachesTheHead) {
  // a and b are declared before the list, so they outlive it; the list's destructor unlinks only
  // its head, leaving the two items in a two-node ring.
  Keyed a(1), b(2);
  {
    Link::SortedList<Keyed> list;
    list.Append(&a);
    list.Append(&b);
  }
  // The items survive and still form a ring between themselves.
  EXPECT_EQ(a.GetNext(), &b);
  EXPECT_EQ(b.GetNext(), &a);
  EXPECT_EQ(a.GetPrevious(), &b);
}

struct HashCase {
  unsigned int bits;
  uint32_t key;
  unsigned int bucket;
};

class FindHashIndexCases : public testing::TestWithParam<HashCase> {};

// Expected buckets folded by hand: n = 4 is the XOR of the eight nibbles; n = 8 and n = 10
// first fold to h = (key >> 16) ^ (key & 0xFFFF), then (h >> 8) ^ (h & 0xFF) and
// (h >> 6) ^ (h & 0x3FF); n = 9 is (h >> 7) ^ (h & 0x1FF).
TEST_P(FindHashIndexCases, FoldsTheKeyByXor) {
  // Worked example: for n = 8 and 0x12345678, h = 0x1234 ^ 0x5678 = 0x444C, then 0x44 ^ 0x4C =
  // 0x08; n = 16 stops at h, n = 32 returns the key, and n = 0 gives 0.
  EXPECT_EQ(Link::FindHashIndex(GetParam().bits, GetParam().key), GetParam().bucket);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FindHashIndexCases,
    testing::Values(HashCase{4, 0x12345678, 0x8}, HashCase{4, 0x27CE181C, 0x3},
                    HashCase{4, 0x80000001, 0x9}, HashCase{8, 0x12345678, 0x08},
                    HashCase{8, 0xDEADBEEF, 0x22}, HashCase{8, 0x27CE181C, 0xED},
                    HashCase{8, 0x80000001, 0x81}, HashCase{10, 0x12345678, 0x15D},
                    HashCase{10, 0xDEADBEEF, 0x1C3}, HashCase{10, 0x27CE181C, 0x32D},
                    HashCase{10, 0x80000001, 0x201}, HashCase{9, 0x27CE181C, 0x1AD},
                    HashCase{16, 0x12345678, 0x444C}, HashCase{32, 0x12345678, 0x12345678},
                    HashCase{0, 0x12345678, 0}, HashCase{1, 0x80000000, 1}));

TEST(LinkFindHashIndex, StaysInRangeForEveryBitCount) {
  // The bit counts run 0 to 31 because 1u << 32 is not defined for a 32-bit unsigned; for each
  // count the index must stay below 1 << bits.
  for (unsigned int bits = 0; bits < 32; ++bits) {
    for (uint32_t key : {0xFFFFFFFFu, 0xA5A5A5A5u, 0x80000001u, 0x12345678u}) {
      EXPECT_LT(Link::FindHashIndex(bits, key), 1u << bits) << bits;
    }
  }
}

TEST(LinkHashTable, BucketCountFromTheBitCount) {
  // The bucket count is 1 << bits, and 32 bits gives no buckets at all.
  EXPECT_EQ(Link::HashTable<Keyed>(8).GetNumBuckets(), 256u);
  EXPECT_EQ(Link::HashTable<Keyed>(0).GetNumBuckets(), 1u);
  EXPECT_EQ(Link::HashTable<Keyed>(32).GetNumBuckets(), 0u);
}

TEST(LinkHashTable, KeysDifferingAboveBit16LandInXorFoldedBuckets) {
  Link::HashTable<Keyed> table(8);
  Keyed a(1), b(2), c(3);
  // A key below 0x10000 folds to itself in the first step and, below 0x100, in the second too, so
  // 0x12 lands in bucket 0x12; Insert also stores the key in the node.
  ASSERT_TRUE(table.Insert(&a, 0x00000012));  // bucket 0x12
  ASSERT_TRUE(table.Insert(&b, 0x00340012));  // 0x0034 ^ 0x0012 = 0x26 -> 0x26
  ASSERT_TRUE(table.Insert(&c, 0x12000012));  // 0x1200 ^ 0x0012 = 0x1212 -> 0x00
  EXPECT_EQ(a.GetKey(), 0x00000012u);
  EXPECT_EQ(table.GetBucket(0x12).GetFirst(), &a);
  EXPECT_EQ(table.GetBucket(0x26).GetFirst(), &b);
  EXPECT_EQ(table.GetBucket(0x00).GetFirst(), &c);
  EXPECT_EQ(table.Find(0x00340012), &b);
  // Find matches the whole key, so a key one higher returns null.
  EXPECT_EQ(table.Find(0x00340013), nullptr);
}

TEST(LinkHashTable, AppendsWithinABucketAndFindsTheFirst) {
  // With 4 bits, 0x11 and 0x01000010 both fold to bucket 0 (1 ^ 1 = 0 in each), so all three items
  // share one bucket, where Insert appends in call order and Find returns the first match.
  Link::HashTable<Keyed> table(4);
  Keyed first(1), second(2), other(3);
  table.Insert(&first, 0x11);
  table.Insert(&other, 0x01000010);  // same bucket (0), different key
  table.Insert(&second, 0x11);
  EXPECT_EQ(table.Find(0x11), &first);
  EXPECT_EQ(values_of(table.GetBucket(0)), (std::vector<int>{1, 3, 2}));
  first.Remove();
  EXPECT_EQ(table.Find(0x11), &second);
}

TEST(LinkHashTable, TableWithoutBucketsHoldsNothing) {
  // With 32 bits there are no buckets, so Insert fails, Find returns null and the iterator finds
  // no first item.
  Link::HashTable<Keyed> table(32);
  Keyed a(1);
  EXPECT_FALSE(table.Insert(&a, 5));
  EXPECT_EQ(table.Find(5), nullptr);
  Link::HashTable<Keyed>::Iterator it;
  EXPECT_EQ(it.GetFirst(table), nullptr);
}

TEST(LinkHashTable, IteratorWalksBucketsInOrderAndToleratesDeletion) {
  // With 2 bits each key is its own bucket: items 0 to 3 get keys 3, 1, 2, 1, so buckets 1, 2 and
  // 3 hold values 1 and 3, then 2, then 0, and bucket 0 stays empty.
  Link::HashTable<Keyed> table(2);
  std::vector<Keyed*> items;
  // Keys 3, 1, 2, 1 fold to themselves with 2 bits.
  for (uint32_t key : {3u, 1u, 2u, 1u}) {
    items.push_back(new Keyed(static_cast<int>(items.size())));
    table.Insert(items.back(), key);
  }
  Link::HashTable<Keyed>::Iterator it;
  std::vector<int> seen;
  // The walk goes bucket by bucket and survives deleting each item it returns; every bucket ends
  // up empty.
  for (Keyed* item = it.GetFirst(table); item != nullptr; item = it.GetNext()) {
    seen.push_back(item->value);
    delete item;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(it.GetNext(), nullptr);
  for (unsigned int i = 0; i < table.GetNumBuckets(); ++i) {
    EXPECT_TRUE(table.GetBucket(i).IsEmpty());
  }
}

using LinkHashTableMemory = Support::CountedMemoryTest;

TEST_F(LinkHashTableMemory, ItsBucketsConsumeAOncePushedAllocator) {
  // The bucket array is taken from the back heap made current by UseAllocator: one used block
  // while the table lives and none after it is destroyed.
  auto* back = Mem::g_Manager->GetAllocator(Mem::heap_main_back);
  Mem::UseAllocator(Mem::heap_main_back, true);
  {
    Link::HashTable<Keyed> table(4);
    EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 1);
    EXPECT_EQ(back->NumUsedBlocks(), 1u);
    Keyed a(1);
    EXPECT_TRUE(table.Insert(&a, 7));
    EXPECT_EQ(table.Find(7), &a);
  }
  EXPECT_EQ(back->NumUsedBlocks(), 0u);
}

TEST_F(LinkHashTableMemory, BucketsThatCannotBeHadLeaveATableThatHoldsNothing) {
  // With this allocator in scope the bucket array cannot be had, and the table then behaves like
  // one without buckets.
  Mem::ScopedAllocator nothing(0x12345678);
  Link::HashTable<Keyed> table(4);
  Keyed a(1);
  EXPECT_FALSE(table.Insert(&a, 7));
  EXPECT_EQ(table.Find(7), nullptr);
}

}  // namespace
