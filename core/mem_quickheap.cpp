#include "core/mem_quickheap.h"

#include "core/mem.h"

namespace Mem {
namespace {

uintptr_t align_address(uintptr_t address, uint32_t alignment) {
  return alignment > 1 ? (address + alignment - 1) & ~uintptr_t{alignment - 1} : address;
}

}  // namespace

QuickHeap::QuickHeap(uint32_t size, uint32_t alignment) {
  if (size == 0) return;
  const size_t extra = alignment > 1 ? alignment - 1 : 0;
  m_owned = NewArray<std::byte>(size_t{size} + extra);
  if (m_owned == nullptr) return;
  m_start = reinterpret_cast<std::byte*>(
      align_address(reinterpret_cast<uintptr_t>(m_owned), alignment));
  m_current = m_high_water = m_start;
  m_limit = m_start + size;
}

QuickHeap::QuickHeap(char* buffer, uint32_t size)
    : m_start(reinterpret_cast<std::byte*>(buffer)),
      m_current(m_start),
      m_limit(buffer != nullptr ? m_start + size : nullptr),
      m_high_water(m_start) {}

QuickHeap::~QuickHeap() { DeleteArray(m_owned); }

void* QuickHeap::Alloc(uint32_t size, uint32_t alignment) {
  if (m_start == nullptr) return nullptr;
  const uintptr_t address = align_address(reinterpret_cast<uintptr_t>(m_current), alignment);
  const auto limit = reinterpret_cast<uintptr_t>(m_limit);
  if (address > limit || size > limit - address) return nullptr;
  auto* block = reinterpret_cast<std::byte*>(address);
  m_current = block + size;
  if (m_current > m_high_water) m_high_water = m_current;
  return block;
}

}  // namespace Mem
