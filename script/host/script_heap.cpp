#include "script/host/script_heap.h"

#include <cstddef>
#include <cstdint>

#include "core/mem.h"

namespace Script {

// Sits directly in front of every block handed out.
struct ScriptHeap::Header {
  const ScriptHeap* owner;
  void* raw;  // what the engine heap handed out
  uint32_t size;
  uint32_t magic;
};

namespace {

constexpr uint32_t kMagic = 0x5C417E4D;
// Room for the header that keeps the block on the engine's 16-byte boundary.
constexpr size_t kHeaderRoom = 32;
constexpr checksum32 kHeaps[] = {Mem::heap_main_front, Mem::heap_main_back, Mem::heap_debug};

size_t alignment_of(unsigned flags) {
  const unsigned exponent = (flags & VUR::MemFlag::AlignMask) >> VUR::MemFlag::AlignShift;
  const size_t asked = exponent < 2 ? 4 : size_t{1} << exponent;
  return asked < Mem::kBlockAlign ? Mem::kBlockAlign : asked;
}

Mem::Allocator* heap_of(checksum32 id) {
  return Mem::g_Manager != nullptr ? Mem::g_Manager->GetAllocator(id) : nullptr;
}

// Whether the address lies in the memory of one of the heaps blocks come from, so that
// reading it is safe.
bool in_heap_memory(const void* address) {
  for (checksum32 id : kHeaps) {
    Mem::Allocator* heap = heap_of(id);
    if (heap != nullptr && heap->GetRegion() != nullptr && heap->GetRegion()->Contains(address)) {
      return true;
    }
  }
  return false;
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
  const size_t alignment = alignment_of(flags);
  const size_t total = size_t{size} + kHeaderRoom + alignment - Mem::kBlockAlign;
  void* raw = nullptr;
  {
    const Mem::ScopedAllocator heap(HeapFor(flags));
    raw = Mem::Alloc(total);
  }
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeaderRoom;
  auto* block = reinterpret_cast<std::byte*>(Mem::AlignUp(start, alignment));
  ::new (block - sizeof(Header)) Header{this, raw, size, kMagic};
  return block;
}

const ScriptHeap::Header* ScriptHeap::header_of(const void* block) const {
  if (block == nullptr || reinterpret_cast<uintptr_t>(block) % Mem::kBlockAlign != 0) return nullptr;
  const auto* header =
      reinterpret_cast<const Header*>(static_cast<const std::byte*>(block) - sizeof(Header));
  // Only memory inside the engine heaps' regions is read at all.
  if (!in_heap_memory(header) || header->magic != kMagic || header->owner != this) return nullptr;
  if (header->raw >= block || !handed_out_by_heap(header->raw)) return nullptr;
  return header;
}

xbool ScriptHeap::Free(void* block) {
  if (block == nullptr) return true;
  const Header* header = header_of(block);
  if (header == nullptr) return false;
  void* raw = header->raw;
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
