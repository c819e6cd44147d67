#pragma once
// A pool of fixed-size items in one block, and its memory-source face. Free items are
// chained through their first word, which holds the index of the next free item.

#include <cstdint>

#include "script/vm/vur_memory.h"
#include "script/vm/xbool.h"

namespace VUR {

class BasePool;

class PoolHeap : public Memory {
 public:
  explicit PoolHeap(BasePool* pool) : pool_(pool) {}

  // An item; size and flags are not looked at.
  void* Allocate(unsigned size, unsigned flags) override;
  xbool Free(void* item) override;
  xbool Owns(const void* item) const override;

 private:
  BasePool* pool_;
};

class BasePool {
 public:
  BasePool() = default;
  BasePool(const BasePool&) = delete;
  BasePool& operator=(const BasePool&) = delete;
  ~BasePool() { Delete(); }

  // One block of count items of size bytes (at least 4) from memory (null: the bank's
  // current source). Refused on a pool that already has a block and for a count of 0.
  xbool Create(unsigned count, unsigned size, unsigned flags, Memory* memory);
  void Delete();
  // Frees every item; the item at the highest address is handed out first.
  void Reset();
  void* GetItem();
  // Items that do not lie on an item boundary of this pool are ignored.
  void ReturnItem(void* item);
  xbool MemInPool(const void* p) const;

  Memory& AsMemory() { return heap_; }
  unsigned ItemCount() const { return count_; }
  unsigned ItemStride() const { return stride_; }
  unsigned ItemSize() const { return item_size_; }
  unsigned ItemsInUse() const { return in_use_; }
  unsigned PeakItemsInUse() const { return peak_; }
  unsigned BlockSize() const { return block_size_; }

 private:
  static constexpr uint32_t kNoItem = 0xFFFFFFFF;

  uint8_t* item(uint32_t index) const { return block_ + uint64_t{index} * stride_; }
  void push(uint32_t index);

  Memory* memory_ = nullptr;
  uint8_t* block_ = nullptr;
  unsigned block_size_ = 0;
  uint32_t free_head_ = kNoItem;
  unsigned count_ = 0;
  unsigned stride_ = 0;
  unsigned item_size_ = 0;
  unsigned in_use_ = 0;
  unsigned peak_ = 0;
  PoolHeap heap_{this};
};

}  // namespace VUR
