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

  void* GetStartAddress() const { return m_start; }
  size_t GetSize() const { return m_size; }
  checksum32 GetId() const { return m_id; }
  const char* GetName() const { return m_name; }
  bool GetFlag() const { return m_flag; }
  bool IsExternal() const { return m_external; }
  // The memory as given to the constructor (before rounding).
  void* GetMemory() const { return m_memory; }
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

  RegionBlockHeader* GetFirstFreeBlock() const { return m_first; }
  RegionBlockHeader* GetLastFreeBlock() const { return m_last; }
  int NumFreeBlocks() const;
  size_t FreeBytes() const;
  size_t LargestFreeBlock() const;
  // Walks the free list: in the span, ascending, linked both ways, no two blocks touching.
  bool CheckIntegrity() const;

 private:
  friend class Manager;

  Link::Node<Region> m_node{this};
  void* m_memory;
  std::byte* m_start;
  size_t m_size;
  checksum32 m_id;
  bool m_flag;
  bool m_external;
  char m_name[kNameCapacity];
  RegionBlockHeader* m_first = nullptr;
  RegionBlockHeader* m_last = nullptr;
};

}  // namespace Mem
