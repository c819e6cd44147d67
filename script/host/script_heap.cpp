#include "script/host/script_heap.h"

#include <cstddef>
#include <cstdint>

#include "core/mem.h"
#include "core/mem_poison.h"

namespace Script {

// Sits directly in front of every block handed out.
struct ScriptHeap::Header {
  const ScriptHeap* owner;
  const void* raw;  // what the engine heap handed out
  uint32_t size;
  uint32_t magic;
};

namespace {

constexpr uint32_t kMagic = 0x5C417E4D;
// Room for the header in front of a block: it keeps the block on the engine's 16-byte
// boundary, so a block is always this far behind the heap's own.
constexpr size_t kHeaderRoom = 32;
constexpr checksum32 kHeaps[] = {Mem::heap_main_front, Mem::heap_main_back, Mem::heap_debug};

// The alignment the flags ask for; the engine's blocks give 16 at most.
size_t alignment_of(unsigned flags) {
  const unsigned exponent = (flags & VUR::MemFlag::AlignMask) >> VUR::MemFlag::AlignShift;
  return exponent < 2 ? 4 : size_t{1} << exponent;
}

Mem::Allocator* heap_of(checksum32 id) {
  return Mem::g_Manager != nullptr ? Mem::g_Manager->GetAllocator(id) : nullptr;
}

bool handed_out_by_heap(const void* raw) {
  for (checksum32 id : kHeaps) {
    Mem::Allocator* heap = heap_of(id);
    if (heap != nullptr && heap->Owns(raw)) return true;
  }
  return false;
}

}  // namespace

checksum32 ScriptHeap::HeapFor(unsigned flags) {
  if (flags & kDebugFlag) return Mem::heap_debug;
  if (flags & kBackFlag) return Mem::heap_main_back;
  return Mem::heap_main_front;
}

bool ScriptHeap::Initialize(unsigned /*size*/) { return true; }

void* ScriptHeap::Allocate(unsigned size, unsigned flags) {
  static_assert(sizeof(Header) <= kHeaderRoom);
  if (Mem::g_Manager == nullptr) return nullptr;
  if (alignment_of(flags) > Mem::kBlockAlign) return nullptr;
  const size_t total = size_t{size} + kHeaderRoom;
  void* raw = nullptr;
  {
    const Mem::ScopedAllocator heap(HeapFor(flags));
    raw = Mem::Alloc(total);
  }
  if (raw == nullptr) return nullptr;
  std::byte* block = static_cast<std::byte*>(raw) + kHeaderRoom;
  ::new (block - sizeof(Header)) Header{this, raw, size, kMagic};
  return block;
}

// The header is read only once an engine heap has said that the block in front of it is
// one it handed out and still holds.
const ScriptHeap::Header* ScriptHeap::header_of(const void* block) const {
  if (block == nullptr || reinterpret_cast<uintptr_t>(block) % Mem::kBlockAlign != 0) {
    return nullptr;
  }
  const auto* bytes = static_cast<const std::byte*>(block);
  const std::byte* raw = bytes - kHeaderRoom;
  if (!handed_out_by_heap(raw)) return nullptr;
  const auto* header = reinterpret_cast<const Header*>(bytes - sizeof(Header));
  // A block given back is poisoned under the sanitizers.
  if (!Mem::IsReadable(header, sizeof(Header))) return nullptr;
  if (header->magic != kMagic || header->owner != this || header->raw != raw) return nullptr;
  return header;
}

xbool ScriptHeap::Free(void* block) {
  if (block == nullptr) return true;
  const Header* header = header_of(block);
  if (header == nullptr) return false;
  void* raw = const_cast<void*>(header->raw);
  const_cast<Header*>(header)->magic = 0;
  Mem::Free(raw);
  return true;
}

xbool ScriptHeap::Owns(const void* block) const { return header_of(block) != nullptr; }

unsigned ScriptHeap::MemSize(const void* block) const {
  const Header* header = header_of(block);
  return header != nullptr ? header->size : 0;
}

}  // namespace Script
