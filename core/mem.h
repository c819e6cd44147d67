#pragma once
// The engine's memory: the memory manager and its allocator stack, regions, heaps, pools,
// linked pools, quick heaps and id pools, and the entry points engine code allocates by.
//
// How engine allocations reach the manager: through explicit entry points. The global
// operator new and delete are left to the C library, so the standard library, the test
// framework and the sanitizers keep their own allocations. Engine code allocates with
//   - Mem::Alloc / Mem::Free for raw blocks;
//   - Mem::New<T>(...) / Mem::Delete(p) and Mem::NewArray<T>(n) / Mem::DeleteArray(p) for
//     objects and arrays of any type;
//   - plain `new` and `delete` of classes that derive from Mem::Allocated, whose class-level
//     operators are Mem::Alloc and Mem::Free.
// Each takes memory from the allocator on top of the allocator stack at the moment of the
// call (Mem::ScopedAllocator pushes one for a scope), and uses the C library heap while no
// manager exists (before set-up, after shut-down). A failed allocation gives null and
// constructs nothing. Any of them may free what another allocated.
//
// Objects built in place in loaded file memory use the placement form
// `new (address, Mem::g_Manager) T(...)`, which takes a reference on the blackout range
// holding the address; deleting such an object gives the reference back instead of
// freeing. Objects built beside file memory hold a Mem::RangeRef for the same effect.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/crc.h"
#include "core/mem_allocator.h"
#include "core/mem_heap.h"
#include "core/mem_idpool.h"
#include "core/mem_manager.h"
#include "core/mem_new.h"
#include "core/mem_pool.h"
#include "core/mem_quickheap.h"
#include "core/mem_region.h"

namespace Mem {

// Pushes / pops an allocator on the manager's stack; false without a manager (see
// Manager::UseAllocator for the rest).
bool UseAllocator(checksum32 id, bool once = false);
bool ReleaseAllocator();

// Makes an allocator current for a scope: pushed on construction, popped on destruction.
class ScopedAllocator {
 public:
  explicit ScopedAllocator(checksum32 id);
  ~ScopedAllocator();
  ScopedAllocator(const ScopedAllocator&) = delete;
  ScopedAllocator& operator=(const ScopedAllocator&) = delete;

 private:
  Manager* manager_;
};

// Base of classes whose `new` and `delete` go through the memory manager. Allocation is
// non-throwing: when the current allocator has nothing, `new` gives null.
class Allocated {
 public:
  static void* operator new(size_t size) noexcept { return Alloc(size); }
  static void* operator new[](size_t size) noexcept { return Alloc(size); }
  static void operator delete(void* block) noexcept { Free(block); }
  static void operator delete[](void* block) noexcept { Free(block); }
  // The placement forms, which the forms above would otherwise hide.
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
  static void* operator new(size_t size, void* where, Manager* manager) noexcept;
  static void operator delete(void* block, void* where, Manager* manager) noexcept;
};

// A reference on the blackout range that holds an address, taken on construction and
// given back on destruction, so a counted range's memory outlives every holder. Holds
// nothing when the address lies in no range.
class RangeRef {
 public:
  RangeRef() = default;
  explicit RangeRef(const void* address) { acquire(address); }
  RangeRef(const RangeRef& other) { acquire(other.address_); }
  RangeRef(RangeRef&& other) noexcept : address_(std::exchange(other.address_, nullptr)) {}
  RangeRef& operator=(const RangeRef& other);
  RangeRef& operator=(RangeRef&& other) noexcept;
  ~RangeRef() { Reset(); }

  // Gives the reference back (and takes one on `address`, when given).
  void Reset(const void* address = nullptr);
  const void* Get() const { return address_; }

 private:
  void acquire(const void* address);

  const void* address_ = nullptr;
};

}  // namespace Mem

// Builds an object in place at `where` (inside loaded file memory): takes a reference on
// the blackout range holding it and returns `where`.
void* operator new(std::size_t size, void* where, Mem::Manager* manager) noexcept;
// Used only when such a constructor throws: gives the reference back.
void operator delete(void* block, void* where, Mem::Manager* manager) noexcept;
