/*
 * Exercises the audio device's channels on the platform voice mixer. The tests cover how a
 * sample's format sets the ring size and the second voice, and how volume, pan and speaker masks
 * become mix levels. They also cover how resampled data, trailing silence and the done handler
 * follow one another, and how remote speakers are switched on and fed by a timer alarm. Tests step
 * the mixer by periods and call the manager's Update so the main-thread side sees each voice's
 * state, and some run the mixer on a second thread while channels restart. The fixture holds the
 * single live sample and its bytes, so a playing channel must be stopped before MakeSample
 * replaces them.
 */
#include "core/x_sys_aud_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "core/bytes.h"
#include "core/spt.h"
#include "core/sys_aud_sample.h"
#include "core/input.h"
#include "core/wii_gamepad.h"
#include "platform/ax.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/wenc.h"

namespace {

using Sys::Audio::Channel;
using Sys::Audio::Format;
using Sys::Audio::Manager;
using Sys::Audio::Sample;
using Sys::Audio::WiiChannel;

// Counts done-handler calls on channel 0; SetUp resets it, and so does each loop that expects one
// end per case.
int g_done = 0;
void count_done(Channel*) { ++g_done; }

class WiiAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    g_done = 0;
    device_ = Sys::Audio::CreateDefaultDevice();
    ASSERT_NE(device_, nullptr);
    ASSERT_TRUE(Manager::Setup(device_, 2));
    // Only channel 0 is used, and its done handler feeds g_done.
    channel_ = Sys::Audio::g_Manager->GetChannel(0);
    channel_->done_handler = count_done;
    // Drains output left from setup so each test sees only its own mixing.
    Plat::Test::TakeAudioOutput();
  }
  void TearDown() override {
    Manager::Shutdown();
    delete device_;
    // Restores the voice count that NoVoiceMeansNoStart lowers.
    Plat::Test::SetAvailableVoices(Plat::Ax::kMaxVoices);
    Plat::Test::TakeAudioOutput();
  }

  // A sample over `bytes`, kept alive by the fixture.
  Sample* MakeSample(int type, int channels, uint32_t rate, int frames) {
    Format format;
    format.Set(type, channels, rate);
    // 64 spare zero bytes follow the frames; assigning data_ discards the bytes of any previous
    // sample.
    data_.assign(static_cast<size_t>(frames) * format.bytes_per_frame + 64, 0);
    sample_ = Spt::Ref<Sample>(new Sample(format, frames, data_.data()));
    return sample_.Get();
  }
  WiiChannel* Device() { return static_cast<WiiChannel*>(channel_->device_channel); }

  Sys::Audio::Device* device_ = nullptr;
  Channel* channel_ = nullptr;
  std::vector<uint8_t> data_;
  Spt::Ref<Sample> sample_;
};

TEST_F(WiiAudio, RingSizesFollowTheVoiceFormat) {
  struct Case {
    int type, channels, bytes_per_frame, ring_frames;
  };
  // PCM16 rings hold 1,024 frames of 2 bytes, or 2,048 bytes, and the ADPCM ring holds 36 frames
  // of 56 bytes, or 2,016 bytes; voice B runs only for two-channel samples.
  for (Case c :
       {Case{Sys::Audio::kFormatPCM16, 1, 2, 1024}, Case{Sys::Audio::kFormatPCM16, 2, 2, 1024},
        Case{Sys::Audio::kFormatKzaAdpcm, 2, 56, 36}}) {
    channel_->sample = MakeSample(c.type, c.channels, 32000, 4000);
    ASSERT_TRUE(channel_->Start()) << c.type;
    EXPECT_EQ(Device()->BytesPerFrame(), c.bytes_per_frame);
    EXPECT_EQ(Device()->RingFrames(), c.ring_frames);
    EXPECT_EQ(Device()->VoiceA().ring_bytes,
              static_cast<uint32_t>(c.bytes_per_frame * c.ring_frames));
    EXPECT_EQ(Plat::Ax::GetVoiceState(Device()->VoiceB().voice),
              c.channels == 2 ? Plat::Ax::kStateRunning : Plat::Ax::kStateStopped);
    channel_->Stop();
  }
}

TEST_F(WiiAudio, EmptySampleIsDoneAtOnce) {
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 0);
  // A zero-frame sample does not start, but the done handler is still called once.
  EXPECT_FALSE(channel_->Start());
  EXPECT_EQ(g_done, 1);
  EXPECT_FALSE(channel_->IsPlaying());
}

