/*
 * Tests Mem::Manager set up over its own main and debug blocks: the built-in regions and heaps,
 * the allocator stack with its once and fallback entries, and creating and destroying regions,
 * heaps and pools. It checks that Free and Delete route each block to the allocator that owns it,
 * including pool ranges, blackout ranges with and without reference counts, walls, the C library
 * heap and a second base class. It also checks that the fixed tables refuse entries once they are
 * full. The last test runs two threads on the manager at once and then checks the lists. Most
 * tests use MemManagerTest, which sets up a 256 KiB main region with 16-byte alignment and shuts
 * it down afterwards.
 */
#include "core/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kMainSize = 256 * 1024;
constexpr uint32_t kDebugSize = 4096;
// An identifier that no allocator in these tests is registered under.
constexpr checksum32 kNoSuchAllocator = 0x12345678;

std::byte* as_bytes(void* p) { return static_cast<std::byte*>(p); }

// A manager over blocks it takes itself.
class MemManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem::Settings settings;
    settings.main_size = kMainSize;
    settings.debug_size = kDebugSize;
    settings.alignment = 16;
    ASSERT_TRUE(Mem::Manager::Setup(&settings));
    manager = Mem::g_Manager;
  }
  void TearDown() override { Mem::Manager::Shutdown(); }

  Mem::Heap* front() { return static_cast<Mem::Heap*>(manager->GetAllocator(Mem::heap_main_front)); }
  Mem::Heap* back() { return static_cast<Mem::Heap*>(manager->GetAllocator(Mem::heap_main_back)); }
  Mem::Region* main_region() { return manager->GetRegion(Mem::region_main); }

  Mem::Manager* manager = nullptr;
};

TEST_F(MemManagerTest, SetupLaysOutTheBuiltInRegionsAndHeaps) {
  ASSERT_NE(main_region(), nullptr);
  EXPECT_EQ(main_region()->GetSize(), kMainSize);
  EXPECT_STREQ(main_region()->GetName(), "Main Memory");
  EXPECT_TRUE(main_region()->GetFlag());
  Mem::Region* debug = manager->GetRegion(Mem::region_debug);
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->GetSize(), kDebugSize);
  EXPECT_STREQ(manager->GetAllocator(Mem::heap_debug)->GetName(), "FrontDebugHeap");
  EXPECT_TRUE(front()->IsFront());
  EXPECT_FALSE(back()->IsFront());
  EXPECT_EQ(manager->GetCurrentAllocator(), front());
  EXPECT_EQ(manager->GetStackDepth(), 1);
  EXPECT_TRUE(manager->IsThreadSafe());
  // Setup is refused while a manager already exists, even with null settings, which are accepted
  // when no manager exists.
  EXPECT_FALSE(Mem::Manager::Setup(nullptr));
}

TEST(MemIdentifiers, AreTheChecksumsOfTheIdentifierNamesNotOfTheDisplayNames) {
  const struct {
    checksum32 id;
    const char* name;
    const char* display;
  } cases[] = {
      {Mem::heap_main_front, "heap_main_front", "FrontHeap"},
      {Mem::heap_main_back, "heap_main_back", "BackHeap"},
      {Mem::heap_assets, "heap_assets", "Assets Heap"},
      {Mem::heap_string, "heap_string", "String Heap"},
      {Mem::heap_debug, "heap_debug", "FrontDebugHeap"},
      {Mem::region_main, "region_main", "Main Memory"},
      {Mem::region_assets, "region_assets", "assets"},
      {Mem::region_string, "region_string", "String"},
      {Mem::region_debug, "region_debug", "Debug Memory"},
      {Mem::kTypeHeap, "heap", nullptr},
      {Mem::kTypePool, "pool", nullptr},
      {Mem::kTypeLinkedPool, "linked_pool", nullptr},
  };
  // Each identifier must equal the CRC of its identifier name, and it must not equal the CRC of
  // the display name the object carries.
  for (const auto& c : cases) {
    EXPECT_EQ(c.id, Crc::GenerateCRCFromString(c.name)) << c.name;
    if (c.display != nullptr) {
      EXPECT_NE(c.id, Crc::GenerateCRCFromString(c.display)) << c.name;
    }
  }
}

TEST_F(MemManagerTest, AZeroByteAllocationIsTheMarkerAndFreeingItDoesNothing) {
  const uint32_t used = front()->NumUsedBlocks();
  void* p = Mem::Alloc(0);
  // A zero-byte request returns a fixed non-null marker address instead of a block, NewArray of
  // zero elements returns the same address, and freeing it or null leaves the heap's used-block
  // count unchanged.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p), 0xDEADFACEu);
  EXPECT_EQ(Mem::NewArray<char>(0), p);
  Mem::Free(p);
  Mem::DeleteArray(static_cast<char*>(p));
  Mem::Free(nullptr);
  EXPECT_EQ(front()->NumUsedBlocks(), used);
}

