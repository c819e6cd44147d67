#pragma once
// The script machine's memory source: every block comes from one of the engine's heaps,
// chosen by the flags the machine allocates with, and carries a small header that lets the
// heap tell its own blocks from anyone else's.

#include "core/crc.h"
#include "script/vm/vur_memory.h"

namespace Script {

class ScriptHeap : public VUR::Memory {
 public:
  // The machine's flag bits that choose a heap.
  static constexpr unsigned kDebugFlag = 0x80000;
  static constexpr unsigned kBackFlag = 0x10000;

  // A block from "FrontDebugHeap", "BackHeap" or "FrontHeap" as the flags say, or null when
  // that heap is exhausted, the engine has no memory manager or the flags ask for more than
  // the engine's 16-byte alignment.
  void* Allocate(unsigned size, unsigned flags) override;
  // False for a block this heap did not hand out (it is left alone); a null block counts
  // as freed.
  xbool Free(void* block) override;
  xbool Owns(const void* block) const override;
  // The size asked for when the block was handed out; 0 for a block that is not ours.
  unsigned MemSize(const void* block) const override;

  // There is nothing to set up: the engine's heaps are the budget.
  bool Initialize(unsigned size);

  // The engine heap a request with these flags comes from.
  static checksum32 HeapFor(unsigned flags);

 private:
  struct Header;
  const Header* header_of(const void* block) const;
};

}  // namespace Script
