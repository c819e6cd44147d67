/*
 * Tests HBMemManager, a handle-based allocator. Every block gets a MemHandle whose id stays fixed
 * while compaction or heap filling moves the block. Handles come from growable tables, and blocks
 * come from a chain of heaps carved out of a parent memory. Helpers walk the heaps' bytes to check
 * free chunks, block tags, handle links and counters, and Contents records each block's bytes by
 * handle id so that moved blocks can be checked afterwards. Tests cover handle order and reuse,
 * freeing, compaction, Fill between heaps, growth and failure events seen by the exception log,
 * and a long random run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "script/vm/vur_block.h"
#include "script/vm/vur_hbheap.h"
#include "script/vm/vur_hbmemmanager.h"
#include "tests/support/vm_exception_log.h"
#include "tests/support/vm_memory.h"

namespace {

using VUR::Exception;
using VUR::HBHeap;
using VUR::HBMemManager;
using VUR::MemChunk;
using VUR::MemHandle;

// The flags the machine gives the heap's own blocks.
constexpr unsigned kMachineHeapFlags = 2048;

using Chunks = std::vector<std::pair<uint32_t, uint32_t>>;  // offset, size

// Lists a heap's free chunks as (offset, size) pairs, following next links from FirstChunk until
// kNone.
Chunks chunks_of(const VUR::Heap& heap) {
  Chunks chunks;
  for (uint32_t c = heap.FirstChunk(); c != MemChunk::kNone; c = heap.ChunkAt(c).next) {
    chunks.emplace_back(c, heap.ChunkAt(c).size);
  }
  return chunks;
}

// Returns the heap at that position in the manager's chain, or null past its end; the cast assumes
// every heap in the chain is an HBHeap.
HBHeap* heap_at(HBMemManager& manager, int index) {
  VUR::Heap* heap = manager.FirstHeap();
  for (int i = 0; heap && i < index; ++i) heap = heap->NextHeap();
  return static_cast<HBHeap*>(heap);
}

int heap_count(const HBMemManager& manager) {
  int count = 0;
  for (const VUR::Heap* h = manager.FirstHeap(); h; h = h->NextHeap()) ++count;
  return count;
}

std::vector<MemHandle*> live_handles(const HBMemManager& manager) {
  std::vector<MemHandle*> live;
  // Walks the live list from the newest handle to the oldest.
  for (MemHandle* h = manager.NewestHandle(); h; h = manager.OlderHandle(*h)) live.push_back(h);
  return live;
}

// Walks every heap from its bytes: free chunks sorted, apart and filled, blocks tiling the
// rest, each block reached back through its own handle and 8-aligned, and the figures of
// heaps and manager matching what is there.
void expect_consistent(const HBMemManager& manager) {
  // Totals over all heaps, compared with the manager's own figures at the end.
  unsigned total_used = 0, total_count = 0, total_size = 0;
  for (const VUR::Heap* heap = manager.FirstHeap(); heap; heap = heap->NextHeap()) {
    unsigned used = 0, count = 0;
    uint32_t at = 0, previous = MemChunk::kNone;
    // Steps over blocks from at up to end. Each tag must give a length of at least 24 that is a
    // multiple of 8 and fits before end, and must carry HandleBlock. The user pointer, distance
    // bytes past the tag, must be 8-aligned and lead to a handle that points back at it.
    const auto walk_blocks_to = [&](uint32_t end) {
      while (at < end) {
        const VUR::BlockTag tag = VUR::BlockTag::Load(heap->Start() + at);
        ASSERT_TRUE(tag.length >= 24 && tag.length % 8 == 0 && tag.length <= end - at) << at;
        ASSERT_TRUE(tag.flags & VUR::MemFlag::HandleBlock);
        uint8_t* user = heap->Start() + at + tag.distance;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(user) % 8, 0u);
        const MemHandle* handle = manager.GetHandle(user);
        ASSERT_NE(handle, nullptr) << at;
        ASSERT_EQ(handle->Block(), user) << at;
        used += tag.length;
        ++count;
        at += tag.length;
      }
    };
    for (uint32_t c = heap->FirstChunk(); c != MemChunk::kNone; c = heap->ChunkAt(c).next) {
      const MemChunk chunk = heap->ChunkAt(c);
      ASSERT_EQ(chunk.prev, previous);
      ASSERT_EQ(chunk.end, c + chunk.size);
      ASSERT_GE(chunk.size, MemChunk::kSize);
      // A later chunk must start past the previous chunk's end, with at least one block in
      // between, so free chunks never touch.
      ASSERT_TRUE(previous == MemChunk::kNone || c > at) << "chunks touch at " << c;
      walk_blocks_to(c);
      // Past the chunk header, every word of free space must hold kBlockFill.
      for (uint32_t w = c + MemChunk::kSize; w < chunk.end; w += 4) {
        uint32_t word;
        std::memcpy(&word, heap->Start() + w, 4);
        ASSERT_EQ(word, VUR::kBlockFill) << w;
      }
      at = chunk.end;
      previous = c;
    }
    ASSERT_EQ(heap->LastChunk(), previous);
    // Blocks after the last free chunk must run exactly to the end of the usable area.
    walk_blocks_to(heap->UsableSize());
    EXPECT_EQ(at, heap->UsableSize());
    EXPECT_EQ(used, heap->TotalUsed());
    EXPECT_EQ(count, heap->Allocations());
    total_used += used;
    total_count += count;
    total_size += heap->UsableSize();
  }
  EXPECT_EQ(manager.TotalUsed(), total_used);
  EXPECT_EQ(manager.Allocations(), total_count);
  EXPECT_EQ(manager.TotalSize(), total_size);
  // Exactly one live handle per block.
  EXPECT_EQ(live_handles(manager).size(), total_count);
}

// A block of exactly the given length: 16 bytes of tag and padding, the rest the user's.
void* allocate_length(HBMemManager& manager, unsigned length) {
  // Subtracts the 16 bytes of overhead, so a length of 64 asks for 48 user bytes and MemSize must
  // report 64; lengths should be multiples of 8 for that to hold.
  void* p = manager.Allocate(length - 16, 0);
  EXPECT_NE(p, nullptr);
  if (p) {
    EXPECT_EQ(manager.MemSize(p), length);
  }
  return p;
}

// Block contents kept by handle id, which compaction never changes.
class Contents {
 public:
  // Fills size bytes from a generator seeded with seed, and stores the size and checksum under the
  // block's handle id.
  void Write(HBMemManager& manager, void* block, unsigned size, uint32_t seed) {
    std::mt19937 random(seed);
    auto* bytes = static_cast<uint8_t*>(block);
    for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
    expected_[manager.GetHandle(block)->Id()] = {size, checksum(block, size)};
  }
  void Forget(uint32_t id) { expected_.erase(id); }
  // Looks each recorded id up again, so a block moved by compaction or Fill is checked at its new
  // address; MemSize includes the 16 bytes of overhead.
  void ExpectIntact(const HBMemManager& manager) const {
    for (const auto& [id, entry] : expected_) {
      const void* block = manager.Block(id);
      ASSERT_NE(block, nullptr) << id;
      ASSERT_GE(manager.MemSize(block), entry.first + 16) << id;
      ASSERT_EQ(checksum(block, entry.first), entry.second) << id;
    }
  }

 private:
  // A 32-bit multiplicative hash of the bytes; only equality with the recorded value matters.
  static uint32_t checksum(const void* block, unsigned size) {
    uint32_t sum = 2166136261u;
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (unsigned i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
  }

  std::map<uint32_t, std::pair<unsigned, uint32_t>> expected_;  // id: size, checksum
};

class HandleHeap : public ::testing::Test {
 protected:
  // Builds the manager over parent_ with the given handle, growth and heap sizes and the machine
  // heap flags, then routes its exceptions to log_, so each test starts with an empty event list.
  void Create(unsigned handles, unsigned growth, unsigned heap_size, unsigned chunk_size = 0,
              unsigned grow_size = 0) {
    ASSERT_TRUE(manager_.Create(handles, growth, heap_size, chunk_size, grow_size,
                                kMachineHeapFlags, &parent_, false));
    log_.Install(manager_);
  }

  Support::VmMallocMemory parent_;
  HBMemManager manager_;
  Support::VmExceptionLog log_;
};

TEST_F(HandleHeap, TablesHoldAtLeast1000HandlesHandedOutInAddressOrder) {
  Create(10, 0, 4096);
  // Asking for 10 handles still yields a table of 1000.
  EXPECT_EQ(manager_.TotalHandles(), 1000u);
  EXPECT_GE(manager_.HandleTableBytes(), 1000 * sizeof(MemHandle));

  std::vector<MemHandle*> taken;
  for (int i = 0; i < 1000; ++i) taken.push_back(manager_.AllocHandle());
  for (size_t i = 1; i < taken.size(); ++i) {
    ASSERT_GT(taken[i], taken[i - 1]);
    ASSERT_EQ(taken[i]->Id(), taken[i - 1]->Id() + 1);
    ASSERT_EQ(manager_.FindHandle(taken[i]->Id()), taken[i]);
  }
  EXPECT_EQ(manager_.HandlesInUse(), 1000u);
  // With a growth of 0, the full table cannot grow, so the next request fails and raises exactly
  // one OutOfHandles event.
  EXPECT_EQ(manager_.AllocHandle(), nullptr);
  ASSERT_EQ(log_.Events().size(), 1u);
  EXPECT_EQ(log_.Events()[0].type, Exception::OutOfHandles);
  EXPECT_EQ(log_.Events()[0].message, "Out of memory handles");

  // Freed handles come back first in, first out.
  for (int i : {500, 3, 999}) manager_.FreeHandle(taken[i]);
  EXPECT_EQ(manager_.HandlesInUse(), 997u);
  EXPECT_EQ(manager_.AllocHandle(), taken[500]);
  EXPECT_EQ(manager_.AllocHandle(), taken[3]);
  EXPECT_EQ(manager_.AllocHandle(), taken[999]);
  // The peak keeps the 1000 reached before the frees.
  EXPECT_EQ(manager_.PeakHandlesInUse(), 1000u);
}

TEST_F(HandleHeap, AFreedHandleWaitsBehindTheOlderFreeHandles) {
  Create(1000, 0, 4096);
  MemHandle* a = manager_.AllocHandle();
  MemHandle* b = manager_.AllocHandle();
  // A freed handle goes behind every never-used one. c is the next fresh handle after b, and a
  // comes back only once the remaining 997 fresh handles are taken.
  manager_.FreeHandle(a);
  MemHandle* c = manager_.AllocHandle();
  EXPECT_NE(c, a);
  EXPECT_EQ(c->Id(), b->Id() + 1);
  for (int i = 0; i < 997; ++i) ASSERT_NE(manager_.AllocHandle(), a);
  EXPECT_EQ(manager_.AllocHandle(), a);
}

TEST_F(HandleHeap, AddedHandlesComeBeforeTheOldFreeOnes) {
  Create(1000, 0, 4096);
  MemHandle* first = manager_.AllocHandle();
  manager_.FreeHandle(first);
  // AddHandles(1) adds a whole table, doubling the total to 2000, and its fresh handles, with ids
  // above 1000, are handed out before the older freed one.
  ASSERT_TRUE(manager_.AddHandles(1));
  EXPECT_EQ(manager_.TotalHandles(), 2000u);
  MemHandle* next = manager_.AllocHandle();
  EXPECT_GT(next->Id(), 1000u);
  EXPECT_EQ(manager_.FindHandle(next->Id()), next);
}

TEST_F(HandleHeap, HandlesStayRightWhenTheNewestAndAMiddleBlockAreFreed) {
  Create(1000, 0, 4096);
  std::vector<void*> blocks;
  std::vector<MemHandle*> handles;
  for (int i = 0; i < 5; ++i) {
    blocks.push_back(manager_.Allocate(40, 0));
    handles.push_back(manager_.GetHandle(blocks.back()));
    ASSERT_NE(handles.back(), nullptr);
    EXPECT_EQ(handles.back()->Block(), blocks.back());
  }
  EXPECT_EQ(live_handles(manager_),
            (std::vector<MemHandle*>{handles[4], handles[3], handles[2], handles[1], handles[0]}));

  // Freeing the newest block moves the list head to the next older handle; freeing a middle one
  // unlinks it and leaves its neighbours linked.
  EXPECT_TRUE(manager_.Free(blocks[4]));
  EXPECT_EQ(manager_.NewestHandle(), handles[3]);
  EXPECT_TRUE(manager_.Free(blocks[2]));
  EXPECT_EQ(live_handles(manager_), (std::vector<MemHandle*>{handles[3], handles[1], handles[0]}));
  for (int i : {0, 1, 3}) EXPECT_EQ(manager_.GetHandle(blocks[i]), handles[i]);

  // The new block's handle becomes the head, and freeing the oldest block removes the tail.
  void* newest = manager_.Allocate(8, 0);
  EXPECT_TRUE(manager_.Free(blocks[0]));
  EXPECT_EQ(live_handles(manager_),
            (std::vector<MemHandle*>{manager_.GetHandle(newest), handles[3], handles[1]}));
  EXPECT_EQ(manager_.GetHandle(blocks[1]), handles[1]);
  EXPECT_EQ(manager_.GetHandle(nullptr), nullptr);
  EXPECT_EQ(manager_.HandlesInUse(), 3u);
  expect_consistent(manager_);
}

TEST_F(HandleHeap, FreeRefusesWhatIsNotALiveBlock) {
  Create(1000, 0, 4096);
  void* a = manager_.Allocate(40, 0);
  void* b = manager_.Allocate(40, 0);
  // Freeing null is accepted and does nothing, while a second free, an interior pointer and memory
  // outside every heap are refused.
  EXPECT_TRUE(manager_.Free(nullptr));
  EXPECT_TRUE(manager_.Free(a));
  EXPECT_FALSE(manager_.Free(a));  // twice
  EXPECT_FALSE(manager_.Free(static_cast<uint8_t*>(b) + 8));
  uint64_t outside[8] = {};
  EXPECT_FALSE(manager_.Free(&outside[4]));
  EXPECT_FALSE(manager_.Owns(&outside[4]));
  EXPECT_TRUE(manager_.Owns(b));
  EXPECT_EQ(manager_.HandlesInUse(), 1u);
  expect_consistent(manager_);
}

TEST_F(HandleHeap, CompactLeavesOneChunkAtTheTopAndEveryHandleOnItsBlock) {
  Create(1000, 0, 8192);
  Contents contents;
  std::vector<void*> blocks;
  for (unsigned i = 0; i < 60; ++i) {
    // Sizes from 8 to 97, since (i * 37) % 90 runs over 0 to 89.
    const unsigned size = 8 + (i * 37) % 90;
    blocks.push_back(manager_.Allocate(size, 0));
    contents.Write(manager_, blocks.back(), size, i);
  }
  // The step 2 + i % 3 frees an irregular subset (indices 0, 2, 6, 8, 12, 14 and so on), leaving
  // many separate free chunks.
  for (size_t i = 0; i < blocks.size(); i += 2 + i % 3) {
    contents.Forget(manager_.GetHandle(blocks[i])->Id());
    manager_.Free(blocks[i]);
  }
  HBHeap* heap = heap_at(manager_, 0);
  ASSERT_GT(heap->ChunkCount(), 10u);
  const unsigned used = manager_.TotalUsed(), count = manager_.Allocations();
  const unsigned size = manager_.TotalSize();

  EXPECT_TRUE(manager_.Compact());
  // All used bytes now sit at the bottom, so the single free chunk starts at used and runs to the
  // end of the heap.
  EXPECT_EQ(chunks_of(*heap), (Chunks{{used, size - used}}));
  EXPECT_EQ(manager_.TotalUsed(), used);
  EXPECT_EQ(manager_.Allocations(), count);
  EXPECT_EQ(manager_.TotalSize(), size);
  contents.ExpectIntact(manager_);
  expect_consistent(manager_);
  EXPECT_TRUE(log_.Events().empty());

  // A compact heap stays as it is.
  EXPECT_TRUE(manager_.Compact());
  EXPECT_EQ(chunks_of(*heap), (Chunks{{used, size - used}}));
}

TEST_F(HandleHeap, CompactWithoutHeapsDoesNothing) {
  HBMemManager empty;
  EXPECT_TRUE(empty.Compact());
}

// Fill of a heap with one free chunk at its top from a heap whose blocks start at its
// beginning.
struct FillCase {
  const char* name;
  unsigned space;                    // the destination's free chunk
  std::vector<unsigned> source;      // block lengths of the source's first run
  std::vector<bool> moved;           // which of them end up in the destination
  Chunks left;                       // the destination's free chunks afterwards (offsets
                                     // from the chunk's start)
};

// The fixture, parameterised by one FillCase.
class FillRuns : public HandleHeap, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRuns, MoveWholeRunsOrWholeBlocksLeavingNothingOrAChunk) {
  const FillCase& c = GetParam();
  constexpr unsigned kHeap = 512;
  // A 1024-byte initial heap in 512-byte pieces gives the two heaps.
  Create(1000, 0, 2 * kHeap, kHeap);
  ASSERT_EQ(heap_count(manager_), 2);
  HBHeap* destination = heap_at(manager_, 0);
  HBHeap* source = heap_at(manager_, 1);

  // The first block fills the destination up to its last space bytes, and gap takes those. The
  // source blocks therefore start at the source's beginning, and freeing gap leaves one free chunk
  // of space bytes at the destination's top.
  allocate_length(manager_, kHeap - c.space);
  void* gap = allocate_length(manager_, c.space);
  Contents contents;
  std::vector<uint32_t> ids;
  for (unsigned length : c.source) {
    void* p = allocate_length(manager_, length);
    ASSERT_TRUE(source->Contains(p));
    // Writes only the user part of each block, length - 16 bytes.
    contents.Write(manager_, p, length - 16, length);
    ids.push_back(manager_.GetHandle(p)->Id());
  }
  manager_.Free(gap);
  const unsigned used = manager_.TotalUsed(), count = manager_.Allocations();

  destination->Fill(source);
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(destination->Contains(manager_.Block(ids[i])), c.moved[i]) << "block " << i;
  }
  Chunks left;
  for (const auto& [offset, size] : chunks_of(*destination)) {
    // Offsets become relative to the free chunk's start at kHeap - space.
    left.emplace_back(offset - (kHeap - c.space), size);
  }
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(manager_.TotalUsed(), used);
  EXPECT_EQ(manager_.Allocations(), count);
  contents.ExpectIntact(manager_);
  expect_consistent(manager_);
  EXPECT_TRUE(log_.Events().empty());
}

// SixteenToSpare: 40 + 24 + 32 = 96 of 112 bytes move, leaving 16 at offset 96. With 104 bytes,
// moving all three would leave 8, and a leftover must be none or at least 16 bytes, so the 32-byte
// block stays and 40 bytes remain at 64. NothingFits: one 48 in 56 would also leave 8, so nothing
// moves.
INSTANTIATE_TEST_SUITE_P(
    HandleHeap, FillRuns,
    ::testing::Values(
        FillCase{"ExactFit", 96, {40, 24, 32}, {true, true, true}, {}},
        FillCase{"SixteenToSpare", 112, {40, 24, 32}, {true, true, true}, {{96, 16}}},
        FillCase{"EightToSpareSplitsAtABlock", 104, {40, 24, 32}, {true, true, false}, {{64, 40}}},
        FillCase{"ABlockTooBigIsSkipped", 48, {88, 24}, {false, true}, {{24, 24}}},
        FillCase{"NothingFits", 56, {48, 48}, {false, false}, {{0, 56}}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(HandleHeap, FillTakesRunsFromLaterInTheSource) {
  constexpr unsigned kHeap = 512;
  Create(1000, 0, 2 * kHeap, kHeap);
  HBHeap* destination = heap_at(manager_, 0);
  HBHeap* source = heap_at(manager_, 1);
  // The destination keeps 64 free bytes at its top, and the source holds big (200), a 40-byte hole
  // once freed, and small (48).
  allocate_length(manager_, kHeap - 64);
  void* gap = allocate_length(manager_, 64);
  void* big = allocate_length(manager_, 200);
  void* hole = allocate_length(manager_, 40);
  void* small = allocate_length(manager_, 48);
  const uint32_t big_id = manager_.GetHandle(big)->Id();
  const uint32_t small_id = manager_.GetHandle(small)->Id();
  manager_.Free(hole);
  manager_.Free(gap);

  // big cannot fit in 64 bytes and is passed over, so small, from the run after the hole, moves
  // and leaves 16 bytes free at the top.
  destination->Fill(source);
  EXPECT_TRUE(source->Contains(manager_.Block(big_id)));
  EXPECT_TRUE(destination->Contains(manager_.Block(small_id)));
  EXPECT_EQ(chunks_of(*destination), (Chunks{{kHeap - 16, 16}}));
  expect_consistent(manager_);
}

TEST_F(HandleHeap, CompactDropsEmptiedHeapsThatAreNotPermanent) {
  // One 512-byte heap with a grow size of 512; answering failures with Grow lets the manager add a
  // heap.
  Create(1000, 0, 512, 0, 512);
  log_.action = Exception::Grow;
  Contents contents;
  std::vector<void*> first;
  // Eight 64-byte blocks fill the 512-byte heap, so the ninth goes to an added, non-permanent
  // heap.
  for (int i = 0; i < 8; ++i) first.push_back(allocate_length(manager_, 64));
  void* grown = allocate_length(manager_, 64);
  contents.Write(manager_, grown, 48, 1);
  const uint32_t grown_id = manager_.GetHandle(grown)->Id();
  ASSERT_EQ(heap_count(manager_), 2);
  VUR::Heap* second = heap_at(manager_, 1);
  EXPECT_FALSE(second->IsPermanent());
  EXPECT_TRUE(heap_at(manager_, 0)->IsPermanent());
  EXPECT_TRUE(second->Contains(grown));
  const size_t parent_blocks = parent_.BlocksInUse();

  // Freeing one block makes room in the first heap. Compaction moves the grown block there and
  // hands the emptied heap back to the parent.
  manager_.Free(first[2]);
  EXPECT_TRUE(manager_.Compact());
  EXPECT_EQ(heap_count(manager_), 1);
  EXPECT_EQ(parent_.BlocksInUse(), parent_blocks - 1);
  EXPECT_TRUE(manager_.FirstCreatedHeap()->Contains(manager_.Block(grown_id)));
  contents.ExpectIntact(manager_);
  expect_consistent(manager_);
}

TEST_F(HandleHeap, CompactKeepsEmptyPermanentHeaps) {
  // The 1024 bytes are split into two permanent 512-byte pieces, and an emptied piece stays in the
  // chain.
  Create(1000, 0, 1024, 512);
  for (int i = 0; i < 8; ++i) allocate_length(manager_, 64);
  void* in_second = allocate_length(manager_, 64);
  ASSERT_TRUE(heap_at(manager_, 1)->Contains(in_second));
  manager_.Free(in_second);
  EXPECT_TRUE(manager_.Compact());
  EXPECT_EQ(heap_count(manager_), 2);
  EXPECT_TRUE(heap_at(manager_, 1)->IsEmpty());
}

TEST_F(HandleHeap, WithoutHandleGrowthAFullTableRaisesEvent3AndFails) {
  // With a growth of 0, the 1001st allocation cannot get a handle.
  Create(1000, 0, 64 * 1024);
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(manager_.Allocate(8, 0));
  const unsigned used = manager_.TotalUsed();

  EXPECT_EQ(manager_.Allocate(8, 0), nullptr);
  ASSERT_EQ(log_.Events().size(), 1u);
  EXPECT_EQ(log_.Events()[0].type, Exception::OutOfHandles);
  // The first attempt reports retry 0 and, with the log's default answer, fails without changing
  // any count.
  EXPECT_EQ(log_.Events()[0].retry, 0);
  EXPECT_EQ(manager_.HandlesInUse(), 1000u);
  EXPECT_EQ(manager_.Allocations(), 1000u);
  EXPECT_EQ(manager_.TotalUsed(), used);

  // A handler that frees something and asks again gets its block.
  log_.Clear();
  log_.reaction = [&](const Support::VmExceptionLog::Event& event) {
    // The second attempt reports retry 1; the handler frees a block and answers Retry, so the
    // freed handle serves the request.
    if (event.retry == 1) manager_.Free(blocks[7]);
    return Exception::Retry;
  };
  EXPECT_NE(manager_.Allocate(8, 0), nullptr);
  ASSERT_EQ(log_.Events().size(), 2u);
  EXPECT_EQ(log_.Events()[1].retry, 1);
  // The freed handle was reused, so 1000 are still in use.
  EXPECT_EQ(manager_.HandlesInUse(), 1000u);
  expect_consistent(manager_);
}

TEST_F(HandleHeap, HandleGrowthAddsTablesAndReportsWhenItCannot) {
  // A growth of 10 lets the 1001st allocation add a second table of 1000 handles.
  Create(1000, 10, 64 * 1024);
  for (int i = 0; i < 1001; ++i) ASSERT_NE(manager_.Allocate(8, 0), nullptr);
  EXPECT_EQ(manager_.TotalHandles(), 2000u);

  for (int i = 0; i < 999; ++i) manager_.Allocate(8, 0);
  // All 2000 handles are now in use, so the next allocation needs a third table, and the parent
  // refuses the block for it.
  parent_.FailNext(1);
  EXPECT_EQ(manager_.Allocate(8, 0), nullptr);
  ASSERT_EQ(log_.Events().size(), 1u);
  EXPECT_EQ(log_.Events()[0].type, Exception::OutOfMemory);
  EXPECT_EQ(log_.Events()[0].message, "Out of memory handles - increase number of handles");
  EXPECT_EQ(manager_.HandlesInUse(), 2000u);
  EXPECT_EQ(manager_.TotalHandles(), 2000u);
  expect_consistent(manager_);
}

TEST_F(HandleHeap, AFailedBlockGivesItsHandleBack) {
  Create(1000, 0, 256);
  // 1000 bytes cannot fit in a 256-byte heap, and the handle taken for the attempt is given back;
  // a zero-size request also fails without keeping a handle.
  EXPECT_EQ(manager_.Allocate(1000, 0), nullptr);
  EXPECT_EQ(log_.Count(Exception::FailedAllocation), 1);
  EXPECT_EQ(manager_.HandlesInUse(), 0u);
  EXPECT_EQ(manager_.Allocate(0, 0), nullptr);
  EXPECT_EQ(manager_.HandlesInUse(), 0u);
}

TEST_F(HandleHeap, HeapsAddedOnDemandComeFromTheTopOfTheParent) {
  // 6000 bytes exceed both the 256-byte heap and the 4096 grow size, yet the added heap must still
  // be large enough.
  Create(1000, 0, 256, 0, 4096);
  log_.action = Exception::Grow;
  void* big = manager_.Allocate(6000, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(heap_count(manager_), 2);
  EXPECT_GE(heap_at(manager_, 1)->UsableSize(), 6000u);
  bool saw_grown = false;
  // Every parent request carries the machine flags, and at least one was made with FromTop.
  for (const auto& request : parent_.Requests()) {
    EXPECT_EQ(request.flags & kMachineHeapFlags, kMachineHeapFlags);
    if (request.flags & VUR::MemFlag::FromTop) saw_grown = true;
  }
  EXPECT_TRUE(saw_grown);
}

TEST_F(HandleHeap, AddHeapIsRefusedWithEvent6) {
  Create(1000, 0, 256);
  alignas(8) uint8_t storage[512];
  // Both forms of AddHeap are refused, each with an IllegalOperation event, and the chain keeps
  // its one heap.
  EXPECT_FALSE(manager_.AddHeap(storage, sizeof storage));
  EXPECT_FALSE(manager_.AddHeap(&parent_, 0, 4096));
  ASSERT_EQ(log_.Events().size(), 2u);
  for (const auto& event : log_.Events()) {
    EXPECT_EQ(event.type, Exception::IllegalOperation);
    EXPECT_EQ(event.message, "VUR::HBMemManager::AddHeap() not supported");
  }
  EXPECT_EQ(heap_count(manager_), 1);
}

TEST_F(HandleHeap, SwappedHandlesReachEachOthersBlocks) {
  Create(1000, 0, 4096);
  void* a = manager_.Allocate(16, 0);
  void* b = manager_.Allocate(64, 0);
  void* c = manager_.Allocate(16, 0);
  MemHandle* ha = manager_.GetHandle(a);
  MemHandle* hb = manager_.GetHandle(b);
  MemHandle* hc = manager_.GetHandle(c);
  // Swapping exchanges the blocks two handles point at, and each block's back-reference follows,
  // so GetHandle on a block returns the other handle.
  manager_.SwapHandles(ha, hb);
  EXPECT_EQ(ha->Block(), b);
  EXPECT_EQ(hb->Block(), a);
  EXPECT_EQ(manager_.GetHandle(b), ha);
  EXPECT_EQ(manager_.GetHandle(a), hb);
  manager_.SwapHandles(hb, hc);  // neighbours in the live list
  EXPECT_EQ(manager_.GetHandle(a), hc);
  EXPECT_EQ(manager_.GetHandle(c), hb);
  expect_consistent(manager_);

  // The way a container moves into a bigger block: the old handle keeps its id.
  const uint32_t id = ha->Id();
  // After the swap, ha owns bigger and bigger's old handle owns b, so freeing b leaves id pointing
  // at the new block.
  void* bigger = manager_.Allocate(200, 0);
  manager_.SwapHandles(ha, manager_.GetHandle(bigger));
  manager_.Free(b);
  EXPECT_EQ(manager_.Block(id), bigger);
  EXPECT_TRUE(manager_.Compact());
  expect_consistent(manager_);
}

TEST_F(HandleHeap, CreateSplitsTheInitialHeapIntoPermanentPieces) {
  // 1000 bytes in 300-byte pieces give three full pieces and a remainder of 100, rounded up to
  // 104; every parent request is LongLived.
  Create(1000, 0, 1000, 300);
  ASSERT_EQ(heap_count(manager_), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(heap_at(manager_, i)->IsPermanent());
  EXPECT_EQ(heap_at(manager_, 3)->UsableSize(), 104u);  // the remainder, rounded to 8
  EXPECT_EQ(manager_.FirstCreatedHeap(), heap_at(manager_, 0));
  for (const auto& request : parent_.Requests()) {
    EXPECT_TRUE(request.flags & VUR::MemFlag::LongLived);
  }
}

TEST(HandleHeapLifecycle, AFailedCreateGivesEverythingBack) {
  HBMemManager manager;
  // Without a parent memory, Create fails.
  EXPECT_FALSE(manager.Create(1000, 0, 256, 0, 0, 0, nullptr, false));

  Support::VmMallocMemory measure;
  ASSERT_TRUE(manager.Create(1000, 0, 256, 0, 0, 0, &measure, false));
  // The bytes one 256-byte heap and its tables take, used to size a parent too small for the next
  // Create.
  const size_t one_heap = measure.BytesInUse();
  manager.Delete(true);
  EXPECT_EQ(measure.BlocksInUse(), 0u);

  Support::VmMallocMemory tight(one_heap + 100);
  // One heap plus 100 bytes cannot hold two 256-byte pieces, so Create fails, and nothing stays
  // allocated from the parent.
  EXPECT_FALSE(manager.Create(1000, 0, 512, 256, 0, 0, &tight, false));
  EXPECT_EQ(tight.BlocksInUse(), 0u);
  Support::VmMallocMemory failing;
  failing.FailNext(1);
  EXPECT_FALSE(manager.Create(1000, 0, 256, 0, 0, 0, &failing, false));
  EXPECT_EQ(failing.BlocksInUse(), 0u);
  // After the failed creates, the manager holds no handles and cannot allocate.
  EXPECT_EQ(manager.TotalHandles(), 0u);
  EXPECT_EQ(manager.Allocate(8, 0), nullptr);
}

TEST(HandleHeapLifecycle, DeleteAndRecreateReturnEverything) {
  Support::VmMallocMemory parent;
  {
    HBMemManager manager;
    ASSERT_TRUE(manager.Create(5000, 1000, 4096, 1024, 1024, 0, &parent, false));
    for (int i = 0; i < 100; ++i) manager.Allocate(24, 0);
    // Create on a manager in use starts over: the counts reset and only the new heap remains.
    ASSERT_TRUE(manager.Create(1000, 0, 256, 0, 0, 0, &parent, false));
    EXPECT_EQ(manager.TotalHandles(), 1000u);
    EXPECT_EQ(manager.HandlesInUse(), 0u);
    EXPECT_EQ(manager.Allocations(), 0u);
    EXPECT_EQ(heap_count(manager), 1);
    // Delete also resets the level pushed here.
    manager.PushLevel();
    manager.Delete(true);
    EXPECT_EQ(manager.Level(), 0);
    EXPECT_EQ(parent.BlocksInUse(), 0u);
    ASSERT_TRUE(manager.Create(1000, 0, 256, 0, 0, 0, &parent, false));
    manager.Allocate(24, 0);
  }
  // The destructor returns what the last Create took.
  EXPECT_EQ(parent.BlocksInUse(), 0u);
}

// Random allocation, freeing, resizing (a new block taking over the old one's handle) and
// compaction over growing heaps; every surviving block keeps its bytes.
TEST(HandleHeapProperty, RandomWorkNeverLosesOrCorruptsABlock) {
  Support::VmMallocMemory parent;
  HBMemManager manager;
  // An 8192-byte heap in 2048-byte pieces gives four permanent heaps, with handle growth and Grow
  // answers allowing more.
  ASSERT_TRUE(manager.Create(1000, 1000, 8192, 2048, 2048, kMachineHeapFlags, &parent, false));
  Support::VmExceptionLog log;
  log.action = Exception::Grow;
  log.Install(manager);

  std::mt19937 random(20240611);
  Contents contents;
  std::vector<uint32_t> ids;
  const auto pick = [&]() -> size_t { return random() % ids.size(); };
  int compactions = 0;
  for (int step = 0; step < 6000; ++step) {
    const unsigned roll = random() % 100;
    if (ids.empty() || roll < 45) {
      // About one allocation in eight asks for up to 1500 bytes, the rest for up to 120.
      const unsigned size = 1 + random() % (random() % 8 == 0 ? 1500 : 120);
      void* p = manager.Allocate(size, 0);
      ASSERT_NE(p, nullptr) << step;
      contents.Write(manager, p, size, step);
      ids.push_back(manager.GetHandle(p)->Id());
    } else if (roll < 80) {
      const size_t i = pick();
      ASSERT_TRUE(manager.Free(manager.Block(ids[i]))) << step;
      contents.Forget(ids[i]);
      // Removes the id by moving the last one into its slot.
      ids[i] = ids.back();
      ids.pop_back();
    } else if (roll < 95) {
      const uint32_t id = ids[pick()];
      const unsigned size = 1 + random() % 300;
      // A resize: the new block takes over the id's handle, the old block, now under the new
      // block's handle, is freed, and the id's fresh bytes are recorded.
      void* grown = manager.Allocate(size, 0);
      ASSERT_NE(grown, nullptr) << step;
      void* old = manager.Block(id);
      manager.SwapHandles(manager.FindHandle(id), manager.GetHandle(grown));
      ASSERT_TRUE(manager.Free(old));
      contents.Write(manager, manager.Block(id), size, step);
    } else {
      ASSERT_TRUE(manager.Compact());
      ++compactions;
      contents.ExpectIntact(manager);
      expect_consistent(manager);
      // Stops at the first fatal failure, since ASSERTs inside the helpers only leave the helper.
      if (HasFatalFailure()) return;
    }
    if (step % 500 == 0) {
      contents.ExpectIntact(manager);
      expect_consistent(manager);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(compactions, 100);
  EXPECT_EQ(manager.HandlesInUse(), ids.size());
  EXPECT_EQ(log.Count(Exception::InconsistentData), 0);
  EXPECT_EQ(log.Count(Exception::BadMemory), 0);
  EXPECT_GT(log.Count(Exception::FailedAllocation), 0);  // the heaps did grow

  for (uint32_t id : ids) ASSERT_TRUE(manager.Free(manager.Block(id)));
  manager.Compact();
  EXPECT_EQ(manager.Allocations(), 0u);
  EXPECT_EQ(heap_count(manager), 4);  // only the permanent pieces remain
}

}  // namespace
