#include "core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, SeededSequenceMatchesTheStoredGames) {
  Random::NumberGenerator generator;
  generator.Reset(0x0BADC0DE);
  const unsigned int expected[] = {90, 43, 59, 1, 4};
  for (unsigned int value : expected) {
    EXPECT_EQ(generator.GetNumber(100), value);
  }
}

// The shared generator may have been drawn from already; it must still lie on the sequence
// of its fixed seed.
TEST(Random, GlobalGeneratorFollowsTheFixedSeed) {
  Random::NumberGenerator global = Random::g_GlobalGenerator;
  std::vector<unsigned int> ahead;
  for (int i = 0; i < 4; ++i) {
    ahead.push_back(global.GetNumber(0xFFFFFFFF));
  }
  Random::NumberGenerator seeded(0x0BADC0DE);
  for (int skipped = 0; skipped < 100000; ++skipped) {
    Random::NumberGenerator probe = seeded;
    bool same = true;
    for (unsigned int value : ahead) {
      same = same && probe.GetNumber(0xFFFFFFFF) == value;
    }
    if (same) {
      SUCCEED();
      return;
    }
    seeded.GetNumber(0);
  }
  FAIL() << "the global generator is not on the sequence of seed 0x0BADC0DE";
}

TEST(Random, RangeZeroReturnsZeroAndStillAdvances) {
  Random::NumberGenerator a(0x0BADC0DE);
  Random::NumberGenerator b(0x0BADC0DE);
  EXPECT_EQ(a.GetNumber(0), 0u);
  b.GetNumber(100);
  EXPECT_EQ(a.GetNumber(100), b.GetNumber(100));
  EXPECT_EQ(a.GetNumber(100), 59u);
}

TEST(Random, RangeOneAlwaysGivesZeroAndResultsStayBelowTheRange) {
  Random::NumberGenerator generator(12345);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(generator.GetNumber(1), 0u);
  }
  for (unsigned int range : {2u, 7u, 65535u, 65536u, 100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (int i = 0; i < 1000; ++i) {
      EXPECT_LT(generator.GetNumber(range), range);
    }
  }
}

TEST(Random, GetFloatSpansTheInterval) {
  Random::NumberGenerator generator(0x0BADC0DE);
  EXPECT_EQ(generator.GetFloat(2.0f, 2.0f), 2.0f);
  for (int i = 0; i < 1000; ++i) {
    const float value = generator.GetFloat(-1.0f, 3.0f);
    EXPECT_GE(value, -1.0f);
    EXPECT_LE(value, 3.0f);
  }
}

TEST(Random, DefaultGeneratorStartsFromAllZeroWords) {
  // From a = b = c = 0: t = 0 and a1 = 0 - 0x10101010, so the upper half of a full range is
  // the upper 16 bits of 0xEFF0 * 0xFFFF and the lower half is 0.
  Random::NumberGenerator generator;
  EXPECT_EQ(generator.GetNumber(0xFFFFFFFF), 0xEFEF0000u);
}

}  // namespace
