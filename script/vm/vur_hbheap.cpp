#include "script/vm/vur_hbheap.h"

#include <algorithm>

#include "script/vm/vur_block.h"
#include "script/vm/vur_exception.h"
#include "script/vm/vur_hbmemmanager.h"
#include "script/vm/vur_string.h"

namespace VUR {

HBHeap::HBHeap(HBMemManager* manager, void* region, unsigned size, Memory* source)
    : Heap(manager, region, size, source), hb_manager_(manager) {}

uint32_t HBHeap::block_length(uint32_t offset) const {
  return BlockTag::Load(start_ + offset).length;
}

HBHeap::Run HBHeap::next_run(uint32_t& cursor) const {
  if (cursor == kFirstRun) {
    if (first_chunk_ == MemChunk::kNone) {
      cursor = MemChunk::kNone;
      return {0, usable_};
    }
    if (first_chunk_ != 0) {
      cursor = first_chunk_;
      return {0, first_chunk_};
    }
    cursor = first_chunk_;
  }
  if (cursor == MemChunk::kNone) return {0, 0};
  const MemChunk chunk = ChunkAt(cursor);
  cursor = chunk.next;
  return {chunk.end, run_end_after(chunk)};
}

uint32_t HBHeap::run_end_after(const MemChunk& chunk) const {
  return chunk.next != MemChunk::kNone ? chunk.next : std::max(usable_, chunk.end);
}

HBHeap::Run HBHeap::fitting_part(const Run& run, uint32_t space) const {
  // What is left must be nothing or room for a free chunk's header.
  const auto fits = [space](uint32_t length) {
    return length == space || length + MemChunk::kSize <= space;
  };
  if (fits(run.Length())) return run;
  Run group{0, 0};
  for (uint32_t at = run.start; at < run.end;) {
    const uint32_t length = block_length(at);
    if (length == 0 || length > run.end - at) break;
    if (group.end == 0) {
      if (fits(length)) group = {at, at + length};
    } else if (fits(group.Length() + length)) {
      group.end += length;
    } else {
      break;
    }
    at += length;
  }
  return group;
}

void HBHeap::Compact() {
  const uint32_t first = first_chunk_;
  // Nothing to do without a gap, or with one free chunk that reaches the end already.
  if (first == MemChunk::kNone) return;
  if (const MemChunk only = ChunkAt(first); only.next == MemChunk::kNone && only.end >= usable_) {
    return;
  }
  // The runs end up packed from the first gap up to here, where the one free chunk starts.
  uint32_t free_bytes = 0;
  for (uint32_t c = first; c != MemChunk::kNone; c = ChunkAt(c).next) free_bytes += ChunkAt(c).size;
  const uint32_t top = usable_ - free_bytes;

  uint32_t destination = first;
  for (uint32_t c = first; c != MemChunk::kNone;) {
    // Everything below the destination has been written already, so this header and
    // the next one are still intact.
    const MemChunk chunk = ChunkAt(c);
    const uint32_t run_end = run_end_after(chunk);
    if (const uint32_t length = run_end - chunk.end) {
      MemMove(start_ + destination, start_ + chunk.end, length);
      destination += length;
    }
    // Only what lies above the top is left over: the old header and what the move did
    // not cover. The rest of the free bytes hold the fill word already.
    fill_above(top, c, c + MemChunk::kSize);
    fill_above(top, chunk.end, run_end);
    c = chunk.next;
  }
  MemChunk whole;
  whole.size = usable_ - destination;
  whole.end = usable_;
  store_chunk(destination, whole);
  first_chunk_ = last_chunk_ = destination;
  chunks_.Clear();
  chunks_.Add(destination);
  // Blocks below the first gap did not move.
  hb_manager_->fix_handles(start_ + first, start_ + destination);
}

void HBHeap::fill_above(uint32_t top, uint32_t from, uint32_t to) {
  from = std::max(from, top);
  if (to > from) FillBlock(start_ + from, to - from);
}

void HBHeap::Fill(HBHeap* source) {
  if (!source || source == this) return;
  bool moved_any = false;
  uint32_t cursor = kFirstRun;
  for (uint32_t f = first_chunk_; f != MemChunk::kNone;) {
    // Moved blocks overwrite the chunk's header; its links are kept here.
    const MemChunk chunk = ChunkAt(f);
    uint32_t write = f;
    uint32_t space = chunk.size;
    bool moved_here = false;
    if (moved_any) cursor = kFirstRun;
    while (space != 0) {
      const Run run = source->next_run(cursor);
      if (run.Length() == 0) break;
      const Run taken = source->fitting_part(run, space);
      if (taken.Length() == 0) continue;
      hb_manager_->move(*source, start_ + write, source->start_ + taken.start, taken.Length());
      hb_manager_->fix_handles(start_ + write, start_ + write + taken.Length());
      write += taken.Length();
      space -= taken.Length();
      moved_here = moved_any = true;
      // The source's free list has changed: its runs are searched afresh.
      cursor = kFirstRun;
    }
    if (moved_here) {
      chunks_.Drop(f);
      if (space == 0) {
        set_next(chunk.prev, chunk.next);
        set_prev(chunk.next, chunk.prev);
      } else {
        MemChunk rest = chunk;
        rest.size = space;
        rest.end = write + space;
        store_chunk(write, rest);
        set_next(chunk.prev, write);
        set_prev(chunk.next, write);
        chunks_.Add(write);
      }
    }
    f = chunk.next;
  }
  if (!moved_any) return;

  const unsigned used = hb_manager_->TotalUsed();
  const unsigned count = hb_manager_->Allocations();
  source->tally_allocations();
  tally_allocations();
  if (hb_manager_->TotalUsed() != used || hb_manager_->Allocations() != count) {
    hb_manager_->Exception(Exception::InconsistentData, 0,
                           "VUR::HBHeap::Fill() caused change in total memory");
  }
}

void HBHeap::tally_allocations() {
  hb_manager_->total_used_ -= used_;
  hb_manager_->count_ -= count_;
  used_ = count_ = 0;
  uint32_t cursor = kFirstRun;
  for (Run run = next_run(cursor); run.Length() != 0; run = next_run(cursor)) {
    for (uint32_t at = run.start; at < run.end;) {
      const uint32_t length = block_length(at);
      if (length == 0 || length > run.end - at) break;
      ++count_;
      used_ += length;
      at += length;
    }
  }
  hb_manager_->total_used_ += used_;
  hb_manager_->count_ += count_;
}

}  // namespace VUR
