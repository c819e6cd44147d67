/*
 * Defines the bank's table, whose slots all start null, and the flags form of new and delete,
 * which use the given source or else the bank entry named by the flags value.
 */
#include "script/vm/vur_memory.h"

namespace VUR {

Memory* MemoryBank::m_current = nullptr;
Memory* MemoryBank::m_memory[MemoryBank::kSlots] = {};

namespace {

Memory* source_for(unsigned flags, Memory* memory) {
  // The flags value is the bank index, so any flags of 64 or more give no source.
  return memory ? memory : MemoryBank::GetMemory(flags);
}

}  // namespace

}  // namespace VUR

void* operator new(std::size_t size, unsigned flags, VUR::Memory* memory) noexcept {
  VUR::Memory* source = VUR::source_for(flags, memory);
  // Sizes that do not fit the 32-bit interface give null.
  if (!source || size == 0 || size > 0xFFFFFFFFu) return nullptr;
  return source->Allocate(static_cast<unsigned>(size), flags);
}

void operator delete(void* block, unsigned flags, VUR::Memory* memory) noexcept {
  if (VUR::Memory* source = VUR::source_for(flags, memory)) source->Free(block);
}
