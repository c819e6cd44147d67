/*
 * Sets up a memory manager for each test and copies file bytes into a counted blackout range of
 * it. SetUp must succeed before CountedCopy is used, and References reads the count held by
 * objects built over the copy.
 */
#include "tests/support/counted_memory.h"

#include <algorithm>

#include "core/mem.h"

namespace Support {

void CountedMemoryTest::SetUp() {
  Mem::Settings settings;
  settings.main_size = 256 * 1024;
  settings.debug_size = 4096;
  settings.alignment = 16;
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
}

void CountedMemoryTest::TearDown() { Mem::Manager::Shutdown(); }

uint8_t* CountedMemoryTest::CountedCopy(const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(Mem::Alloc(bytes.size()));
  EXPECT_NE(block, nullptr);
  // A failed allocation is reported as a test failure and yields null without copying.
  if (block == nullptr) return nullptr;
  std::copy(bytes.begin(), bytes.end(), block);
  EXPECT_TRUE(Mem::g_Manager->AddBlackoutRange(block, static_cast<uint32_t>(bytes.size()), true));
  return block;
}

uint32_t CountedMemoryTest::References(const void* address) {
  Mem::RangeDesc desc{};
  return Mem::g_Manager->FindBlackoutRange(address, desc) ? desc.references : 0;
}

}  // namespace Support
