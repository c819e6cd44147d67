#pragma once
// The general-purpose allocator: every allocation is its own block taken from the region,
// from the low end ("front") or the high end ("back"), headed by a HeapBlockHeader whose
// owner word lets the manager route a free back here. First fit, no size classes.
//
// Layout of a used block: header, wall, payload, wall.

#include <cstddef>
#include <cstdint>

#include "core/mem_allocator.h"
#include "core/mem_region.h"

namespace Mem {

class Heap;

struct HeapBlockHeader {
  HeapBlockHeader* previous;
  HeapBlockHeader* next;
  // The payload and both walls, or the whole block less this header when a remainder too
  // small to stand as a free block was kept with it.
  size_t size;
  Heap* owner;  // last, so it sits immediately before the wall that precedes the payload
};
inline constexpr size_t kHeapHeaderSize = sizeof(HeapBlockHeader);
static_assert(kHeapHeaderSize % kBlockAlign == 0);

// The owner word of the block at `payload`, as the heaps write it.
Allocator* ReadBlockOwner(const void* payload);

class Heap final : public Allocator {
 public:
  // `alignment`: sizes are rounded up to a multiple of it (a power of two; 0 or 1 mean no
  // rounding), and never to less than kBlockAlign so that every block stays aligned.
  Heap(Region* region, checksum32 id, bool front, const char* name, uint8_t alignment);

  void Reset() override;
  checksum32 GetType() const override { return kTypeHeap; }
  void* Allocate(size_t size) override;
  void Deallocate(void* block) override;
  uint32_t NumUsedBlocks() const override;
  size_t MemUsed() const override;
  bool CheckIntegrity() const override;
  bool Owns(const void* block) const override;
  size_t GetBlockSize(const void* block) const override;

  bool IsFront() const { return front_; }
  uint8_t GetAlignment() const { return alignment_; }

 private:
  static HeapBlockHeader* header_of(const void* payload);
  void link_used(HeapBlockHeader* header);
  void unlink_used(HeapBlockHeader* header);
  void give_back(HeapBlockHeader* header);

  HeapBlockHeader* used_ = nullptr;  // newest first
  bool front_;
  uint8_t alignment_;
};

}  // namespace Mem
