#pragma once
// One region heap of the handle-based manager. Its blocks are reached only through their
// handles, so it can slide them together to close its gaps (Compact) and take blocks over
// from another heap (Fill); the manager rewrites the handles of whatever moved.

#include <cstdint>

#include "script/vm/vur_heap.h"
#include "script/vm/vur_memory.h"

namespace VUR {

class HBMemManager;

class HBHeap : public Heap {
 public:
  HBHeap(HBMemManager* manager, void* region, unsigned size, Memory* source);
  ~HBHeap() override = default;

  // Moves every used run down over the gaps, leaving one free chunk at the top.
  void Compact();
  // Moves whole blocks of source into this heap's free chunks, each run whole where it
  // fits and otherwise the first group of its blocks that does; a remainder is always
  // 0 or large enough for a free chunk. Recounts both heaps afterwards.
  void Fill(HBHeap* source);

 private:
  friend class HBMemManager;

  // A used stretch [start, end) between free chunks, as offsets from Start().
  struct Run {
    uint32_t start;
    uint32_t end;
    uint32_t Length() const { return end - start; }
  };
  // A run cursor at the heap's beginning; otherwise a cursor is the free chunk whose
  // following run comes next, or MemChunk::kNone once the runs are used up.
  static constexpr uint32_t kFirstRun = 0xFFFFFFFE;

  Run next_run(uint32_t& cursor) const;
  // Where the used run after a free chunk ends: at the next chunk, or the heap's end.
  uint32_t run_end_after(const MemChunk& chunk) const;
  // The whole run when it fits the space, else the first group of its blocks that does;
  // an empty run when nothing fits.
  Run fitting_part(const Run& run, uint32_t space) const;
  uint32_t block_length(uint32_t offset) const;
  // Writes the fill word over the part of [from, to) at or above top.
  void fill_above(uint32_t top, uint32_t from, uint32_t to);
  // Recounts the blocks and bytes used from the blocks themselves, in this heap and in
  // the manager's totals.
  void tally_allocations();

  HBMemManager* hb_manager_;
};

}  // namespace VUR
