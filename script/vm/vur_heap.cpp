/*
 * Region heaps keep their free chunks in place, inside the free memory, as a doubly linked list of
 * offsets ordered by address. Heaps with a memory source also keep a FreeIndex beside that list.
 * alloc takes the first chunk that fits, searching from the bottom or the top, and splits it.
 * insert checks the range, fills it with the fill word and merges it with the neighbouring chunks.
 * Pass-through heaps forward both calls to another memory, but alloc still stores the distance and
 * counts the block.
 */
#include "script/vm/vur_heap.h"

#include <algorithm>
#include <cstdint>

#include "script/vm/vur_exception.h"
#include "script/vm/vur_memmanager.h"

namespace VUR {

namespace {

// Ids name heaps in block tags; they are never reused, so a stale tag names no heap.
uint32_t s_next_heap_id = 1;

uint32_t take_heap_id() {
  const uint32_t id = s_next_heap_id++;
  // On wrap-around the counter skips 0.
  if (s_next_heap_id == 0) s_next_heap_id = 1;
  return id;
}

// For example, an address ending in 1 moves up by 3, while an address already on 4 stays put.
uint8_t* round_up4(uint8_t* p) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  return p + ((4 - (address & 3)) & 3);
}

uint8_t* round_down4(uint8_t* p) { return p - (reinterpret_cast<uintptr_t>(p) & 3); }

}  // namespace

Heap::Heap(MemManager* manager, void* region, unsigned size, Memory* source)
    : source_(source),
      manager_(manager),
      raw_start_(static_cast<uint8_t*>(region)),
      raw_size_(size),
      id_(take_heap_id()) {
  start_ = round_up4(raw_start_);
  // max keeps usable_ at 0 for a region too small to round. For example, a start ending in 1 with
  // size 2 rounds up past the rounded-down end.
  end_ = std::max(start_, round_down4(raw_start_ + size));
  usable_ = static_cast<unsigned>(end_ - start_);
  FillBlock(start_, usable_);
  // Storage the caller owns is never destroyed with its heap, so such a heap keeps no
  // index (which would leak) and walks its list instead.
  // Without its index (no block for it) the heap walks its list.
  if (source_) chunks_.Reset(usable_);
  // A region too small for a chunk header stays without free chunks.
  if (usable_ >= MemChunk::kSize) {
    // The chunk sits at offset 0, so its size and its end are both usable_.
    MemChunk whole;
    whole.size = usable_;
    whole.end = usable_;
    store_chunk(0, whole);
    first_chunk_ = last_chunk_ = 0;
    chunks_.Add(0);
  }
}

Heap::Heap(MemManager* manager, Memory* forward, unsigned forward_flags, unsigned capacity,
           Memory* source)
    : source_(source),
      manager_(manager),
      usable_(capacity),
      forward_(forward),
      forward_flags_(forward_flags),
      capacity_(capacity),
      id_(take_heap_id()) {}

Heap::~Heap() {
  if (listed_) manager_->remove_heap(this);
  // Only a pass-through heap warns about outstanding blocks.
  if (forward_ && count_ != 0) {
    manager_->Exception(Exception::HeapLeak, 0,
                        "Deleting heap while allocations are outstanding - possible memory leak");
  }
}

uint64_t Heap::BlockLength(unsigned size, unsigned flags) {
  // This is computed in 64 bits so that a size near UINT32_MAX cannot wrap; alloc refuses anything
  // above 32 bits.
  return (uint64_t{size} + Alignment(flags) + BlockTag::kSize - 1) & ~uint64_t{3};
}

unsigned Heap::Alignment(unsigned flags) {
  const unsigned exponent = (flags & MemFlag::AlignMask) >> MemFlag::AlignShift;
  // Exponents 0 to 2 all give 4; exponent 3 gives 8.
  return std::max(1u << exponent, 4u);
}

void Heap::Delete() {
  if (!source_) return;
  // The source is saved first because the object is gone once ~Heap runs.
  Memory* source = source_;
  this->~Heap();
  source->Free(this);
}

unsigned Heap::TotalFree() const {
  if (!forward_) return usable_ - used_;
  // A pass-through heap with unknown capacity (0) reports 0 free.
  return capacity_ > used_ ? capacity_ - used_ : 0;
}

unsigned Heap::PercentUsed() const {
  // For example, 3 used bytes of 8 give 37.
  return usable_ ? static_cast<unsigned>(uint64_t{used_} * 100 / usable_) : 0;
}

unsigned Heap::ChunkCount() const {
  unsigned count = 0;
  for (uint32_t c = first_chunk_; c != MemChunk::kNone; c = ChunkAt(c).next) ++count;
  return count;
}

void Heap::set_next(uint32_t chunk, uint32_t next) {
  // kNone stands for the list's head end here, and in set_prev for its tail end.
  if (chunk == MemChunk::kNone) {
    first_chunk_ = next;
    return;
  }
  MemChunk c = ChunkAt(chunk);
  c.next = next;
  store_chunk(chunk, c);
}

void Heap::set_prev(uint32_t chunk, uint32_t prev) {
  if (chunk == MemChunk::kNone) {
    last_chunk_ = prev;
    return;
  }
  MemChunk c = ChunkAt(chunk);
  c.prev = prev;
  store_chunk(chunk, c);
}

void Heap::remove(uint32_t chunk) {
  const MemChunk c = ChunkAt(chunk);
  set_next(c.prev, c.next);
  set_prev(c.next, c.prev);
  chunks_.Drop(chunk);
}