TEST_F(MemManagerTest, BackHeapPushedOnceServesOnlyTheNextAllocation) {
  ASSERT_TRUE(manager->UseAllocator(Mem::heap_main_back, true));
  std::byte* first = as_bytes(Mem::Alloc(100));
  std::byte* second = as_bytes(Mem::Alloc(100));
  std::byte* main_end = as_bytes(main_region()->GetStartAddress()) + kMainSize;
  // With 16-byte alignment, the 100-byte request is rounded up to 112, so the back heap's block
  // ends exactly at the end of main memory.
  EXPECT_EQ(first + 112, main_end);
  EXPECT_TRUE(back()->Owns(first));
  EXPECT_TRUE(front()->Owns(second));
  // The once entry popped itself after the first allocation, so the front heap serves this request
  // with the first block right after its header, and the stack depth returns to 1.
  EXPECT_EQ(second, as_bytes(main_region()->GetStartAddress()) + Mem::kHeapHeaderSize);
  EXPECT_EQ(manager->GetStackDepth(), 1);
  Mem::Free(first);
  Mem::Free(second);
  EXPECT_EQ(back()->NumUsedBlocks(), 0u);
  EXPECT_EQ(front()->NumUsedBlocks(), 0u);
}

struct Widget : Mem::Allocated {
  explicit Widget(int v) : value(v) { ++constructed; }
  int value;
  static inline int constructed = 0;
};

// Pushing an identifier with no allocator makes every allocation fail until the entry is popped,
// and the class operator new returns null without running the constructor.
TEST_F(MemManagerTest, AnIdentifierWithNoAllocatorFailsEveryAllocationUntilPopped) {
  Widget::constructed = 0;
  manager->UseAllocator(kNoSuchAllocator);
  EXPECT_EQ(Mem::Alloc(16), nullptr);
  EXPECT_EQ(Mem::Alloc(16), nullptr);
  EXPECT_EQ(Mem::New<Widget>(1), nullptr);
  EXPECT_EQ(new Widget(2), nullptr);
  EXPECT_EQ(Mem::NewArray<int>(4), nullptr);
  EXPECT_EQ(Widget::constructed, 0);
  manager->ReleaseAllocator();

  void* p = Mem::Alloc(16);
  EXPECT_TRUE(front()->Owns(p));
  Mem::Free(p);
}

TEST_F(MemManagerTest, AOnceEntryWithNoAllocatorIsPoppedByTheFailedAllocation) {
  manager->UseAllocator(kNoSuchAllocator, true);
  EXPECT_EQ(Mem::Alloc(16), nullptr);
  void* p = Mem::Alloc(16);
  EXPECT_TRUE(front()->Owns(p));
  Mem::Free(p);
}

TEST_F(MemManagerTest, AnEntryFallsBackToItsLaterAllocatorsInOrder) {
  // The pool holds a single 32-byte item, so it serves only the first allocation below.
  Mem::Pool* pool = manager->CreatePool(main_region(), 0x51, 32, 1, false, "one", false);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(manager->UseAllocator(0x51));
  ASSERT_TRUE(manager->AddAllocator(Mem::heap_main_back));
  EXPECT_FALSE(manager->AddAllocator(kNoSuchAllocator));
  ASSERT_TRUE(manager->AddAllocator(Mem::heap_main_front));
  // The pool plus the two added heaps fill the entry, so a fourth is refused; the unknown
  // identifier was refused without using a slot.
  EXPECT_FALSE(manager->AddAllocator(Mem::heap_debug));  // three at most

  void* from_pool = Mem::Alloc(32);
  // The pool is already full, so this request falls through to the entry's next allocator, the
  // back heap.
  void* from_back = Mem::Alloc(32);
  EXPECT_TRUE(pool->Owns(from_pool));
  EXPECT_TRUE(back()->Owns(from_back));
  manager->ReleaseAllocator();
  Mem::Free(from_pool);
  Mem::Free(from_back);
  EXPECT_EQ(pool->NumUsedBlocks(), 0u);
  EXPECT_TRUE(manager->DestroyAllocator(0x51));
}

// Regions made over one buffer in a given order of address, each with pools: every free
// must reach the pool the item came from.
class MemFreeRouting : public MemManagerTest, public testing::WithParamInterface<std::vector<int>> {};