TEST_F(WiiAudio, NoVoiceMeansNoStart) {
  // With a single voice available, even this mono sample cannot start.
  Plat::Test::SetAvailableVoices(1);
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 100);
  EXPECT_FALSE(channel_->Start());
  EXPECT_FALSE(channel_->IsPlaying());
}

TEST_F(WiiAudio, VolumeAndPanSetTheLevels) {
  struct Case {
    float volume, pan;
    uint16_t left, right;
  };
  // A volume of 1.0 maps to 0x8000, so 0.5 gives 0x4000, and 2.0 would give 0x10000, which
  // saturates at 0xFFFF. A pan of −1 or 1 silences the other side.
  for (Case c : {Case{1.0f, 0.0f, 0x8000, 0x8000}, Case{0.5f, 0.0f, 0x4000, 0x4000},
                 Case{1.0f, -1.0f, 0x8000, 0}, Case{1.0f, 1.0f, 0, 0x8000},
                 Case{2.0f, 0.0f, 0xFFFF, 0xFFFF}}) {
    channel_->volume = c.volume;
    channel_->pan = c.pan;
    channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 4000);
    ASSERT_TRUE(channel_->Start());
    EXPECT_EQ(Device()->VoiceA().mix.left, c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(Device()->VoiceA().mix.right, c.right) << c.volume << " " << c.pan;
    channel_->Stop();
  }
}

TEST_F(WiiAudio, SpeakerMaskSendsOnlyToThoseRemotes) {
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 4000);
  // Mask bit 0 routes the channel to remote 0 alone, so the television levels are zero and remote
  // 0 gets the full 0x8000.
  channel_->SetSpeakerMask(0b0001);
  ASSERT_TRUE(channel_->Start());
  EXPECT_EQ(Device()->VoiceA().mix.left, 0);
  EXPECT_EQ(Device()->VoiceA().mix.right, 0);
  EXPECT_EQ(Device()->VoiceA().remote_mix.main[0], 0x8000);
  EXPECT_EQ(Device()->VoiceA().remote_mix.main[1], 0);
  channel_->Stop();
  // Stop clears the mask on the device channel.
  EXPECT_EQ(Device()->SpeakerMask(), 0u);
}

TEST_F(WiiAudio, MixPlaysTheSampleResampledThenSilenceThenEnds) {
  constexpr int kFrames = 1500;
  Sample* sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 16000, kFrames);
  // Frame i holds i × 7 stored big-endian; the largest value, 1,499 × 7 = 10,493, fits in int16.
  for (int i = 0; i < kFrames; ++i) Bytes::StoreBE16(&data_[i * 2], static_cast<uint16_t>(i * 7));
  channel_->sample = sample;
  ASSERT_TRUE(channel_->Start());
  std::vector<int16_t> left;
  int periods = 0;
  // 200 periods bound the loop in case the channel never ends.
  while (channel_->IsPlaying() && periods < 200) {
    Plat::Test::RunAudioPeriods(1);
    channel_->manager->Update();
    ++periods;
    std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
    // Output is interleaved stereo, so the even indices are the left samples.
    for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  }
  EXPECT_EQ(g_done, 1);
  // Half the output rate: every source frame is heard twice.
  ASSERT_GE(left.size(), 2u * kFrames);
  for (int i = 0; i < 2 * kFrames; ++i) {
    ASSERT_EQ(left[i], static_cast<int16_t>((i / 2) * 7)) << i;
  }
  // The ring behind the data was filled with silence, so what plays before the main thread
  // notices the end is silence, and the end is noticed within two periods.
  EXPECT_LE(left.size(), 2u * kFrames + 2 * Plat::Ax::kSamplesPerPeriod);
  for (size_t i = 2 * kFrames; i < left.size(); ++i) EXPECT_EQ(left[i], 0) << i;
}

TEST(WiiResample, TheRatioSaturatesAndARateOfZeroCannotBeResampled) {
  // The ratio is the rate over 32,000 in units of 1/65,536, so 16,000 gives 0x8000; a ratio too
  // large for 32 bits saturates to UINT32_MAX, and a rate of 0 gives 0.
  EXPECT_EQ(Sys::Audio::ResampleRatio(32000), 0x10000u);
  EXPECT_EQ(Sys::Audio::ResampleRatio(16000), 0x8000u);
  EXPECT_EQ(Sys::Audio::ResampleRatio(0xF0000000u), UINT32_MAX);
  EXPECT_EQ(Sys::Audio::ResampleRatio(0), 0u);
  Format format;
  format.Set(Sys::Audio::kFormatPCM16, 1, 1);
  EXPECT_TRUE(Sys::Audio::CanResample(format));
  // A rate of 0 cannot be resampled, while a rate of 1 can.
  format.rate = 0;
  EXPECT_FALSE(Sys::Audio::CanResample(format));
}

