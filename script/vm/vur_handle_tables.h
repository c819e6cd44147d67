#pragma once
// The handle cells of the handle-based heap and the tables that hold them. A handle is
// known everywhere by its 32-bit id: script values and saved contexts keep the id, and a
// directory over the tables turns an id back into its cell in constant time.

#include <cstdint>

#include "script/vm/vur_memory.h"

namespace VUR {

class HandleTables;
class HBMemManager;

// A fixed cell whose block word follows its block wherever compaction moves it.
class MemHandle {
 public:
  // Ids start at 1; 0 names no handle.
  static constexpr uint32_t kNone = 0;

  // The user pointer of the block, null while the handle is free.
  void* Block() const { return block_; }
  uint32_t Id() const { return id_; }

 private:
  friend class HandleTables;
  friend class HBMemManager;

  MemHandle() = default;

  void* block_ = nullptr;
  // In the live list the next older live handle, in the free list the next free one.
  uint32_t next_ = kNone;
  uint32_t id_ = kNone;
};

class HandleTables {
 public:
  HandleTables() = default;
  HandleTables(const HandleTables&) = delete;
  HandleTables& operator=(const HandleTables&) = delete;
  // Storage goes back only through Release: the tables do not remember their source.
  ~HandleTables() = default;

  // A table of count handles (blocks null, not linked) from memory with the given flags.
  // Its ids are consecutive and follow its address order; returns its first handle, or
  // null when the table or the directory cannot be had.
  MemHandle* Add(unsigned count, Memory& memory, unsigned flags);
  // The handle with that id; null for kNone and for ids no table holds.
  // Inline: script values are turned back into cells on every member access.
  MemHandle* Find(uint32_t id) const {
    if (id < id_base_) return nullptr;
    const uint32_t page = (id - id_base_) >> kPageBits;
    if (page >= page_count_) return nullptr;
    const Page& covering = pages_[page];
    const uint32_t index = id - covering.first_id;
    return index < covering.count ? covering.cells + index : nullptr;
  }
  // Gives every table and the directory back to memory and forgets them.
  void Release(Memory& memory);

  // Hands out ids from base + 1 up to last only, so that ids of several sets of tables
  // never meet (base a multiple of 1024). Refused once a table exists.
  bool SetIdRange(uint32_t base, uint32_t last);

  // Bytes of the table blocks.
  unsigned TableBytes() const { return table_bytes_; }

 private:
  struct Table;
  // The part of one table that a directory page covers.
  struct Page {
    MemHandle* cells;
    uint32_t first_id;
    uint32_t count;
  };
  static constexpr unsigned kPageBits = 10;

  bool reserve_pages(uint32_t pages, Memory& memory, unsigned flags);

  Table* newest_ = nullptr;
  Page* pages_ = nullptr;
  uint32_t page_capacity_ = 0;
  uint32_t page_count_ = 0;
  // Pages count from the base; ids run from base + 1 to last.
  uint32_t id_base_ = 0;
  uint32_t id_last_ = UINT32_MAX;
  // Every table starts on a page of its own, so a page never spans two tables.
  uint64_t next_id_ = 1;
  unsigned table_bytes_ = 0;
};

}  // namespace VUR
