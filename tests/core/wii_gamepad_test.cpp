/*
 * Tests for the remote-and-nunchuk game pad. Each test queues library samples on channel 0 through
 * the platform test hooks, runs one frame of the input manager's device task, and checks the pad's
 * record (buttons, makes, breaks, repeats, analog axes, event ring) and the orientation, pointer
 * and distance values derived from it. The fixture creates the device before connecting the pad.
 * TearDown restores the shared static region and resets the pads so no test sees another's state.
 * Time moves only when a test calls advance_ms, so repeat timings land on exact milliseconds.
 */
#include "core/wii_gamepad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/system_time.h"
#include "core/wii_input.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/pad_script.h"

namespace {

using Plat::Pad::Status;

// Used where orientation rows come from a single still sample and should be exact up to float
// rounding.
constexpr float kTolerance = 1e-4f;

// A connected remote on channel 0 and its pad, read through the input manager's task.
class WiiGamePadTest : public testing::Test {
 protected:
  // Pads are reset before the manager is set up, so no sample queued by an earlier test reaches
  // this device. A failed ASSERT here stops SetUp and the test body.
  void SetUp() override {
    Plat::Test::ResetPads();
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
    Inp::g_Manager->SetInputMap(nullptr);
    pad = static_cast<Inp::WiiGamePad*>(Inp::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0));
    ASSERT_NE(pad, nullptr);
    Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  }
  void TearDown() override {
    Inp::Manager::Shutdown();
    // s_region is static and one test changes it; 640x480 is the size the pointer tests assume,
    // with the centre at 320,240.
    Inp::Manager::s_region = Math::Vector(640.0f, 480.0f, 0.0f, 1.0f);
    Plat::Test::ResetPads();
  }

  // Feeds the samples, oldest first, then runs one frame of the input task.
  void read(const std::vector<Status>& samples) {
    for (const Status& sample : samples) Plat::Test::FeedPadSample(0, sample);
    // One task call is one frame: every queued sample is consumed at once. The distance test shows
    // the pad processes the newest sample first.
    Inp::g_Manager->GetProcessDevicesTask().vCall();
  }
  void read(const Status& sample) { read(std::vector<Status>{sample}); }

  // Gravity of magnitude 1 straight down the -y axis for both remote and nunchuk, which yields the
  // identity orientation checked below.
  static Status still() {
    Status sample;
    sample.acc = {0.0f, -1.0f, 0.0f};
    sample.acc_value = 1.0f;
    sample.nunchuk.acc = {0.0f, -1.0f, 0.0f};
    sample.nunchuk.acc_value = 1.0f;
    return sample;
  }
  static Status holding(uint32_t buttons) {
    Status sample = still();
    sample.hold = buttons;
    return sample;
  }
  // dpd_valid marks the pointer as seen; without it the pointer is not filtered.
  static Status pointing(float x, float y) {
    Status sample = still();
    sample.pos = {x, y};
    sample.dpd_valid = 1;
    return sample;
  }

  static void advance_ms(uint64_t milliseconds) {
    Plat::Test::AdvanceTime(Plat::Os::MillisecondsToTicks(milliseconds));
  }

  const Inp::PadData& data() const { return pad->GetData(); }
  // Row 3 of the remote orientation carries the pointer position in region pixels.
  Math::Vector pointer() const { return pad->GetRemoteOrientation()[3]; }

  Inp::WiiGamePad* pad = nullptr;
};

// Each remote button must light exactly one pad bit and no other.
TEST_F(WiiGamePadTest, RemoteButtonsBecomePadBits) {
  struct Case {
    uint32_t button;
    int bit;
  };
  const Case cases[] = {
      {Plat::Pad::kButtonLeft, Inp::kPadLeft},   {Plat::Pad::kButtonRight, Inp::kPadRight},
      {Plat::Pad::kButtonDown, Inp::kPadDown},   {Plat::Pad::kButtonUp, Inp::kPadUp},
      {Plat::Pad::kButtonPlus, Inp::kPadStart},  {Plat::Pad::kButton2, Inp::kPadSquare},
      {Plat::Pad::kButton1, Inp::kPadTriangle},  {Plat::Pad::kButtonB, Inp::kPadCircle},
      {Plat::Pad::kButtonA, Inp::kPadX},         {Plat::Pad::kButtonMinus, Inp::kPadSelect},
      {Plat::Pad::kButtonZ, Inp::kPadL2},        {Plat::Pad::kButtonC, Inp::kPadL1},
      {Plat::Pad::kButtonHome, Inp::kPadSystem},
  };
  for (const Case& c : cases) {
    read(holding(c.button));
    EXPECT_EQ(data().buttons, 1u << c.bit) << c.button;
  }
  // None of these bits has a pad bit, so the record stays empty.
  read(holding(0x00E0));  // the library bits that name no button
  EXPECT_EQ(data().buttons, 0u);
}

