/*
 * Allocates handle tables and keeps a directory of pages, each covering 1024 ids, so Find reaches
 * a cell with a shift and a subtraction. Add takes one block of header plus cells from the
 * caller's memory and links it into a list with the newest table first. It then points every page
 * the table spans at it and moves the next id to the following page boundary. Release walks that
 * list to free each table, then frees the directory.
 */
#include "script/vm/vur_handle_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VUR {

// One block: this header, then the cells.
struct HandleTables::Table {
  // The table added before this one; Release follows these links.
  Table* previous;
  uint32_t first_id;
  uint32_t count;

  // The cells start just past the header in the same block.
  MemHandle* Cells() { return reinterpret_cast<MemHandle*>(this + 1); }
};

namespace {

constexpr uint32_t kLeastPages = 16;

}  // namespace

bool HandleTables::reserve_pages(uint32_t pages, Memory& memory, unsigned flags) {
  if (pages <= page_capacity_) return true;
  // The directory at least doubles and never holds fewer than 16 pages. For example, needing 20
  // pages with a capacity of 16 gives 32.
  const uint64_t capacity =
      std::max({uint64_t{pages}, uint64_t{page_capacity_} * 2, uint64_t{kLeastPages}});
  const uint64_t bytes = capacity * sizeof(Page);
  if (bytes > UINT32_MAX) return false;
  auto* grown = static_cast<Page*>(
      memory.Allocate(static_cast<unsigned>(bytes), MemFlag::AlignAtLeast(flags, alignof(Page))));
  if (!grown) return false;
  // Existing pages are copied, and the rest are cleared so they read as empty.
  if (page_count_) std::memcpy(grown, pages_, page_count_ * sizeof(Page));
  std::fill(grown + page_count_, grown + capacity, Page{nullptr, 0, 0});
  if (pages_) memory.Free(pages_);
  pages_ = grown;
  page_capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

bool HandleTables::SetIdRange(uint32_t base, uint32_t last) {
  // The base must start a page, because page numbers count from it.
  if (newest_ || base % (1u << kPageBits) != 0 || last <= base) return false;
  id_base_ = base;
  id_last_ = last;
  next_id_ = uint64_t{base} + 1;
  return true;
}

MemHandle* HandleTables::Add(unsigned count, Memory& memory, unsigned flags) {
  const uint64_t first = next_id_;
  const uint64_t end = first + count;
  const uint64_t bytes = sizeof(Table) + uint64_t{count} * sizeof(MemHandle);
  // Ids are checked in 64 bits, so a table that would pass the last id is refused instead of
  // wrapping around.
  if (count == 0 || end - 1 > id_last_ || bytes > UINT32_MAX) return nullptr;

  const auto first_page = static_cast<uint32_t>((first - id_base_) >> kPageBits);
  const auto last_page = static_cast<uint32_t>((end - 1 - id_base_) >> kPageBits);
  if (!reserve_pages(last_page + 1, memory, flags)) return nullptr;
  void* block =
      memory.Allocate(static_cast<unsigned>(bytes), MemFlag::AlignAtLeast(flags, alignof(Table)));
  if (!block) return nullptr;

  auto* table = new (block) Table{newest_, static_cast<uint32_t>(first), count};
  newest_ = table;
  MemHandle* cells = table->Cells();
  for (unsigned i = 0; i < count; ++i) {
    MemHandle* cell = new (cells + i) MemHandle;
    cell->id_ = static_cast<uint32_t>(first + i);
  }
  for (uint32_t page = first_page; page <= last_page; ++page) {
    // A table of more than 1024 ids covers several pages, and each page holds the whole table.
    // Find subtracts the table's first id, so any of those pages finds the cell.
    pages_[page] = Page{cells, table->first_id, count};
  }
  // Tables come in rising id order, so the newest table's last page ends the directory.
  page_count_ = last_page + 1;
  // Rounds up to a multiple of 1024. For example, a table of ids 1 to 100 leaves the next id at
  // 1024.
  next_id_ = (end + (1u << kPageBits) - 1) & ~uint64_t{(1u << kPageBits) - 1};
  table_bytes_ += static_cast<unsigned>(bytes);
  return cells;
}

void HandleTables::Release(Memory& memory) {
  for (Table* table = newest_; table;) {
    Table* previous = table->previous;
    memory.Free(table);
    table = previous;
  }
  if (pages_) memory.Free(pages_);
  newest_ = nullptr;
  pages_ = nullptr;
  page_capacity_ = page_count_ = 0;
  // Ids start over from the base, so a later Add reuses the same range.
  next_id_ = uint64_t{id_base_} + 1;
  table_bytes_ = 0;
}

}  // namespace VUR
