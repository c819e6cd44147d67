#pragma once
// A named, fixed span of memory with its own list of free blocks. It hands whole blocks to
// the allocators built on it and takes them back, merging neighbours. Free blocks form one
// doubly linked list in ascending address order; each starts with a RegionBlockHeader.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem_allocator.h"

namespace Mem {

struct RegionBlockHeader {
  RegionBlockHeader* previous;
  RegionBlockHeader* next;
  size_t size;  // the whole block, this header included
  size_t reserved;
};
inline constexpr size_t kRegionHeaderSize = sizeof(RegionBlockHeader);
static_assert(kRegionHeaderSize % kBlockAlign == 0);

class Region {
 public:
  static constexpr size_t kNameCapacity = 32;  // 31 characters and the terminator

  // A region over [memory, memory + size): its start is rounded up to kBlockAlign and its
  // size down to a multiple of it, and the whole span becomes one free block. `external`
  // says the caller owns the memory; `flag` is kept and means nothing to the region.
  Region(void* memory, size_t size, checksum32 id, const char* name, bool flag, bool external);
  // Leaves the manager's list. The memory itself is given back by whoever supplied it.
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  void* GetStartAddress() const { return start_; }
  size_t GetSize() const { return size_; }
  checksum32 GetId() const { return id_; }
  const char* GetName() const { return name_; }
  bool GetFlag() const { return flag_; }
  bool IsExternal() const { return external_; }
  // The memory as given to the constructor (before rounding).
  void* GetMemory() const { return memory_; }
  bool Contains(const void* address) const;

  // The first free block of at least `size` bytes, searched upward from the lowest block
  // when `front`, else downward from the highest; unlinked from the free list, its own
  // previous and next fields still naming its former neighbours. Null when none fits.
  RegionBlockHeader* GetFirstAvailableBlock(size_t size, bool front);
  // Links a block back in at the place its previous and next fields name (an allocator
  // keeps part of a block it took and gives the rest back where it was).
  void ReturnPartialBlock(RegionBlockHeader* block);
  // Gives a block (its size field set) back in address order, merging it with free
  // neighbours that touch it.
  void InsertBlock(RegionBlockHeader* block);

  // Writes a free-block header of `size` bytes at `address`, links cleared. The rest of
  // the block is left as it is (a remainder split off a free block is poisoned already).
  static RegionBlockHeader* FormatBlock(void* address, size_t size);

  RegionBlockHeader* GetFirstFreeBlock() const { return first_; }
  RegionBlockHeader* GetLastFreeBlock() const { return last_; }
  int NumFreeBlocks() const;
  size_t FreeBytes() const;
  size_t LargestFreeBlock() const;
  // Walks the free list: in the span, ascending, linked both ways, no two blocks touching.
  bool CheckIntegrity() const;

 private:
  friend class Manager;

  Link::Node<Region> node_{this};
  void* memory_;
  std::byte* start_;
  size_t size_;
  checksum32 id_;
  bool flag_;
  bool external_;
  char name_[kNameCapacity];
  RegionBlockHeader* first_ = nullptr;
  RegionBlockHeader* last_ = nullptr;
};

}  // namespace Mem
