#pragma once
// Fixed-size item pools carved in one piece from a region. A Pool hands items out and takes
// them back in constant time through a free list kept inside the free items themselves; a
// LinkedPool also keeps a bitmap of the items in use so its live items can be walked in
// index order (every element manager walks its elements that way each frame).

#include <cstddef>
#include <cstdint>

#include "core/bit_array.h"
#include "core/mem_allocator.h"
#include "core/mem_region.h"

namespace Mem {

class Pool : public Allocator {
 public:
  // Takes stride x count bytes from the lowest free block of the region that holds them;
  // IsValid() is false when the region had none (or count or size is 0).
  Pool(Region* region, checksum32 id, uint32_t item_size, uint32_t count, bool flag,
       const char* name);
  // Gives the whole block back to the region.
  ~Pool() override;

  void Reset() override;
  checksum32 GetType() const override { return kTypePool; }
  // Ignores the size: the next free item, or null when all are in use.
  void* Allocate(size_t size) override;
  // Pushes the item back on the free list; no ownership or double-free test.
  void Deallocate(void* block) override;
  uint32_t NumUsedBlocks() const override { return used_; }
  size_t MemUsed() const override { return size_t{used_} * (stride_ + 2 * size_t{g_WallSize}); }
  bool CheckIntegrity() const override;
  bool Owns(const void* block) const override;
  size_t GetBlockSize(const void* block) const override;

  bool IsValid() const { return block_ != nullptr; }
  bool GetFlag() const { return flag_; }
  uint32_t GetItemSize() const { return item_size_; }
  // Item size and both walls, rounded up to a multiple of 16.
  uint32_t GetStride() const { return stride_; }
  uint32_t GetCount() const { return count_; }
  std::byte* GetFirstItemAddress() const { return first_item_; }
  // The address of the last byte of the last item.
  std::byte* GetLastItemAddress() const { return first_item_ + size_t{stride_} * count_ - 1; }
  size_t GetBytesTaken() const { return bytes_taken_; }

 protected:
  // The item index of a pointer that Allocate returned.
  uint32_t index_of(const void* block) const;
  // The pointer Allocate returns for an item.
  void* item_pointer(uint32_t index) const;

 private:
  // Where a free item keeps the link to the next: its second pointer-sized word, so the
  // first stays as the item's last owner left it.
  static constexpr size_t kLinkOffset = sizeof(void*);

  void build_free_list();
  static std::byte* read_link(const std::byte* item);
  static void write_link(std::byte* item, std::byte* next);

  RegionBlockHeader* block_ = nullptr;
  std::byte* first_item_ = nullptr;
  std::byte* free_ = nullptr;
  size_t bytes_taken_ = 0;
  uint32_t item_size_;
  uint32_t stride_;
  uint32_t count_;
  uint32_t used_ = 0;
  bool flag_;
};

class LinkedPool final : public Pool {
 public:
  // Bytes of catalog storage a pool of `count` items needs: one bit an item, rounded up to
  // whole bytes and then to a multiple of 4.
  static size_t CatalogBytes(uint32_t count);

  // `catalog` is CatalogBytes(count) bytes that live as long as the pool (the manager
  // places them right after the pool object).
  LinkedPool(Region* region, checksum32 id, uint32_t item_size, uint32_t count, bool flag,
             const char* name, uint8_t* catalog);

  void Reset() override;
  checksum32 GetType() const override { return kTypeLinkedPool; }
  void* Allocate(size_t size) override;
  void Deallocate(void* block) override;

  // The lowest item in use and its index, or null (index -1) when none is.
  void* GetFirstItem(int& index) const;
  // The next item in use after `index`, updating it; null (index -1) when there is none.
  // Freeing the current item during a walk is safe; items allocated during a walk are
  // visited when their index lies beyond the current one.
  void* GetNextItem(int& index) const;
  // The highest index in use, or -1.
  int GetHighestUsedIndex() const { return highest_; }

 private:
  bool is_set(uint32_t index) const { return Spt::Bits::Test(bits_, index); }
  void set(uint32_t index);
  void clear(uint32_t index);
  void* find_from(int start, int& index) const;

  uint8_t* bits_;
  size_t byte_size_;
  int highest_ = -1;
};

}  // namespace Mem
