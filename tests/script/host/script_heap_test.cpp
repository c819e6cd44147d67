/*
 * Tests for Script::ScriptHeap, the allocator the script machine draws its memory from. HeapFor
 * picks an engine heap from a machine's flags: 0x80000 wins over 0x10000, and every other value
 * gets the main front heap. Allocate takes the block from that heap and returns null when the heap
 * is exhausted or the alignment is refused. Owns and MemSize answer only for blocks this instance
 * handed out, and only at their start address, and Free leaves foreign blocks alone.
 * CountedMemoryTest supplies the engine's memory manager.
 */
#include "script/host/script_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

// Precedence trace: 0x90000 goes to debug because 0x80000 is checked first, and 0x50000 goes to
// main back because 0x10000 outranks 0x40000.
TEST(ScriptHeapChoice, TheMachinesFlagsChooseTheEngineHeap) {
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x80000), Mem::heap_debug);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x80000 | 0x10000), Mem::heap_debug);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x10000), Mem::heap_main_back);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x10000 | 0x40000), Mem::heap_main_back);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x40000), Mem::heap_main_front);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0x400), Mem::heap_main_front);
  EXPECT_EQ(Script::ScriptHeap::HeapFor(0), Mem::heap_main_front);
}

class ScriptHeapBlocks : public Support::CountedMemoryTest {
 protected:
  // Whether the block lies inside the named memory region, going by the region's own bounds.
  static bool InRegion(checksum32 region, const void* block) {
    return Mem::g_Manager->GetRegion(region)->Contains(block);
  }

  // A fresh heap for each test, so ownership checks see only that test's blocks.
  Script::ScriptHeap heap_;
};

// Front and back blocks both lie in the main region. The back heap's block lies higher, and every
// block is aligned to kBlockAlign.
TEST_F(ScriptHeapBlocks, BlocksComeFromTheHeapTheFlagsName) {
  void* debug = heap_.Allocate(64, 0x80000);
  void* front = heap_.Allocate(64, 0);
  void* back = heap_.Allocate(64, 0x10000);
  ASSERT_NE(debug, nullptr);
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(InRegion(Mem::region_debug, debug));
  EXPECT_TRUE(InRegion(Mem::region_main, front));
  EXPECT_TRUE(InRegion(Mem::region_main, back));
  EXPECT_GT(back, front) << "the back heap hands out the top of main memory";
  for (void* block : {debug, front, back}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % Mem::kBlockAlign, 0u);
    EXPECT_TRUE(heap_.Free(block));
  }
  // All three blocks are freed, so the front heap ends with no used blocks.
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks(), 0u);
}

TEST_F(ScriptHeapBlocks, OwnsAndMemSizeKnowOnlyItsOwnBlocks) {
  void* mine = heap_.Allocate(100, 0);
  ASSERT_NE(mine, nullptr);
  std::memset(mine, 0xA5, 100);
  EXPECT_TRUE(heap_.Owns(mine));
  EXPECT_EQ(heap_.MemSize(mine), 100u);

  // This block comes from the same engine heap, yet Owns still says no. Ownership belongs to the
  // ScriptHeap instance, not to the heap underneath it.
  void* engine = Mem::Alloc(100);  // the same heap, but not through the script heap
  void* library = std::malloc(100);
  Script::ScriptHeap other;
  void* others = other.Allocate(100, 0);
  for (const void* foreign : {static_cast<const void*>(engine), static_cast<const void*>(library),
                              static_cast<const void*>(others), static_cast<const void*>(&heap_)}) {
    EXPECT_FALSE(heap_.Owns(foreign));
    EXPECT_EQ(heap_.MemSize(foreign), 0u);
  }
  // An address inside an owned block is not the block's start, so Owns rejects it.
  EXPECT_FALSE(heap_.Owns(static_cast<char*>(mine) + 16));
  EXPECT_FALSE(heap_.Free(engine)) << "a block of another source is left alone";
  // Freeing null is a success, not an error.
  EXPECT_TRUE(heap_.Free(nullptr));

  EXPECT_TRUE(heap_.Free(mine));
  EXPECT_FALSE(heap_.Owns(mine));
  EXPECT_TRUE(other.Free(others));
  Mem::Free(engine);
  std::free(library);
}

TEST_F(ScriptHeapBlocks, AnExhaustedHeapGivesNull) {
  // A 64 KiB request against the 4 KiB debug heap gives null rather than falling back to another
  // heap. Initialize still succeeds afterwards.
  EXPECT_EQ(heap_.Allocate(64 * 1024, 0x80000), nullptr) << "the debug heap holds 4 KiB";
  EXPECT_TRUE(heap_.Initialize(102400));
}

TEST_F(ScriptHeapBlocks, AlignmentsBeyondTheEnginesBlocksAreRefused) {
  // Align(4) is accepted. Align(6) below is asked for an alignment beyond what the engine's blocks
  // give, and the heap returns null instead of a block.
  void* block = heap_.Allocate(40, VUR::MemFlag::Align(4));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(heap_.Free(block));
  EXPECT_EQ(heap_.Allocate(40, VUR::MemFlag::Align(6)), nullptr);
}

}  // namespace
