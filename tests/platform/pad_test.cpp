/*
 * Tests the pad library against its test hooks. Samples fed to a connected channel come back from
 * Read newest first with trigger and release worked out, only the newest sixteen are kept, and
 * nothing is read without a remote or after a reset without Init. Connects and disconnects reach
 * Probe and the connect callback, motors and the speaker follow the connection and the enable
 * state, and pointer events and parameters are kept per channel. The fixture resets and
 * initialises the pads and clears s_heard, which record fills from every callback a test installs.
 */
#include "platform/pad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Plat::Pad::Status;

// One callback call: the channel and the result code it received.
struct Heard {
  int32_t channel;
  int32_t result;
};

// Global, because the callbacks are plain functions with no context argument.
std::vector<Heard> s_heard;

void record(int32_t channel, int32_t result) { s_heard.push_back({channel, result}); }

class PadTest : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetPads();
    Plat::Pad::Init();
    s_heard.clear();
  }
  void TearDown() override { Plat::Test::ResetPads(); }

  // Only hold is set; every other field keeps its Status default.
  static Status held(uint32_t buttons) {
    Status sample;
    sample.hold = buttons;
    return sample;
  }
};

TEST_F(PadTest, AReadGivesTheFedSamplesNewestFirstWithTheirEdgesThenNothingNew) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
  ASSERT_TRUE(Plat::Test::FeedPadSample(0, held(Plat::Pad::kButtonA)));
  ASSERT_TRUE(Plat::Test::FeedPadSample(0, held(Plat::Pad::kButtonA | Plat::Pad::kButtonB)));
  ASSERT_TRUE(Plat::Test::FeedPadSample(0, held(Plat::Pad::kButtonB)));

  Status samples[Plat::Pad::kMaxReadBufs];
  // Fed holds A, A+B, B. The newest sample releases A, the middle one triggers B, and the oldest
  // triggers A against an empty hold.
  ASSERT_EQ(Plat::Pad::Read(0, samples, Plat::Pad::kMaxReadBufs), 3);
  EXPECT_EQ(samples[0].hold, Plat::Pad::kButtonB);
  EXPECT_EQ(samples[0].release, Plat::Pad::kButtonA);
  EXPECT_EQ(samples[1].trigger, Plat::Pad::kButtonB);
  EXPECT_EQ(samples[2].trigger, Plat::Pad::kButtonA);
  EXPECT_EQ(samples[2].dev_type, Plat::Pad::kDeviceNunchuk);
  // A second read gets nothing, because samples already read are not given again.
  EXPECT_EQ(Plat::Pad::Read(0, samples, Plat::Pad::kMaxReadBufs), 0);
}

TEST_F(PadTest, OnlyTheNewestSixteenSamplesAreKeptAndAReadTakesNoMoreThanItsRoom) {
  Plat::Test::ConnectPad(1, Plat::Pad::kDeviceCore);
  for (uint32_t i = 0; i < 20; ++i) {
    Status sample;
    sample.dist = static_cast<float>(i);
    Plat::Test::FeedPadSample(1, sample);
  }
  Status samples[Plat::Pad::kMaxReadBufs];
  // 20 samples fed and 16 kept: dist runs from 19 down to 4, and 0 to 3 are dropped.
  ASSERT_EQ(Plat::Pad::Read(1, samples, Plat::Pad::kMaxReadBufs), 16);
  EXPECT_EQ(samples[0].dist, 19.0f);
  EXPECT_EQ(samples[15].dist, 4.0f);

  Plat::Test::FeedPadSample(1, Status{});
  Plat::Test::FeedPadSample(1, Status{});
  // Room for one limits the read to one sample even though two are new.
  EXPECT_EQ(Plat::Pad::Read(1, samples, 1), 1);
}

TEST_F(PadTest, NothingIsReadWithoutARemoteOrBeforeTheLibraryIsReady) {
  Status samples[Plat::Pad::kMaxReadBufs];
  // Channel 2 has no remote, so the feed is refused.
  EXPECT_FALSE(Plat::Test::FeedPadSample(2, Status{}));
  EXPECT_EQ(Plat::Pad::Read(2, samples, Plat::Pad::kMaxReadBufs), 0);
  EXPECT_EQ(Plat::Pad::Read(7, samples, Plat::Pad::kMaxReadBufs), 0);

  // After a reset without Init, even a connected remote with a fed sample reads nothing.
  Plat::Test::ResetPads();
  Plat::Test::ConnectPad(2, Plat::Pad::kDeviceCore);
  Plat::Test::FeedPadSample(2, Status{});
  EXPECT_EQ(Plat::Pad::Read(2, samples, Plat::Pad::kMaxReadBufs), 0);
}

TEST_F(PadTest, ConnectionsAreProbedAndHeardByTheConnectCallback) {
  Plat::Pad::SetConnectCallback(3, &record);
  uint32_t type = 99;
  EXPECT_EQ(Plat::Pad::Probe(3, &type), Plat::Pad::kNoController);

  Plat::Test::ConnectPad(3, Plat::Pad::kDeviceNunchuk);
  EXPECT_EQ(Plat::Pad::Probe(3, &type), Plat::Pad::kOk);
  EXPECT_EQ(type, Plat::Pad::kDeviceNunchuk);

  Plat::Pad::Disconnect(3);
  EXPECT_EQ(Plat::Pad::Probe(3, nullptr), Plat::Pad::kNoController);
  // Two calls were heard: the connect with kOk, then the disconnect with kNoController.
  ASSERT_EQ(s_heard.size(), 2u);
  EXPECT_EQ(s_heard[0].result, Plat::Pad::kOk);
  EXPECT_EQ(s_heard[1].channel, 3);
  EXPECT_EQ(s_heard[1].result, Plat::Pad::kNoController);
}

