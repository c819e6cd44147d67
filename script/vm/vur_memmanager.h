#pragma once
// A memory source made of a list of heaps: every block carries a 12-byte tag, requests
// that fail raise exception events whose handler may ask for a retry or for growth by a
// new heap, and the manager keeps the allocation statistics the listings print.

#include <cstddef>
#include <cstdint>

#include "script/vm/vur_exception.h"
#include "script/vm/vur_heap.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace VUR {

class MemManager : public Memory, public ExceptionSource {
 public:
  MemManager() = default;
  MemManager(const MemManager&) = delete;
  MemManager& operator=(const MemManager&) = delete;
  // Deletes every heap, blocks or not.
  ~MemManager() override;

  void* Allocate(unsigned size, unsigned flags) override;
  xbool Free(void* block) override;
  // Whether the block's tag names one of this manager's heaps.
  xbool Owns(const void* block) const override;
  // The block's whole length as its tag records it.
  unsigned MemSize(const void* block) const override;
  unsigned GetSize(const void* block) const { return MemSize(block); }
  unsigned GetRealSize(const void* block) const { return MemSize(block); }

  // A region heap built in place over caller storage (the heap object first); it joins
  // the list but its storage is never freed by the manager.
  virtual xbool AddHeap(void* block, unsigned size);
  // A pass-through heap over memory, its object allocated from that memory.
  virtual xbool AddHeap(Memory* memory, unsigned flags, unsigned capacity);
  Heap* FirstHeap() { return first_heap_; }
  const Heap* FirstHeap() const { return first_heap_; }
  Heap* LastHeap() { return last_heap_; }
  // Deletes every heap; force first forgets their allocations.
  virtual void Delete(xbool force);

  unsigned Fragments() const;
  unsigned Allocations() const { return count_; }
  unsigned TotalSize() const { return total_size_; }
  unsigned TotalUsed() const { return total_used_; }
  unsigned TotalFree() const { return total_size_ - total_used_; }
  unsigned PercentUsed() const;
  unsigned PercentFree() const { return 100 - PercentUsed(); }
  // Peaks are not tracked: they read 0.
  unsigned PeakUsed() const { return 0; }
  unsigned PeakAllocations() const { return 0; }
  unsigned PeakPercentUsed() const { return 0; }
  unsigned RealPeakUsed() const { return 0; }
  unsigned RealPeakAllocations() const { return 0; }
  unsigned RealPeakPercentUsed() const { return 0; }
  void ResetStats() {}
  // Blocks carry no hidden overhead, so the real figures are the plain ones.
  unsigned RealAllocations() const { return Allocations(); }
  unsigned RealTotalUsed() const { return TotalUsed(); }
  unsigned RealTotalFree() const { return TotalFree(); }
  unsigned RealPercentUsed() const { return PercentUsed(); }
  unsigned RealPercentFree() const { return 0; }

  int PushLevel() { return ++level_; }
  int PopLevel() { return --level_; }
  int Level() const { return level_; }
  // The managers never track single blocks.
  void EnableTracking(xbool) {}
  xbool IsTracking() const { return tracking_; }
  const void* FirstChunkInfo() const { return nullptr; }

  unsigned MinChunkSize() const { return min_chunk_; }
  unsigned TagSize() const { return tag_size_; }
  // Every block length is a multiple of this.
  unsigned BlockGranule() const { return block_granule_; }

 protected:
  friend class Heap;

  // Finds a block for the request, raising the failure events and acting on the
  // handler's answer; returns the user pointer with its heap and block length, or null.
  // The tag is left to the caller, except for the distance before the user pointer.
  void* alloc(unsigned size, unsigned flags, Heap*& heap, unsigned& length);
  // Adds a heap of at least size bytes from the parent memory; null when it cannot.
  virtual Heap* new_heap(unsigned size, xbool permanent);
  // A heap added on demand is built at the start of its block with its region after it;
  // a manager with its own kind of heap builds that here.
  virtual size_t heap_object_size() const { return sizeof(Heap); }
  virtual Heap* construct_heap(void* place, void* region, unsigned size, Memory* source);
  void add_heap(Heap* heap);
  void remove_heap(Heap* heap);
  void inc_alloc(Heap& heap, unsigned length);
  void dec_alloc(Heap& heap, unsigned length);
  Heap* find_heap(uint32_t id) const;
  // The size the next heap needs so that it can hold the request once it is added.
  unsigned grow_size_for(unsigned size, unsigned flags) const;

  unsigned total_size_ = 0;
  unsigned total_used_ = 0;
  unsigned count_ = 0;
  unsigned min_chunk_ = 16;
  uint16_t tag_size_ = BlockTag::kSize;
  // 4, or 8 where blocks move and must stay 8-byte aligned as they do.
  unsigned block_granule_ = 4;
  xbool tracking_ = false;
  int level_ = 0;
  // Growth: heaps added on demand come from the parent with these flags, each at least
  // grow_size_ bytes; no parent or a grow size of 0 means the manager never grows.
  unsigned heap_flags_ = 0;
  unsigned grow_size_ = 0;
  Memory* parent_ = nullptr;
  Heap* first_heap_ = nullptr;
  Heap* last_heap_ = nullptr;

 private:
  void* try_heaps(unsigned size, unsigned flags, Heap*& heap, unsigned& length);
};

}  // namespace VUR
