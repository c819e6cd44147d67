/*
 * Implements MemManager's allocation path: a request tries each listed heap once, and on failure
 * an exception event lets the handler ask for a retry, for growth by a new heap taken from the
 * parent, or for nothing more. Allocate then stores a tag at TagOf(user) recording the block
 * length, the owning heap's id and the caller's flags; Free and the size queries read that tag
 * back to find the heap. add_heap and remove_heap keep the doubly linked heap list and the manager
 * totals in step, and inc_alloc and dec_alloc change a heap's counters and the totals together.
 */
#include "script/vm/vur_memmanager.h"

#include <algorithm>
#include <new>

namespace VUR {

namespace {

// Bits the managers use for themselves; they are cleared from the caller's flags before those
// flags go into a tag.
constexpr unsigned kManagerTagBits = MemFlag::HandleBlock | MemFlag::ManagerReserved;
// AddHeap (block, size) refuses blocks of this size or less.
constexpr unsigned kLeastHeapBlock = 72;

// Heap objects are host objects: the block that holds one is aligned for it.
unsigned heap_object_flags(unsigned flags) { return MemFlag::AlignAtLeast(flags, alignof(Heap)); }

}  // namespace

// force zeroes every heap's allocation count first, so heaps that still hold blocks are deleted
// too.
MemManager::~MemManager() { Delete(true); }

// FromTop walks the list from the last heap back along prev_, otherwise from the first forward;
// the first heap that succeeds wins.
void* MemManager::try_heaps(unsigned size, unsigned flags, Heap*& heap, unsigned& length) {
  const bool from_top = (flags & MemFlag::FromTop) != 0;
  for (Heap* h = from_top ? last_heap_ : first_heap_; h; h = from_top ? h->prev_ : h->next_) {
    unsigned block_length = size;
    // SingleAttempt keeps the heap from raising events of its own; block_length goes in as the
    // request size and comes back as the whole block length.
    if (void* user = h->alloc(block_length, flags | MemFlag::SingleAttempt)) {
      heap = h;
      length = block_length;
      return user;
    }
  }
  return nullptr;
}

unsigned MemManager::grow_size_for(unsigned size, unsigned flags) const {
  // With grow_size_ 4096 and min_chunk_ 16, a 100-byte request asks for 4096 and a 5000-byte
  // request for 5016; the result is then raised to the block length Heap::BlockLength gives.
  uint64_t want = size > grow_size_ ? uint64_t{size} + min_chunk_ : grow_size_;
  // A heap that cannot hold the block (a request near the grow size, or one with a wide
  // alignment) would only make the handler grow again and again.
  want = std::max(want, Heap::BlockLength(size, flags));
  // 0 stands for too large, and alloc treats a 0 as no growth.
  return want > UINT32_MAX - 3 ? 0 : static_cast<unsigned>(want);
}

void* MemManager::alloc(unsigned size, unsigned flags, Heap*& heap, unsigned& length) {
  // A zero size gives null without raising any event.
  if (size == 0) return nullptr;
  int retries = 0;
  for (;;) {
    if (void* user = try_heaps(size, flags, heap, length)) return user;
    if (flags & MemFlag::SingleAttempt) return nullptr;

    // The retry count goes to the handler, which sees how often this request has already failed;
    // it also rises after each successful growth.
    const int action = Exception(Exception::FailedAllocation, retries,
                                 "Failed to allocate %d bytes", static_cast<int>(size));
    // Retry searches the heaps again without adding one, so the loop goes on until the handler
    // answers something else.
    if (action == Exception::Retry) {
      ++retries;
      continue;
    }
    // Any answer other than Retry or Grow gives null with no further event.
    if (action != Exception::Grow) return nullptr;
    const unsigned grow = grow_size_for(size, flags);
    // A new heap joins the list tail, so the next search reaches it first with FromTop and last
    // without it; when growth is impossible or fails, the loop ends in the OutOfMemory event.
    if (grow_size_ == 0 || grow == 0 || !new_heap(grow, false)) break;
    ++retries;
  }
  Exception(Exception::OutOfMemory, 0, "Out of memory");
  return nullptr;
}

void* MemManager::Allocate(unsigned size, unsigned flags) {
  Heap* heap = nullptr;
  unsigned length = 0;
  void* user = alloc(size, flags, heap, length);
  // A failed request gets no tag.
  if (!user) return nullptr;
  BlockTag tag;
  tag.length = length;
  tag.owner = heap->Id();
  // Only the low 16 bits are kept, so FromTop, SingleAttempt and LongLived never reach the tag.
  tag.flags = static_cast<uint16_t>(flags & ~kManagerTagBits);
  // The distance alloc already stored before the user pointer is read back so that the full tag
  // keeps it.
  tag.distance = LoadDistance(user);
  tag.Store(TagOf(user));
  return user;
}

// A linear walk by id; null when no listed heap has that id.
Heap* MemManager::find_heap(uint32_t id) const {
  for (Heap* h = first_heap_; h; h = h->next_) {
    if (h->Id() == id) return h;
  }
  return nullptr;
}

xbool MemManager::Free(void* block) {
  if (!block) return true;
  uint8_t* at = TagOf(block);
  const BlockTag tag = BlockTag::Load(at);
  Heap* heap = find_heap(tag.owner);
  // An unknown owner or a heap that refuses the block gives false and leaves every counter
  // unchanged.
  if (!heap || !heap->insert(at, tag.length)) return false;
  dec_alloc(*heap, tag.length);
  return true;
}

xbool MemManager::Owns(const void* block) const {
  if (!block) return false;
  return find_heap(BlockTag::Load(TagOf(block)).owner) != nullptr;
}

unsigned MemManager::MemSize(const void* block) const {
  if (!block) return 0;
  return BlockTag::Load(TagOf(block)).length;
}

// Builds the heap object at the first address aligned for Heap and gives the rest of the block to
// its region; with alignof(Heap) 8 and a block address 4 past a multiple of 8, skip is 4.
xbool MemManager::AddHeap(void* block, unsigned size) {
  if (!block || size <= kLeastHeapBlock) return false;
  auto* at = static_cast<uint8_t*>(block);
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(at) % alignof(Heap);
  const size_t skip = misalign ? alignof(Heap) - misalign : 0;
  // The host's heap object is larger than the console's; the region after it must still
  // hold at least one free chunk.
  if (size < skip + sizeof(Heap) + MemChunk::kSize) return false;
  uint8_t* region = at + skip + sizeof(Heap);
  const auto region_size = static_cast<unsigned>(size - skip - sizeof(Heap));
  // With a null source, Delete only unlinks this heap and leaves its storage to the caller.
  add_heap(new (at + skip) Heap(this, region, region_size, nullptr));
  return true;
}

xbool MemManager::AddHeap(Memory* memory, unsigned flags, unsigned capacity) {
  if (!memory) return false;
  // Fixed marks the header block, and the alignment is raised so the Heap object fits there.
  void* place = memory->Allocate(sizeof(Heap), heap_object_flags(flags | MemFlag::Fixed));
  if (!place) return false;
  // The heap records memory as its source, so Delete calls its Delete instead of only unlinking
  // it.
  add_heap(new (place) Heap(this, memory, flags, capacity, memory));
  return true;
}

Heap* MemManager::new_heap(unsigned size, xbool permanent) {
  if (!parent_) return nullptr;
  // The region is at least min_chunk_ bytes and is rounded up to a multiple of 4, so 4097 becomes
  // 4100.
  const uint64_t region = (uint64_t{std::max(size, min_chunk_)} + 3) & ~uint64_t{3};
  const size_t object = heap_object_size();
  const uint64_t whole = region + object;
  if (whole > UINT32_MAX) return nullptr;
  // A permanent heap asks the parent for a LongLived block, any other for a FromTop one.
  const unsigned flags = heap_flags_ | (permanent ? MemFlag::LongLived : MemFlag::FromTop);
  auto* block = static_cast<uint8_t*>(parent_->Allocate(static_cast<unsigned>(whole), heap_object_flags(flags)));
  if (!block) return nullptr;
  // The heap object sits at the start of the block and its region follows it; construct_heap and
  // heap_object_size are virtual so a subclass can supply its own heap type, and the two must
  // agree on the object's size.
  Heap* heap = construct_heap(block, block + object, static_cast<unsigned>(region), parent_);
  heap->SetPermanent(permanent);
  add_heap(heap);
  return heap;
}

Heap* MemManager::construct_heap(void* place, void* region, unsigned size, Memory* source) {
  return new (place) Heap(this, region, size, source);
}

// Appends at the tail and adds the heap's present size, use and allocation count to the totals, so
// a heap that already holds blocks is counted as it joins.
void MemManager::add_heap(Heap* heap) {
  heap->prev_ = last_heap_;
  heap->next_ = nullptr;
  if (last_heap_) {
    last_heap_->next_ = heap;
  } else {
    first_heap_ = heap;
  }
  last_heap_ = heap;
  heap->listed_ = true;
  total_size_ += heap->UsableSize();
  total_used_ += heap->TotalUsed();
  count_ += heap->Allocations();
}

void MemManager::remove_heap(Heap* heap) {
  // A heap that is not listed is left alone, so its figures are never subtracted twice.
  if (!heap->listed_) return;
  if (heap->prev_) {
    heap->prev_->next_ = heap->next_;
  } else {
    first_heap_ = heap->next_;
  }
  if (heap->next_) {
    heap->next_->prev_ = heap->prev_;
  } else {
    last_heap_ = heap->prev_;
  }
  heap->next_ = heap->prev_ = nullptr;
  heap->listed_ = false;
  total_size_ -= heap->UsableSize();
  total_used_ -= heap->TotalUsed();
  count_ -= heap->Allocations();
}

void MemManager::inc_alloc(Heap& heap, unsigned length) {
  // The heap's counters and the manager's totals always change together, which keeps the totals
  // equal to the sum over the listed heaps.
  heap.used_ += length;
  ++heap.count_;
  total_used_ += length;
  ++count_;
}

void MemManager::dec_alloc(Heap& heap, unsigned length) {
  heap.used_ -= length;
  --heap.count_;
  total_used_ -= length;
  --count_;
}

void MemManager::Delete(xbool force) {
  for (Heap* heap = first_heap_; heap;) {
    // next is read first because the heap may be gone after its own Delete.
    Heap* next = heap->next_;
    if (force) heap->count_ = 0;
    if (heap->source_) {
      heap->Delete();
    } else {
      // Heaps without a source are built over caller storage and are only unlinked.
      remove_heap(heap);
    }
    heap = next;
  }
  // Forgotten blocks vanish with their heaps, and so do their figures.
  first_heap_ = last_heap_ = nullptr;
  // The totals are reset even when some heaps still held blocks.
  total_size_ = total_used_ = count_ = 0;
}

unsigned MemManager::PercentUsed() const {
  // The product is taken in 64 bits because used bytes times 100 can exceed 32 bits; a manager
  // with no heaps reads 0.
  return total_size_ ? static_cast<unsigned>(uint64_t{total_used_} * 100 / total_size_) : 0;
}

// A heap with several chunks adds all of them; a heap with exactly one adds 1 only when the next
// heap is not empty, so heaps with 3, 1 and some chunks followed by a non-empty heap give 4, and a
// single chunk in the last heap adds nothing.
unsigned MemManager::Fragments() const {
  unsigned fragments = 0;
  for (const Heap* h = first_heap_; h; h = h->next_) {
    const unsigned chunks = h->ChunkCount();
    if (chunks > 1) {
      fragments += chunks;
    } else if (chunks == 1 && h->next_ && !h->next_->IsEmpty()) {
      ++fragments;
    }
  }
  return fragments;
}

}  // namespace VUR
