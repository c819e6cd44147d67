/*
 * Manages a region's free list: the constructor makes the whole aligned span one free block,
 * GetFirstAvailableBlock unlinks a first fit from either end, ReturnPartialBlock relinks a block
 * where it was, and InsertBlock files a returned block by address and merges it with touching
 * neighbours. first_ and last_ are updated with every unlink and relink. Under AddressSanitizer
 * the bodies of free blocks stay poisoned and only their headers are readable. The counting
 * queries walk the list from first_.
 */
#include "core/mem_region.h"

#include "core/mem_poison.h"

namespace Mem {
namespace {

std::byte* bytes(RegionBlockHeader* block) { return reinterpret_cast<std::byte*>(block); }
const std::byte* bytes(const RegionBlockHeader* block) {
  return reinterpret_cast<const std::byte*>(block);
}
bool touches(const RegionBlockHeader* low, const RegionBlockHeader* high) {
  // Two blocks touch when the lower one ends exactly where the higher one starts; InsertBlock
  // merges such pairs.
  return bytes(low) + low->size == bytes(high);
}

}  // namespace

Region::Region(void* memory, size_t size, checksum32 id, const char* name, bool flag, bool external)
    : memory_(memory), id_(id), flag_(flag), external_(external) {
  CopyName(name_, kNameCapacity, name);
  const auto address = reinterpret_cast<uintptr_t>(memory);
  // Memory at an address 8 past a 16-byte boundary with size 100 skips 8 bytes and keeps (100 - 8)
  // / 16 x 16 = 80.
  const uintptr_t start = AlignUp(address, kBlockAlign);
  const size_t skipped = start - address;
  start_ = reinterpret_cast<std::byte*>(start);
  size_ = memory == nullptr || size < skipped ? 0 : (size - skipped) / kBlockAlign * kBlockAlign;
  // A span too small for one header gets no blocks at all and reports size 0.
  if (size_ >= kRegionHeaderSize) {
    first_ = last_ = FormatBlock(start_, size_);
    // Only the header stays readable; the body is poisoned until an allocator takes it.
    Poison(start_ + kRegionHeaderSize, size_ - kRegionHeaderSize);
  } else {
    size_ = 0;
  }
}

Region::~Region() {
  // Hand the memory back as ordinary memory, whatever the blocks in it were.
  if (size_ > 0) Unpoison(start_, size_);
}

bool Region::Contains(const void* address) const {
  const auto* p = static_cast<const std::byte*>(address);
  return p >= start_ && p < start_ + size_;
}

RegionBlockHeader* Region::FormatBlock(void* address, size_t size) {
  // Headers are written over free memory that is poisoned, so the header bytes must be reopened
  // first.
  Unpoison(address, kRegionHeaderSize);
  auto* block = static_cast<RegionBlockHeader*>(address);
  *block = RegionBlockHeader{nullptr, nullptr, size, 0};
  return block;
}

RegionBlockHeader* Region::GetFirstAvailableBlock(size_t size, bool front) {
  RegionBlockHeader* block = front ? first_ : last_;
  // First fit, not best fit: the search stops at the first block large enough.
  while (block != nullptr && block->size < size) {
    block = front ? block->next : block->previous;
  }
  if (block == nullptr) return nullptr;
  // Unlinking patches the neighbours or, at either end, first_ or last_; the block's own links are
  // left for ReturnPartialBlock.
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    first_ = block->next;
  }
  if (block->next != nullptr) {
    block->next->previous = block->previous;
  } else {
    last_ = block->previous;
  }
  return block;
}

void Region::ReturnPartialBlock(RegionBlockHeader* block) {
  // Holds only while the named neighbours are still adjacent in the list, as between
  // GetFirstAvailableBlock and this call.
  if (block->previous != nullptr) {
    block->previous->next = block;
  } else {
    first_ = block;
  }
  if (block->next != nullptr) {
    block->next->previous = block;
  } else {
    last_ = block;
  }
}

void Region::InsertBlock(RegionBlockHeader* block) {
  // Reformatting clears any links the caller left and lets the body be re-poisoned.
  block = FormatBlock(block, block->size);
  Poison(bytes(block) + kRegionHeaderSize, block->size - kRegionHeaderSize);
  RegionBlockHeader* previous = nullptr;
  RegionBlockHeader* next = first_;
  // Stops at the first free block above this one, so the block is linked between the two blocks
  // that bracket it.
  while (next != nullptr && next < block) {
    previous = next;
    next = next->next;
  }
  block->previous = previous;
  block->next = next;
  ReturnPartialBlock(block);

  // The lower neighbour is merged first and block then names it, so the check below can join all
  // three: free 0 to 64, returned 64 to 128 and free 128 to 192 become one 192-byte block at 0.
  if (previous != nullptr && touches(previous, block)) {
    previous->size += block->size;
    previous->next = next;
    if (next != nullptr) {
      next->previous = previous;
    } else {
      last_ = previous;
    }
    // The swallowed header becomes poisoned body of the merged block.
    Poison(block, kRegionHeaderSize);
    block = previous;
  }
  if (next != nullptr && touches(block, next)) {
    block->size += next->size;
    block->next = next->next;
    if (next->next != nullptr) {
      next->next->previous = block;
    } else {
      last_ = block;
    }
    Poison(next, kRegionHeaderSize);
  }
}

int Region::NumFreeBlocks() const {
  int count = 0;
  for (const RegionBlockHeader* block = first_; block != nullptr; block = block->next) ++count;
  return count;
}

size_t Region::FreeBytes() const {
  size_t total = 0;
  for (const RegionBlockHeader* block = first_; block != nullptr; block = block->next) {
    total += block->size;
  }
  return total;
}

size_t Region::LargestFreeBlock() const {
  size_t largest = 0;
  for (const RegionBlockHeader* block = first_; block != nullptr; block = block->next) {
    if (block->size > largest) largest = block->size;
  }
  return largest;
}

bool Region::CheckIntegrity() const {
  const RegionBlockHeader* previous = nullptr;
  for (const RegionBlockHeader* block = first_; block != nullptr; block = block->next) {
    if (!Contains(block) || !IsReadable(block, kRegionHeaderSize)) return false;
    if (reinterpret_cast<uintptr_t>(block) % kBlockAlign != 0) return false;
    if (block->size < kRegionHeaderSize || block->size % kBlockAlign != 0) return false;
    if (block->size > static_cast<size_t>(start_ + size_ - bytes(block))) return false;
    if (block->previous != previous) return false;
    // Using >= rejects both overlapping and touching blocks, since touching blocks are merged on
    // insert.
    if (previous != nullptr && bytes(previous) + previous->size >= bytes(block)) return false;
    previous = block;
  }
  // The last block reached must be last_, tying the forward walk to the tail pointer.
  return previous == last_;
}

}  // namespace Mem
