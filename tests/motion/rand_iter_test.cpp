/*
 * Tests randIter, which takes accelerometer samples (x, y, z) one at a time and reports a
 * resampled output whenever a window of them closes. write returns true when an output is ready;
 * outputIndex and outputSample read it, and clearOutput must be called before the next output can
 * be recorded. The first output is the mean of the first five samples, and later windows last
 * longer or shorter with the activity level, which only rises until reset. flush emits what
 * remains only when it is the first estimate or a window of at least eight samples.
 */
#include "motion/rand_iter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lm::randIter;

// A controller lying still: 0 on x and y, 1 on z.
constexpr lmAccState rest{0.0f, 0.0f, 1.0f};

// The output indices that writing the samples gives, each output taken as it comes.
std::vector<int> Outputs(randIter& resampler, const std::vector<lmAccState>& samples) {
  std::vector<int> indices;
  for (const lmAccState& s : samples) {
    if (!resampler.write(s)) continue;
    indices.push_back(resampler.outputIndex());
    // Clearing after each output lets the next closed window be reported.
    resampler.clearOutput();
  }
  return indices;
}

std::vector<lmAccState> Rest(int count) { return std::vector<lmAccState>(count, rest); }

TEST(RandIter, RestingControllerClosesWindowsOnItsSlowestCadence) {
  randIter resampler;
  // The estimate at 4, then 84, 165 and 246, then every 81 samples from 327 up to 975.
  std::vector<int> expected = {4, 84, 165, 246};
  for (int index = 327; index < 1000; index += 81) expected.push_back(index);
  for (const lmAccState& s : Rest(1000)) {
    if (!resampler.write(s)) continue;
    EXPECT_FLOAT_EQ(resampler.outputSample().accZ, 1.0f);
    EXPECT_FLOAT_EQ(resampler.outputSample().accX, 0.0f);
    resampler.clearOutput();
  }
  // After reset the same stream must give the same indices from index 0 again.
  resampler.reset();
  EXPECT_EQ(Outputs(resampler, Rest(1000)), expected);
  EXPECT_FLOAT_EQ(resampler.activityLevel(), 1.0f);
}

TEST(RandIter, FirstOutputIsTheMeanOfTheFirstFiveSamples) {
  randIter resampler;
  const std::vector<lmAccState> samples = {{1, 0, 0}, {2, 0, 0},  {3, 0, 0},
                                           {4, 0, 0}, {5, 0, 10}, {9, 9, 9}};
  for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(resampler.write(samples[i]));
  ASSERT_TRUE(resampler.write(samples[5])) << "the sixth sample closes the estimate";
  EXPECT_EQ(resampler.outputIndex(), 4);
  // Samples 0 to 4 only: x (1 + 2 + 3 + 4 + 5) / 5 = 3, z (0 + 0 + 0 + 0 + 10) / 5 = 2; the sixth
  // sample is not in the mean.
  EXPECT_FLOAT_EQ(resampler.outputSample().accX, 3.0f);
  EXPECT_FLOAT_EQ(resampler.outputSample().accZ, 2.0f);
}

TEST(RandIter, ActivityRaisesTheLevelAndNeverLowersIt) {
  struct Case {
    const char* what;
    lmAccState strong;
    float level;
    float scale;
  };
  // The z values give m - 1 of 1.34, 0.5 and 0.3; the window scale is 3.5 per level, so 21, 10.5
  // and 3.5.
  const Case cases[] = {
      {"|m - 1| just over 4/3 goes straight to 6", {0.0f, 0.0f, 2.34f}, 6.0f, 21.0f},
      {"|m - 1| over 1/3 gives 3", {0.0f, 0.0f, 1.5f}, 3.0f, 10.5f},
      {"|m - 1| at most 1/3 stays at 1", {0.0f, 0.0f, 1.3f}, 1.0f, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    randIter resampler;
    // Twenty resting samples first, so the first estimate is already out.
    Outputs(resampler, Rest(20));
    Outputs(resampler, {c.strong});
    EXPECT_FLOAT_EQ(resampler.activityLevel(), c.level);
    EXPECT_FLOAT_EQ(resampler.windowScale(), c.scale);
    Outputs(resampler, Rest(200));
    EXPECT_FLOAT_EQ(resampler.activityLevel(), c.level) << "resting does not lower it";
    resampler.reset();
    EXPECT_FLOAT_EQ(resampler.activityLevel(), 1.0f);
  }

  randIter resampler;  // 3, then a harder sample gives 6
  Outputs(resampler, Rest(20));
  // 1.5 gives level 3, then 2.5, with m - 1 = 1.5 over 4/3, gives 6.
  Outputs(resampler, {{0.0f, 0.0f, 1.5f}, {0.0f, 0.0f, 2.5f}});
  EXPECT_FLOAT_EQ(resampler.activityLevel(), 6.0f);
}

TEST(RandIter, LevelChangeClosesTheWindowAndShortensTheNext) {
  randIter resampler;
  EXPECT_EQ(Outputs(resampler, Rest(20)), std::vector<int>{4});
  // Sample 20 switches to level 6: the window of samples 5 to 19 closes at once, and the
  // next lasts 0.5 + 21 / 1.5 = 14 samples.
  std::vector<lmAccState> samples = {{0.0f, 0.0f, 2.5f}};
  for (int i = 0; i < 20; ++i) samples.push_back({0.0f, 0.0f, 2.5f});
  // Samples 20 to 40: the change at 20 closes the window at 19, and the next window of 14 samples
  // closes at 33.
  EXPECT_EQ(Outputs(resampler, samples), (std::vector<int>{19, 33}));
}

TEST(RandIter, JumpOnOneAxisClosesAWindowOfMoreThanTwoSamples) {
  randIter resampler;
  Outputs(resampler, Rest(7));  // the open window holds samples 5 and 6
  const lmAccState jump{0.8f, 0.0f, 1.0f};
  EXPECT_TRUE(Outputs(resampler, {jump}).empty()) << "two samples: too short to close early";
  // The jump comes at sample 9 with the window now holding samples 5 to 8, so it closes at 8; its
  // magnitude is about 1.28, which leaves the level at 1.
  EXPECT_EQ(Outputs(resampler, {rest, jump}), std::vector<int>{8});
  EXPECT_FLOAT_EQ(resampler.activityLevel(), 1.0f);

  randIter small;
  Outputs(small, Rest(10));
  // x 0.7 does not count as a jump, while 0.8 does.
  EXPECT_TRUE(Outputs(small, {{0.7f, 0.0f, 1.0f}}).empty()) << "under the jump threshold";
}

TEST(RandIter, FlushEmitsOnlyAnEstimateOrAWindowOfEightOrMore) {
  struct Case {
    int samples;
    int index;  // -1: nothing emitted
  };
  // 5 samples flush the pending estimate at 4; 12 leave a window of samples 5 to 11, only seven
  // samples, while 13 reach eight and emit at 12; 40 emit a window ending at 39.
  const Case cases[] = {{0, -1}, {4, -1}, {5, 4}, {12, -1}, {13, 12}, {40, 39}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.samples);
    randIter resampler;
    Outputs(resampler, Rest(c.samples));
    EXPECT_EQ(resampler.flush(), c.index != -1);
    EXPECT_EQ(resampler.outputIndex(), c.index);
    if (c.index != -1) {
      EXPECT_FLOAT_EQ(resampler.outputSample().accZ, 1.0f);
    }
  }
}

}  // namespace