// A rate past what the voice can step plays at the largest step, and ends.
TEST_F(WiiAudio, ARateBeyondTheVoicesStepPlaysSaturatedAndEnds) {
  // This is the rate that saturates the ratio in the previous test.
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 0xF0000000u, 1500);
  ASSERT_TRUE(channel_->Start());
  int periods = 0;
  while (channel_->IsPlaying() && periods < 200) {
    Plat::Test::RunAudioPeriods(1);
    channel_->manager->Update();
    ++periods;
  }
  EXPECT_FALSE(channel_->IsPlaying());
  EXPECT_EQ(g_done, 1);
}

// A NaN volume (a script can make one) is silence on the television and the remotes, and a
// NaN pitch leaves the voice at its sample's own rate, so a one-shot sound still ends.
TEST_F(WiiAudio, ANaNVolumeIsSilentAndANaNPitchPlaysToItsEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Sys::Audio::VolumeToLevel(nan), 0);
  // Mask 0 checks the television path and mask 1 checks remote 0's path.
  for (const uint32_t mask : {0u, 0b0001u}) {
    g_done = 0;
    channel_->volume = nan;
    channel_->pitch = nan;
    channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 16000, 1500);
    channel_->SetSpeakerMask(mask);
    ASSERT_TRUE(channel_->Start()) << mask;
    EXPECT_EQ(Device()->VoiceA().mix.left, 0) << mask;
    EXPECT_EQ(Device()->VoiceA().mix.right, 0) << mask;
    EXPECT_EQ(Device()->VoiceA().remote_mix.main[0], 0) << mask;
    int periods = 0;
    while (channel_->IsPlaying() && periods < 200) {
      Plat::Test::RunAudioPeriods(1);
      channel_->manager->Update();
      ++periods;
    }
    EXPECT_EQ(g_done, 1) << mask;
  }
}

// Types that play as silence keep the file's frame layout in the voice; the silence must
// fill the ring in the voice's units and nothing beyond it.
TEST_F(WiiAudio, SilentTypesPlaySilenceInsideTheRingAndEnd) {
  struct Case {
    int type, channels, ring_frames;
  };
  // PCM8 rings hold 2,048 frames and the other silent type holds 128; every output sample must be
  // 0 until the channel ends.
  for (Case c : {Case{Sys::Audio::kFormatPCM8, 1, 2048}, Case{Sys::Audio::kFormatPCM8, 2, 2048},
                 Case{Sys::Audio::kFormatKzaAdpcmEc, 1, 128}}) {
    SCOPED_TRACE(c.type);
    g_done = 0;
    channel_->sample = MakeSample(c.type, c.channels, 32000, 3000);
    ASSERT_TRUE(channel_->Start());
    EXPECT_EQ(Device()->RingFrames(), c.ring_frames);
    int periods = 0;
    bool silent = true;
    // Up to 2,000 periods bound each case.
    while (channel_->IsPlaying() && periods < 2000) {
      Plat::Test::RunAudioPeriods(1);
      channel_->manager->Update();
      ++periods;
      for (int16_t sample : Plat::Test::TakeAudioOutput()) silent = silent && sample == 0;
    }
    EXPECT_TRUE(silent);
    EXPECT_EQ(g_done, 1);
  }
}

TEST_F(WiiAudio, AFrameWiderThanHalfTheRingIsNotStartedAndTheMixerRunsOn) {
  Format wide;
  wide.Set(Sys::Audio::kFormatPCM16, 1, 32000);
  // The frame is widened by hand to 1,025 samples of 2 bytes each, and the data holds four such
  // frames.
  wide.samples_per_frame = 1025;
  wide.bytes_per_frame = 2050;
  data_.assign(4 * 2050, 0);
  sample_ = Spt::Ref<Sample>(new Sample(wide, 4, data_.data()));
  channel_->sample = sample_.Get();
  EXPECT_FALSE(channel_->Start());
  EXPECT_FALSE(channel_->IsPlaying());
  // The mixer keeps producing output after the refused start.
  Plat::Test::RunAudioPeriods(4);
  EXPECT_FALSE(Plat::Test::TakeAudioOutput().empty());
  // The channel still plays what it can.
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 100);
  EXPECT_TRUE(channel_->Start());
}

