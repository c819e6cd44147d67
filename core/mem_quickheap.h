#pragma once
// A bump allocator over one buffer, for data built once and thrown away as a whole: there
// is no per-allocation free.

#include <cstddef>
#include <cstdint>

namespace Mem {

class QuickHeap {
 public:
  // Owns a buffer of `size` bytes from the current allocator, its start rounded up to
  // `alignment` (a power of two; 0 or 1 mean none). When the buffer cannot be had, every
  // Alloc fails.
  QuickHeap(uint32_t size, uint32_t alignment);
  // Uses the caller's buffer.
  QuickHeap(char* buffer, uint32_t size);
  ~QuickHeap();
  QuickHeap(const QuickHeap&) = delete;
  QuickHeap& operator=(const QuickHeap&) = delete;

  // `size` bytes at the next address rounded up to `alignment`, or null (nothing changes)
  // when they would reach past the last usable byte. A block ending exactly on it fits.
  void* Alloc(uint32_t size, uint32_t alignment);

  std::byte* GetStart() const { return m_start; }
  std::byte* GetCurrent() const { return m_current; }
  // The last usable byte.
  std::byte* GetEnd() const { return m_limit - 1; }
  // The highest the next free address has been.
  std::byte* GetHighWaterMark() const { return m_high_water; }
  bool OwnsBuffer() const { return m_owned != nullptr; }

 private:
  std::byte* m_owned = nullptr;
  std::byte* m_start = nullptr;
  std::byte* m_current = nullptr;
  std::byte* m_limit = nullptr;  // one past the last usable byte
  std::byte* m_high_water = nullptr;
};

}  // namespace Mem