// Timeline: the make repeats at press. The first repeat is due 300 ms later and then every 150 ms,
// so reads at 299, 300, 449, 450, 600 and 700 ms give no, yes, no, yes, yes, no.
TEST_F(WiiGamePadTest, AHeldButtonMakesOnceThenRepeatsAt300MsAndEvery150Ms) {
  read(holding(Plat::Pad::kButtonA));
  EXPECT_TRUE(pad->MakesTest(Inp::kInputAccept));
  EXPECT_TRUE(pad->TypomaticMakesTest(Inp::kInputAccept));

  struct Step {
    uint64_t wait_ms;
    bool repeats;
  };
  const Step steps[] = {{299, false}, {1, true},   {149, false},
                        {1, true},    {150, true}, {100, false}};
  uint64_t elapsed = 0;
  for (const Step& step : steps) {
    advance_ms(step.wait_ms);
    elapsed += step.wait_ms;
    read(holding(Plat::Pad::kButtonA));
    EXPECT_FALSE(pad->MakesTest(Inp::kInputAccept)) << elapsed;
    EXPECT_TRUE(pad->ButtonsTest(Inp::kInputAccept)) << elapsed;
    EXPECT_EQ(pad->TypomaticMakesTest(Inp::kInputAccept), step.repeats) << elapsed << " ms";
  }

  // Release gives a break and clears the button's repeat deadline, stored under the pad bit kPadX
  // that A maps to.
  read(still());
  EXPECT_TRUE(pad->BreaksTest(Inp::kInputAccept));
  EXPECT_FALSE(pad->ButtonsTest(Inp::kInputAccept));
  EXPECT_EQ(data().repeat_deadlines[Inp::kPadX], 0u);
}

// The still read releases B from the previous pass so each pass starts with a fresh make. With
// late 449 the read at 749 ms still repeats. With 450 the read at 750 ms is 450 ms past the 300 ms
// deadline, and neither it nor the read 150 ms later repeats.
TEST_F(WiiGamePadTest, AReadThatMissesARepeatBy450MsEndsTheRepeating) {
  for (uint64_t late : {449u, 450u}) {
    read(still());
    read(holding(Plat::Pad::kButtonB));
    advance_ms(300 + late);
    read(holding(Plat::Pad::kButtonB));
    EXPECT_EQ(pad->TypomaticMakesTest(Inp::kInputCancel), late < 450) << late;
    advance_ms(150);
    read(holding(Plat::Pad::kButtonB));
    EXPECT_EQ(pad->TypomaticMakesTest(Inp::kInputCancel), late < 450) << late;
  }
}

// An empty frame keeps the whole record, makes included, so a make is reported a second time. The
// pointer and event index do not move either.
TEST_F(WiiGamePadTest, AFrameWithoutSamplesKeepsThePreviousRecord) {
  read(pointing(0.5f, 0.5f));
  read(holding(Plat::Pad::kButtonA));
  const Inp::PadData before = data();
  const Math::Vector translation = pointer();
  advance_ms(1000);
  read(std::vector<Status>{});

  EXPECT_EQ(pad->GetSampleCount(), 0);
  EXPECT_EQ(data().makes, before.makes);
  EXPECT_TRUE(pad->MakesTest(Inp::kInputAccept));  // seen again
  EXPECT_EQ(data().typomatic_makes, before.typomatic_makes);
  EXPECT_EQ(data().event_index, before.event_index);
  EXPECT_EQ(pointer().x, translation.x);
}