TEST_F(WiiAudio, DroppedVoiceStopsItsChannel) {
  int stops = 0;
  channel_->user_data = &stops;
  // The stop handler reaches the counter through user_data.
  channel_->stop_handler = [](Channel* c) { ++*static_cast<int*>(c->user_data); };
  channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 4000);
  ASSERT_TRUE(channel_->Start());
  // Dropping the voice on the platform side clears the device's pointer and calls the stop handler
  // once.
  Plat::Test::DropVoice(Device()->VoiceA().voice);
  EXPECT_EQ(Device()->VoiceA().voice, nullptr);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(channel_->IsPlaying());
  // The next start acquires a new voice.
  ASSERT_TRUE(channel_->Start());
  EXPECT_NE(Device()->VoiceA().voice, nullptr);
}

TEST_F(WiiAudio, MixerOnItsOwnThreadWhileTheMainThreadRestarts) {
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    while (!stop.load()) {
      Plat::Test::RunAudioPeriods(1);
      Plat::Test::TakeAudioOutput();
    }
  });
  // Mono and stereo samples alternate and the pan cycles through −1, 0 and 1 while the mixer
  // thread runs; nothing is checked beyond finishing.
  for (int i = 0; i < 200; ++i) {
    channel_->Stop();  // before its sample's bytes go
    channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, i % 2 + 1, 32000, 300 + i);
    channel_->pan = (i % 3) - 1.0f;
    channel_->Start();
    channel_->manager->Update();
  }
  stop.store(true);
  mixer.join();
  channel_->Stop();
}

class WiiRemotes : public WiiAudio {
 protected:
  void SetUp() override {
    // After the base setup, pad 0 is connected and the controller callback is marked installed, so
    // remote 0's speaker counts as connected.
    WiiAudio::SetUp();
    Plat::Test::ResetPads();
    Plat::Pad::Init();
    Plat::Test::ConnectPad(0, 0);
    Sys::Audio::ControllerCBInstalled(true);
  }
  void TearDown() override {
    Plat::Test::ResetPads();
    WiiAudio::TearDown();
  }

  // Remote 0's speaker switched on and playing.
  void SpeakerPlaying() {
    // The first Update switches the speaker on and the second starts it playing.
    device_->Update();
    device_->Update();
    ASSERT_TRUE(Sys::Audio::GetRemoteSpeaker(0).playing);
  }
  // A long mono tone of constant samples.
  Sample* Tone(int16_t value) {
    Sample* sample = MakeSample(Sys::Audio::kFormatPCM16, 1, 32000, 20000);
    // Sets every 16-bit sample to the value, including the 64 spare bytes.
    for (size_t i = 0; i + 1 < data_.size(); i += 2)
      Bytes::StoreBE16(&data_[i], static_cast<uint16_t>(value));
    return sample;
  }
  static uint32_t UnreadRemoteSamples(int remote) {
    int16_t block[480];
    // Returns how many samples RmtGetSamples gives back for the remote, at most 480.
    return Plat::Ax::RmtGetSamples(remote, block, 480);
  }
};

TEST_F(WiiAudio, ARemotePadsFirstReadConnectsItsSpeaker) {
  Plat::Test::ResetPads();
  Plat::Pad::Init();
  Inp::WiiGamePad::ForgetConnectCallbacks();
  ASSERT_NE(Inp::Manager::Setup(), nullptr);
  ASSERT_NE(Inp::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0), nullptr);
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(0).connected);
  // Running the input manager's process task reads pad 0 for the first time, which marks only
  // remote 0's speaker connected.
  Inp::g_Manager->GetProcessDevicesTask().vCall();
  EXPECT_TRUE(Sys::Audio::GetRemoteSpeaker(0).connected);
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(1).connected);
  Inp::Manager::Shutdown();
  Plat::Test::ResetPads();
}

TEST_F(WiiRemotes, ConnectedSpeakerIsSwitchedOnThenPlays) {
  EXPECT_TRUE(Sys::Audio::GetRemoteSpeaker(0).connected);
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(1).connected);
  device_->Update();
  EXPECT_TRUE(Sys::Audio::GetRemoteSpeaker(0).speaker_on);
  device_->Update();
  EXPECT_TRUE(Sys::Audio::GetRemoteSpeaker(0).playing);
  // first_packet is 1 once playing starts, and it drops to 0 after the first packet goes out.
  EXPECT_EQ(Sys::Audio::GetRemoteSpeaker(0).first_packet, 1u);
  EXPECT_TRUE(Plat::Test::GetPadSpeaker(0).playing);
  Sys::Audio::StopRemotes();
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(0).speaker_on);
  device_->Update();  // paused: nothing is asked
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(0).speaker_on);
  Sys::Audio::StartRemotes();
  // A no-controller callback marks the speaker disconnected.
  Sys::Audio::SpeakersConnectedCB(0, Plat::Pad::kNoController);
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(0).connected);
}

