/*
 * Tests the text script that drives pad input. Each line gives a frame or frame range, a channel
 * and a command, and Play(frame) applies that frame's lines so that Read returns them as samples.
 * The fixture resets and initialises the pads around each test and reads into a buffer of
 * kMaxReadBufs samples. The tests cover every sample field, the defaults of a bare sample,
 * repeating ranges with per-frame file order, and parse faults that must name their line and leave
 * the script empty.
 */
#include "platform/pad_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Plat::Pad::Status;

class PadScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetPads();
    Plat::Pad::Init();
  }
  void TearDown() override { Plat::Test::ResetPads(); }

  // Returns how many samples were read from channel, newest first.
  int read(int32_t channel) { return Plat::Pad::Read(channel, samples, Plat::Pad::kMaxReadBufs); }

  Plat::Pad::Script script;
  Status samples[Plat::Pad::kMaxReadBufs];
};

TEST_F(PadScriptTest, ASampleLineCarriesEveryField) {
  ASSERT_TRUE(script.Parse(
      "0 1 connect nunchuk\n"
      "0 1 sample buttons=A,home,Z acc=0.5,-1,0.25 pointer=-0.5,0.75 dist=1.5 distvel=0.25 "
      "distspeed=0.125 stick=-1,0.5 nacc=1,2,3 error=-3\n",
      nullptr));
  script.Play(0);
  ASSERT_EQ(read(1), 1);
  const Status& sample = samples[0];
  EXPECT_EQ(sample.hold, Plat::Pad::kButtonA | Plat::Pad::kButtonHome | Plat::Pad::kButtonZ);
  EXPECT_EQ(sample.acc.x, 0.5f);
  EXPECT_EQ(sample.acc.z, 0.25f);
  // acc_value is the length of the acceleration: sqrt(0.25 + 1 + 0.0625) = sqrt(1.3125), about
  // 1.1456.
  EXPECT_FLOAT_EQ(sample.acc_value, 1.1456439f);
  // Giving a pointer position makes dpd_valid 1, while a bare sample leaves it 0.
  EXPECT_EQ(sample.dpd_valid, 1);
  EXPECT_EQ(sample.pos.x, -0.5f);
  EXPECT_EQ(sample.pos.y, 0.75f);
  EXPECT_EQ(sample.dist, 1.5f);
  EXPECT_EQ(sample.dist_vel, 0.25f);
  EXPECT_EQ(sample.dist_speed, 0.125f);
  EXPECT_EQ(sample.nunchuk.stick.x, -1.0f);
  EXPECT_EQ(sample.nunchuk.acc.z, 3.0f);
  EXPECT_EQ(sample.error, -3);
  // The device type comes from the connect line's nunchuk.
  EXPECT_EQ(sample.dev_type, Plat::Pad::kDeviceNunchuk);
}

TEST_F(PadScriptTest, ABareSampleIsAStillRemoteWhosePointerSeesNothing) {
  ASSERT_TRUE(script.Parse("0 0 connect\n0 0 sample\n", nullptr));
  script.Play(0);
  ASSERT_EQ(read(0), 1);
  EXPECT_EQ(samples[0].hold, 0u);
  // With acc.y at -1 and acc_value at 1, the default acceleration lies on -y alone, as for a
  // remote at rest. acc_speed is 0 because nothing changed.
  EXPECT_EQ(samples[0].acc.y, -1.0f);
  EXPECT_EQ(samples[0].acc_value, 1.0f);
  EXPECT_EQ(samples[0].acc_speed, 0.0f);
  EXPECT_EQ(samples[0].dpd_valid, 0);
  EXPECT_EQ(samples[0].dev_type, Plat::Pad::kDeviceCore);
}

TEST_F(PadScriptTest, RangesRepeatEveryFrameAndLinesOfOneFrameComeInFileOrder) {
  ASSERT_TRUE(
      script.Parse("# a held button, then a quick press\n"
                   "0 0 connect core   # the remote\n"
                   "\n"
                   "1-3 0 sample buttons=a\n"
                   "3 0 sample buttons=b acc=0,-1,2\n"
                   "4 0 disconnect\n",
                   nullptr));
  script.Play(0);
  // Frame 0 only connects, so there is nothing to read.
  EXPECT_EQ(read(0), 0);
  for (uint64_t frame = 1; frame <= 2; ++frame) {
    script.Play(frame);
    ASSERT_EQ(read(0), 1);
    EXPECT_EQ(samples[0].hold, Plat::Pad::kButtonA);
  }
  script.Play(3);
  // Frame 3 runs both the ranged a line and the b line in file order, so two samples arrive.
  ASSERT_EQ(read(0), 2);
  EXPECT_EQ(samples[0].hold, Plat::Pad::kButtonB);  // newest first
  EXPECT_EQ(samples[0].release, Plat::Pad::kButtonA);
  // The earlier a sample had the default 0,-1,0. Moving to 0,-1,2 changes z by 2.
  EXPECT_FLOAT_EQ(samples[0].acc_speed, 2.0f);  // the change from the sample before
  EXPECT_EQ(samples[1].hold, Plat::Pad::kButtonA);

  script.Play(4);
  // The frame-4 disconnect leaves channel 0 without a controller.
  EXPECT_EQ(Plat::Pad::Probe(0, nullptr), Plat::Pad::kNoController);
}

TEST_F(PadScriptTest, FaultsNameTheirLineAndLeaveTheScriptEmpty) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"x 0 sample", "bad frames"},
      {"5-2 0 sample", "bad frames"},
      {"0 4 sample", "bad channel"},
      {"0 -1 sample", "bad channel"},
      {"0 0 jump", "unknown command"},
      {"0 0 connect classic", "unknown extension"},
      {"0 0 sample buttons=a,x", "bad value for buttons"},
      {"0 0 sample buttons=a,", "bad value for buttons"},
      {"0 0 sample acc=1,2", "bad value for acc"},
      {"0 0 sample acc=1,2,3,4", "bad value for acc"},
      {"0 0 sample pointer=nan,0", "bad value for pointer"},
      {"0 0 sample error=200", "bad value for error"},
      {"0 0 sample speed=1", "unknown field"},
      {"0 0 sample acc", "expected NAME=VALUE"},
      {"0 0 disconnect now", "unexpected text"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(script.Parse(std::string("0 0 connect\n") + c.line + "\n", &error)) << c.line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.line << " gave " << error;
    // A failed parse keeps none of the good lines before the fault either.
    EXPECT_TRUE(script.IsEmpty());
  }
}

}  // namespace
