#pragma once
// One heap of a memory manager: either a contiguous region kept as an address-ordered
// list of free chunks (first fit, splitting, coalescing), or a pass-through that forwards
// every request to another memory source.

#include <cstdint>

#include "script/vm/vur_block.h"
#include "script/vm/vur_free_index.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace VUR {

class MemManager;

class Heap {
 public:
  // A region heap over [region, region + size), rounded inwards to 4 bytes, filled with
  // the fill word and made one free chunk. The source is where the heap's storage came
  // from (null when the caller owns it).
  Heap(MemManager* manager, void* region, unsigned size, Memory* source);
  // A pass-through heap: requests go to forward with forward_flags added; the capacity
  // (0 = unknown) also serves as its usable size.
  Heap(MemManager* manager, Memory* forward, unsigned forward_flags, unsigned capacity,
       Memory* source);
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  virtual ~Heap();

  // The whole length of a block for a request: tag, worst-case padding and user bytes,
  // a multiple of 4; above 32 bits for requests no heap can hold.
  static uint64_t BlockLength(unsigned size, unsigned flags);
  static unsigned Alignment(unsigned flags);

  // Destroys a heap that came from a memory source and gives its storage back; a heap
  // over caller storage is left alone.
  void Delete();

  unsigned TotalFree() const;
  unsigned TotalUsed() const { return used_; }
  unsigned PercentUsed() const;
  unsigned RealTotalUsed() const { return TotalUsed(); }
  unsigned RealPercentUsed() const { return PercentUsed(); }
  unsigned Allocations() const { return count_; }
  unsigned RealAllocations() const { return Allocations(); }
  unsigned ChunkCount() const;
  xbool IsEmpty() const { return count_ == 0; }
  xbool IsPermanent() const { return permanent_; }
  void SetPermanent(xbool permanent) { permanent_ = permanent; }
  bool IsPassThrough() const { return forward_ != nullptr; }

  uint32_t Id() const { return id_; }
  MemManager* Manager() const { return manager_; }
  Heap* NextHeap() const { return next_; }
  Heap* PrevHeap() const { return prev_; }
  unsigned UsableSize() const { return usable_; }
  uint8_t* Start() const { return start_; }
  uint8_t* End() const { return end_; }
  bool Contains(const void* p) const { return p >= start_ && p < end_; }

  // The free list, by offsets from Start().
  uint32_t FirstChunk() const { return first_chunk_; }
  uint32_t LastChunk() const { return last_chunk_; }
  MemChunk ChunkAt(uint32_t offset) const { return MemChunk::Load(start_ + offset); }

 protected:
  friend class MemManager;

  // Cuts a block for the request; on success returns the user pointer (its distance
  // stored before it) and replaces size by the block length.
  void* alloc(unsigned& size, unsigned flags);
  // Gives a block back, coalescing with its neighbours; false when it does not belong.
  xbool insert(void* block, unsigned length);
  // Unlinks a free chunk.
  void remove(uint32_t chunk);

  void store_chunk(uint32_t offset, const MemChunk& chunk) { chunk.Store(start_ + offset); }
  void set_next(uint32_t chunk, uint32_t next);
  void set_prev(uint32_t chunk, uint32_t prev);
  // The last free chunk below the offset, or MemChunk::kNone.
  uint32_t chunk_below(uint32_t offset) const;
  uint32_t find_chunk(uint32_t need, bool from_top) const;
  xbool refuse_block();

  Memory* source_;
  MemManager* manager_;
  Heap* next_ = nullptr;
  Heap* prev_ = nullptr;
  uint32_t first_chunk_ = MemChunk::kNone;
  uint32_t last_chunk_ = MemChunk::kNone;
  // The offsets of the free chunks, kept beside the list (of heaps that own their
  // storage) so that freeing finds its neighbours without walking it.
  FreeIndex chunks_;
  uint8_t* raw_start_ = nullptr;
  unsigned raw_size_ = 0;
  uint8_t* start_ = nullptr;
  uint8_t* end_ = nullptr;
  unsigned usable_ = 0;
  xbool permanent_ = false;
  Memory* forward_ = nullptr;
  unsigned forward_flags_ = 0;
  unsigned capacity_ = 0;
  unsigned count_ = 0;
  unsigned used_ = 0;
  uint32_t id_;
  bool listed_ = false;
};

}  // namespace VUR
