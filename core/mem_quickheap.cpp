/*
 * Implements the bump allocator: the owning constructor over-allocates so its start can be rounded
 * up, and Alloc rounds the current address up, checks the room left against the limit, advances
 * current_ and raises the high-water mark.
 */
#include "core/mem_quickheap.h"

#include "core/mem.h"

namespace Mem {
namespace {

uintptr_t align_address(uintptr_t address, uint32_t alignment) {
  // Adding alignment minus one and masking the low bits needs a power of two: address 1003 with
  // alignment 16 gives 1008.
  return alignment > 1 ? (address + alignment - 1) & ~uintptr_t{alignment - 1} : address;
}

}  // namespace

QuickHeap::QuickHeap(uint32_t size, uint32_t alignment) {
  if (size == 0) return;
  // The extra alignment minus one bytes guarantee size usable bytes after the start is rounded up.
  const size_t extra = alignment > 1 ? alignment - 1 : 0;
  owned_ = NewArray<std::byte>(size_t{size} + extra);
  if (owned_ == nullptr) return;
  start_ = reinterpret_cast<std::byte*>(
      align_address(reinterpret_cast<uintptr_t>(owned_), alignment));
  current_ = high_water_ = start_;
  limit_ = start_ + size;
}

QuickHeap::QuickHeap(char* buffer, uint32_t size)
    : start_(reinterpret_cast<std::byte*>(buffer)),
      current_(start_),
      limit_(buffer != nullptr ? start_ + size : nullptr),
      high_water_(start_) {}

QuickHeap::~QuickHeap() { DeleteArray(owned_); }

void* QuickHeap::Alloc(uint32_t size, uint32_t alignment) {
  if (start_ == nullptr) return nullptr;
  const uintptr_t address = align_address(reinterpret_cast<uintptr_t>(current_), alignment);
  const auto limit = reinterpret_cast<uintptr_t>(limit_);
  // address > limit is tested first so limit - address cannot wrap, and comparing size with the
  // room left avoids overflowing address + size.
  if (address > limit || size > limit - address) return nullptr;
  auto* block = reinterpret_cast<std::byte*>(address);
  current_ = block + size;
  if (current_ > high_water_) high_water_ = current_;
  return block;
}

}  // namespace Mem
