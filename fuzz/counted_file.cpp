/*
 * Sets up engine memory once per process, with an 8 MiB main heap, and aborts if that fails. Each
 * CountedFile copies its input into a heap block registered as a blackout range and holds one
 * reference on it. Its destructor drops that reference, then requires that no blackout range
 * remains and that the main front heap's used-block count matches the count taken at construction.
 */
#include "fuzz/counted_file.h"

#include <cstring>

#include "core/mem.h"
#include "fuzz/fuzz_check.h"

namespace Fuzz {

namespace {

constexpr uint32_t kMainSize = 8 * 1024 * 1024;

void set_up_memory_once() {
  // The lambda runs only once, so after a failed setup ready stays false and every later call
  // aborts.
  static const bool ready = [] {
    Mem::Settings settings;
    settings.main_size = kMainSize;
    settings.debug_size = 4096;
    settings.alignment = 16;
    return Mem::Manager::Setup(&settings);
  }();
  if (!ready) std::abort();
}

long long heap_blocks() {
  return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks();
}

}  // namespace

CountedFile::CountedFile(const uint8_t* data, size_t size) : size_(size) {
  set_up_memory_once();
  // The count is taken before this object's own Alloc, so that block must also be freed by the
  // end.
  heap_blocks_ = heap_blocks();
  // An empty input still needs a range of one byte.
  const size_t room = size == 0 ? 1 : size;
  block_ = static_cast<uint8_t*>(Mem::Alloc(room));
  if (block_ == nullptr) std::abort();
  if (size != 0) std::memcpy(block_, data, size);
  if (!Mem::g_Manager->AddBlackoutRange(block_, static_cast<uint32_t>(room), true)) std::abort();
  Mem::g_Manager->IncBlackoutRef(block_);
}

CountedFile::~CountedFile() {
  Mem::g_Manager->DecBlackoutRef(block_);
  // The expected count is zero, not an earlier count, so no range may be left from this input or
  // any other.
  ExpectReturned("the blackout ranges", 0, Mem::g_Manager->GetNumBlackoutRanges());
  ExpectReturned("the main heap's used blocks", heap_blocks_, heap_blocks());
}

}  // namespace Fuzz