// The stick scales by 1024, truncated toward zero, and y is negated. For example -0.7 gives -716
// with no direction bit, 0.751 gives 769, and -0.6 gives 614. An x of 2.0 clamps to 1024, and a y
// of -0.5 gives 512 without the down bit.
TEST_F(WiiGamePadTest, TheNunchukStickGivesAxesAndDirectionBits) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  struct Case {
    float x, y;
    int32_t analog_x, analog_y;
    uint32_t bits;
  };
  const Case cases[] = {
      {-1.0f, 0.0f, -1024, 0, 1u << Inp::kPadLeftStickLeft},
      {-0.7f, 0.0f, -716, 0, 0},
      {0.0f, 1.0f, 0, -1024, 1u << Inp::kPadLeftStickUp},  // up gives a negative axis
      {0.751f, -0.6f, 769, 614, 1u << Inp::kPadLeftStickRight | 1u << Inp::kPadLeftStickDown},
      {2.0f, -0.5f, 1024, 512, 1u << Inp::kPadLeftStickRight},
  };
  for (const Case& c : cases) {
    Status sample = still();
    sample.nunchuk.stick = {c.x, c.y};
    read(sample);
    EXPECT_EQ(data().analog[Inp::kPadLeftStickX].value, c.analog_x) << c.x;
    EXPECT_EQ(data().analog[Inp::kPadLeftStickX].present, 1);
    EXPECT_EQ(data().analog[Inp::kPadLeftStickY].value, c.analog_y) << c.y;
    EXPECT_EQ(data().buttons, c.bits) << c.x << ", " << c.y;
  }
  // After the loop, previous_analog holds the fourth case's 769 while analog holds the fifth.
  EXPECT_EQ(data().previous_analog[Inp::kPadLeftStickX].value, 769);

  // With only the core connected, the stick is ignored: the axes are marked absent, no direction
  // bits are set, and nunchuk orientation and acceleration fall back to identity and zero.
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  Status sample = still();
  sample.nunchuk.stick = {-1.0f, -1.0f};
  read(sample);
  EXPECT_EQ(data().analog[Inp::kPadLeftStickX].present, 0);
  EXPECT_EQ(data().analog[Inp::kPadLeftStickY].value, 0);
  EXPECT_EQ(data().buttons, 0u);
  EXPECT_EQ(pad->GetNunchukOrientation()[0].x, 1.0f);
  EXPECT_EQ(pad->GetNunchukAcceleration().LengthSquared(), 0.0f);
}

// Stick directions use the same 300 ms first-repeat delay as buttons.
TEST_F(WiiGamePadTest, TheStickRepeatsLikeAButton) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  Status left = still();
  left.nunchuk.stick = {-1.0f, 0.0f};
  read(left);
  EXPECT_TRUE(pad->MakesTest(Inp::kPadLeftStickLeft));
  advance_ms(300);
  read(left);
  EXPECT_FALSE(pad->MakesTest(Inp::kPadLeftStickLeft));
  EXPECT_TRUE(pad->TypomaticMakesTest(Inp::kPadLeftStickLeft));
}

// With no pointer seen, the default position maps straight to the region centre.
TEST_F(WiiGamePadTest, ThePointerMapsOntoTheRegionByItsIntegerHalves) {
  read(still());  // the pointer sees nothing: unfiltered
  EXPECT_EQ(pointer().x, 320.0f);
  EXPECT_EQ(pointer().y, 240.0f);
  EXPECT_EQ(pointer().w, 1.0f);

  // Half sizes are integer halves: 641.5 gives 320 and 449 gives 224. So x = 320 + 0.5*320 = 480
  // and y = 224 - 0.5*224 = 112.
  Inp::Manager::s_region = Math::Vector(641.5f, 449.0f, 0.0f, 1.0f);
  Status sample = still();
  sample.pos = {0.5f, -0.5f};
  read(sample);
  EXPECT_EQ(pointer().x, 480.0f);
  EXPECT_EQ(pointer().y, 112.0f);
}

