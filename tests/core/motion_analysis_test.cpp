/*
 * Checks the pad's gravity estimate and two static helpers of the pad: one that smooths runs of
 * clipped acceleration samples, and one that turns a position history into a motion direction.
 * GravityTest builds the input manager and a gamepad on channel 0. Its read queues a batch of
 * platform pad samples and runs the manager's device task once, so the pad consumes the whole
 * batch. The helper tests call the static routines directly on hand-built sample vectors and
 * compare what comes out with what went in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/wii_gamepad.h"
#include "core/wii_input.h"
#include "platform/pad.h"

namespace {

using Plat::Pad::Status;
using Samples = std::vector<Math::Vector>;

class GravityTest : public testing::Test {
 protected:
  // Pad state is reset before the manager is built so samples queued by an earlier test cannot
  // reach this one. An ASSERT here stops the test before pad is used.
  void SetUp() override {
    Plat::Test::ResetPads();
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
    pad = static_cast<Inp::WiiGamePad*>(Inp::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0));
    ASSERT_NE(pad, nullptr);
  }
  // Teardown runs in the reverse order of SetUp, so the next SetUp finds no manager and empty pad
  // queues.
  void TearDown() override {
    Inp::Manager::Shutdown();
    Plat::Test::ResetPads();
  }

  // All samples are queued before the single task call, so one read is one batch (for example 16
  // samples) rather than one sample per call.
  void read(const std::vector<Status>& samples) {
    for (const Status& sample : samples) Plat::Test::FeedPadSample(0, sample);
    Inp::g_Manager->GetProcessDevicesTask().vCall();
  }

  Inp::WiiGamePad* pad = nullptr;
};

// One sample toward +x from straight down moves the state to (k, k - 1, 0). Each case has
// a pad (and channel) of its own.
TEST_F(GravityTest, FastOrHardAcceleratedSamplesMoveTheEstimateLess) {
  // speed and magnitude go into acc_speed and acc_value; rate is the share of the new sample the
  // test expects the estimate to take.
  struct Case {
    float speed, magnitude, rate;
  };
  // From the base 0.025, the expected factors are 0.8 for speed 0.3, 0.65 for magnitude 1.5, and
  // 0.15 twice when speed 0.8 and magnitude 2.0 come together.
  const Case cases[] = {
      {0.0f, 1.0f, 0.025f},
      {0.3f, 1.0f, 0.025f * 0.8f},
      {0.0f, 1.5f, 0.025f * 0.65f},
      {0.8f, 2.0f, 0.025f * 0.15f * 0.15f},
  };
  // Each case uses a fresh device on its own port, so every case starts from the initial
  // straight-down estimate.
  for (unsigned char port = 0; port < 4; ++port) {
    const Case& c = cases[port];
    auto* pad_of_port =
        static_cast<Inp::WiiGamePad*>(Inp::g_Manager->CreateDevice(Inp::kDeviceGamePad, port));
    ASSERT_NE(pad_of_port, nullptr);
    Plat::Test::ConnectPad(port, Plat::Pad::kDeviceCore);
    Status sample;
    sample.acc = {c.magnitude, 0.0f, 0.0f};  // scaled to unit length when longer
    sample.acc_value = c.magnitude;
    sample.acc_speed = c.speed;
    Plat::Test::FeedPadSample(port, sample);
    Inp::g_Manager->GetProcessDevicesTask().vCall();
    const Math::Vector& g = pad_of_port->GetGravity(Inp::kGestureInputRemote);
    // The state (k, k - 1, 0) is normalised, so the angle from straight down is atan2(k, 1 - k);
    // for k = 0.025 that is about 0.0256 radians.
    EXPECT_NEAR(std::atan2(g.x, -g.y), std::atan2(c.rate, 1.0f - c.rate), 1e-5f)
        << c.speed << ", " << c.magnitude;
    EXPECT_NEAR(g.LengthSquared(), 1.0f, 1e-4f);
  }
}

// The nunchuk's acceleration is fed on every sample, but while only the core device is connected
// the nunchuk estimate must stay at exactly straight down.
TEST_F(GravityTest, StillSamplesTurnTheEstimateAndTheNunchuksNeedsANunchuk) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  Status sample;
  sample.acc = {1.0f, 0.0f, 0.0f};
  sample.acc_value = 1.0f;
  sample.nunchuk.acc = {1.0f, 0.0f, 0.0f};
  sample.nunchuk.acc_value = 1.0f;
  for (int i = 0; i < 6; ++i) read(std::vector<Status>(16, sample));  // 96 samples
  const Math::Vector& remote = pad->GetGravity(Inp::kGestureInputRemote);
  // After 96 samples toward +x, the remote estimate has turned most of the way to +x.
  EXPECT_GT(remote.x, 0.9f);
  EXPECT_EQ(pad->GetGravity(Inp::kGestureInputNunchuk).y, -1.0f);

  // Once a nunchuk is connected, one sample moves its estimate by the base rate from straight
  // down: the state becomes (0.025, -0.975, 0) and is normalised before it is reported.
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  read({sample});
  const Math::Vector& nunchuk = pad->GetGravity(Inp::kGestureInputNunchuk);
  EXPECT_NEAR(nunchuk.x, 0.025f / std::hypot(0.025f, 0.975f), 1e-5f);
}

// 640 zero samples shrink the state toward the origin. Once it is too small to normalise, the
// estimate is expected to read exactly (0, -1, 0).
TEST_F(GravityTest, AnEstimateShrunkToNothingPointsStraightDown) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  Status zero;  // no acceleration at all: the state decays toward 0
  for (int i = 0; i < 40; ++i) read(std::vector<Status>(16, zero));
  const Math::Vector& g = pad->GetGravity(Inp::kGestureInputRemote);
  EXPECT_EQ(g.x, 0.0f);
  EXPECT_EQ(g.y, -1.0f);
  EXPECT_EQ(g.z, 0.0f);
}

// A ramp along x with y = 0.5 and w = 0.
Samples ramp(int n) {
  // x is 0.1 times the index, so in[7].x = 0.7 and in[11].x = 1.1, which are the neighbours used
  // in the curve test.
  Samples samples;
  for (int i = 0; i < n; ++i) samples.emplace_back(0.1f * static_cast<float>(i), 0.5f, 0.0f, 0.0f);
  return samples;
}

// The output is prefilled with w = 7 so the tests can tell which components the routine writes and
// which it leaves alone.
Samples corrected(Inp::GestureInputType type, const Samples& in) {
  Samples out(in.size(), Math::Vector(0.0f, 0.0f, 0.0f, 7.0f));
  Inp::WiiGamePad::AccCorrectWithBezier(type, out.data(), in.data(), static_cast<int>(in.size()));
  return out;
}

// Exact comparison of all four components, w included, for samples expected to be copied
// unchanged.
void expect_same(const Math::Vector& a, const Math::Vector& b, int index) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]) << "sample " << index << " component " << i;
}

// A run of three clipped samples is replaced by a cubic curve from the sample before the run to
// the sample after it. The three samples land at t = 0, 0.5 and 1, so out[9] = (0.7 + 3 x 0.85 + 3
// x 0.95 + 1.1) / 8 = 0.9.
TEST(AccCorrectWithBezier, ThreeClippedSamplesBecomeACurveBetweenTheirNeighbours) {
  Samples in = ramp(20);
  for (int i = 8; i <= 10; ++i) in[i].x = 3.2f;  // at the limit counts as clipped
  const Samples out = corrected(Inp::kGestureInputRemote, in);

  // P0 = in[7] = 0.7, P1 = 0.7 + 0.1 x 1.5, P2 = 1.1 - 0.1 x 1.5, P3 = in[11] = 1.1.
  EXPECT_NEAR(out[8].x, 0.7f, 1e-6f);
  EXPECT_NEAR(out[9].x, (0.7f + 3 * 0.85f + 3 * 0.95f + 1.1f) / 8, 1e-6f);
  EXPECT_NEAR(out[10].x, 1.1f, 1e-6f);
  // y was not clipped and both neighbours have y = 0.5, so the curve is flat in y.
  EXPECT_NEAR(out[9].y, 0.5f, 1e-6f);
  EXPECT_EQ(out[9].w, 7.0f);  // left alone
  // Samples outside the run, including both neighbours, come through unchanged.
  for (int i : {0, 7, 11, 19}) expect_same(out[i], in[i], i);
}

// Samples 4 and 5 each clip a different component (y below, z at the limit), and both runs are
// shorter than three. The tail run at 17 to 19 becomes a run of two because the last sample is not
// counted, so every sample is expected to come out unchanged.
TEST(AccCorrectWithBezier, ShorterRunsAndTheLastSampleAreCopied) {
  Samples in = ramp(20);
  in[4].y = -3.5f;
  in[5].z = 3.2f;
  in[17].x = in[18].x = in[19].x = 4.0f;  // the last sample counts as good: a run of two
  const Samples out = corrected(Inp::kGestureInputRemote, in);
  for (int i = 0; i < 20; ++i) expect_same(out[i], in[i], i);
}

// The same y = 1.95 run is left alone for the remote but replaced for the nunchuk, whose curve is
// flat at the neighbours' 0.5.
TEST(AccCorrectWithBezier, TheNunchukClipsAt1Point9AndTheRemoteDoesNot) {
  Samples in = ramp(20);
  for (int i = 8; i <= 10; ++i) in[i].y = 1.95f;
  const Samples remote = corrected(Inp::kGestureInputRemote, in);
  const Samples nunchuk = corrected(Inp::kGestureInputNunchuk, in);
  EXPECT_EQ(remote[9].y, 1.95f);
  EXPECT_NEAR(nunchuk[9].y, 0.5f, 1e-6f);
}

// The run has no sample before it, so the curve starts at the run's own first sample: out[0] keeps
// x = -5. It ends at in[3], so out[2].x = 0.3.
TEST(AccCorrectWithBezier, ARunAtTheStartUsesItsOwnSamplesAsTheEnd) {
  Samples in = ramp(10);
  for (int i = 0; i <= 2; ++i) in[i].x = -5.0f;
  const Samples out = corrected(Inp::kGestureInputRemote, in);
  expect_same(out[0], Math::Vector(-5.0f, 0.5f, 0.0f, 7.0f), 0);
  EXPECT_NEAR(out[2].x, 0.3f, 1e-6f);
}

// Time-ordered positions given to the pad's routine newest first.
bool direction(const Samples& in_time_order, Math::Vector& out) {
  // The routine takes the newest sample first, so the time-ordered input is reversed before the
  // call.
  const Samples newest_first(in_time_order.rbegin(), in_time_order.rend());
  return Inp::WiiGamePad::AccCalculateMotionDirectionVector(
      Inp::kGestureInputRemote, newest_first.data(), static_cast<int>(newest_first.size()), out);
}

// With twenty samples only pairs 5 to 14 are used. The strong y steps at both ends are ignored,
// and the result comes from the steady x steps alone.
TEST(AccCalculateMotionDirectionVector, TwentySamplesUsePairsFiveToFourteen) {
  // Strong moves along y in the five pairs at each end, a steady move along +x between.
  Samples samples;
  for (int i = 0; i < 20; ++i) {
    // The clamp holds x still before index 5 and after index 14, so x only moves, by 0.1 per step,
    // inside the pairs that are used.
    float x = 0.1f * static_cast<float>(std::clamp(i, 5, 14) - 5);
    float y = i < 5    ? 0.5f * static_cast<float>(5 - i)
              : i > 14 ? -0.5f * static_cast<float>(i - 14)
                       : 0.0f;
    samples.emplace_back(x, y, 0.0f, 0.0f);
  }
  // The output is prefilled with 9 so that each component the routine writes can be checked.
  Math::Vector out(9.0f, 9.0f, 9.0f, 9.0f);
  ASSERT_TRUE(direction(samples, out));
  EXPECT_NEAR(out.x, -1.0f, 1e-3f);  // earlier minus later
  EXPECT_NEAR(out.y, 0.0f, 1e-6f);
  EXPECT_EQ(out.z, 0.0f);
  // The result is a unit direction in the xy plane, with z = 0 and w = 1.
  EXPECT_EQ(out.w, 1.0f);
}

// With ten samples every pair counts. A single step of 0.5 along x is enough to give a direction
// of -1 in x.
TEST(AccCalculateMotionDirectionVector, TenSamplesUseEveryPairAndTheLongestStepsDecide) {
  Samples samples(10, Math::Vector(0.5f, 0.0f, 0.0f, 0.0f));
  samples[0] = Math::Vector(0.0f, 0.0f, 0.0f, 0.0f);  // only the first pair moves
  Math::Vector out;
  ASSERT_TRUE(direction(samples, out));
  EXPECT_NEAR(out.x, -1.0f, 1e-3f);

  // Steps of 0.2 along y outweigh twice as many of 0.1 along x (0.2 x 0.2 > 2 x 0.1 x 0.1).
  Samples mixed = {{0, 0, 0, 0}, {0.1f, 0, 0, 0}, {0.2f, 0, 0, 0}, {0.2f, 0.2f, 0, 0}};
  // Two steps of 0.1 along x and one of 0.2 along y give a direction mostly along -y, so longer
  // steps weigh more than their count.
  ASSERT_TRUE(direction(mixed, out));
  EXPECT_LT(out.y, -0.7f);
}

// Movement along z only, a single sample, and no samples all give false, and out is left as it was
// (x stays 9).
TEST(AccCalculateMotionDirectionVector, NoMovementInTheXYPlaneGivesNoDirection) {
  Samples along_z;
  for (int i = 0; i < 12; ++i)
    along_z.emplace_back(0.25f, -0.5f, 0.1f * static_cast<float>(i), 0.0f);
  Math::Vector out(9.0f, 9.0f, 9.0f, 9.0f);
  EXPECT_FALSE(direction(along_z, out));
  EXPECT_FALSE(direction(Samples{{1.0f, 1.0f, 0.0f, 0.0f}}, out));
  EXPECT_FALSE(direction(Samples{}, out));
  EXPECT_EQ(out.x, 9.0f);
}

}  // namespace
