/*
 * Checks FreeIndex, a set of 4-aligned offsets below a fixed length, against std::set. After
 * Reset(length), Add and Drop change membership, and Below(offset) must return the nearest member
 * strictly under offset, or kNone. Has and Clear are checked along the way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "script/vm/vur_free_index.h"

namespace {

using VUR::FreeIndex;

// The answer a plain ordered set gives.
uint32_t below_in(const std::set<uint32_t>& offsets, uint32_t offset) {
  // lower_bound finds the first member not below offset, so its predecessor, if any, is the
  // largest member strictly less than offset.
  auto at = offsets.lower_bound(offset);
  return at == offsets.begin() ? FreeIndex::kNone : *--at;
}

TEST(FreeIndex, BelowFindsTheNearestLowerOffsetAcrossEveryLevel) {
  // 3 levels: 64^2 words fit in two, this length needs a third.
  const uint32_t length = 4 * 64 * 64 * 3 + 40;
  FreeIndex index;
  index.Reset(length);
  EXPECT_EQ(index.Below(length), FreeIndex::kNone);

  // The offsets sit on both sides of 256 and 16384, which are 64 and 64*64 words of 4 bytes, so
  // searches must cross from one group into the previous one.
  const uint32_t offsets[] = {0, 4, 252, 256, 16380, 16384, 16388, length - 4};
  std::set<uint32_t> model;
  for (uint32_t offset : offsets) {
    index.Add(offset);
    model.insert(offset);
  }
  const uint32_t queries[] = {0, 4, 8, 252, 256, 260, 16380, 16384, 16388, 20000, length - 4, length};
  for (uint32_t query : queries) {
    EXPECT_EQ(index.Below(query), below_in(model, query)) << query;
  }
  // Members left are 0, 4, 252, 256 and length - 4, so queries from 260 up to 20000 must now reach
  // back to 256.
  index.Drop(16384);
  index.Drop(16388);
  index.Drop(16380);
  model.erase(16384);
  model.erase(16388);
  model.erase(16380);
  for (uint32_t query : queries) {
    EXPECT_EQ(index.Below(query), below_in(model, query)) << query;
  }
  EXPECT_TRUE(index.Has(252));
  EXPECT_FALSE(index.Has(16384));
  index.Clear();
  EXPECT_EQ(index.Below(length), FreeIndex::kNone);
}

TEST(FreeIndex, RandomChangesAgreeWithAnOrderedSet) {
  const uint32_t length = 4 * 70000;
  FreeIndex index;
  index.Reset(length);
  std::set<uint32_t> model;
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int step = 0; step < 20000; ++step) {
    // Toggles a random 4-aligned offset below length, so Add is only called on absent offsets and
    // Drop only on present ones.
    const uint32_t offset = (next() % (length / 4)) * 4;
    if (model.count(offset)) {
      index.Drop(offset);
      model.erase(offset);
    } else {
      index.Add(offset);
      model.insert(offset);
    }
    // Queries cover 0 to length inclusive, in steps of 4.
    const uint32_t query = (next() % (length / 4 + 1)) * 4;
    ASSERT_EQ(index.Below(query), below_in(model, query)) << "step " << step;
  }
}

}  // namespace