// Four reads at the centre settle at 320*(1-6/400) = 315.2 and 240*(1-6/400) = 236.4.
TEST_F(WiiGamePadTest, ThePointerFollowsAJumpTo6PixelsShortWithTheRingsWeights) {
  for (int i = 0; i < 4; ++i) read(pointing(0.0f, 0.0f));
  const Math::Vector settled = pointer();
  EXPECT_NEAR(settled.x, 320.0f * (1.0f - 6.0f / 400.0f), 0.01f);
  EXPECT_NEAR(settled.y, 240.0f * (1.0f - 6.0f / 400.0f), 0.01f);

  // 100 pixels to the right of the average.
  read(pointing((settled.x + 100.0f) / 320.0f - 1.0f, settled.y / 240.0f - 1.0f));
  // The new slot holds the average + 94 and weighs 0.8165 beside two of weight 1 and 0.5774.
  const float kNewest = std::sqrt(2.0f / 3.0f);
  // Weights 1 + 0.8165 + 0.5774 = 2.3938, so x moves by 94*0.8165/2.3938, about 32.06 pixels.
  const float kTotal = 1.0f + kNewest + std::sqrt(1.0f / 3.0f);
  EXPECT_NEAR(pointer().x, settled.x + 94.0f * kNewest / kTotal, 0.01f);
  EXPECT_NEAR(pointer().y, settled.y, 0.01f);
}

// A 5 pixel move leaves the filtered pointer where it was.
TEST_F(WiiGamePadTest, ASmallMoveOfThePointerStaysAtTheAverage) {
  for (int i = 0; i < 4; ++i) read(pointing(0.0f, 0.0f));
  const Math::Vector settled = pointer();
  read(pointing((settled.x + 5.0f) / 320.0f - 1.0f, settled.y / 240.0f - 1.0f));
  EXPECT_NEAR(pointer().x, settled.x, 0.01f);
}

// A still remote gives identity rows, except that row 1 carries w = 1.
TEST_F(WiiGamePadTest, AStillRemoteGivesIdentityRowsWithRowOnesWOfOne) {
  read(still());
  const Math::Matrix& m = pad->GetRemoteOrientation();
  const Math::Vector expected[3] = {{1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}};
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(m[row][i], expected[row][i], kTolerance) << row << "," << i;
  }
}

// 128 identical samples let the remote's estimate settle to within 0.01. The nunchuk rows match to
// kTolerance. Remote row 0 is up x Z = (1,0,0)x(0,0,1) = (0,-1,0); nunchuk row 0 is Z x up =
// (0,1,0).
TEST_F(WiiGamePadTest, RemoteAndNunchukCrossTheirProductsInOppositeOrders) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  Status sideways = still();
  sideways.acc = {-1.0f, 0.0f, 0.0f};  // gravity estimate toward -x, so up is +x
  sideways.nunchuk.acc = {1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) read(std::vector<Status>(16, sideways));

  const Math::Vector& up = pad->GetRemoteOrientation()[1];
  ASSERT_GT(up.x, 0.9f);
  EXPECT_NEAR(pad->GetRemoteOrientation()[0].y, -1.0f, 0.01f);  // up x Z
  EXPECT_NEAR(pad->GetRemoteOrientation()[2].z, 1.0f, 0.01f);
  EXPECT_NEAR(pad->GetNunchukOrientation()[0].y, 1.0f, kTolerance);  // Z x up
  EXPECT_NEAR(pad->GetNunchukOrientation()[1].x, 1.0f, kTolerance);
  EXPECT_NEAR(pad->GetNunchukOrientation()[2].z, 1.0f, kTolerance);
  EXPECT_EQ(pad->GetNunchukOrientation()[1].w, 0.0f);
}

