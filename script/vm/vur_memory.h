#pragma once
// The memory-source interface every allocation of the script machine goes through, the
// allocation flags the managers read, and creating objects on a given source.

#include <bit>
#include <cstddef>

#include "script/vm/xbool.h"

namespace VUR {

namespace MemFlag {
inline constexpr unsigned AlignShift = 6;
// Alignment exponent: the user pointer is aligned to 1 << exponent; below 2 means 4.
inline constexpr unsigned AlignMask = 0x3C0;
// Fixed objects of the machine (banks, pass-through heap headers).
inline constexpr unsigned Fixed = 0x400;
// The managers' own tag bits, cleared from a caller's flags; the first marks a block of
// the handle-based manager.
inline constexpr unsigned HandleBlock = 0x1000;
inline constexpr unsigned ManagerReserved = 0x2000;
// Heaps searched last to first, chunks high to low, block cut from the high end.
inline constexpr unsigned FromTop = 0x10000;
// No exception event, no growth, no retry.
inline constexpr unsigned SingleAttempt = 0x20000;
inline constexpr unsigned LongLived = 0x40000;

constexpr unsigned Align(unsigned exponent) { return (exponent << AlignShift) & AlignMask; }

// The flags with their alignment raised to at least the given power of two, for blocks
// that hold host objects.
constexpr unsigned AlignAtLeast(unsigned flags, unsigned alignment) {
  const unsigned exponent = std::bit_width(alignment) - 1;
  const unsigned asked = (flags & AlignMask) >> AlignShift;
  return asked >= exponent ? flags : (flags & ~AlignMask) | Align(exponent);
}
}  // namespace MemFlag

class Memory {
 public:
  // A block of at least size bytes, or null.
  virtual void* Allocate(unsigned size, unsigned flags) = 0;
  // True when the block was taken back; a null pointer counts as freed.
  virtual xbool Free(void* block) = 0;
  virtual xbool Owns(const void* block) const = 0;
  virtual unsigned MemSize(const void*) const { return 0; }
  virtual ~Memory() = default;
};

// A table of memory sources by index; nothing fills it, every user passes its source.
class MemoryBank {
 public:
  static constexpr unsigned kSlots = 64;

  // 0 gives the current source, 1 to 63 that slot, anything above null.
  static Memory* GetMemory(unsigned index) {
    if (index == 0) return m_current;
    return index < kSlots ? m_memory[index] : nullptr;
  }

  static Memory* m_current;
  static Memory* m_memory[kSlots];
};

// Destroys an object made with the flags form of new and gives its block back.
template <typename T>
void DeleteOn(Memory* memory, T* object) {
  if (!object) return;
  object->~T();
  memory->Free(object);
}

}  // namespace VUR

// Creates an object on a memory source (with a null source, the bank slot the flags name);
// null when there is no source, the size is 0 or the source is out of memory.
void* operator new(std::size_t size, unsigned flags, VUR::Memory* memory) noexcept;
void operator delete(void* block, unsigned flags, VUR::Memory* memory) noexcept;