TEST_P(MemFreeRouting, ReachesTheOwningPoolWhateverOrderTheRegionsWereMadeIn) {
  constexpr size_t kSlice = 4096;
  const std::vector<int>& order = GetParam();
  // Each region takes a 4096-byte slice of the buffer, with the parameter choosing the slice
  // index, so regions are made in a different address order than their identifiers.
  std::vector<std::byte> buffer(kSlice * order.size() + 16);
  std::vector<Mem::Pool*> pools;
  std::vector<checksum32> pool_ids;
  for (size_t i = 0; i < order.size(); ++i) {
    const checksum32 region_id = 0x100 + static_cast<checksum32>(i);
    Mem::Region* region = manager->AllocateRegion(kSlice, region_id, buffer.data() + kSlice * order[i],
                                                  false, "slice");
    ASSERT_NE(region, nullptr);
    for (int k = 0; k < 2; ++k) {
      const checksum32 id = 0x200 + static_cast<checksum32>(i * 2 + k);
      // Two pools per region, and only the second passes true as the last argument, so both kinds
      // are routed.
      pools.push_back(manager->CreatePool(region, id, 24, 8, false, "p", k == 1));
      ASSERT_NE(pools.back(), nullptr);
      pool_ids.push_back(id);
    }
  }
  // Each pool adds exactly one entry to the pool range table.
  EXPECT_EQ(manager->GetNumPoolRanges(), static_cast<int>(pools.size()));

  std::vector<std::pair<Mem::Pool*, void*>> items;
  for (size_t i = 0; i < pools.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      // A once entry per allocation, so each item comes from exactly pools[i].
      ASSERT_TRUE(manager->UseAllocator(pool_ids[i], true));
      items.emplace_back(pools[i], Mem::Alloc(24));
      ASSERT_TRUE(pools[i]->Owns(items.back().second));
    }
  }
  std::mt19937 shuffle(7);
  // Frees in a shuffled order with a fixed seed, so each free must find its owning pool by address
  // alone; each pool's count must drop by exactly one.
  std::shuffle(items.begin(), items.end(), shuffle);
  for (auto& [pool, item] : items) {
    const uint32_t before = pool->NumUsedBlocks();
    Mem::Free(item);
    EXPECT_EQ(pool->NumUsedBlocks(), before - 1);
  }
  for (Mem::Pool* pool : pools) EXPECT_TRUE(pool->CheckIntegrity());
  for (checksum32 id : pool_ids) EXPECT_TRUE(manager->DestroyAllocator(id));
  // Destroying every pool must empty the pool range table.
  EXPECT_EQ(manager->GetNumPoolRanges(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(manager->DeallocateRegion(0x100 + static_cast<checksum32>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(RegionOrders, MemFreeRouting,
                         testing::Values(std::vector<int>{0, 1}, std::vector<int>{1, 0},
                                         std::vector<int>{2, 0, 3, 1}, std::vector<int>{3, 2, 1, 0}));

struct Record {
  explicit Record(int v) : value(v) {}
  int value;
};

TEST_F(MemManagerTest, ACountedBlackoutRangeIsFreedByTheLastOfItsDeletes) {
  std::byte* buffer = as_bytes(Mem::Alloc(1024));
  const uint32_t used = front()->NumUsedBlocks();
  ASSERT_TRUE(manager->AddBlackoutRange(buffer, 1024, true));

  // Placement new with the manager puts the object at the given address inside the counted range
  // and adds a reference, so after two objects the range has a count of 2.
  auto* a = new (buffer, Mem::g_Manager) Record(1);
  auto* b = new (buffer + 512, Mem::g_Manager) Record(2);
  EXPECT_EQ(static_cast<void*>(a), buffer);
  Mem::RangeDesc desc{};
  ASSERT_TRUE(manager->FindBlackoutRange(buffer + 1023, desc));
  EXPECT_EQ(desc.references, 2u);

  // Deleting the first object drops the count to 1 but frees nothing, so the second object is
  // still readable and the heap block stays used.
  Mem::Delete(a);
  EXPECT_EQ(b->value, 2);
  EXPECT_EQ(front()->NumUsedBlocks(), used);
  EXPECT_EQ(manager->GetNumBlackoutRanges(), 1);

  // The last delete brings the count to zero, which removes the range and frees the heap block
  // under it.
  Mem::Delete(b);
  EXPECT_EQ(manager->GetNumBlackoutRanges(), 0);
  EXPECT_EQ(front()->NumUsedBlocks(), used - 1);
}

TEST_F(MemManagerTest, AnUncountedRangeIgnoresDeletesUntilItIsRemoved) {
  std::byte* buffer = as_bytes(Mem::Alloc(256));
  const uint32_t used = front()->NumUsedBlocks();
  ASSERT_TRUE(manager->AddBlackoutRange(buffer, 256, false));
  // On an uncounted range, reference changes report success, and frees of addresses inside it are
  // ignored, so the heap block stays used.
  EXPECT_TRUE(manager->IncBlackoutRef(buffer + 100));
  Mem::Free(buffer + 64);
  Mem::Free(buffer);
  EXPECT_TRUE(manager->DecBlackoutRef(buffer));
  EXPECT_EQ(front()->NumUsedBlocks(), used);

  // Removing a range needs its exact start address; an address inside it is not enough.
  EXPECT_FALSE(manager->RemoveBlackoutRange(buffer + 1));
  EXPECT_TRUE(manager->RemoveBlackoutRange(buffer));
  EXPECT_FALSE(manager->IncBlackoutRef(buffer));
  // With the range gone, this free reaches the front heap and releases the block.
  Mem::Free(buffer);
  EXPECT_EQ(front()->NumUsedBlocks(), used - 1);
}

TEST_F(MemManagerTest, RangeRefsKeepACountedRangeAliveUntilTheLastGoes) {
  std::byte* buffer = as_bytes(Mem::Alloc(128));
  const uint32_t used = front()->NumUsedBlocks();
  manager->AddBlackoutRange(buffer, 128, true);
  // A RangeRef built from an address inside a counted range holds one reference on it.
  auto holder = std::make_unique<Mem::RangeRef>(buffer + 8);
  {
    // A copy adds a reference and a move hands it on, leaving the source null; both go at the end
    // of the scope, so the block stays used while the holder lives.
    Mem::RangeRef copy = *holder;
    Mem::RangeRef moved = std::move(copy);
    EXPECT_EQ(moved.Get(), buffer + 8);
    EXPECT_EQ(copy.Get(), nullptr);
  }
  EXPECT_EQ(front()->NumUsedBlocks(), used);
  // Dropping the last RangeRef frees the block and removes the range, so a new RangeRef on that
  // address finds nothing and holds null.
  holder.reset();
  EXPECT_EQ(front()->NumUsedBlocks(), used - 1);
  EXPECT_EQ(Mem::RangeRef(buffer).Get(), nullptr);  // no range there any more
}

TEST_F(MemManagerTest, BlackoutRangesStaySortedAndAreFoundByAnyAddressInThem) {
  std::vector<std::byte> bytes(1000);
  const int starts[] = {500, 100, 700, 300};
  // Ranges are added out of address order, and only the one at 300 is counted; a lookup by each
  // range's last byte must still find the right start.
  for (int start : starts) ASSERT_TRUE(manager->AddBlackoutRange(bytes.data() + start, 100, start == 300));
  for (int start : starts) {
    Mem::RangeDesc desc{};
    ASSERT_TRUE(manager->FindBlackoutRange(bytes.data() + start + 99, desc));
    EXPECT_EQ(desc.first, reinterpret_cast<uintptr_t>(bytes.data() + start));
    EXPECT_EQ(desc.flags, start == 300 ? Mem::kRangeCounted : 0);
  }
  Mem::RangeDesc desc{};
  // Offset 200 lies just past the range at 100 and before the one at 300.
  EXPECT_FALSE(manager->FindBlackoutRange(bytes.data() + 200, desc));
  // A range of zero length is refused.
  EXPECT_FALSE(manager->AddBlackoutRange(bytes.data(), 0, false));
  for (int start : starts) EXPECT_TRUE(manager->RemoveBlackoutRange(bytes.data() + start));
}

TEST(MemFindRangeIndex, SearchesTheSortedTable) {
  // Each row is first, last, then two zero fields; first and last are inclusive, so {40, 40}
  // covers one address.
  const Mem::RangeDesc table[] = {{10, 19, 0, 0}, {30, 39, 0, 0}, {40, 40, 0, 0}, {100, 199, 0, 0}};
  const struct {
    uintptr_t address;
    int count;
    int index;
  } cases[] = {{9, 4, -1}, {10, 4, 0}, {19, 4, 0}, {20, 4, -1}, {35, 4, 1}, {40, 4, 2},
               {41, 4, -1}, {199, 4, 3}, {200, 4, -1}, {150, 3, -1}, {10, 0, -1}, {15, 1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Mem::find_range_index(table, c.count, reinterpret_cast<const void*>(c.address)), c.index)
        << c.address << " in " << c.count;
  }
}

// The fixed tables refuse entries past their capacity instead of writing past their end.
TEST_F(MemManagerTest, TheAllocatorStackRefusesThe51stEntryAndAPopOfAnEmptyStack) {
  // Setup already pushed one entry, so these pushes fill the stack to its capacity.
  for (int i = 1; i < Mem::Manager::kStackCapacity; ++i) {
    ASSERT_TRUE(manager->UseAllocator(Mem::heap_main_back)) << i;
  }
  // The refused push still raises the depth by one, to 51, with an entry that holds no allocator,
  // so allocation fails and AddAllocator has nothing to add to.
  EXPECT_FALSE(manager->UseAllocator(Mem::heap_main_back));
  EXPECT_EQ(manager->GetStackDepth(), 51);
  EXPECT_EQ(Mem::Alloc(16), nullptr);  // the refused entry holds no allocator
  EXPECT_FALSE(manager->AddAllocator(Mem::heap_main_front));
  // Popping the refused entry exposes a back-heap entry again.
  EXPECT_TRUE(manager->ReleaseAllocator());
  void* p = Mem::Alloc(16);
  EXPECT_TRUE(back()->Owns(p));
  Mem::Free(p);

  // Popping as many entries as the capacity empties the stack, and one more pop is refused.
  for (int i = 0; i < Mem::Manager::kStackCapacity; ++i) ASSERT_TRUE(manager->ReleaseAllocator());
  EXPECT_FALSE(manager->ReleaseAllocator());
  EXPECT_EQ(manager->GetStackDepth(), 0);
  // With the stack empty, memory comes from the C library heap and goes back there.
  void* c_heap = Mem::Alloc(16);
  EXPECT_FALSE(main_region()->Contains(c_heap));
  Mem::Free(c_heap);
  // Pushes the front heap back so teardown finds the stack as Setup left it.
  ASSERT_TRUE(manager->UseAllocator(Mem::heap_main_front));
}

TEST_F(MemManagerTest, ThePoolTableRefusesThe129thPool) {
  std::vector<checksum32> ids;
  for (int i = 0; i < Mem::Manager::kPoolRangeCapacity; ++i) {
    ids.push_back(0x1000 + static_cast<checksum32>(i));
    // Every other pool passes true as the last argument, so both kinds take slots in the table.
    ASSERT_NE(manager->CreatePool(main_region(), ids.back(), 16, 2, false, "p", i % 2 == 0), nullptr) << i;
  }
  const size_t free_before = main_region()->FreeBytes();
  EXPECT_EQ(manager->CreatePool(main_region(), 0x2000, 16, 2, false, "p", false), nullptr);
  EXPECT_EQ(manager->GetAllocator(0x2000), nullptr);
  // The refused pool registers no allocator and takes no bytes from the region.
  EXPECT_EQ(main_region()->FreeBytes(), free_before);
  EXPECT_EQ(manager->GetNumPoolRanges(), Mem::Manager::kPoolRangeCapacity);
  for (checksum32 id : ids) ASSERT_TRUE(manager->DestroyAllocator(id));
}

TEST_F(MemManagerTest, TheBlackoutTableRefusesThe1025thRange) {
  std::vector<std::byte> bytes(Mem::Manager::kBlackoutRangeCapacity * 2 + 2);
  for (int i = 0; i < Mem::Manager::kBlackoutRangeCapacity; ++i) {
    // Each range covers its own 2 bytes, so the ranges never overlap and only the capacity can
    // refuse one.
    ASSERT_TRUE(manager->AddBlackoutRange(bytes.data() + 2 * i, 2, false)) << i;
  }
  EXPECT_FALSE(manager->AddBlackoutRange(bytes.data() + 2 * Mem::Manager::kBlackoutRangeCapacity, 2, false));
  EXPECT_EQ(manager->GetNumBlackoutRanges(), Mem::Manager::kBlackoutRangeCapacity);
  // The range that was refused was never added, so no reference can be taken on it.
  EXPECT_FALSE(manager->IncBlackoutRef(bytes.data() + 2 * Mem::Manager::kBlackoutRangeCapacity));
}

TEST_F(MemManagerTest, APoolThatFitsNoFreeBlockIsNotCreated) {
  // A pool of 1024 items of 1024 bytes needs 1 MiB, more than the 256 KiB main region holds, so no
  // free block fits it.
  EXPECT_EQ(manager->CreatePool(main_region(), 0x77, 1024, 1024, false, "huge", true), nullptr);
  EXPECT_EQ(manager->GetAllocator(0x77), nullptr);
  EXPECT_EQ(manager->GetNumPoolRanges(), 0);
}

TEST_F(MemManagerTest, RegionsAreFoundByIdentifierAndTheirOwnMemoryIsGivenBack) {
  const size_t free_before = main_region()->FreeBytes();
  Mem::Region* region = manager->AllocateRegion(4096, 0x42, nullptr, false, "mine");
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(region->IsExternal());
  EXPECT_TRUE(main_region()->Contains(region->GetStartAddress()));
  // Asking for an identifier that already exists returns the existing region, whatever size and
  // memory are passed.
  EXPECT_EQ(manager->AllocateRegion(16, 0x42, nullptr, true, "again"), region);
  Mem::Heap* heap = manager->CreateHeap(region, 0x43, 16, true, "inner");
  ASSERT_NE(heap, nullptr);
  {
    Mem::ScopedAllocator use(0x43);
    void* p = Mem::Alloc(100);
    EXPECT_TRUE(heap->Owns(p));
    Mem::Free(p);
  }
  // The ScopedAllocator popped its entry at the end of its scope, so the front heap is current
  // again.
  EXPECT_EQ(manager->GetCurrentAllocator(), front());
  EXPECT_TRUE(manager->DeallocateRegion(0x42));
  EXPECT_EQ(manager->GetRegion(0x42), nullptr);
  // Deallocating the region detaches the heap, which then refuses to allocate but can still be
  // destroyed, once.
  EXPECT_EQ(heap->GetRegion(), nullptr);
  EXPECT_EQ(heap->Allocate(16), nullptr);
  EXPECT_TRUE(manager->DestroyAllocator(0x43));
  EXPECT_FALSE(manager->DestroyAllocator(0x43));
  EXPECT_FALSE(manager->DeallocateRegion(0x42));
  // The region's memory and the heap object went back to the main region, so its free bytes are as
  // before.
  EXPECT_EQ(main_region()->FreeBytes(), free_before);
}

// A pool smaller than a free-block header, made and destroyed between two live heap blocks.
class MemTinyPool : public MemManagerTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(MemTinyPool, LeavesBothNeighbouringHeapBlocksIntactWhenDestroyed) {
  Mem::Region* region = manager->AllocateRegion(4096, 0x50, nullptr, false, "small");
  ASSERT_NE(region, nullptr);
  Mem::Heap* heap = manager->CreateHeap(region, 0x51, 16, true, "around");
  ASSERT_NE(heap, nullptr);
  void* below = heap->Allocate(64);
  // The pool is carved between the two heap blocks, so destroying it must return its memory
  // without overwriting either neighbour.
  ASSERT_NE(manager->CreatePool(region, 0x52, GetParam(), 1, false, "tiny", false), nullptr);
  void* above = heap->Allocate(64);
  ASSERT_NE(below, nullptr);
  ASSERT_NE(above, nullptr);
  // The fill patterns are checked after the pool is destroyed, to show that nothing was written
  // into the neighbours.
  std::memset(below, 0xB1, 64);
  std::memset(above, 0xA2, 64);

  EXPECT_TRUE(manager->DestroyAllocator(0x52));
  EXPECT_TRUE(region->CheckIntegrity());
  EXPECT_TRUE(std::all_of(as_bytes(below), as_bytes(below) + 64,
                          [](std::byte b) { return b == std::byte{0xB1}; }));
  EXPECT_TRUE(std::all_of(as_bytes(above), as_bytes(above) + 64,
                          [](std::byte b) { return b == std::byte{0xA2}; }));
  heap->Deallocate(above);
  heap->Deallocate(below);
  EXPECT_TRUE(region->CheckIntegrity());
  // With both blocks freed, the region must merge back to a single free block covering its whole
  // size.
  EXPECT_EQ(region->NumFreeBlocks(), 1);
  EXPECT_EQ(region->FreeBytes(), region->GetSize());
  EXPECT_TRUE(manager->DestroyAllocator(0x51));
  EXPECT_TRUE(manager->DeallocateRegion(0x50));
}

INSTANTIATE_TEST_SUITE_P(ItemSizes, MemTinyPool, testing::Values(8u, 16u));

// A region deallocated while a pool and a heap still stand on it, over manager memory
// (false) or over the caller's buffer (true).
class MemRegionBeforeItsPools : public MemManagerTest, public testing::WithParamInterface<bool> {};

TEST_P(MemRegionBeforeItsPools, GivesTheBlockToItsHeapAndLeavesThePoolWithNothing) {
  const bool external = GetParam();
  std::vector<std::byte> buffer(4096 + 16, std::byte{0x5A});
  void* memory = external ? buffer.data() : nullptr;
  const uint32_t blocks_before = front()->NumUsedBlocks();
  Mem::Region* region = manager->AllocateRegion(4096, 0x60, memory, false, "gone");
  ASSERT_NE(region, nullptr);
  Mem::Pool* pool = manager->CreatePool(region, 0x61, 32, 4, false, "left", true);
  Mem::Heap* heap = manager->CreateHeap(region, 0x62, 16, true, "left too");
  ASSERT_NE(pool, nullptr);
  ASSERT_NE(heap, nullptr);
  void* item = pool->Allocate(0);
  void* block = heap->Allocate(100);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(block, nullptr);

  // The region goes while the pool and the heap still use it, each with one live item.
  EXPECT_TRUE(manager->DeallocateRegion(0x60));
  // The region handed its span back as ordinary memory; from here on nothing writes to it.
  const std::vector<std::byte> after_region = buffer;
  EXPECT_EQ(manager->GetNumPoolRanges(), 0);
  // Only the two allocator objects are left of what the region brought.
  EXPECT_EQ(front()->NumUsedBlocks(), blocks_before + 2);
  // Both allocators are now detached and refuse to allocate, but their deallocate and reset calls
  // are still accepted.
  EXPECT_EQ(pool->Allocate(0), nullptr);
  EXPECT_EQ(heap->Allocate(16), nullptr);
  pool->Deallocate(item);
  heap->Deallocate(block);
  pool->Reset();
  EXPECT_TRUE(manager->DestroyAllocator(0x61));
  EXPECT_TRUE(manager->DestroyAllocator(0x62));
  EXPECT_EQ(front()->NumUsedBlocks(), blocks_before);
  EXPECT_TRUE(main_region()->CheckIntegrity());
  if (external) {
    // With caller memory, the buffer must stay byte for byte as it was when the region was
    // deallocated.
    EXPECT_EQ(buffer, after_region);
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, MemRegionBeforeItsPools, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names each case by the kind of memory the region stood on.
                           return info.param ? "CallerMemory" : "ManagerMemory";
                         });

TEST_F(MemManagerTest, StandardMemoryServesAllocationsAndFreesStillFindTheirOwners) {
  void* from_heap = Mem::Alloc(64);
  // With standard memory on, allocations come from the C library heap, and each free must still go
  // to the allocator that owns the block.
  manager->UseStandardMem(true);
  void* from_c_heap = Mem::Alloc(64);
  EXPECT_FALSE(main_region()->Contains(from_c_heap));
  Mem::Free(from_heap);
  Mem::Free(from_c_heap);
  manager->UseStandardMem(false);
  EXPECT_EQ(front()->NumUsedBlocks(), 0u);
}

TEST(MemManagerWalls, SitAroundEveryBlockAndFreesStillFindTheirOwner) {
  Mem::Settings settings;
  settings.main_size = 64 * 1024;
  settings.wall_size = 16;
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
  Mem::Manager* manager = Mem::g_Manager;
  Mem::Region* main = manager->GetRegion(Mem::region_main);
  auto* front = static_cast<Mem::Heap*>(manager->GetAllocator(Mem::heap_main_front));

  // With 16-byte walls, a 1-byte request sits after the heap header and one wall, and its block is
  // 16 for the data plus a wall on each side, 48 bytes.
  std::byte* p = as_bytes(Mem::Alloc(1));
  EXPECT_EQ(p, as_bytes(main->GetStartAddress()) + Mem::kHeapHeaderSize + 16);
  EXPECT_EQ(front->GetBlockSize(p), 16u + 2 * 16);
  Mem::Pool* pool = manager->CreatePool(main, 0x80, 8, 2, false, "walled", false);
  ASSERT_NE(pool, nullptr);
  // The pool stride is likewise 48: 16 for the 8-byte item plus two 16-byte walls, and each item
  // starts after its first wall.
  EXPECT_EQ(pool->GetStride(), 48u);
  manager->UseAllocator(0x80, true);
  std::byte* item = as_bytes(Mem::Alloc(8));
  EXPECT_EQ(item, pool->GetFirstItemAddress() + 16);

  Mem::Free(item);
  Mem::Free(p);
  EXPECT_EQ(pool->NumUsedBlocks(), 0u);
  EXPECT_EQ(front->NumUsedBlocks(), 1u);  // the pool object
  manager->DestroyAllocator(0x80);
  // Destroying the pool lets the main region merge into a single free block.
  EXPECT_EQ(main->NumFreeBlocks(), 1);
  Mem::Manager::Shutdown();
  // Shutdown sets the wall size back to zero for later setups.
  EXPECT_EQ(Mem::g_WallSize, 0);
}

struct Base {
  virtual ~Base() = default;
  int base = 1;
};
struct Other {
  virtual ~Other() = default;
  int other = 2;
};
struct Derived : Base, Other {
  explicit Derived(int* deaths) : deaths(deaths) {}
  ~Derived() override { ++*deaths; }
  int* deaths;
};

TEST_F(MemManagerTest, DeleteThroughASecondBaseFreesTheWholeObject) {
  int deaths = 0;
  // The pointer to the second base is offset from the object's start, so Delete must find the
  // start of the whole object to run the derived destructor and free its one block.
  Other* object = Mem::New<Derived>(&deaths);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(front()->NumUsedBlocks(), 1u);
  Mem::Delete(object);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(front()->NumUsedBlocks(), 0u);
}

struct Counted {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  static inline int alive = 0;
};

TEST_F(MemManagerTest, ArraysConstructAndDestroyEveryElement) {
  Counted* items = Mem::NewArray<Counted>(5);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(Counted::alive, 5);
  Mem::DeleteArray(items);
  EXPECT_EQ(Counted::alive, 0);

  // A plain array is exactly its bytes, like new[] of them.
  char* text = Mem::NewArray<char>(33);
  // A char array has no count stored with it, so 33 bytes round up to a 48-byte block with 16-byte
  // alignment.
  EXPECT_EQ(front()->GetBlockSize(text), 48u);
  Mem::DeleteArray(text);
  EXPECT_EQ(front()->NumUsedBlocks(), 0u);
}

TEST_F(MemManagerTest, AllocatedClassesTakeTheCurrentAllocatorAndFreeToTheirOwner) {
  Mem::Pool* pool = manager->CreatePool(main_region(), 0x60, sizeof(Widget), 2, false, "widgets", true);
  ASSERT_NE(pool, nullptr);
  manager->UseAllocator(0x60, true);
  // Widget derives from Mem::Allocated, so its new uses the current allocator: the once entry
  // serves only the first Widget, and the later Widget and array come from the front heap.
  auto* pooled = new Widget(1);
  auto* heaped = new Widget(2);
  auto* array = new Widget[3]{Widget(3), Widget(4), Widget(5)};
  EXPECT_TRUE(pool->Owns(pooled));
  EXPECT_TRUE(front()->Owns(heaped));
  EXPECT_TRUE(front()->Owns(array));
  delete pooled;
  delete heaped;
  delete[] array;
  EXPECT_EQ(pool->NumUsedBlocks(), 0u);
  EXPECT_EQ(front()->NumUsedBlocks(), 1u);  // the pool object itself
  manager->DestroyAllocator(0x60);
}

TEST(MemManagerLifetime, BlocksFromBeforeSetupGoBackToTheCLibraryHeap) {
  // There is no manager yet, so this block comes from the C library heap, and the free after Setup
  // must send it back there.
  void* early = Mem::Alloc(40);
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(Mem::Manager::Setup(nullptr));
  Mem::Free(early);  // a mismatched free would be reported by the sanitizer
  Mem::Manager::Shutdown();
  EXPECT_EQ(Mem::g_Manager, nullptr);
}

TEST(MemManagerLifetime, ShutdownTakesDownWhatCallersLeftBehind) {
  std::vector<std::byte> external(8192);
  Mem::Settings settings;
  settings.main_size = 64 * 1024;
  settings.debug_size = 1024;
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
  Mem::Manager* manager = Mem::g_Manager;
  Mem::Region* region = manager->AllocateRegion(8192, 0x31, external.data(), false, "external");
  ASSERT_NE(manager->CreatePool(region, 0x32, 16, 4, false, "p", true), nullptr);
  ASSERT_NE(manager->CreateHeap(manager->GetRegion(Mem::region_main), 0x33, 16, true, "h"), nullptr);
  ASSERT_NE(Mem::Alloc(100), nullptr);
  // Shutdown must take down the region, pool and heap the caller left, along with the leaked
  // block, and release its hold on the external buffer.
  Mem::Manager::Shutdown();
  // The external memory is ordinary memory again.
  external[4000] = std::byte{1};
  // Allocation still returns usable memory once the manager is gone.
  void* after = Mem::Alloc(16);
  ASSERT_NE(after, nullptr);
  Mem::Free(after);
}

// Two threads run short push, allocate, pop sequences on the shared stack and free in
// between; the manager's lists must come out whole.
TEST_F(MemManagerTest, TwoThreadsPushingAllocatingAndPoppingDoNotCorruptTheLists) {
  Mem::Region* region = manager->AllocateRegion(128 * 1024, 0x70, nullptr, false, "shared");
  ASSERT_NE(region, nullptr);
  Mem::Heap* heap_a = manager->CreateHeap(region, 0x71, 16, true, "a");
  Mem::Heap* heap_b = manager->CreateHeap(region, 0x72, 16, false, "b");
  Mem::Pool* pool = manager->CreatePool(region, 0x73, 32, 64, false, "c", true);
  ASSERT_TRUE(heap_a && heap_b && pool);

  // Counts null allocations and blocks whose contents another thread overwrote (a block
  // handed out twice).
  std::atomic<int> failures{0};
  // Each thread pushes its own heap, or the shared pool one time in four, for a single allocation
  // and pops it straight away; it marks the first 16 bytes with its seed and checks them on free.
  auto work = [&](uint32_t seed, checksum32 mine) {
    std::mt19937 random(seed);
    const auto mark = static_cast<unsigned char>(seed);
    auto release = [&](void* p) {
      const auto* bytes = static_cast<unsigned char*>(p);
      if (std::count(bytes, bytes + 16, mark) != 16) ++failures;
      Mem::Free(p);
    };
    std::vector<void*> live;
    for (int i = 0; i < 4000; ++i) {
      manager->UseAllocator(random() % 4 == 0 ? 0x73 : mine);
      void* p = Mem::Alloc(16 + random() % 200);
      manager->ReleaseAllocator();
      if (p == nullptr) {
        ++failures;
        continue;
      }
      std::memset(p, mark, 16);
      live.push_back(p);
      // Keeps at most about 20 blocks live, freeing one at random and filling its slot with the
      // last one.
      if (live.size() > 20 || random() % 2 == 0) {
        const size_t index = random() % live.size();
        release(live[index]);
        live[index] = live.back();
        live.pop_back();
      }
    }
    for (void* p : live) release(p);
  };
  std::thread one(work, 1u, 0x71);
  std::thread two(work, 2u, 0x72);
  one.join();
  two.join();

  EXPECT_EQ(failures.load(), 0);
  // Every push was matched by a pop, so only the entry from Setup remains.
  EXPECT_EQ(manager->GetStackDepth(), 1);
  EXPECT_EQ(manager->GetCurrentAllocator(), front());
  EXPECT_EQ(heap_a->NumUsedBlocks(), 0u);
  EXPECT_EQ(heap_b->NumUsedBlocks(), 0u);
  EXPECT_EQ(pool->NumUsedBlocks(), 0u);
  EXPECT_TRUE(pool->CheckIntegrity());
  EXPECT_TRUE(region->CheckIntegrity());
  EXPECT_EQ(region->NumFreeBlocks(), 1);
  // All blocks were freed, so the region is one free block apart from the bytes the pool still
  // holds.
  EXPECT_EQ(region->FreeBytes(), region->GetSize() - pool->GetBytesTaken());
  manager->DestroyAllocator(0x73);
  manager->DestroyAllocator(0x72);
  manager->DestroyAllocator(0x71);
  manager->DeallocateRegion(0x70);
}

}  // namespace
