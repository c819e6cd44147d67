/*
 * Counts the gesture library's live client blocks. Opening silences its console output and
 * installs the counting callbacks, and closing requires the count to be back at zero. The count is
 * shared by every instance.
 */
#include "fuzz/motion_library.h"

#include <cstdarg>
#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "motion/console.h"
#include "motion/dozu_zori.h"

namespace Fuzz {

namespace {

long long g_live_blocks = 0;

void* allocate(uint32_t size) {
  // A zero-size request still gets one byte, so the result is a counted, non-null block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++g_live_blocks;
  return block;
}

void release(void* block) {
  // Releasing null leaves the count alone, matching allocations that returned null.
  if (block == nullptr) return;
  --g_live_blocks;
  std::free(block);
}

int quiet(const char* /*format*/, va_list /*args*/) { return 0; }

}  // namespace

MotionLibrary::MotionLibrary() {
  ZiDivu::ikVPrintF = &quiet;
  lmOpenMemoryCallback(&allocate, &release);
}

MotionLibrary::~MotionLibrary() {
  lmClose();
  ExpectReturned("the gesture library's blocks", 0, g_live_blocks);
}

}  // namespace Fuzz