TEST_F(PadTest, MotorsRunOnlyOnConnectedRemotesWhileRumbleIsAllowed) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  Plat::Pad::ControlMotor(0, Plat::Pad::kMotorRumble);
  Plat::Pad::ControlMotor(1, Plat::Pad::kMotorRumble);
  EXPECT_TRUE(Plat::Test::IsPadMotorOn(0));
  EXPECT_FALSE(Plat::Test::IsPadMotorOn(1));

  // Turning rumble off stops the running motor and blocks later starts.
  Plat::Test::SetPadMotorEnabled(false);
  EXPECT_EQ(Plat::Pad::IsMotorEnabled(), 0);
  EXPECT_FALSE(Plat::Test::IsPadMotorOn(0));
  Plat::Pad::ControlMotor(0, Plat::Pad::kMotorRumble);
  EXPECT_FALSE(Plat::Test::IsPadMotorOn(0));
}

TEST_F(PadTest, SpeakerRequestsAreAnsweredOrRefusedAndPacketsAreKept) {
  EXPECT_EQ(Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerOn, &record), Plat::Pad::kNoController);
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  // The next two speaker requests get kBusy and no callback.
  Plat::Test::RefusePadSpeakerRequests(0, 2);
  EXPECT_EQ(Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerOn, &record), Plat::Pad::kBusy);
  EXPECT_EQ(Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerOn, &record), Plat::Pad::kBusy);
  EXPECT_TRUE(s_heard.empty());

  EXPECT_EQ(Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerOn, &record), Plat::Pad::kOk);
  // After On, stream data is not accepted until Play.
  EXPECT_FALSE(Plat::Pad::CanSendStreamData(0));
  EXPECT_EQ(Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerPlay, &record), Plat::Pad::kOk);
  // Only the two accepted requests called back.
  ASSERT_EQ(s_heard.size(), 2u);
  EXPECT_EQ(s_heard[1].result, Plat::Pad::kOk);

  ASSERT_TRUE(Plat::Pad::CanSendStreamData(0));
  uint8_t packet[20];
  for (int i = 0; i < 20; ++i) packet[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(Plat::Pad::SendStreamData(0, packet, sizeof packet), Plat::Pad::kOk);
  const Plat::Test::PadSpeaker speaker = Plat::Test::GetPadSpeaker(0);
  EXPECT_TRUE(speaker.playing);
  EXPECT_EQ(speaker.packets, 1u);
  EXPECT_EQ(speaker.bytes, 20u);
  // The last packet is kept whole; its final byte was set to 20.
  EXPECT_EQ(speaker.last_packet[19], 20);

  Plat::Pad::ControlSpeaker(0, Plat::Pad::kSpeakerOff, nullptr);
  // With the speaker off, data is refused as busy.
  EXPECT_EQ(Plat::Pad::SendStreamData(0, packet, sizeof packet), Plat::Pad::kBusy);
}

TEST_F(PadTest, ThePointerCallbackHearsEventsAndParametersAreKept) {
  Plat::Pad::SetControlDpdCallback(1, &record);
  // The pointer event reaches the callback but does not turn the pointer on; EnableDPD does.
  Plat::Test::SignalPadDpd(1, 0);
  EXPECT_FALSE(Plat::Test::IsPadDpdEnabled(1));
  ASSERT_EQ(s_heard.size(), 1u);
  EXPECT_EQ(s_heard[0].channel, 1);
  Plat::Pad::EnableDPD(1);
  EXPECT_TRUE(Plat::Test::IsPadDpdEnabled(1));

  Plat::Pad::SetBtnRepeat(1, 0.75f, 0.25f);
  Plat::Pad::SetDistParam(1, 2.0f, 3.0f);
  const Plat::Test::PadParams params = Plat::Test::GetPadParams(1);
  EXPECT_EQ(params.btn_repeat[0], 0.75f);
  EXPECT_EQ(params.btn_repeat[1], 0.25f);
  EXPECT_EQ(params.dist[1], 3.0f);
  // Parameters are per channel: channel 0 still has 0.
  EXPECT_EQ(Plat::Test::GetPadParams(0).dist[1], 0.0f);
}

}  // namespace

namespace {

TEST_F(PadTest, TheRawReadGivesTheNewestStateAndLeavesTheSamples) {
  Plat::Pad::RawStatus raw;
  // The raw read needs a connected remote. With a remote but no samples, the hold is 0.
  EXPECT_EQ(Plat::Pad::WpadRead(0, &raw), Plat::Pad::kNoController);
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  ASSERT_EQ(Plat::Pad::WpadRead(0, &raw), Plat::Pad::kOk);
  EXPECT_EQ(raw.hold, 0u);
  Status failed = held(Plat::Pad::kButtonA);
  failed.error = -1;
  ASSERT_TRUE(Plat::Test::FeedPadSample(0, held(Plat::Pad::kButtonB)));
  ASSERT_TRUE(Plat::Test::FeedPadSample(0, failed));
  // The raw read gives the newest sample, even one carrying an error.
  ASSERT_EQ(Plat::Pad::WpadRead(0, &raw), Plat::Pad::kOk);
  EXPECT_EQ(raw.hold, Plat::Pad::kButtonA);
  EXPECT_EQ(raw.error, -1);
  Status samples[Plat::Pad::kMaxReadBufs];
  // The raw reads took nothing, so both samples are still there for Read.
  EXPECT_EQ(Plat::Pad::Read(0, samples, Plat::Pad::kMaxReadBufs), 2);
}

}  // namespace
