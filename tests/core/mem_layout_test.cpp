/*
 * Checks the fixed memory layout that Mem::SetupMemoryLayout builds from the platform arenas: main
 * memory taken from MEM1, and one MEM2 block that holds the assets region followed by the debug
 * region. Each fixture test sets the layout up and, on teardown, shuts it down and resets the
 * arenas, so every test starts from whole arenas. The tests cover region sizes and names, how much
 * of each arena is consumed, the assets and string heaps, and where the main region's front and
 * back heaps place their blocks.
 */
#include "core/mem_layout.h"

#include <gtest/gtest.h>

#include "core/mem.h"
#include "platform/os_arena.h"

namespace {

// Converts to std::byte* so the tests can do byte arithmetic on addresses.
std::byte* as_bytes(void* p) { return static_cast<std::byte*>(p); }

class MemLayoutTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Mem::SetupMemoryLayout()); }
  void TearDown() override {
    Mem::ShutdownMemoryLayout();
    // Resetting the arenas after shutdown gives the next SetUp full arenas to carve from again.
    Plat::Test::ResetArenas();
  }
};

TEST_F(MemLayoutTest, LaysOutMainMemoryAssetsAndDebugMemoryFromTheArenas) {
  Mem::Manager* manager = Mem::g_Manager;
  ASSERT_NE(manager, nullptr);
  Mem::Region* main = manager->GetRegion(Mem::region_main);
  Mem::Region* assets = manager->GetRegion(Mem::region_assets);
  Mem::Region* debug = manager->GetRegion(Mem::region_debug);
  ASSERT_TRUE(main && assets && debug);

  EXPECT_EQ(main->GetSize(), Mem::kMainMemorySize);
  EXPECT_EQ(assets->GetSize(), Mem::kAssetsSize);
  EXPECT_EQ(debug->GetSize(), Mem::kDebugMemorySize);
  EXPECT_STREQ(assets->GetName(), "assets");
  // Debug memory is the last 10,240 bytes of the one MEM2 block that starts with assets.
  EXPECT_EQ(as_bytes(debug->GetStartAddress()), as_bytes(assets->GetStartAddress()) + Mem::kAssetsSize);
  EXPECT_EQ(Mem::kAssetsSize + Mem::kDebugMemorySize, Mem::kMem2BlockSize);
  // Used bytes of an arena are its size minus its free bytes, and they must equal exactly what the
  // layout took from it.
  EXPECT_EQ(Plat::Os::GetMEM1ArenaSize() - Plat::Os::GetMEM1ArenaFree(), Mem::kMainMemorySize);
  EXPECT_EQ(Plat::Os::GetMEM2ArenaSize() - Plat::Os::GetMEM2ArenaFree(), Mem::kMem2BlockSize);

  auto* assets_heap = static_cast<Mem::Heap*>(manager->GetAllocator(Mem::heap_assets));
  ASSERT_NE(assets_heap, nullptr);
  EXPECT_STREQ(assets_heap->GetName(), "Assets Heap");
  EXPECT_TRUE(assets_heap->IsFront());
  EXPECT_EQ(assets_heap->GetRegion(), assets);
  EXPECT_EQ(manager->GetCurrentAllocator(), manager->GetAllocator(Mem::heap_main_front));
}

TEST_F(MemLayoutTest, TheStringRegionComesFromFrontHeap) {
  ASSERT_TRUE(Mem::SetupStringRegion());
  Mem::Manager* manager = Mem::g_Manager;
  Mem::Region* string = manager->GetRegion(Mem::region_string);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->GetSize(), Mem::kStringSize);
  EXPECT_TRUE(manager->GetAllocator(Mem::heap_main_front)->Owns(string->GetMemory()));
  auto* heap = static_cast<Mem::Heap*>(manager->GetAllocator(Mem::heap_string));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->GetAlignment(), 4);

  // Pushes the string heap for the rest of the test, so the array below must land inside the
  // string region.
  Mem::ScopedAllocator use(Mem::heap_string);
  char* text = Mem::NewArray<char>(16);
  EXPECT_TRUE(string->Contains(text));
  Mem::DeleteArray(text);
}

TEST_F(MemLayoutTest, BackHeapOnceTakesTheTopOfMainMemoryThenFrontHeapTheBottom) {
  Mem::Manager* manager = Mem::g_Manager;
  Mem::Region* main = manager->GetRegion(Mem::region_main);
  std::byte* bottom = as_bytes(main->GetStartAddress());
  // A once entry serves one allocation, so the first 64-byte block comes from the back heap at the
  // top of main memory and the second comes from the front heap near its bottom.
  manager->UseAllocator(Mem::heap_main_back, true);
  std::byte* top = as_bytes(Mem::Alloc(64));
  std::byte* next = as_bytes(Mem::Alloc(64));
  EXPECT_EQ(top + 64, bottom + Mem::kMainMemorySize);
  EXPECT_TRUE(manager->GetAllocator(Mem::heap_main_front)->Owns(next));
  EXPECT_LT(next, bottom + 4096);  // after only the assets region and heap objects
  Mem::Free(top);
  Mem::Free(next);
}

TEST(MemLayout, ShutdownLeavesNoManager) {
  ASSERT_TRUE(Mem::SetupMemoryLayout());
  Mem::ShutdownMemoryLayout();
  EXPECT_EQ(Mem::g_Manager, nullptr);
  Plat::Test::ResetArenas();
  // The arenas start afresh.
  EXPECT_EQ(Plat::Os::GetMEM1ArenaFree(), Plat::Os::GetMEM1ArenaSize());
}

}  // namespace
