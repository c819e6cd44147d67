#include "core/mem_region.h"

#include "core/mem_poison.h"

namespace Mem {
namespace {

std::byte* bytes(RegionBlockHeader* block) { return reinterpret_cast<std::byte*>(block); }
const std::byte* bytes(const RegionBlockHeader* block) {
  return reinterpret_cast<const std::byte*>(block);
}
bool touches(const RegionBlockHeader* low, const RegionBlockHeader* high) {
  return bytes(low) + low->size == bytes(high);
}

}  // namespace

Region::Region(void* memory, size_t size, checksum32 id, const char* name, bool flag, bool external)
    : m_memory(memory), m_id(id), m_flag(flag), m_external(external) {
  CopyName(m_name, kNameCapacity, name);
  const auto address = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t start = AlignUp(address, kBlockAlign);
  const size_t skipped = start - address;
  m_start = reinterpret_cast<std::byte*>(start);
  m_size = memory == nullptr || size < skipped ? 0 : (size - skipped) / kBlockAlign * kBlockAlign;
  if (m_size >= kRegionHeaderSize) {
    m_first = m_last = FormatBlock(m_start, m_size);
    Poison(m_start + kRegionHeaderSize, m_size - kRegionHeaderSize);
  } else {
    m_size = 0;
  }
}

Region::~Region() {
  // Hand the memory back as ordinary memory, whatever the blocks in it were.
  if (m_size > 0) Unpoison(m_start, m_size);
}

bool Region::Contains(const void* address) const {
  const auto* p = static_cast<const std::byte*>(address);
  return p >= m_start && p < m_start + m_size;
}

RegionBlockHeader* Region::FormatBlock(void* address, size_t size) {
  Unpoison(address, kRegionHeaderSize);
  auto* block = static_cast<RegionBlockHeader*>(address);
  *block = RegionBlockHeader{nullptr, nullptr, size, 0};
  return block;
}

RegionBlockHeader* Region::GetFirstAvailableBlock(size_t size, bool front) {
  RegionBlockHeader* block = front ? m_first : m_last;
  while (block != nullptr && block->size < size) {
    block = front ? block->next : block->previous;
  }
  if (block == nullptr) return nullptr;
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    m_first = block->next;
  }
  if (block->next != nullptr) {
    block->next->previous = block->previous;
  } else {
    m_last = block->previous;
  }
  return block;
}

void Region::ReturnPartialBlock(RegionBlockHeader* block) {
  if (block->previous != nullptr) {
    block->previous->next = block;
  } else {
    m_first = block;
  }
  if (block->next != nullptr) {
    block->next->previous = block;
  } else {
    m_last = block;
  }
}

void Region::InsertBlock(RegionBlockHeader* block) {
  block = FormatBlock(block, block->size);
  Poison(bytes(block) + kRegionHeaderSize, block->size - kRegionHeaderSize);
  RegionBlockHeader* previous = nullptr;
  RegionBlockHeader* next = m_first;
  while (next != nullptr && next < block) {
    previous = next;
    next = next->next;
  }
  block->previous = previous;
  block->next = next;
  ReturnPartialBlock(block);

  if (previous != nullptr && touches(previous, block)) {
    previous->size += block->size;
    previous->next = next;
    if (next != nullptr) {
      next->previous = previous;
    } else {
      m_last = previous;
    }
    Poison(block, kRegionHeaderSize);
    block = previous;
  }
  if (next != nullptr && touches(block, next)) {
    block->size += next->size;
    block->next = next->next;
    if (next->next != nullptr) {
      next->next->previous = block;
    } else {
      m_last = block;
    }
    Poison(next, kRegionHeaderSize);
  }
}

int Region::NumFreeBlocks() const {
  int count = 0;
  for (const RegionBlockHeader* block = m_first; block != nullptr; block = block->next) ++count;
  return count;
}

size_t Region::FreeBytes() const {
  size_t total = 0;
  for (const RegionBlockHeader* block = m_first; block != nullptr; block = block->next) {
    total += block->size;
  }
  return total;
}

size_t Region::LargestFreeBlock() const {
  size_t largest = 0;
  for (const RegionBlockHeader* block = m_first; block != nullptr; block = block->next) {
    if (block->size > largest) largest = block->size;
  }
  return largest;
}

bool Region::CheckIntegrity() const {
  const RegionBlockHeader* previous = nullptr;
  for (const RegionBlockHeader* block = m_first; block != nullptr; block = block->next) {
    if (!Contains(block) || !IsReadable(block, kRegionHeaderSize)) return false;
    if (reinterpret_cast<uintptr_t>(block) % kBlockAlign != 0) return false;
    if (block->size < kRegionHeaderSize || block->size % kBlockAlign != 0) return false;
    if (block->size > static_cast<size_t>(m_start + m_size - bytes(block))) return false;
    if (block->previous != previous) return false;
    if (previous != nullptr && bytes(previous) + previous->size >= bytes(block)) return false;
    previous = block;
  }
  return previous == m_last;
}

}  // namespace Mem