// The broken sample is newest: its buttons count, but acceleration and distance velocity come from
// the older good sample. The remote's y is negated (0.5 becomes -0.5).
TEST_F(WiiGamePadTest, SamplesWithErrorsAreSkippedButButtonsComeFromTheNewest) {
  Status good = still();
  good.acc = {0.25f, 0.5f, 0.75f};
  good.dpd_valid = 1;
  good.dist_vel = 3.0f;
  Status broken = holding(Plat::Pad::kButtonA);
  broken.error = -1;
  broken.acc = {2.0f, 2.0f, 2.0f};
  broken.dpd_valid = 1;
  broken.dist_vel = 100.0f;
  read({good, broken});

  EXPECT_TRUE(pad->ButtonsTest(Inp::kInputAccept));
  EXPECT_EQ(pad->GetRemoteAcceleration().x, 0.25f);
  EXPECT_EQ(pad->GetRemoteAcceleration().y, -0.5f);
  EXPECT_EQ(pad->GetDistanceVelocity(), 3.0f);

  // Raw sample 0 is the newest, kept in library axes even when it has an error. Slots past the
  // samples read, and nunchuk slots with no nunchuk, read as zero.
  Math::Vector sample;
  pad->GetAccSample(Inp::kGestureInputRemote, 0, sample);
  EXPECT_EQ(sample.y, 2.0f);  // the library's own axes
  pad->GetAccSample(Inp::kGestureInputNunchuk, 1, sample);
  EXPECT_EQ(sample.LengthSquared(), 0.0f);
  pad->GetAccSample(Inp::kGestureInputRemote, 2, sample);
  EXPECT_EQ(sample.LengthSquared(), 0.0f);
}

// Velocities 1 and 3 average to 2, and speeds 4 and 0 average to 2. The distance is the oldest
// sample's 2 because it is processed last.
TEST_F(WiiGamePadTest, DistanceAveragesCarryThePreviousReadInUntilThePointerIsLost) {
  auto seen = [](float velocity, float speed, float distance) {
    Status sample = pointing(0.0f, 0.0f);
    sample.dist_vel = velocity;
    sample.dist_speed = speed;
    sample.dist = distance;
    return sample;
  };
  read({seen(1.0f, 4.0f, 2.0f), seen(3.0f, 0.0f, 7.0f)});
  EXPECT_EQ(pad->GetDistanceVelocity(), 2.0f);
  EXPECT_EQ(pad->GetDistanceSpeed(), 2.0f);
  EXPECT_EQ(pad->GetDistance(), 2.0f);  // the last one processed: the oldest

  // The previous 2.0 is carried in with the one new sample's 2.0, giving 4.0.
  read(seen(2.0f, 2.0f, 1.0f));
  EXPECT_EQ(pad->GetDistanceVelocity(), 4.0f);

  // Losing the pointer zeroes the distance values.
  read(still());
  EXPECT_EQ(pad->GetDistanceVelocity(), 0.0f);
  EXPECT_EQ(pad->GetDistance(), 0.0f);
}

// A toggles every 10 ms frame, so each frame adds an event. The ring holds 30: the 31st, a make at
// 310 ms, overwrites slot 0, and the index wraps to 1. Slot 1 holds the 20 ms event, 290 ms older,
// and slot 29 holds the 300 ms release.
TEST_F(WiiGamePadTest, TheThirtyFirstEventOverwritesTheOldest) {
  for (int i = 0; i < 31; ++i) {
    advance_ms(10);
    read(holding(i % 2 == 0 ? Plat::Pad::kButtonA : 0));
  }
  const Inp::PadData& record = data();
  EXPECT_EQ(record.event_index, 1);
  EXPECT_EQ(record.events[0].time, Tmr::GetSystemTime());
  EXPECT_EQ(record.events[0].makes, 1u << Inp::kPadX);
  EXPECT_EQ(record.events[1].time + 290, Tmr::GetSystemTime());
  EXPECT_EQ(record.events[29].breaks, 1u << Inp::kPadX);
}

// The pad writes its parameters into the channel at creation, and SetDistParam writes through to
// dist[0].
TEST_F(WiiGamePadTest, TheChannelGetsItsParametersAndPointerCallback) {
  const Plat::Test::PadParams params = Plat::Test::GetPadParams(0);
  EXPECT_EQ(params.pos[1], 1.0f);
  EXPECT_EQ(params.btn_repeat[0], 0.75f);
  EXPECT_EQ(params.btn_repeat[1], 0.25f);
  pad->SetDistParam(0.5f, 0.25f);
  EXPECT_EQ(Plat::Test::GetPadParams(0).dist[0], 0.5f);

  Plat::Test::SignalPadDpd(0, 1);
  // The pointer callback turns the pointer back on after the library reports it off.
  Plat::Test::SignalPadDpd(0, 0);  // switched off by the library: the pad switches it on
  EXPECT_TRUE(Plat::Test::IsPadDpdEnabled(0));
}

