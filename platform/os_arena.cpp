#include "platform/os_arena.h"

#include <cstdlib>

namespace Plat::Os {
namespace {

// Our own sizes: room for the blocks start-up lays out, with some to spare.
constexpr uint32_t kMem1Size = 20u << 20;
constexpr uint32_t kMem2Size = 56u << 20;

struct Arena {
  uint32_t size;
  std::byte* base = nullptr;
  uint32_t lo = 0;  // offset of the first free byte
};

Arena s_mem1{kMem1Size};
Arena s_mem2{kMem2Size};

void* alloc_lo(Arena& arena, uint32_t size, uint32_t align) {
  if (!arena.base) {
    // Untouched pages of a large block cost the host nothing until they are written.
    arena.base = static_cast<std::byte*>(std::malloc(arena.size));
    if (!arena.base) return nullptr;
  }
  const auto base = reinterpret_cast<uintptr_t>(arena.base);
  uintptr_t start = base + arena.lo;
  if (align > 1) start = (start + align - 1) & ~uintptr_t{align - 1};
  if (start - base > arena.size || size > arena.size - (start - base)) return nullptr;
  arena.lo = static_cast<uint32_t>(start - base + size);
  return reinterpret_cast<void*>(start);
}

void release(Arena& arena) {
  std::free(arena.base);
  arena.base = nullptr;
  arena.lo = 0;
}

}  // namespace

void* AllocFromMEM1ArenaLo(uint32_t size, uint32_t align) { return alloc_lo(s_mem1, size, align); }
void* AllocFromMEM2ArenaLo(uint32_t size, uint32_t align) { return alloc_lo(s_mem2, size, align); }

uint32_t GetMEM1ArenaSize() { return s_mem1.size; }
uint32_t GetMEM2ArenaSize() { return s_mem2.size; }
uint32_t GetMEM1ArenaFree() { return s_mem1.size - s_mem1.lo; }
uint32_t GetMEM2ArenaFree() { return s_mem2.size - s_mem2.lo; }

}  // namespace Plat::Os

namespace Plat::Test {

void ResetArenas() {
  Plat::Os::release(Plat::Os::s_mem1);
  Plat::Os::release(Plat::Os::s_mem2);
}

}  // namespace Plat::Test
