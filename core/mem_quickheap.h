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

  std::byte* GetStart() const { return start_; }
  std::byte* GetCurrent() const { return current_; }
  // The last usable byte.
  std::byte* GetEnd() const { return limit_ - 1; }
  // The highest the next free address has been.
  std::byte* GetHighWaterMark() const { return high_water_; }
  bool OwnsBuffer() const { return owned_ != nullptr; }

 private:
  std::byte* owned_ = nullptr;
  std::byte* start_ = nullptr;
  std::byte* current_ = nullptr;
  std::byte* limit_ = nullptr;  // one past the last usable byte
  std::byte* high_water_ = nullptr;
};

}  // namespace Mem
