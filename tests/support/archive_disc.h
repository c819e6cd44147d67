#pragma once
// The file layers an archive loader reads through, for the length of a test: the memory
// manager of CountedMemoryTest, a disc folder mounted as the disc, the native file system as
// the file manager's system, and the asynchronous file manager.

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/counted_memory.h"
#include "tests/support/disc_folder.h"

namespace Support {

class ArchiveDiscTest : public CountedMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Blocks in use in the front heap, where the tests' archives and records go.
  static uint32_t FrontHeapBlocks();
  static int BlackoutRanges();

  DiscFolder disc_;
};

}  // namespace Support
