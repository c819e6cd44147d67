/*
 * Exercises the tagged-block memory manager on three kinds of heap: region heaps carved from
 * caller storage, heaps grown from a parent memory when a request fails, and pass-through heaps
 * that forward each request. chunks_of walks a heap's free-chunk list and checks its back links,
 * end offsets and last-chunk pointer, and expect_free_bytes_filled checks that every free byte
 * holds the fill word. EventLog is installed as the manager's exception handler so a test can see
 * each event raised and script the action returned: Fail, Retry up to a count, or Grow.
 * free_scattered stresses one heap's free list with a seeded pseudo-random pattern, and is run on
 * both a region heap and a grown heap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/vm/vur_block.h"
#include "script/vm/vur_heap.h"
#include "script/vm/vur_memmanager.h"
#include "tests/support/vm_memory.h"

namespace {

using VUR::Exception;
using VUR::MemFlag::FromTop;
using VUR::MemFlag::SingleAttempt;

// One event as seen by the handler: its type, the retry count at that call, and its message.
struct Event {
  int type;
  int retry;
  std::string message;
};

// Records every event and answers with a scripted action.
struct EventLog {
  std::vector<Event> events;
  // Fail is the default, so an unscripted failure stops after a single event.
  int action = Exception::Fail;
  int retry_until = -1;  // with Retry: stop retrying at this retry count

  static void handle(VUR::ExceptionSource* source, Exception* exception) {
    // The user data is the log itself, as set by Install, so the log must outlive every allocation
    // made while it is installed.
    auto* log = static_cast<EventLog*>(source->GetExceptionUserData());
    log->events.push_back({exception->Event(), exception->RetryCount(), exception->Message()});
    int action = log->action;
    // With Retry, the answer turns to Fail once the count reaches retry_until. For example,
    // retry_until 3 gives events at counts 0, 1, 2 and 3, four in all.
    if (action == Exception::Retry && exception->RetryCount() >= log->retry_until) {
      action = Exception::Fail;
    }
    exception->SetAction(static_cast<Exception::Action>(action));
  }
  void Install(VUR::MemManager& manager) {
    manager.SetExceptionHandler(&EventLog::handle);
    manager.SetExceptionUserData(this);
  }
};

// A manager that grows on demand, as the handle-based manager sets itself up.
class GrowingManager : public VUR::MemManager {
 public:
  // Fills the base manager's growth fields. Once they are set, a Grow answer from the handler
  // makes the manager add a heap taken from parent, sized from grow_size.
  void SetGrowth(VUR::Memory* parent, unsigned grow_size, unsigned heap_flags) {
    parent_ = parent;
    grow_size_ = grow_size;
    heap_flags_ = heap_flags;
  }
  int HeapCount() const {
    int count = 0;
    for (const VUR::Heap* h = FirstHeap(); h; h = h->NextHeap()) ++count;
    return count;
  }
};

using Chunks = std::vector<std::pair<uint32_t, uint32_t>>;  // offset, size

// Returns the free chunks as (offset, size) pairs in list order. Each chunk's prev must be the
// offset just visited and its end must be offset plus size, so a broken back link fails the test
// rather than going unseen.
Chunks chunks_of(const VUR::Heap& heap) {
  Chunks chunks;
  uint32_t previous = VUR::MemChunk::kNone;
  for (uint32_t c = heap.FirstChunk(); c != VUR::MemChunk::kNone; c = heap.ChunkAt(c).next) {
    const VUR::MemChunk chunk = heap.ChunkAt(c);
    EXPECT_EQ(chunk.prev, previous);
    EXPECT_EQ(chunk.end, c + chunk.size);
    chunks.emplace_back(c, chunk.size);
    previous = c;
  }
  EXPECT_EQ(heap.LastChunk(), previous);
  return chunks;
}

// The tag sits in front of the user pointer, 12 bytes back in the unaligned case. Offsets in these
// tests are therefore tag offsets, which match the chunk offsets.
uint32_t offset_of(const VUR::Heap& heap, const void* user) {
  return static_cast<uint32_t>(VUR::TagOf(user) - heap.Start());
}

// Every free byte outside the chunk headers holds the fill word.
void expect_free_bytes_filled(const VUR::Heap& heap) {
  for (const auto& [offset, size] : chunks_of(heap)) {
    // Each word check starts past the chunk header (kSize bytes) and steps one 4-byte word at a
    // time.
    for (uint32_t at = offset + VUR::MemChunk::kSize; at < offset + size; at += 4) {
      uint32_t word;
      // memcpy reads the word without an unaligned or type-punned load.
      std::memcpy(&word, heap.Start() + at, 4);
      ASSERT_EQ(word, VUR::kBlockFill) << "offset " << at;
    }
  }
}

class RegionHeaps : public ::testing::Test {
 protected:
  // A region heap whose usable size is exactly the given one.
  VUR::Heap& AddRegion(VUR::MemManager& manager, unsigned usable) {
    const size_t bytes = sizeof(VUR::Heap) + usable;
    // The storage is rounded up to whole uint64_t words for 8-byte alignment. storage_ keeps it
    // alive as long as the fixture.
    storage_.push_back(std::make_unique<uint64_t[]>((bytes + 7) / 8));
    EXPECT_TRUE(manager.AddHeap(storage_.back().get(), static_cast<unsigned>(bytes)));
    // Asserts that sizeof(VUR::Heap) is the only overhead, so chunk offsets run from 0 to usable.
    EXPECT_EQ(manager.LastHeap()->UsableSize(), usable);
    return *manager.LastHeap();
  }
  VUR::Heap& AddRegion(unsigned usable) { return AddRegion(manager_, usable); }

  std::vector<std::unique_ptr<uint64_t[]>> storage_;
  VUR::MemManager manager_;
};

TEST_F(RegionHeaps, BlocksTakeTheTagAndRoundToWords) {
  VUR::Heap& heap = AddRegion(4096);
  // Each pair is a request and its block length. The length is the request plus the 12-byte tag,
  // rounded up to a word: 1 gives 13, rounded to 16; 5 gives 17, rounded to 20; 13 gives 25,
  // rounded to 28.
  const std::pair<unsigned, unsigned> cases[] = {{1, 16}, {4, 16}, {5, 20}, {12, 24}, {13, 28}};
  unsigned used = 0;
  for (const auto& [request, length] : cases) {
    void* p = manager_.Allocate(request, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(manager_.MemSize(p), length) << request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
    const VUR::BlockTag tag = VUR::BlockTag::Load(VUR::TagOf(p));
    EXPECT_EQ(tag.owner, heap.Id());
    EXPECT_EQ(tag.distance, 12);
    used += length;
  }
  EXPECT_EQ(heap.TotalUsed(), used);
  EXPECT_EQ(manager_.TotalUsed(), used);
  EXPECT_EQ(manager_.Allocations(), 5u);
  // A zero-byte request gives null.
  EXPECT_EQ(manager_.Allocate(0, 0), nullptr);
}

TEST_F(RegionHeaps, ARemainderOf16GoesWithTheBlockAndOf20StaysFree) {
  VUR::MemManager whole_manager, split_manager;
  VUR::Heap& whole = AddRegion(whole_manager, 48);
  VUR::Heap& split = AddRegion(split_manager, 52);

  // In the 48-byte heap, a 32-byte block would leave 16 bytes, too few to stay a chunk, so the
  // block takes all 48 and the free list empties. In the 52-byte heap the 20 bytes left over stay
  // free as a chunk at offset 32.
  void* a = whole_manager.Allocate(20, 0);  // needs 32
  EXPECT_EQ(whole_manager.MemSize(a), 48u);
  EXPECT_EQ(whole.ChunkCount(), 0u);
  EXPECT_EQ(whole.FirstChunk(), VUR::MemChunk::kNone);

  void* b = split_manager.Allocate(20, 0);
  EXPECT_EQ(split_manager.MemSize(b), 32u);
  EXPECT_EQ(chunks_of(split), (Chunks{{32, 20}}));

  EXPECT_TRUE(whole_manager.Free(a));
  EXPECT_EQ(chunks_of(whole), (Chunks{{0, 48}}));
  EXPECT_TRUE(split_manager.Free(b));
  EXPECT_EQ(chunks_of(split), (Chunks{{0, 52}}));
}

TEST_F(RegionHeaps, FromTheTopCutsTheHighEndOfTheHighestFittingChunk) {
  VUR::Heap& heap = AddRegion(256);
  void* a = manager_.Allocate(20, 0);
  void* b = manager_.Allocate(20, 0);
  ASSERT_EQ(offset_of(heap, a), 0u);
  ASSERT_EQ(offset_of(heap, b), 32u);
  manager_.Free(a);
  // Freeing a leaves a 32-byte hole at offset 0 and the tail chunk at 64.
  ASSERT_EQ(chunks_of(heap), (Chunks{{0, 32}, {64, 192}}));

  void* top = manager_.Allocate(4, FromTop);
  // A 4-byte request needs 16 bytes, cut from the top of the tail chunk: 256 - 16 = 240. The chunk
  // shrinks from 192 to 176.
  EXPECT_EQ(offset_of(heap, top), 240u);
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 32}, {64, 176}}));
  // 180 bytes plus the tag needs 192, more than the largest chunk of 176.
  EXPECT_EQ(manager_.Allocate(180, FromTop), nullptr);  // fits no chunk
  void* small = manager_.Allocate(8, FromTop);
  // The 20-byte block comes from the tail chunk, at 240 - 20 = 220, even though the hole at 0
  // could hold it, because the highest fitting chunk is the one used.
  EXPECT_EQ(offset_of(heap, small), 220u);
  expect_free_bytes_filled(heap);
}

TEST_F(RegionHeaps, FromTheTopSearchesTheHeapsLastFirst) {
  VUR::Heap& first = AddRegion(256);
  VUR::Heap& second = AddRegion(256);
  // FromTop picks the last heap and a plain request the first, even though either heap could hold
  // either block.
  void* up = manager_.Allocate(8, FromTop);
  void* down = manager_.Allocate(8, 0);
  EXPECT_TRUE(second.Contains(up));
  EXPECT_TRUE(first.Contains(down));
}

TEST_F(RegionHeaps, AlignedBlocksAreAlignedAndFreeingRestoresTheFreeList) {
  VUR::Heap& heap = AddRegion(1024);
  void* spacer = manager_.Allocate(8, 0);
  // The 20-byte spacer block leaves one chunk starting at offset 20, which the aligned block must
  // be cut from and then restored to exactly.
  const Chunks before = chunks_of(heap);

  // Align(5) asks for 32-byte alignment, as the modulo check below confirms.
  const unsigned flags = VUR::MemFlag::Align(5);
  void* p = manager_.Allocate(40, flags);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  const VUR::BlockTag tag = VUR::BlockTag::Load(VUR::TagOf(p));
  // The aligned length is the request plus 32 bytes of slack plus 11, rounded down to a word: 83
  // becomes 80. The distance stored in the tag matches the one LoadDistance reads back from the
  // user pointer.
  EXPECT_EQ(tag.length, (40u + 32 + 11) & ~3u);
  EXPECT_EQ(tag.distance, VUR::LoadDistance(p));
  EXPECT_GE(tag.distance, 12);
  EXPECT_EQ(tag.flags, flags);
  EXPECT_EQ(VUR::TagOf(p), heap.Start() + 20);  // right after the spacer's block
  // Dirtying the user bytes makes the later fill check prove that Free rewrites the fill word over
  // the whole block.
  std::memset(p, 0x55, 40);

  EXPECT_TRUE(manager_.Free(p));
  EXPECT_EQ(chunks_of(heap), before);
  expect_free_bytes_filled(heap);
  EXPECT_TRUE(manager_.Free(spacer));
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 1024}}));
}

TEST_F(RegionHeaps, FreeingTheMiddleOfThreeMergesIntoOneChunk) {
  // Three 32-byte blocks fill the 96-byte heap exactly, so freeing a and c leaves two separate
  // chunks, and freeing b must merge with a neighbour on each side.
  VUR::Heap& heap = AddRegion(96);
  void* a = manager_.Allocate(20, 0);
  void* b = manager_.Allocate(20, 0);
  void* c = manager_.Allocate(20, 0);
  std::memset(a, 1, 20);
  std::memset(b, 2, 20);
  std::memset(c, 3, 20);
  manager_.Free(a);
  manager_.Free(c);
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 32}, {64, 32}}));
  manager_.Free(b);
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 96}}));
  expect_free_bytes_filled(heap);
  EXPECT_EQ(heap.TotalUsed(), 0u);
  EXPECT_EQ(manager_.Allocations(), 0u);
}

// Fills the heap, frees two thirds of its blocks in scattered order and again: each free
// finds its neighbours on a long free list, which stays address-ordered, merged and
// accounted.
void free_scattered(VUR::MemManager& manager, VUR::Heap& heap) {
  // No events are expected, because every allocation below uses SingleAttempt and a failed request
  // then raises nothing.
  EventLog log;
  log.Install(manager);
  std::vector<void*> live;
  // The fixed seed makes each run take the same path. The low bits of this generator cycle
  // quickly, so seed >> 8 drops them.
  uint32_t seed = 99;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 6; ++round) {
    // Allocates until a request fails. Sizes run from 4 to 63 bytes, and about one request in four
    // is taken from the top.
    while (void* p = manager.Allocate(4 + next() % 60, SingleAttempt | (next() % 4 == 0 ? FromTop : 0))) {
      live.push_back(p);
    }
    // Shuffling with the same generator makes the frees land in scattered address order.
    for (size_t i = 0; i < live.size(); ++i) std::swap(live[i], live[next() % live.size()]);
    // Keeps a third of the blocks and frees the rest. The kept blocks carry over into the next
    // round's allocations.
    const size_t keep = live.size() / 3;
    while (live.size() > keep) {
      ASSERT_TRUE(manager.Free(live.back()));
      live.pop_back();
    }
    uint32_t free_bytes = 0;
    uint32_t previous_end = 0;
    bool first = true;
    for (const auto& [offset, size] : chunks_of(heap)) {
      if (!first) {
        // A chunk that starts where the previous one ends should have been merged with it.
        EXPECT_LT(previous_end, offset) << "touching chunks were not merged";
      }
      first = false;
      previous_end = offset + size;
      free_bytes += size;
    }
    // Chunk sizes include their headers, so free plus used must equal the usable size exactly.
    ASSERT_EQ(free_bytes, heap.UsableSize() - heap.TotalUsed());
  }
  for (void* p : live) ASSERT_TRUE(manager.Free(p));
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, heap.UsableSize()}}));
  expect_free_bytes_filled(heap);
}

TEST_F(RegionHeaps, ScatteredFreesKeepTheListOrderedAndMerged) {
  free_scattered(manager_, AddRegion(64 * 1024));
}

TEST_F(RegionHeaps, ANewHeapIsFilledAndOneChunk) {
  VUR::Heap& heap = AddRegion(200);
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 200}}));
  expect_free_bytes_filled(heap);
  EXPECT_EQ(manager_.TotalSize(), 200u);
  EXPECT_EQ(manager_.TotalFree(), 200u);
}

TEST_F(RegionHeaps, FreeRefusesWhatItDoesNotOwn) {
  VUR::Heap& heap = AddRegion(256);
  EventLog log;
  log.Install(manager_);
  // Freeing null reports success.
  EXPECT_TRUE(manager_.Free(nullptr));

  // A block whose tag names no heap.
  alignas(8) uint8_t fake[32] = {};
  // The hand-built tag has owner 0, which names no heap. Free and Owns both refuse it without
  // raising any event.
  VUR::BlockTag tag;
  tag.length = 32;
  tag.owner = 0;
  tag.distance = 12;
  tag.Store(fake);
  EXPECT_FALSE(manager_.Free(fake + 12));
  EXPECT_FALSE(manager_.Owns(fake + 12));

  // One of another manager.
  VUR::MemManager other;
  AddRegion(other, 256);
  void* foreign = other.Allocate(8, 0);
  EXPECT_FALSE(manager_.Owns(foreign));
  EXPECT_FALSE(manager_.Free(foreign));
  EXPECT_TRUE(other.Owns(foreign));
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 256}}));
}

TEST_F(RegionHeaps, CorruptTagsAndDoubleFreesAreRefusedWithEvent7) {
  VUR::Heap& heap = AddRegion(256);
  EventLog log;
  log.Install(manager_);
  void* a = manager_.Allocate(8, 0);
  void* b = manager_.Allocate(8, 0);
  const Chunks before = chunks_of(heap);

  // A length running past the heap's end.
  uint8_t* tag_at = VUR::TagOf(b);
  VUR::BlockTag tag = VUR::BlockTag::Load(tag_at);
  const uint32_t length = tag.length;
  // A length of 4096 runs past the end of the 256-byte heap. The original length is restored
  // before the next case.
  tag.length = 4096;
  tag.Store(tag_at);
  EXPECT_FALSE(manager_.Free(b));
  tag.length = length;
  tag.Store(tag_at);

  // A length reaching into the free chunk after the block.
  tag.length = length + 20;
  tag.Store(tag_at);
  EXPECT_FALSE(manager_.Free(b));
  tag.length = length;
  tag.Store(tag_at);
  // Both refused frees left the free list untouched.
  EXPECT_EQ(chunks_of(heap), before);

  ASSERT_EQ(log.events.size(), 2u);
  for (const Event& event : log.events) {
    EXPECT_EQ(event.type, Exception::BadMemory);
    EXPECT_EQ(event.message,
              "trying to insert memory that is not within heap range - possible corrupt memory");
  }
  // With its tag restored, b frees normally and merges with the tail chunk. Freeing a then gives
  // back the whole heap.
  EXPECT_TRUE(manager_.Free(b));
  EXPECT_TRUE(manager_.Free(a));
  EXPECT_EQ(chunks_of(heap), (Chunks{{0, 256}}));
}

TEST_F(RegionHeaps, WithoutAHandlerAFailedRequestIsASilentNull) {
  AddRegion(64);
  // A 100-byte request cannot fit the 64-byte heap. With no handler installed, the failure returns
  // null and nothing is counted.
  EXPECT_EQ(manager_.Allocate(100, 0), nullptr);
  EXPECT_EQ(manager_.Allocations(), 0u);
}

TEST_F(RegionHeaps, RetryAsksAgainWithGrowingCounts) {
  AddRegion(64);
  EventLog log;
  log.Install(manager_);
  log.action = Exception::Retry;
  log.retry_until = 3;
  // The handler answers Retry at counts 0 to 2 and Fail at count 3, so the request raises four
  // events before it gives up.
  EXPECT_EQ(manager_.Allocate(100, 0), nullptr);
  ASSERT_EQ(log.events.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(log.events[i].type, Exception::FailedAllocation);
    EXPECT_EQ(log.events[i].retry, i);
    EXPECT_EQ(log.events[i].message, "Failed to allocate 100 bytes");
  }
}

TEST_F(RegionHeaps, ARetryAfterTheHandlerMadeRoomSucceeds) {
  AddRegion(64);
  // A lambda used as a plain handler pointer cannot capture, so the block it frees is passed
  // through a static.
  static void* s_held;
  s_held = manager_.Allocate(40, 0);
  manager_.SetExceptionHandler([](VUR::ExceptionSource* source, Exception* exception) {
    static_cast<VUR::MemManager*>(source->GetExceptionUserData())->Free(s_held);
    exception->SetAction(Exception::Retry);
  });
  manager_.SetExceptionUserData(&manager_);
  // The first 40-byte block takes 52 of the 64 bytes, so the second fits only after the handler
  // frees the first and answers Retry.
  EXPECT_NE(manager_.Allocate(40, 0), nullptr);
}

TEST_F(RegionHeaps, SingleAttemptRaisesNothing) {
  AddRegion(64);
  EventLog log;
  log.Install(manager_);
  log.action = Exception::Retry;
  EXPECT_EQ(manager_.Allocate(100, SingleAttempt), nullptr);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(RegionHeaps, OtherActionsFail) {
  AddRegion(64);
  EventLog log;
  log.Install(manager_);
  // Each of these values ends the request after one event, as Fail does.
  for (int action : {-1, 3, 17}) {
    log.events.clear();
    log.action = action;
    EXPECT_EQ(manager_.Allocate(100, 0), nullptr);
    EXPECT_EQ(log.events.size(), 1u) << action;
  }
}

TEST(MemManagerGrowth, GrowOnceByAtLeastTheGrowSize) {
  Support::VmMallocMemory parent;
  GrowingManager manager;
  // The manager starts with no heap, so the first request fails and the handler's Grow answer adds
  // a heap. 0x800 is passed on as the heap flags.
  manager.SetGrowth(&parent, 4096, 0x800);
  EventLog log;
  log.Install(manager);
  log.action = Exception::Grow;

  void* p = manager.Allocate(100, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].type, Exception::FailedAllocation);
  EXPECT_EQ(manager.HeapCount(), 1);
  EXPECT_EQ(manager.FirstHeap()->UsableSize(), 4096u);
  EXPECT_FALSE(manager.FirstHeap()->IsPermanent());
  ASSERT_EQ(parent.Requests().size(), 1u);
  // The parent is asked for the heap header plus the grow size, and the request carries both the
  // heap flags and FromTop.
  EXPECT_EQ(parent.Requests()[0].size, sizeof(VUR::Heap) + 4096);
  EXPECT_EQ(parent.Requests()[0].flags & (0x800 | FromTop), 0x800u | FromTop);

  // Fits the grown heap: no further event.
  EXPECT_NE(manager.Allocate(100, 0), nullptr);
  EXPECT_EQ(log.events.size(), 1u);

  // Larger than the grow size: the new heap takes the request plus a minimum chunk.
  EXPECT_NE(manager.Allocate(10000, 0), nullptr);
  EXPECT_EQ(log.events.size(), 2u);
  EXPECT_EQ(manager.HeapCount(), 2);
  // 10,000 bytes is more than the grow size, so this heap is sized from the request instead, with
  // 10,016 usable bytes.
  EXPECT_EQ(manager.LastHeap()->UsableSize(), 10016u);
  EXPECT_EQ(manager.TotalSize(), 4096u + 10016u);

  // A forced delete hands every grown heap back to the parent, leaving nothing in use.
  manager.Delete(true);
  EXPECT_EQ(parent.BlocksInUse(), 0u);
}

TEST(MemManagerGrowth, ScatteredFreesKeepAGrownHeapsListOrderedAndMerged) {
  Support::VmMallocMemory parent;
  GrowingManager manager;
  manager.SetGrowth(&parent, 64 * 1024, 0);
  EventLog log;
  log.Install(manager);
  log.action = Exception::Grow;
  // One allocate-and-free grows a single 64 KiB heap, which free_scattered then works over without
  // further growth, since its requests use SingleAttempt.
  manager.Free(manager.Allocate(8, 0));
  ASSERT_EQ(manager.HeapCount(), 1);
  free_scattered(manager, *manager.FirstHeap());
  manager.Delete(true);
}

TEST(MemManagerGrowth, AGrownHeapAlwaysHoldsTheRequest) {
  Support::VmMallocMemory parent;
  GrowingManager manager;
  manager.SetGrowth(&parent, 4096, 0);
  EventLog log;
  log.Install(manager);
  log.action = Exception::Grow;
  // Exactly the grow size, and a wide alignment: one growth each, then success.
  EXPECT_NE(manager.Allocate(4096, 0), nullptr);
  EXPECT_EQ(log.events.size(), 1u);
  EXPECT_NE(manager.Allocate(4090, VUR::MemFlag::Align(10)), nullptr);
  EXPECT_EQ(log.events.size(), 2u);
}

TEST(MemManagerGrowth, FinalFailureIsOutOfMemory) {
  struct Case {
    unsigned grow_size;
    int parent_failures;
  };
  // A grow size of 0, or a parent that fails its next request, leaves Grow unable to add a heap.
  // The manager then raises OutOfMemory with retry count 0 and adds no heap.
  for (const Case c : {Case{0, 0}, Case{4096, 1}}) {
    Support::VmMallocMemory parent;
    parent.FailNext(c.parent_failures);
    GrowingManager manager;
    manager.SetGrowth(&parent, c.grow_size, 0);
    EventLog log;
    log.Install(manager);
    log.action = Exception::Grow;
    EXPECT_EQ(manager.Allocate(100, 0), nullptr);
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].type, Exception::FailedAllocation);
    EXPECT_EQ(log.events[1].type, Exception::OutOfMemory);
    EXPECT_EQ(log.events[1].retry, 0);
    EXPECT_EQ(log.events[1].message, "Out of memory");
    EXPECT_EQ(manager.HeapCount(), 0);
  }
}

TEST(MemManagerPassThrough, BlocksAreTaggedBlocksOfTheForwardMemory) {
  Support::VmMallocMemory memory;
  VUR::MemManager manager;
  // The heap object itself is taken from the forward memory, and that request carries the Fixed
  // flag.
  ASSERT_TRUE(manager.AddHeap(&memory, 0x80000, 0));
  ASSERT_EQ(memory.BlocksInUse(), 1u);  // the heap object
  EXPECT_NE(memory.Requests()[0].flags & VUR::MemFlag::Fixed, 0u);

  void* p = manager.Allocate(100, 0x3000 | 0x4);
  ASSERT_NE(p, nullptr);
  // A 100-byte request forwards 112 bytes: the 12-byte tag added, giving 112, a multiple of 4. The
  // forwarded flags keep 0x4 and add the 0x80000 given to AddHeap.
  EXPECT_EQ(manager.MemSize(p), 112u);
  EXPECT_EQ(memory.Requests().back().size, 112u);
  EXPECT_EQ(memory.Requests().back().flags & 0x80004, 0x80004u);
  EXPECT_TRUE(memory.Owns(VUR::TagOf(p)));
  EXPECT_TRUE(manager.Owns(p));
  // In the stored tag, the 0x3000 bits of the request are dropped and 0x4 stays.
  EXPECT_EQ(VUR::BlockTag::Load(VUR::TagOf(p)).flags, 0x4);  // tag bits cleared
  // A pass-through heap holds no chunks of its own, so its size, free bytes and chunk count stay
  // at zero.
  EXPECT_EQ(manager.TotalSize(), 0u);
  EXPECT_EQ(manager.FirstHeap()->TotalFree(), 0u);
  EXPECT_EQ(manager.FirstHeap()->ChunkCount(), 0u);

  EXPECT_TRUE(manager.Free(p));
  EXPECT_EQ(memory.BlocksInUse(), 1u);
  EXPECT_EQ(manager.Allocations(), 0u);
}

TEST(MemManagerPassThrough, ForwardFailureIsAnAllocationFailure) {
  Support::VmMallocMemory memory(1000);
  VUR::MemManager manager;
  // 500 is reported as the heap's free bytes whatever is forwarded, as the check after the failure
  // shows.
  manager.AddHeap(&memory, 0, 500);
  EventLog log;
  log.Install(manager);
  EXPECT_EQ(manager.Allocate(2000, 0), nullptr);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].message, "Failed to allocate 2000 bytes");
  EXPECT_EQ(manager.FirstHeap()->TotalFree(), 500u);
}

TEST(MemManagerPassThrough, DeletingWithBlocksOutReportsALeakUnlessForced) {
  for (bool force : {false, true}) {
    Support::VmMallocMemory memory;
    VUR::MemManager manager;
    manager.AddHeap(&memory, 0, 0);
    EventLog log;
    log.Install(manager);
    void* p = manager.Allocate(16, 0);
    ASSERT_NE(p, nullptr);
    // Either way the heap object goes back to the memory and the manager keeps no heap. Only a
    // delete that is not forced raises HeapLeak.
    manager.Delete(force);
    EXPECT_EQ(manager.FirstHeap(), nullptr);
    EXPECT_EQ(memory.BlocksInUse(), 1u);  // only the forgotten block
    if (force) {
      EXPECT_TRUE(log.events.empty());
    } else {
      ASSERT_EQ(log.events.size(), 1u);
      EXPECT_EQ(log.events[0].type, Exception::HeapLeak);
      EXPECT_EQ(log.events[0].message,
                "Deleting heap while allocations are outstanding - possible memory leak");
    }
  }
}

TEST_F(RegionHeaps, AddHeapRefusesSmallOrMissingBlocks) {
  alignas(8) uint8_t small[72];
  // 72 bytes are too few to hold a heap. A null block, a null memory, or a memory that fails to
  // give the heap object also add nothing.
  EXPECT_FALSE(manager_.AddHeap(small, 72));
  EXPECT_FALSE(manager_.AddHeap(static_cast<void*>(nullptr), 4096));
  EXPECT_FALSE(manager_.AddHeap(static_cast<VUR::Memory*>(nullptr), 0, 0));
  Support::VmMallocMemory memory;
  memory.FailNext(1);
  EXPECT_FALSE(manager_.AddHeap(&memory, 0, 0));
  EXPECT_EQ(manager_.FirstHeap(), nullptr);
}

TEST_F(RegionHeaps, FragmentsCountFreeChunksAndHeapsBeforeUsedOnes) {
  VUR::Heap& first = AddRegion(256);
  AddRegion(256);
  // Two fresh heaps count no fragments.
  EXPECT_EQ(manager_.Fragments(), 0u);
  void* a = manager_.Allocate(8, 0);
  manager_.Allocate(8, 0);
  manager_.Free(a);
  EXPECT_EQ(first.ChunkCount(), 2u);
  // The first heap now has a hole at 0 and its tail chunk, and Fragments reports 2.
  EXPECT_EQ(manager_.Fragments(), 2u);
  manager_.Allocate(8, FromTop);  // the second heap now holds a block
  // Taking a block from the top of the second heap leaves that heap with one chunk, and the count
  // does not change.
  EXPECT_EQ(manager_.Fragments(), 2u);
  manager_.Allocate(8, 0);  // fills the first heap's hole
  EXPECT_EQ(first.ChunkCount(), 1u);
  // Filling the hole leaves the first heap with one chunk, and Fragments drops to 1.
  EXPECT_EQ(manager_.Fragments(), 1u);
}

TEST_F(RegionHeaps, StatisticsFollowTheBlocks) {
  AddRegion(1000);
  // 238 bytes plus the 12-byte tag is 250, rounded up to 252. That is 25% of 1,000, with 75% left
  // free.
  void* p = manager_.Allocate(238, 0);  // 252 bytes
  EXPECT_EQ(manager_.TotalUsed(), 252u);
  EXPECT_EQ(manager_.PercentUsed(), 25u);
  EXPECT_EQ(manager_.PercentFree(), 75u);
  EXPECT_EQ(manager_.RealTotalUsed(), manager_.TotalUsed());
  EXPECT_EQ(manager_.PeakUsed(), 0u);
  // PushLevel and PopLevel return the level they leave, and Level reads it without changing it.
  EXPECT_EQ(manager_.PushLevel(), 1);
  EXPECT_EQ(manager_.PushLevel(), 2);
  EXPECT_EQ(manager_.PopLevel(), 1);
  EXPECT_EQ(manager_.Level(), 1);
  manager_.Free(p);
  EXPECT_EQ(manager_.TotalUsed(), 0u);
}

}  // namespace
