/*
 * Carves a pool's items out of one region block and threads the free ones into a singly linked
 * list stored inside the items, so Allocate and Deallocate only pop and push its head. The
 * constructor takes the block from the region, the destructor gives it back through InsertBlock,
 * and Reset rebuilds the list. LinkedPool wraps each pop and push with a catalog bit update and
 * keeps the highest set index, which bounds its index-order walks. Under AddressSanitizer free
 * items stay poisoned except for their link word, and handed-out items keep their walls poisoned.
 */
#include "core/mem_pool.h"

#include <algorithm>
#include <cstring>

#include "core/mem_poison.h"

namespace Mem {

// The stride rounds the item plus its two walls up to 16, so every item starts on a block-aligned
// boundary: an item that makes 40 bytes with its walls gets a 48-byte stride.
Pool::Pool(Region* region, checksum32 id, uint32_t item_size, uint32_t count, bool flag,
           const char* name)
    : Allocator(region, id, name),
      item_size_(item_size),
      stride_(static_cast<uint32_t>(AlignUp(size_t{item_size} + 2 * size_t{g_WallSize}, 16))),
      count_(count),
      flag_(flag) {
  const size_t items = size_t{stride_} * count;
  // block_ stays null, so IsValid() is false and the free list stays empty.
  if (region == nullptr || items == 0) return;
  // The block goes back as a free block, so it must hold a free-block header however
  // small the items are.
  const size_t total = std::max(items, kRegionHeaderSize);
  // front is true, so the lowest block that fits is taken; it comes back unlinked but still naming
  // its old neighbours, which the split below reuses.
  RegionBlockHeader* block = region->GetFirstAvailableBlock(total, true);
  if (block == nullptr) return;
  std::byte* start = reinterpret_cast<std::byte*>(block);
  // total is a multiple of 16 (stride and header both are), as region block sizes are, so the
  // remainder starts aligned and its size stays a multiple of 16.
  const size_t rest = block->size - total;
  bytes_taken_ = block->size;
  // The tail is split off only when it is larger than a bare header; otherwise the pool keeps the
  // whole block, so bytes_taken_ can exceed stride x count and the destructor returns that full
  // size.
  if (rest > kRegionHeaderSize) {
    RegionBlockHeader* remainder = Region::FormatBlock(start + total, rest);
    // The remainder takes the block's place in the free list: copying the old links and calling
    // ReturnPartialBlock relinks it where the block was, keeping address order without a search.
    remainder->previous = block->previous;
    remainder->next = block->next;
    region->ReturnPartialBlock(remainder);
    bytes_taken_ = total;
  }
  block_ = block;
  // Region blocks are kBlockAlign-aligned, which is the items' 16.
  first_item_ = start;
  build_free_list();
}

Pool::~Pool() {
  // A pool that never got a block, or whose region is gone, has nothing to return.
  if (block_ == nullptr || GetRegion() == nullptr) return;
  // Writes a header over the first item with the size actually taken; InsertBlock then merges it
  // with touching free neighbours.
  RegionBlockHeader* block = Region::FormatBlock(block_, bytes_taken_);
  GetRegion()->InsertBlock(block);
}

std::byte* Pool::read_link(const std::byte* item) {
  std::byte* next;
  std::memcpy(&next, item + kLinkOffset, sizeof next);
  return next;
}

void Pool::write_link(std::byte* item, std::byte* next) {
  // Only the link word is unpoisoned, so the rest of a free item stays poisoned while read_link
  // can still read the link.
  Unpoison(item + kLinkOffset, sizeof next);
  std::memcpy(item + kLinkOffset, &next, sizeof next);
}

void Pool::build_free_list() {
  used_ = 0;
  free_ = nullptr;
  if (block_ == nullptr || GetRegion() == nullptr) return;
  // Everything is poisoned first; write_link then reopens just each item's link word.
  Poison(first_item_, size_t{stride_} * count_);
  // Pushing from the last index down leaves the list ascending: with 3 items the pushes go 2, 1, 0
  // and free_ ends at item 0, linked 0 to 1 to 2 to null.
  for (uint32_t i = count_; i-- > 0;) {
    std::byte* item = first_item_ + size_t{i} * stride_;
    write_link(item, free_);
    free_ = item;
  }
}

void Pool::Reset() { build_free_list(); }

void* Pool::Allocate(size_t) {
  // A pool whose region has gone has nothing to give.
  if (free_ == nullptr || GetRegion() == nullptr) return nullptr;
  std::byte* item = free_;
  free_ = read_link(item);
  ++used_;
  // The whole stride is poisoned and only the item_size bytes past the leading wall are reopened,
  // so the walls and the stride's rounding report any overrun.
  Poison(item, stride_);
  Unpoison(item + g_WallSize, item_size_);
  return item + g_WallSize;
}

void Pool::Deallocate(void* block) {
  // Nor anything to take: its items lie in memory that is no longer its own.
  if (GetRegion() == nullptr) return;
  std::byte* item = static_cast<std::byte*>(block) - g_WallSize;
  // Poisoning must come before write_link, which reopens the link word; the other order would
  // leave the link unreadable under the sanitizer.
  Poison(item, stride_);
  write_link(item, free_);
  free_ = item;
  --used_;
}

bool Pool::Owns(const void* block) const {
  const auto* p = static_cast<const std::byte*>(block);
  // The range is the whole block taken, so addresses in any slack kept past the last item also
  // count as owned.
  const auto* start = reinterpret_cast<const std::byte*>(block_);
  return p != nullptr && block_ != nullptr && GetRegion() != nullptr && p >= start &&
         p < start + bytes_taken_;
}

size_t Pool::GetBlockSize(const void* block) const {
  return Owns(block) ? stride_ + 2 * size_t{g_WallSize} : 0;
}

bool Pool::CheckIntegrity() const {
  uint32_t free_items = 0;
  for (const std::byte* item = free_; item != nullptr; item = read_link(item)) {
    // Each link must land inside the item span and on a stride boundary; counting past count_
    // stops a cycle in the list.
    if (item < first_item_ || item > GetLastItemAddress()) return false;
    if (static_cast<size_t>(item - first_item_) % stride_ != 0) return false;
    if (++free_items > count_) return false;
  }
  // Free and used must add up to count_, so an item lost from the list or pushed twice fails here
  // or in the loop above.
  return free_items + used_ == count_;
}

uint32_t Pool::index_of(const void* block) const {
  const auto* item = static_cast<const std::byte*>(block) - g_WallSize;
  // Steps back over the leading wall, then divides by the stride; item_pointer is the inverse.
  return static_cast<uint32_t>(static_cast<size_t>(item - first_item_) / stride_);
}

void* Pool::item_pointer(uint32_t index) const {
  return first_item_ + g_WallSize + size_t{index} * stride_;
}

// For 100 items: 13 bytes, rounded up to 16.
size_t LinkedPool::CatalogBytes(uint32_t count) { return AlignUp((size_t{count} + 7) / 8, 4); }

LinkedPool::LinkedPool(Region* region, checksum32 id, uint32_t item_size, uint32_t count,
                       bool flag, const char* name, uint8_t* catalog)
    : Pool(region, id, item_size, count, flag, name),
      bits_(catalog),
      byte_size_(CatalogBytes(count)) {
  // The catalog starts all clear, matching the fresh free list the Pool constructor built.
  std::memset(bits_, 0, byte_size_);
}

void LinkedPool::Reset() {
  Pool::Reset();
  std::memset(bits_, 0, byte_size_);
  highest_ = -1;
}

void* LinkedPool::Allocate(size_t size) {
  void* block = Pool::Allocate(size);
  // The bit is set only on success, so the catalog stays in step with the free list.
  if (block != nullptr) set(index_of(block));
  return block;
}

void LinkedPool::Deallocate(void* block) {
  if (GetRegion() == nullptr) return;
  const uint32_t index = index_of(block);
  Pool::Deallocate(block);
  clear(index);
}

void LinkedPool::set(uint32_t index) {
  Spt::Bits::Set(bits_, index);
  if (static_cast<int>(index) > highest_) highest_ = static_cast<int>(index);
}

void LinkedPool::clear(uint32_t index) {
  Spt::Bits::Clear(bits_, index);
  // Only clearing the highest index moves highest_: it scans down to the next set bit, or to -1
  // when none remains.
  if (static_cast<int>(index) != highest_) return;
  while (highest_ >= 0 && !is_set(static_cast<uint32_t>(highest_))) --highest_;
}

void* LinkedPool::find_from(int start, int& index) const {
  // The walk stops at highest_, so it never reads catalog bits past the highest item in use.
  for (int i = start < 0 ? 0 : start; i <= highest_; ++i) {
    // A whole byte of free items is passed over at once.
    if (i % 8 == 0 && bits_[i / 8] == 0) {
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

// Only the number index + 1 is used, not the item, which is why freeing the current item mid-walk
// does no harm; an index of -1 restarts at 0.
void* LinkedPool::GetNextItem(int& index) const { return find_from(index + 1, index); }

}  // namespace Mem
