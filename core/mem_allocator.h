#pragma once
// The common base of everything the memory manager can allocate from: heaps, pools and
// linked pools, each carved from a region and listed with the manager by identifier.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem_new.h"

namespace Mem {

class Region;

// Guard bytes reserved before and after every heap and pool block (0 in this system).
extern uint8_t g_WallSize;

inline constexpr size_t AlignUp(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The kinds, as GetType answers them: checksum32 of "heap", "pool" and "linked_pool".
inline constexpr checksum32 kTypeHeap = 0x42D6DD1E;
inline constexpr checksum32 kTypePool = 0x506E5679;
inline constexpr checksum32 kTypeLinkedPool = 0x84198303;

class Allocator {
 public:
  static constexpr size_t kNameCapacity = 32;  // 31 characters and the terminator

  Allocator(Region* region, checksum32 id, const char* name);
  // Only leaves the manager's list; blocks still in use stay taken from the region.
  virtual ~Allocator() = default;
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  // Gives every block back at once.
  virtual void Reset() = 0;
  virtual checksum32 GetType() const = 0;
  // A block of at least `size` bytes, or null.
  virtual void* Allocate(size_t size) = 0;
  virtual void Deallocate(void* block) = 0;
  virtual uint32_t NumUsedBlocks() const = 0;
  virtual size_t MemUsed() const = 0;
  // Walks the allocator's own bookkeeping; false when it is inconsistent.
  virtual bool CheckIntegrity() const = 0;
  virtual bool Owns(const void* block) const = 0;
  // Bytes the block occupies (as the allocator records it), or 0 when not ours.
  virtual size_t GetBlockSize(const void* block) const = 0;

  checksum32 GetId() const { return id_; }
  Region* GetRegion() const { return region_; }
  const char* GetName() const { return name_; }

 private:
  friend class Manager;

  Link::Node<Allocator> node_{this};
  checksum32 id_;
  // Cleared by the manager when the region goes first; the allocator then has nothing.
  Region* region_;
  char name_[kNameCapacity];
};

// Copies up to capacity - 1 characters of `name` (null: empty) and terminates.
void CopyName(char* out, size_t capacity, const char* name);

}  // namespace Mem
