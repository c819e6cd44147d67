/*
 * Routes raw allocations to the memory manager in g_Manager, or to the C library heap while there
 * is none. Zero-size requests share one marker address that Free ignores. ScopedAllocator pairs a
 * push and a pop on the manager's allocator stack. The placement operator new and RangeRef both
 * hold blackout-range references through IncBlackoutRef and DecBlackoutRef.
 */
#include "core/mem.h"

#include <cstdlib>

namespace Mem {

void* Alloc(size_t size) {
  // No heap is touched for zero bytes. Free recognises the marker and returns without freeing.
  if (size == 0) return reinterpret_cast<void*>(kZeroSizeBlock);
  Manager* manager = g_Manager;
  return manager != nullptr ? manager->Allocate(size) : std::malloc(size);
}

void* AllocFrom(uint32_t id, uint32_t fallback, size_t size) {
  if (size == 0) return reinterpret_cast<void*>(kZeroSizeBlock);
  Manager* manager = g_Manager;
  return manager != nullptr ? manager->AllocateFrom(id, fallback, size) : std::malloc(size);
}

void Free(void* block) {
  // Null and the zero-size marker are ignored.
  if (block == nullptr || block == reinterpret_cast<void*>(kZeroSizeBlock)) return;
  Manager* manager = g_Manager;
  if (manager != nullptr) {
    manager->Deallocate(block);
  } else {
    std::free(block);
  }
}

bool UseAllocator(checksum32 id, bool once) {
  return g_Manager != nullptr && g_Manager->UseAllocator(id, once);
}

bool ReleaseAllocator() { return g_Manager != nullptr && g_Manager->ReleaseAllocator(); }

// The manager is captured here, so the destructor pops only while that same manager is still
// g_Manager.
ScopedAllocator::ScopedAllocator(checksum32 id) : manager_(g_Manager) {
  if (manager_ != nullptr) manager_->UseAllocator(id);
}

ScopedAllocator::~ScopedAllocator() {
  // A push past the stack's capacity is counted too, so the pop always matches it.
  if (manager_ != nullptr && manager_ == g_Manager) manager_->ReleaseAllocator();
}

void* Allocated::operator new(size_t size, void* where, Manager* manager) noexcept {
  return ::operator new(size, where, manager);
}

void Allocated::operator delete(void* block, void* where, Manager* manager) noexcept {
  ::operator delete(block, where, manager);
}

RangeRef& RangeRef::operator=(const RangeRef& other) {
  if (this != &other) Reset(other.address_);
  return *this;
}

// The moved-from reference is left empty, so its destructor gives nothing back.
RangeRef& RangeRef::operator=(RangeRef&& other) noexcept {
  if (this != &other) {
    Reset();
    address_ = std::exchange(other.address_, nullptr);
  }
  return *this;
}

void RangeRef::Reset(const void* address) {
  // Take the new reference first: giving the old one back may free the range.
  const void* old = address_;
  address_ = nullptr;
  acquire(address);
  if (old != nullptr && g_Manager != nullptr) g_Manager->DecBlackoutRef(old);
}

void RangeRef::acquire(const void* address) {
  // address_ stays null without a manager or when the address lies in no range, so a later Reset
  // gives nothing back.
  if (address != nullptr && g_Manager != nullptr && g_Manager->IncBlackoutRef(address)) {
    address_ = address;
  }
}

}  // namespace Mem

void* operator new(std::size_t, void* where, Mem::Manager* manager) noexcept {
  // Without a manager, where is returned and no reference is taken.
  if (manager != nullptr) manager->IncBlackoutRef(where);
  return where;
}

void operator delete(void*, void* where, Mem::Manager* manager) noexcept {
  if (manager != nullptr) manager->DecBlackoutRef(where);
}
