/*
 * Checks the frame pacer, which turns measured CPU and GPU frame times into a minimum number of
 * vertical blanks per flip, and the filter that trims the time histories. FramePacing::Update
 * takes the frame's CPU time, GPU time, the requested minimum and the currently enforced minimum,
 * and returns the new enforced minimum. The tests pass that return value back in as the next
 * call's enforced argument, the way consecutive frames would. The last test runs real frames
 * through the 3D manager and records which retrace shows each new frame buffer.
 */
#include "gfx/x_frame_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/support/x_gfx3d_fixture.h"

namespace {

using Gfx::FramePacing;

// Feeds frames of the given CPU time (short GPU times) and answers the last minimum.
int run(FramePacing& pacing, int frames, uint32_t cpu, int requested, int& enforced) {
  // Each returned minimum becomes the enforced value of the next call, so the loop acts like a run
  // of consecutive frames.
  for (int i = 0; i < frames; ++i) enforced = pacing.Update(cpu, 1'000, requested, enforced);
  return enforced;
}

TEST(FramePacingTest, SteadyFramesOf20msNeedTwoVBlanksAndRefillTheHistories) {
  FramePacing pacing;
  int enforced = 1;
  // A single 20 ms frame from a fresh pacer already asks for two blanks, and the checks below show
  // both 32-entry histories were overwritten with 25,001 rather than one slot being recorded.
  enforced = pacing.Update(20'000, 1'000, 1, enforced);
  EXPECT_EQ(enforced, 2);
  EXPECT_TRUE(std::all_of(pacing.GetCpuTimes(), pacing.GetCpuTimes() + 32, [](uint32_t t) { return t == 25'001; }));
  EXPECT_TRUE(std::all_of(pacing.GetGpuTimes(), pacing.GetGpuTimes() + 32, [](uint32_t t) { return t == 25'001; }));
  // After 100 more frames at the same load the minimum stays at 2, and the slot at GetIndex holds
  // the raw 20,000, so entries are written one by one once the minimum holds.
  EXPECT_EQ(run(pacing, 100, 20'000, 1, enforced), 2);
  EXPECT_EQ(pacing.GetCpuTimes()[pacing.GetIndex()], 20'000u);  // no refill while it holds
}

TEST(FramePacingTest, ARequestedMinimumHoldsUnderLightLoad) {
  FramePacing pacing;
  // Seeding the history with short times keeps the pacer's own estimate at one blank, so the
  // requested 3 is what comes back.
  pacing.Fill(5'000);
  int enforced = 1;
  EXPECT_EQ(pacing.Update(5'000, 1'000, 3, enforced), 3);
}

TEST(FramePacingTest, OneLongFrameAmongShortOnesChangesNothing) {
  FramePacing pacing;
  pacing.Fill(10'000);
  int enforced = 1;
  run(pacing, 32, 10'000, 1, enforced);
  ASSERT_EQ(enforced, 1);
  enforced = pacing.Update(250'000, 1'000, 1, enforced);  // recorded as 100,000
  EXPECT_EQ(enforced, 1);
  // The 250,000 passed in is stored clamped to kLongestFrame rather than as given.
  EXPECT_EQ(pacing.GetCpuTimes()[pacing.GetIndex()], FramePacing::kLongestFrame);
  // Thirty-one more short frames keep the minimum at 1, so the one clamped entry never raises the
  // minimum on its own.
  EXPECT_EQ(run(pacing, 31, 10'000, 1, enforced), 1);
}

TEST(FramePacingTest, FilterTimesDropsOneSignedMaximumAndMinimum) {
  unsigned int in[32];
  // Inputs run 100 to 131, and then two slots are overwritten so that the signed order differs
  // from the unsigned one.
  std::iota(in, in + 32, 100u);
  in[5] = 0xFFFF'FFFF;  // -1: the smallest
  in[9] = 0;
  unsigned int out[32];
  std::fill(out, out + 32, 7u);
  // filter_times compares as signed values. It drops one smallest (in[5], -1 as signed) and one
  // largest (in[31] = 131), then packs the other 30 in order into out[0..29], leaving out[30] and
  // out[31] at 7; in[6] therefore lands in out[5] and in[9] in out[8].
  Gfx::filter_times(out, in);
  EXPECT_EQ(out[0], 100u);
  EXPECT_EQ(out[4], 104u);
  EXPECT_EQ(out[5], 106u);  // in[5] dropped
  EXPECT_EQ(out[8], 0u);    // in[9] kept
  EXPECT_EQ(out[29], 130u);  // in[31], the maximum, dropped
  EXPECT_EQ(out[30], 7u);
  EXPECT_EQ(out[31], 7u);
}

TEST(FramePacingTest, FilterTimesOfEqualValuesWritesThirty) {
  unsigned int in[32];
  std::fill(in, in + 32, 42u);
  unsigned int out[32];
  std::fill(out, out + 32, 7u);
  Gfx::filter_times(out, in);
  // With all 32 values equal, one copy still counts as the maximum and one as the minimum, so 30
  // remain.
  EXPECT_EQ(std::count(out, out + 32, 42u), 30);
  EXPECT_EQ(out[30], 7u);
  EXPECT_EQ(out[31], 7u);
}

// Frames of 20 ms on a 60 Hz console: once the histories have caught up, a new picture is
// shown at every second retrace.
class PacedFramesTest : public Support::WiiManager3DTest {};

TEST_F(PacedFramesTest, SteadyFramesOf20msFlipEverySecondRetrace) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  Gfx::WiiManager3D& m = *Gfx::g_WiiManager3D;
  // Forty warm-up frames give the histories time to settle on 20 ms before the pacing is measured.
  for (int frame = 0; frame < 40; ++frame) {
    m.start_render();
    Async::Sleep(20);
    m.end_render();
  }
  EXPECT_EQ(m.GetComputedMinVBlanks(), 2);
  // Discard the warm-up retraces so only the steady frames are checked.
  Plat::Test::TakeRetraces();
  for (int frame = 0; frame < 20; ++frame) {
    m.start_render();
    Async::Sleep(20);
    m.end_render();
  }
  const std::vector<Plat::Test::RetraceRecord> retraces = Plat::Test::TakeRetraces();
  std::vector<uint32_t> flips;
  // A flip is a retrace whose frame buffer differs from the one before, and the gap between the
  // retrace counts of consecutive flips is how many blanks each picture was held.
  for (size_t i = 1; i < retraces.size(); ++i) {
    if (retraces[i].frame_buffer != retraces[i - 1].frame_buffer) flips.push_back(retraces[i].count);
  }
  ASSERT_GE(flips.size(), 5u);
  // At 60 Hz a 20 ms frame is longer than one 16.7 ms retrace, so each picture must stay up for
  // exactly two.
  for (size_t i = 1; i < flips.size(); ++i) EXPECT_EQ(flips[i] - flips[i - 1], 2u);
}

}  // namespace