TEST_F(WiiRemotes, AlarmSendsAMaskedChannelToItsRemoteEncoded) {
  SpeakerPlaying();
  channel_->sample = Tone(8000);
  channel_->SetSpeakerMask(0b0001);
  ASSERT_TRUE(channel_->Start());
  Plat::Test::RunAudioPeriods(3);  // 54 remote samples
  // Advancing by one alarm period fires the alarm, which sends one encoded packet to the masked
  // remote 0.
  Plat::Test::AdvanceTime(Sys::Audio::kRemoteAlarmPeriod);
  Plat::Test::PadSpeaker speaker = Plat::Test::GetPadSpeaker(0);
  EXPECT_EQ(speaker.packets, 1u);
  EXPECT_EQ(speaker.bytes, Sys::Audio::kRemotePacketBytes);
  EXPECT_EQ(Sys::Audio::GetRemoteSpeaker(0).first_packet, 0u);
  Plat::Wenc::Info decoder;
  int16_t heard[Sys::Audio::kRemotePacketSamples];
  // Decoded as a first packet, the samples come back near the tone's 8,000; index 39 is checked
  // within 200.
  Plat::Test::DecodeWenc(&decoder, Plat::Wenc::kFlagFirst, speaker.last_packet,
                         Sys::Audio::kRemotePacketSamples, heard);
  EXPECT_NEAR(heard[39], 8000, 200);
  // Nothing of it reaches the television.
  for (int16_t s : Plat::Test::TakeAudioOutput()) ASSERT_EQ(s, 0);
  // 54 samples made, one packet's worth sent, 14 left.
  EXPECT_EQ(UnreadRemoteSamples(0), 14u);
}

TEST_F(WiiRemotes, AlarmDrainsConnectedRemotesOnlyEvenWithoutMasks) {
  SpeakerPlaying();
  channel_->sample = Tone(8000);
  ASSERT_TRUE(channel_->Start());
  Plat::Test::RunAudioPeriods(3);
  Plat::Test::AdvanceTime(Sys::Audio::kRemoteAlarmPeriod);
  // With no mask no packet is sent, yet both remotes are drained down to the same 14.
  EXPECT_EQ(Plat::Test::GetPadSpeaker(0).packets, 0u);
  EXPECT_EQ(UnreadRemoteSamples(0), 14u);
  EXPECT_EQ(UnreadRemoteSamples(1), 14u);  // every remote's share moves on together
  Sys::Audio::SpeakersConnectedCB(0, Plat::Pad::kNoController);
  Plat::Test::RunAudioPeriods(3);
  Plat::Test::AdvanceTime(Sys::Audio::kRemoteAlarmPeriod);
  // The disconnected remote 0 is not drained, so its 14 plus three more periods' 54 make 68.
  EXPECT_EQ(UnreadRemoteSamples(0), 68u);
}

TEST_F(WiiRemotes, MixerAndAlarmsOnTheirOwnThreadWhileMasksChange) {
  SpeakerPlaying();
  std::atomic<bool> stop{false};
  std::thread interrupts([&] {
    while (!stop.load()) {
      Plat::Test::RunAudioPeriods(2);
      Plat::Test::AdvanceTime(Sys::Audio::kRemoteAlarmPeriod);
      Plat::Test::TakeAudioOutput();
    }
  });
  for (int i = 0; i < 200; ++i) {
    channel_->Stop();
    channel_->sample = MakeSample(Sys::Audio::kFormatPCM16, i % 2 + 1, 32000, 300 + i);
    // Masks cycle through 0, 1 and 2 while the other thread mixes and fires alarms.
    channel_->SetSpeakerMask(static_cast<unsigned char>(i % 3));
    channel_->Start();
    channel_->manager->Update();
  }
  stop.store(true);
  interrupts.join();
  channel_->Stop();
}

TEST_F(WiiRemotes, RefusedRequestsAreCountedAndRetried) {
  // Each of the three refusals on remote 0 counts an error and leaves the speaker off; the fourth
  // Update gets through.
  Plat::Test::RefusePadSpeakerRequests(0, 3);
  for (int i = 0; i < 3; ++i) device_->Update();
  EXPECT_EQ(Sys::Audio::GetRemoteSpeaker(0).errors, 3u);
  EXPECT_FALSE(Sys::Audio::GetRemoteSpeaker(0).speaker_on);
  device_->Update();
  EXPECT_TRUE(Sys::Audio::GetRemoteSpeaker(0).speaker_on);
}

}  // namespace
