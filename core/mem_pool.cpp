#include "core/mem_pool.h"

#include <cstring>

#include "core/mem_poison.h"

namespace Mem {

Pool::Pool(Region* region, checksum32 id, uint32_t item_size, uint32_t count, bool flag,
           const char* name)
    : Allocator(region, id, name),
      m_item_size(item_size),
      m_stride(static_cast<uint32_t>(AlignUp(size_t{item_size} + 2 * size_t{g_WallSize}, 16))),
      m_count(count),
      m_flag(flag) {
  const size_t total = size_t{m_stride} * count;
  if (region == nullptr || total == 0) return;
  RegionBlockHeader* block = region->GetFirstAvailableBlock(total, true);
  if (block == nullptr) return;
  std::byte* start = reinterpret_cast<std::byte*>(block);
  const size_t rest = block->size - total;
  m_bytes_taken = block->size;
  if (rest > kRegionHeaderSize) {
    RegionBlockHeader* remainder = Region::FormatBlock(start + total, rest);
    remainder->previous = block->previous;
    remainder->next = block->next;
    region->ReturnPartialBlock(remainder);
    m_bytes_taken = total;
  }
  m_block = block;
  // Region blocks are kBlockAlign-aligned, which is the items' 16.
  m_first_item = start;
  build_free_list();
}

Pool::~Pool() {
  if (m_block == nullptr || GetRegion() == nullptr) return;
  RegionBlockHeader* block = Region::FormatBlock(m_block, m_bytes_taken);
  GetRegion()->InsertBlock(block);
}

std::byte* Pool::read_link(const std::byte* item) {
  std::byte* next;
  std::memcpy(&next, item + kLinkOffset, sizeof next);
  return next;
}

void Pool::write_link(std::byte* item, std::byte* next) {
  Unpoison(item + kLinkOffset, sizeof next);
  std::memcpy(item + kLinkOffset, &next, sizeof next);
}

void Pool::build_free_list() {
  m_used = 0;
  m_free = nullptr;
  if (m_block == nullptr) return;
  Poison(m_first_item, size_t{m_stride} * m_count);
  for (uint32_t i = m_count; i-- > 0;) {
    std::byte* item = m_first_item + size_t{i} * m_stride;
    write_link(item, m_free);
    m_free = item;
  }
}

void Pool::Reset() { build_free_list(); }

void* Pool::Allocate(size_t) {
  if (m_free == nullptr) return nullptr;
  std::byte* item = m_free;
  m_free = read_link(item);
  ++m_used;
  Poison(item, m_stride);
  Unpoison(item + g_WallSize, m_item_size);
  return item + g_WallSize;
}

void Pool::Deallocate(void* block) {
  std::byte* item = static_cast<std::byte*>(block) - g_WallSize;
  Poison(item, m_stride);
  write_link(item, m_free);
  m_free = item;
  --m_used;
}

bool Pool::Owns(const void* block) const {
  const auto* p = static_cast<const std::byte*>(block);
  const auto* start = reinterpret_cast<const std::byte*>(m_block);
  return p != nullptr && m_block != nullptr && p >= start && p < start + m_bytes_taken;
}

size_t Pool::GetBlockSize(const void* block) const {
  return Owns(block) ? m_stride + 2 * size_t{g_WallSize} : 0;
}

bool Pool::CheckIntegrity() const {
  uint32_t free_items = 0;
  for (const std::byte* item = m_free; item != nullptr; item = read_link(item)) {
    if (item < m_first_item || item > GetLastItemAddress()) return false;
    if (static_cast<size_t>(item - m_first_item) % m_stride != 0) return false;
    if (++free_items > m_count) return false;
  }
  return free_items + m_used == m_count;
}

uint32_t Pool::index_of(const void* block) const {
  const auto* item = static_cast<const std::byte*>(block) - g_WallSize;
  return static_cast<uint32_t>(static_cast<size_t>(item - m_first_item) / m_stride);
}

void* Pool::item_pointer(uint32_t index) const {
  return m_first_item + g_WallSize + size_t{index} * m_stride;
}

size_t LinkedPool::CatalogBytes(uint32_t count) { return AlignUp((size_t{count} + 7) / 8, 4); }

LinkedPool::LinkedPool(Region* region, checksum32 id, uint32_t item_size, uint32_t count,
                       bool flag, const char* name, uint8_t* catalog)
    : Pool(region, id, item_size, count, flag, name),
      m_bits(catalog),
      m_byte_size(CatalogBytes(count)) {
  std::memset(m_bits, 0, m_byte_size);
}

void LinkedPool::Reset() {
  Pool::Reset();
  std::memset(m_bits, 0, m_byte_size);
  m_highest = -1;
}

void* LinkedPool::Allocate(size_t size) {
  void* block = Pool::Allocate(size);
  if (block != nullptr) set(index_of(block));
  return block;
}

void LinkedPool::Deallocate(void* block) {
  const uint32_t index = index_of(block);
  Pool::Deallocate(block);
  clear(index);
}

void LinkedPool::set(uint32_t index) {
  Spt::Bits::Set(m_bits, index);
  if (static_cast<int>(index) > m_highest) m_highest = static_cast<int>(index);
}

void LinkedPool::clear(uint32_t index) {
  Spt::Bits::Clear(m_bits, index);
  if (static_cast<int>(index) != m_highest) return;
  while (m_highest >= 0 && !is_set(static_cast<uint32_t>(m_highest))) --m_highest;
}

void* LinkedPool::find_from(int start, int& index) const {
  for (int i = start < 0 ? 0 : start; i <= m_highest; ++i) {
    // A whole byte of free items is passed over at once.
    if (i % 8 == 0 && m_bits[i / 8] == 0) {
      i += 7;
      continue;
    }
    if (is_set(static_cast<uint32_t>(i))) {
      index = i;
      return item_pointer(static_cast<uint32_t>(i));
    }
  }
  index = -1;
  return nullptr;
}

void* LinkedPool::GetFirstItem(int& index) const { return find_from(0, index); }

void* LinkedPool::GetNextItem(int& index) const { return find_from(index + 1, index); }

}  // namespace Mem
