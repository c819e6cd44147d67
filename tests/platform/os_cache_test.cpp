/*
 * Checks that DCStoreRange records each call's start and length, in call order, into a test log
 * that holds at most kMaxStoredRanges entries, and that ClearStoredRanges empties it.
 */
#include "platform/os_cache.h"

#include <gtest/gtest.h>

namespace {

TEST(DataCacheTest, StoresAreRecordedInOrderUpToTheCap) {
  Plat::Test::ClearStoredRanges();
  const uint8_t buffer[64] = {};
  Plat::Os::DCStoreRange(buffer, 64);
  // A zero-length store is still recorded as its own entry.
  Plat::Os::DCStoreRange(buffer + 32, 0);
  std::vector<Plat::Test::StoredRange> stored = Plat::Test::GetStoredRanges();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].start, buffer);
  EXPECT_EQ(stored[0].bytes, 64u);
  EXPECT_EQ(stored[1].start, buffer + 32);
  EXPECT_EQ(stored[1].bytes, 0u);

  // Two entries are already present, so these calls push the log past its cap; its size stays at
  // kMaxStoredRanges.
  for (size_t i = 0; i < Plat::Test::kMaxStoredRanges; ++i) Plat::Os::DCStoreRange(buffer, 1);
  EXPECT_EQ(Plat::Test::GetStoredRanges().size(), Plat::Test::kMaxStoredRanges);
  Plat::Test::ClearStoredRanges();
  EXPECT_TRUE(Plat::Test::GetStoredRanges().empty());
}

}  // namespace