uint32_t Heap::chunk_below(uint32_t offset) const {
  if (chunks_.Enabled()) return chunks_.Below(offset);
  uint32_t below = MemChunk::kNone;
  // The walk stops at the first chunk at or above the offset, since the list is ordered by
  // address.
  for (uint32_t c = first_chunk_; c != MemChunk::kNone && c < offset; c = ChunkAt(c).next) {
    below = c;
  }
  return below;
}

uint32_t Heap::find_chunk(uint32_t need, bool from_top) const {
  uint32_t c = from_top ? last_chunk_ : first_chunk_;
  while (c != MemChunk::kNone) {
    const MemChunk chunk = ChunkAt(c);
    if (chunk.size >= need) return c;
    c = from_top ? chunk.prev : chunk.next;
  }
  return MemChunk::kNone;
}

void* Heap::alloc(unsigned& size, unsigned flags) {
  const uint64_t granule = manager_->BlockGranule();
  // For example, a BlockLength of 44 with granule 8 gives 48.
  const uint64_t wanted = (BlockLength(size, flags) + granule - 1) & ~(granule - 1);
  if (wanted > UINT32_MAX) return nullptr;
  auto length = static_cast<uint32_t>(wanted);
  const bool from_top = (flags & MemFlag::FromTop) != 0;

  uint8_t* block;
  if (forward_) {
    block = static_cast<uint8_t*>(forward_->Allocate(length, flags | forward_flags_));
    if (!block) return nullptr;
  } else {
    const uint32_t c = find_chunk(length, from_top);
    if (c == MemChunk::kNone) return nullptr;
    MemChunk chunk = ChunkAt(c);
    const uint32_t remainder = chunk.size - length;
    // A leftover too small to keep is handed out with the block, so length grows to the chunk size
    // and a later insert returns all of it.
    if (remainder <= manager_->MinChunkSize()) {
      length = chunk.size;
      remove(c);
      block = start_ + c;
    } else if (from_top) {
      chunk.size = remainder;
      chunk.end = c + remainder;
      store_chunk(c, chunk);
      block = start_ + c + remainder;
    } else {
      // From the bottom, the chunk header moves up to c + length, and its neighbours and the index
      // are pointed at the new offset.
      const uint32_t rest = c + length;
      chunk.size = remainder;
      store_chunk(rest, chunk);
      set_next(chunk.prev, rest);
      set_prev(chunk.next, rest);
      chunks_.Drop(c);
      chunks_.Add(rest);
      block = start_ + c;
    }
  }

  const unsigned alignment = Alignment(flags);
  uint8_t* first = block + manager_->TagSize();
  const unsigned misalign = static_cast<unsigned>(reinterpret_cast<uintptr_t>(first) % alignment);
  const unsigned padding = misalign ? alignment - misalign : 0;
  uint8_t* user = first + padding;
  // The stored distance (tag plus padding) lets a user pointer find its tag again.
  StoreDistance(user, static_cast<uint16_t>(manager_->TagSize() + padding));
  manager_->inc_alloc(*this, length);
  // size tells the caller the real block length.
  size = length;
  return user;
}

xbool Heap::refuse_block() {
  manager_->Exception(Exception::BadMemory, 0,
                      "trying to insert memory that is not within heap range - possible corrupt memory");
  return false;
}

xbool Heap::insert(void* block, unsigned length) {
  if (forward_) return forward_->Free(block);

  auto* at = static_cast<uint8_t*>(block);
  // Checked before anything is written: a block that does not lie whole inside the
  // region, is not a whole number of words or overlaps a free chunk (freed twice) is
  // refused and left alone.
  if (at < start_ || at > end_) return refuse_block();
  const auto offset = static_cast<uint32_t>(at - start_);
  if (uint64_t{offset} + length > usable_ || length < MemChunk::kSize || (length & 3) ||
      (offset & 3)) {
    return refuse_block();
  }
  const uint32_t end = offset + length;

  // The free chunks either side of the block: the last one below it and its successor.
  const uint32_t below = chunk_below(offset);
  const uint32_t above = below != MemChunk::kNone ? ChunkAt(below).next : first_chunk_;
  // Overlapping the chunk below or the chunk above means the range is already free.
  if ((below != MemChunk::kNone && ChunkAt(below).end > offset) ||
      (above != MemChunk::kNone && above < end)) {
    return refuse_block();
  }

  // The fill happens first, and the header is stored last at merged, so the fill cannot overwrite
  // it.
  FillBlock(at, length);
  uint32_t merged;
  MemChunk chunk;
  if (below != MemChunk::kNone && ChunkAt(below).end == offset) {
    merged = below;
    chunk = ChunkAt(below);
    chunk.size += length;
    chunk.end = end;
  } else {
    merged = offset;
    chunk.next = above;
    chunk.prev = below;
    chunk.size = length;
    chunk.end = end;
    set_next(below, offset);
    set_prev(above, offset);
    chunks_.Add(offset);
  }
  // For example, chunks [0,16) and [48,64) with [16,48) freed become one chunk [0,64). The
  // absorbed header is filled over because it now lies inside the merged chunk.
  if (above != MemChunk::kNone && chunk.end == above) {
    const MemChunk absorbed = ChunkAt(above);
    chunk.size += absorbed.size;
    chunk.end = absorbed.end;
    chunk.next = absorbed.next;
    set_prev(absorbed.next, merged);
    chunks_.Drop(above);
    FillBlock(start_ + above, MemChunk::kSize);
  }
  store_chunk(merged, chunk);
  return true;
}

}  // namespace VUR
