#pragma once
// The memory manager of every movable script object. Each block is reached through a
// handle whose block word the manager rewrites when the block moves, so the heaps can be
// compacted; callers keep the handle (or its id), never the address, across anything that
// may compact.
//
// Live handles form a list from the newest to the oldest. A block's tag names, instead of
// a heap, its predecessor link: the handle before its own in that list, or the anchor
// (id 0) for the newest block. So a block finds its handle, and a handle leaves the list,
// in constant time.
//
// Blocks are multiples of 8 bytes in 8-aligned regions, so every move keeps a user
// pointer 8-aligned; a wider alignment holds only until the block first moves.

#include <cstdint>

#include "script/vm/vur_handle_tables.h"
#include "script/vm/vur_hbheap.h"
#include "script/vm/vur_memmanager.h"
#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace VUR {

class HBMemManager : public MemManager {
 public:
  // The least number of handles one table holds.
  static constexpr unsigned kLeastHandles = 1000;

  HBMemManager();
  ~HBMemManager() override;

  // Sets the manager up afresh: handles and their growth step (0 = never grow), the
  // permanent initial heaps (heap_size bytes, in pieces of chunk_size when that is set
  // and smaller), the least size of a heap added on demand and the flags of every block
  // taken from parent (the memory bank's current source when null). On failure
  // everything taken is given back.
  xbool Create(unsigned handles, unsigned handle_growth, unsigned heap_size, unsigned chunk_size,
               unsigned grow_size, unsigned heap_flags, Memory* parent, xbool tracking);

  // Ids of this manager's handles run from base + 1 to last (base a multiple of 1024), so
  // that an id alone tells which manager it belongs to. Refused once handles exist.
  xbool SetHandleIdRange(uint32_t base, uint32_t last) { return tables_.SetIdRange(base, last); }
  xbool AddHandles(unsigned count);
  MemHandle* AllocHandle();
  void FreeHandle(MemHandle* handle);
  // Each handle then reaches the other's block.
  void SwapHandles(MemHandle* a, MemHandle* b);
  // The handle of a block; null for a null pointer.
  MemHandle* GetHandle(const void* block) const;
  // The handle with that id, free or live; null for an id no table holds.
  MemHandle* FindHandle(uint32_t id) const { return tables_.Find(id); }
  // The block of a live handle by id; null for a free handle or an unknown id.
  void* Block(uint32_t id) const {
    const MemHandle* handle = FindHandle(id);
    return handle ? handle->block_ : nullptr;
  }
  // The live list, newest first; null at the end.
  MemHandle* NewestHandle() const { return FindHandle(anchor_.next_); }
  MemHandle* OlderHandle(const MemHandle& handle) const { return FindHandle(handle.next_); }

  void* Allocate(unsigned size, unsigned flags) override;
  // False for a pointer that is not a live block of this manager; nothing changes then.
  xbool Free(void* block) override;
  // Whether the pointer lies inside any heap's region.
  xbool Owns(const void* block) const override;

  // Refused: every heap of this manager is one it made itself.
  xbool AddHeap(void* block, unsigned size) override;
  xbool AddHeap(Memory* memory, unsigned flags, unsigned capacity) override;
  // Gives every heap and handle table back to the parent.
  void Delete(xbool force) override;

  // Compacts every heap from the first, fills each from the heaps after it, and drops
  // the emptied heaps that are not permanent. Always true.
  xbool Compact();

  unsigned TotalHandles() const { return total_handles_; }
  unsigned HandleGrowth() const { return handle_growth_; }
  unsigned HandleTableBytes() const { return tables_.TableBytes(); }
  unsigned HandlesInUse() const { return handles_in_use_; }
  unsigned PeakHandlesInUse() const { return peak_handles_; }
  // The first heap ever created; compaction starts there and never drops it.
  HBHeap* FirstCreatedHeap() const { return first_created_; }

 protected:
  Heap* new_heap(unsigned size, xbool permanent) override;
  size_t heap_object_size() const override { return sizeof(HBHeap); }
  Heap* construct_heap(void* place, void* region, unsigned size, Memory* source) override;

 private:
  friend class HBHeap;

  // The cell an id names in the live list: the anchor for MemHandle::kNone.
  MemHandle* link(uint32_t id) { return id == MemHandle::kNone ? &anchor_ : tables_.Find(id); }
  const MemHandle* link(uint32_t id) const {
    return id == MemHandle::kNone ? &anchor_ : tables_.Find(id);
  }
  MemHandle* take_free_handle();
  void link_live(MemHandle& handle, void* block);
  void unlink_live(MemHandle& handle, uint32_t predecessor);
  // The heap whose region holds the whole tag of the user pointer, or null.
  HBHeap* heap_of_block(const void* block) const;
  // Copies a range of source to destination and gives the range back to source.
  void move(HBHeap& source_heap, uint8_t* destination, uint8_t* source, uint32_t length);
  // Points the handle of every block in [from, to) at the block's new place.
  void fix_handles(uint8_t* from, uint8_t* to);
  void drop_emptied_heaps();

  HandleTables tables_;
  HBHeap* first_created_ = nullptr;
  // Its next word is the newest live handle; its block word is never read.
  MemHandle anchor_;
  uint32_t first_free_ = MemHandle::kNone;
  uint32_t last_free_ = MemHandle::kNone;
  unsigned total_handles_ = 0;
  unsigned handle_growth_ = 0;
  unsigned handles_in_use_ = 0;
  unsigned peak_handles_ = 0;
};

}  // namespace VUR