// Rumble reports false and leaves the motor off once the motor is disabled.
TEST_F(WiiGamePadTest, RumbleDrivesTheMotorWhileTheConsoleAllowsIt) {
  ASSERT_TRUE(pad->Rumble(1.0f, 0.0f));
  EXPECT_TRUE(Plat::Test::IsPadMotorOn(0));
  pad->StopRumble();
  EXPECT_FALSE(Plat::Test::IsPadMotorOn(0));
  Plat::Test::SetPadMotorEnabled(false);
  EXPECT_FALSE(pad->Rumble(1.0f, 0.0f));
  EXPECT_FALSE(Plat::Test::IsPadMotorOn(0));
}

// Each connect call is recorded as channel*10 + result, so 20 is channel 2 with result 0.
std::vector<int32_t> s_connected;
int s_installs = 0;

void heard_connection(int32_t channel, int32_t result) {
  s_connected.push_back(channel * 10 + result);
}
void heard_install(bool enable) { s_installs += enable ? 1 : 0; }

// The connect callbacks are installed by the first read, not at device creation, so channel 1's
// earlier connect is not heard. The install hook fires once across two reads. The hooks are
// global, so the test clears them at the end.
TEST_F(WiiGamePadTest, TheFirstReadInstallsConnectCallbacksThatReachTheSpeakers) {
  s_connected.clear();
  s_installs = 0;
  Inp::SetSpeakerHooks({&heard_connection, &heard_install});
  Plat::Test::ConnectPad(1, Plat::Pad::kDeviceCore);
  EXPECT_TRUE(s_connected.empty());

  read(still());
  read(still());
  EXPECT_EQ(s_installs, 1);
  Plat::Test::ConnectPad(2, Plat::Pad::kDeviceCore);
  Plat::Pad::Disconnect(2);
  EXPECT_EQ(s_connected, (std::vector<int32_t>{20, 20 + Plat::Pad::kNoController}));
  Inp::SetSpeakerHooks({});
}

// Neither a suspended nor an invalidated pad takes samples; Validate restores reading.
TEST_F(WiiGamePadTest, ASuspendedOrInvalidPadIsNotRead) {
  pad->SetSuspended(true);
  read(holding(Plat::Pad::kButtonA));
  EXPECT_EQ(data().buttons, 0u);
  pad->SetSuspended(false);
  pad->Invalidate();
  read(holding(Plat::Pad::kButtonA));
  EXPECT_EQ(data().buttons, 0u);
  pad->Validate();
  read(holding(Plat::Pad::kButtonA));
  EXPECT_TRUE(pad->ButtonsTest(Inp::kInputAccept));
}

// Frames 0 and 1 hold A, C and stick up, so the make is reported only in frame 0. Frame 2's plain
// sample breaks all three. Frame 3 disconnects and brings no samples, so frame 2's breaks are seen
// again.
TEST_F(WiiGamePadTest, AScriptedSessionDrivesThePad) {
  Plat::Pad::Script script;
  ASSERT_TRUE(
      script.Parse("0 0 connect nunchuk\n"
                   "0-1 0 sample buttons=a,c stick=0,1\n"
                   "2 0 sample\n"
                   "3 0 disconnect\n",
                   nullptr));
  const uint32_t held = 1u << Inp::kPadX | 1u << Inp::kPadL1 | 1u << Inp::kPadLeftStickUp;
  const uint32_t makes[] = {held, 0, 0, 0};
  const uint32_t breaks[] = {0, 0, held, held};  // no samples in frame 3: frame 2's record stays
  for (uint64_t frame = 0; frame < 4; ++frame) {
    script.Play(frame);
    read(std::vector<Status>{});
    EXPECT_EQ(data().makes, makes[frame]) << frame;
    EXPECT_EQ(data().breaks, breaks[frame]) << frame;
  }
  EXPECT_EQ(Plat::Pad::Probe(0, nullptr), Plat::Pad::kNoController);
}

}  // namespace
