/*
 * Implements the heap. Allocate takes the first free region block that fits, splits off any
 * remainder big enough to stand as a free block, writes a header naming this heap and pushes it
 * onto the used list. Deallocate and Reset unlink headers and hand each whole block back to the
 * region through give_back. The owner word written just before the leading wall lets
 * ReadBlockOwner route a bare payload pointer back to its heap. Each operation that writes region
 * memory first checks that the region still exists.
 */
#include "core/mem_heap.h"

#include <algorithm>

#include "core/mem_poison.h"

namespace Mem {
namespace {

std::byte* bytes(void* p) { return static_cast<std::byte*>(p); }

}  // namespace

// Steps back over the wall and then the owner word; when those bytes are not readable the answer
// is null and nothing is dereferenced.
Allocator* ReadBlockOwner(const void* payload) {
  const auto* owner = static_cast<const std::byte*>(payload) - g_WallSize - sizeof(Heap*);
  Heap* heap = nullptr;
  if (IsReadable(owner, sizeof heap)) heap = *reinterpret_cast<Heap* const*>(owner);
  return heap;
}

Heap::Heap(Region* region, checksum32 id, bool front, const char* name, uint8_t alignment)
    : Allocator(region, id, name), front_(front), alignment_(alignment) {}

// Reverses the payload arithmetic in Allocate: header, then wall, then payload.
HeapBlockHeader* Heap::header_of(const void* payload) {
  return reinterpret_cast<HeapBlockHeader*>(const_cast<std::byte*>(
      static_cast<const std::byte*>(payload) - g_WallSize - kHeapHeaderSize));
}

void* Heap::Allocate(size_t size) {
  Region* region = GetRegion();
  if (region == nullptr) return nullptr;
  const size_t granule = std::max<size_t>(alignment_, kBlockAlign);
  // Rejecting very large sizes keeps the rounding and the additions below from wrapping past
  // SIZE_MAX.
  if (size > SIZE_MAX / 2) return nullptr;
  const size_t rounded = AlignUp(size, granule);
  // Example: with a 0-byte wall, size 20 and a granule of 16, rounded is 32 and need is 32 plus
  // the header size.
  const size_t need = rounded + 2 * size_t{g_WallSize} + kHeapHeaderSize;

  RegionBlockHeader* block = region->GetFirstAvailableBlock(need, front_);
  if (block == nullptr) return nullptr;
  const size_t block_size = block->size;
  const size_t rest = block_size - need;

  std::byte* start = bytes(block);
  // By default the whole block is kept, so a leftover too small for a region header is carried in
  // the recorded size and returns with the block.
  size_t recorded = block_size - kHeapHeaderSize;
  // Split only when the leftover is strictly larger than a region header, so the remainder can be
  // listed as a free block of its own.
  if (rest > kRegionHeaderSize) {
    recorded = need - kHeapHeaderSize;
    if (front_) {
      // A front heap keeps the low part and formats the high leftover as a new free block that
      // takes over the old block's list neighbours.
      RegionBlockHeader* remainder = Region::FormatBlock(start + need, rest);
      remainder->previous = block->previous;
      remainder->next = block->next;
      region->ReturnPartialBlock(remainder);
    } else {
      // A back heap shrinks the free block in place and uses its top `need` bytes, so its
      // allocations grow down from the region's end.
      block->size = rest;
      region->ReturnPartialBlock(block);
      start += rest;
    }
  }

  // In the back case the header lands inside what was free space, so its bytes are made accessible
  // before they are written.
  Unpoison(start, kHeapHeaderSize);
  auto* header = reinterpret_cast<HeapBlockHeader*>(start);
  header->size = recorded;
  header->owner = this;
  link_used(header);

  // The block was free, so all but its header is poisoned: the walls and the rounding
  // beyond `size` stay so.
  std::byte* payload = start + kHeapHeaderSize + g_WallSize;
  Unpoison(payload, size);
  return payload;
}

void Heap::Deallocate(void* block) {
  // A heap whose region has gone writes nothing into the memory that was the region's.
  if (GetRegion() == nullptr) return;
  HeapBlockHeader* header = header_of(block);
  unlink_used(header);
  give_back(header);
}

void Heap::give_back(HeapBlockHeader* header) {
  // The heap header's memory is reused as the region header. Header size plus recorded size equals
  // exactly the bytes Allocate took, so the region gets back every byte, including any leftover
  // that was kept.
  auto* free_block = reinterpret_cast<RegionBlockHeader*>(header);
  const size_t size = header->size + kHeapHeaderSize;
  if (GetRegion() == nullptr) return;
  free_block->size = size;
  GetRegion()->InsertBlock(free_block);
}

void Heap::Reset() {
  if (GetRegion() == nullptr) return;
  // Pops the newest block each time until the used list is empty; each block goes back to the
  // region on its own.
  while (used_ != nullptr) {
    HeapBlockHeader* header = used_;
    unlink_used(header);
    give_back(header);
  }
}

// Pushes at the head, which keeps the used list newest first.
void Heap::link_used(HeapBlockHeader* header) {
  header->previous = nullptr;
  header->next = used_;
  if (used_ != nullptr) used_->previous = header;
  used_ = header;
}

void Heap::unlink_used(HeapBlockHeader* header) {
  // A header with no previous is the head, so used_ moves on to its successor.
  if (header->previous != nullptr) {
    header->previous->next = header->next;
  } else {
    used_ = header->next;
  }
  if (header->next != nullptr) header->next->previous = header->previous;
}

uint32_t Heap::NumUsedBlocks() const {
  uint32_t count = 0;
  for (const HeapBlockHeader* header = used_; header != nullptr; header = header->next) ++count;
  return count;
}

// The sum of the recorded sizes: walls, rounding and kept leftovers are counted, headers are not.
size_t Heap::MemUsed() const {
  size_t total = 0;
  for (const HeapBlockHeader* header = used_; header != nullptr; header = header->next) {
    total += header->size;
  }
  return total;
}

// Each used header must lie in the region, be readable, name this heap and link back to the header
// before it.
bool Heap::CheckIntegrity() const {
  const HeapBlockHeader* previous = nullptr;
  for (const HeapBlockHeader* header = used_; header != nullptr; header = header->next) {
    // Once the region is gone containment cannot be checked, so that test is skipped.
    if (GetRegion() != nullptr && !GetRegion()->Contains(header)) return false;
    if (!IsReadable(header, kHeapHeaderSize)) return false;
    if (header->owner != this || header->previous != previous) return false;
    previous = header;
  }
  return true;
}

bool Heap::Owns(const void* block) const {
  if (block == nullptr || GetRegion() == nullptr) return false;
  const HeapBlockHeader* header = header_of(block);
  // Containment is tested before the owner word is read, so a pointer into another region or into
  // the C library heap is never taken as this heap's.
  return GetRegion()->Contains(header) && ReadBlockOwner(block) == this;
}

size_t Heap::GetBlockSize(const void* block) const {
  // Gives 0 for null, for blocks of other allocators and after the region has gone.
  return Owns(block) ? header_of(block)->size : 0;
}

}  // namespace Mem
