/*
 * BasePool cuts one block into count items spaced stride bytes apart and keeps the free ones as a
 * stack of indices, each free item's first 4 bytes holding the index below it and free_head_ the
 * top. GetItem pops and ReturnItem pushes, and Create or Reset must run before items are handed
 * out. PoolHeap presents the pool as a Memory so pool items can be used where a memory source is
 * expected.
 */
#include "script/vm/vur_pool.h"

#include <algorithm>
#include <cstring>

namespace VUR {

void* PoolHeap::Allocate(unsigned, unsigned) { return pool_->GetItem(); }

xbool PoolHeap::Free(void* item) {
  pool_->ReturnItem(item);
  return true;
}

xbool PoolHeap::Owns(const void* item) const { return pool_->MemInPool(item); }

xbool BasePool::Create(unsigned count, unsigned size, unsigned flags, Memory* memory) {
  if (block_ || count == 0) return false;
  if (!memory) memory = MemoryBank::GetMemory(0);
  if (!memory) return false;
  // The stride is at least 4 so a free item can hold its link index; a 2-byte item uses a 4-byte
  // stride.
  const unsigned stride = std::max(size, 4u);
  const uint64_t bytes = uint64_t{stride} * count;
  if (bytes > UINT32_MAX) return false;
  auto* block = static_cast<uint8_t*>(memory->Allocate(static_cast<unsigned>(bytes), flags));
  if (!block) return false;
  item_size_ = size;
  memory_ = memory;
  block_ = block;
  stride_ = stride;
  count_ = count;
  // Recorded from the source, so it reads 0 for a source that keeps the default MemSize.
  block_size_ = memory->MemSize(block);
  Reset();
  return true;
}

void BasePool::Delete() {
  if (memory_ && block_) memory_->Free(block_);
  memory_ = nullptr;
  block_ = nullptr;
  free_head_ = kNoItem;
  stride_ = 0;
  count_ = 0;
  in_use_ = 0;
}

void BasePool::push(uint32_t index) {
  std::memcpy(item(index), &free_head_, 4);
  free_head_ = index;
}

void BasePool::Reset() {
  in_use_ = 0;
  peak_ = 0;
  free_head_ = kNoItem;
  // Indices are pushed from 0 up, which leaves the last index on top, so the highest item goes out
  // first.
  for (uint32_t i = 0; i < count_; ++i) push(i);
}

void* BasePool::GetItem() {
  if (free_head_ == kNoItem) return nullptr;
  uint8_t* taken = item(free_head_);
  // The taken item's first word holds the next free index, which becomes the new top.
  std::memcpy(&free_head_, taken, 4);
  ++in_use_;
  peak_ = std::max(peak_, in_use_);
  return taken;
}

void BasePool::ReturnItem(void* item_address) {
  if (!MemInPool(item_address)) return;
  const auto offset = static_cast<uint64_t>(static_cast<uint8_t*>(item_address) - block_);
  // A pointer inside the pool but not at the start of an item is ignored.
  if (offset % stride_ != 0) return;
  push(static_cast<uint32_t>(offset / stride_));
  // The count never drops below 0.
  if (in_use_ > 0) --in_use_;
}

xbool BasePool::MemInPool(const void* p) const {
  if (!block_ || !p) return false;
  const auto* at = static_cast<const uint8_t*>(p);
  return at >= block_ && at < block_ + uint64_t{stride_} * count_;
}

}  // namespace VUR
