/*
 * Checks the text written by the memory-summary printers for one manager that owns a single
 * 1,024-byte region heap. The fixture's captured-output object collects each printed piece, so
 * Texts() holds one entry per row and Joined() holds the whole output. The title test compares
 * column heads and rules, and the line test compares the formatted figures for the manager, the
 * heap and the total.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "script/vm/vur_heap.h"
#include "script/vm/vur_mem_summary.h"
#include "script/vm/vur_memmanager.h"
#include "tests/support/vm_output.h"

namespace {

// One region heap of 1,024 bytes holding two blocks with a hole before them.
class Summary : public ::testing::Test {
 protected:
  void SetUp() override {
    const size_t bytes = sizeof(VUR::Heap) + 1024;
    // Storage is counted in uint64_t words, so (bytes + 7) / 8 rounds up. This fits the heap
    // header plus the 1,024 usable bytes at 8-byte alignment.
    storage_ = std::make_unique<uint64_t[]>((bytes + 7) / 8);
    manager_.AddHeap(storage_.get(), static_cast<unsigned>(bytes));
    // Freeing the first 20-byte block leaves a hole at offset 0 ahead of the two live blocks,
    // which hold 32 and 112 bytes.
    void* hole = manager_.Allocate(20, 0);
    manager_.Allocate(20, 0);
    manager_.Allocate(100, 0);
    manager_.Free(hole);
  }

  std::unique_ptr<uint64_t[]> storage_;
  VUR::MemManager manager_;
  Support::VmCapturedOutput output_;
};

TEST_F(Summary, TitlesAreTheColumnHeadsOverARule) {
  VUR::PrintMemSummaryTitle();
  VUR::PrintHeapSummaryTitle();
  EXPECT_EQ(output_.Joined(),
            "\nMemory     :    Used          : Allocs  :     Peak      : Peak Allocs :\n" +
                std::string(71, '-') + "\n" +
                "\nVMMemory :    Used            :  Frags  : Allocations :     Size      :\n" +
                std::string(72, '-') + "\n");
}

TEST_F(Summary, LinesCarryTheManagersFigures) {
  VUR::PrintMemSummary("ScriptHeapName", manager_, false);
  VUR::PrintHeapSummary(0, *manager_.FirstHeap(), false);
  VUR::PrintHeapSummaryTotal(manager_, true);
  ASSERT_EQ(output_.Texts().size(), 3u);
  // 32 + 112 bytes used in two blocks; free chunks at 0 and after the blocks.
  EXPECT_EQ(output_.Texts()[0], "ScriptH  :              144 b :       2 :           0 b :           0 :\n");
  // 144 of 1,024 bytes is 14.06%, printed as 14%. The two 2s are the free chunks (the hole and the
  // tail) and the two live allocations.
  EXPECT_EQ(output_.Texts()[1], "  0      :        144 b ( 14%):       2 :           2 :        1024 b :\n");
  EXPECT_EQ(output_.Texts()[2], "Total    :        144 b ( 14%):       2 :           2 :        1024 b :\n");
}

}  // namespace
