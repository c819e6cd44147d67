/*
 * Serves allocations from malloc and records each live block and its size in a map. Free, Owns and
 * MemSize answer from that map, and the running byte total is kept under the limit. Every Allocate
 * call is appended to the request log, whether or not it was served.
 */
#include "tests/support/vm_memory.h"

#include <cstdlib>

namespace Support {

VmMallocMemory::~VmMallocMemory() {
  // The keys are stored as const void*, so the cast is needed before passing them to free.
  for (const auto& [block, size] : blocks_) std::free(const_cast<void*>(block));
}

void* VmMallocMemory::Allocate(unsigned size, unsigned flags) {
  void* block = nullptr;
  // An injected failure takes priority over the limit, and the request is still logged as not
  // served.
  if (fail_next_ > 0) {
    --fail_next_;
  } else if (size != 0 && size <= limit_ && bytes_in_use_ <= limit_ - size) {
    block = std::malloc(size);
  }
  requests_.push_back({size, flags, block != nullptr});
  if (!block) return nullptr;
  blocks_[block] = size;
  bytes_in_use_ += size;
  return block;
}

xbool VmMallocMemory::Free(void* block) {
  ++free_calls_;
  // Freeing null counts as a call and succeeds.
  if (!block) return true;
  auto found = blocks_.find(block);
  // A block this source did not hand out is reported as not freed and left alone.
  if (found == blocks_.end()) return false;
  bytes_in_use_ -= found->second;
  blocks_.erase(found);
  std::free(block);
  return true;
}

xbool VmMallocMemory::Owns(const void* block) const { return blocks_.count(block) != 0; }

unsigned VmMallocMemory::MemSize(const void* block) const {
  auto found = blocks_.find(block);
  return found == blocks_.end() ? 0 : found->second;
}

}  // namespace Support
