/*
 * Tests the audio Manager against a fake device. Setup opens one device channel per channel up to
 * the device's limit, and allocation hands free channels to groups. Channel Start, Stop, Pause and
 * Resume reach the device channel and run handlers, and volumes multiply master, limit, group and
 * channel. Log keeps each device call as "index:call" plus a count of open fakes, so tests can
 * compare exact call order and check that Shutdown closes everything.
 */
#include "core/sys_aud_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Sys::Audio::Channel;
using Sys::Audio::Group;
using Sys::Audio::Manager;

// Records, as "<index>:<call>", what the manager asks of the device.
struct Log {
  std::vector<std::string> calls;
  int open = 0;
  void Add(int index, const char* what) { calls.push_back(std::to_string(index) + ":" + what); }
};

class FakeChannel : public Sys::Audio::DeviceChannel {
 public:
  // Close deletes the fake, so the open count returning to 0 shows every channel was closed.
  FakeChannel(Channel* channel, Log& log) : DeviceChannel(channel), log_(log) { ++log_.open; }
  ~FakeChannel() override { --log_.open; }

  bool Start(Sys::Audio::Sample* sample) override {
    add("Start");
    // An empty sample reports itself done at once and the start is refused; the manager tests rely
    // on this to run the done handler.
    if (sample->FrameCount() == 0) {
      sample_done();
      return false;
    }
    return true;
  }
  void Stop() override { add("Stop"); }
  void Pause() override { add("Pause"); }
  void Resume() override { add("Resume"); }
  void Update() override { add("Update"); }
  void Close() override { delete this; }
  void Lock() override { add("Lock"); }
  void Unlock() override { add("Unlock"); }
  void SetSpeakerMask(unsigned char mask) override { add(("Mask" + std::to_string(mask)).c_str()); }

  void Finish() { sample_done(); }

 private:
  void add(const char* what) { log_.Add(GetChannel()->index, what); }
  Log& log_;
};

class FakeDevice : public Sys::Audio::Device {
 public:
  FakeDevice(int max, Log& log) : max_(max), log_(log) {}
  int MaxChannels() override { return max_; }
  Sys::Audio::DeviceChannel* Open(Channel* channel) override {
    // Refusing one index makes Setup fail partway, to test that it undoes the channels already
    // opened.
    if (refuse_at_ == channel->index) return nullptr;
    return new FakeChannel(channel, log_);
  }
  void Update() override { log_.calls.push_back("device:Update"); }
  int refuse_at_ = -1;

 private:
  int max_;
  Log& log_;
};

class AudioManager : public testing::Test {
 protected:
  void TearDown() override { Manager::Shutdown(); }

  // Builds a new fake device each time and returns the manager that Setup made global.
  Manager& SetUpManager(int count, int max = 48) {
    device_ = std::make_unique<FakeDevice>(max, log_);
    EXPECT_TRUE(Manager::Setup(device_.get(), count));
    return *Sys::Audio::g_Manager;
  }
  FakeChannel* Fake(Channel* c) { return static_cast<FakeChannel*>(c->device_channel); }

  Log log_;
  std::unique_ptr<FakeDevice> device_;
  Sys::Audio::Format format_;
  // A sample of 100 frames; the next one has 0 frames.
  Sys::Audio::Sample sound_{format_, 100, nullptr};
  Sys::Audio::Sample empty_{format_, 0, nullptr};
};

TEST_F(AudioManager, ChannelCountFollowsTheDeviceLimit) {
  struct Case {
    int asked, max, want;
  };
  // Asking 60 of a 48 limit gives 48, while a limit of 0 does not cap the 7 asked for.
  for (const Case& c : {Case{32, 48, 32}, Case{60, 48, 48}, Case{7, 0, 7}}) {
    Manager& m = SetUpManager(c.asked, c.max);
    EXPECT_EQ(m.ChannelCount(), c.want);
    EXPECT_EQ(log_.open, c.want);
    for (int i = 0; i < m.ChannelCount(); ++i) EXPECT_EQ(m.GetChannel(i)->index, i);
    Manager::Shutdown();
    EXPECT_EQ(log_.open, 0);
  }
}

TEST_F(AudioManager, SecondSetupChangesNothingAndFailuresUndoEverything) {
  Manager& m = SetUpManager(4);
  FakeDevice other(48, log_);
  // A second Setup with another device reports success but keeps the existing manager and its 4
  // channels.
  EXPECT_TRUE(Manager::Setup(&other, 10));
  EXPECT_EQ(Sys::Audio::g_Manager, &m);
  EXPECT_EQ(m.ChannelCount(), 4);
  Manager::Shutdown();

  FakeDevice refusing(48, log_);
  refusing.refuse_at_ = 2;
  // Channel 2 is refused, so channels 0 and 1 are closed again and no manager remains. Counts of 0
  // or less also fail.
  EXPECT_FALSE(Manager::Setup(&refusing, 4));
  EXPECT_EQ(Sys::Audio::g_Manager, nullptr);
  EXPECT_EQ(log_.open, 0);
  EXPECT_FALSE(Manager::Setup(&refusing, 0));
  EXPECT_FALSE(Manager::Setup(&refusing, -3));
}

TEST_F(AudioManager, AllocationTakesOnlyFreeChannels) {
  Manager& m = SetUpManager(5);
  Channel* single = m.AllocateChannel();
  ASSERT_EQ(single, m.GetChannel(0));
  EXPECT_EQ(single->group, &m.AllocatedGroup());
  Group sfx("Zav Sfx");
  // sfx gets channels 1 and 2; 2 is its first because channels are added at the head.
  EXPECT_EQ(m.AllocateChannels(&sfx, 2), 2);
  EXPECT_EQ(m.GetChannel(1)->group, &sfx);
  EXPECT_EQ(sfx.FirstChannel(), m.GetChannel(2));  // added at the head
  Group more("More");
  // Only channels 3 and 4 are free, so 2 of the 10 asked for are given.
  EXPECT_EQ(m.AllocateChannels(&more, 10), 2);
  EXPECT_EQ(m.GetChannel(3)->group, &more);
  EXPECT_EQ(m.AllocateChannel(), nullptr);

  // Leaving its group frees channel 1, which the next allocation returns.
  m.GetChannel(1)->RemoveFromGroup();
  EXPECT_EQ(sfx.FirstChannel(), m.GetChannel(2));
  EXPECT_EQ(sfx.FirstChannel()->next_in_group, nullptr);
  EXPECT_EQ(m.AllocateChannel(), m.GetChannel(1));
  // Adding a channel that belongs to another group removes it from that group first; a null
  // channel is ignored.
  more.AddChannel(m.GetChannel(2));  // moves from its old group
  EXPECT_EQ(sfx.FirstChannel(), nullptr);
  more.AddChannel(nullptr);
}

// The group's destruction unlinks its channels, and channel 0 keeps playing.
TEST_F(AudioManager, DestroyingAGroupFreesItsChannelsWithoutStoppingThem) {
  Manager& m = SetUpManager(2);
  Channel* c = m.GetChannel(0);
  {
    Group g("Temporary");
    m.AllocateChannels(&g, 2);
    c->sample = &sound_;
    ASSERT_TRUE(c->Start());
  }
  EXPECT_EQ(c->group, nullptr);
  EXPECT_EQ(c->next_in_group, nullptr);
  EXPECT_TRUE(c->IsPlaying());
}

int g_stops = 0;
int g_dones = 0;

TEST_F(AudioManager, StartStopAndTheHandlers) {
  Manager& m = SetUpManager(1);
  Channel* c = m.GetChannel(0);
  g_stops = g_dones = 0;
  c->stop_handler = [](Channel*) { ++g_stops; };
  c->done_handler = [](Channel*) { ++g_dones; };
  // Without a sample, Start fails before any device call.
  EXPECT_FALSE(c->Start());  // no sample
  c->sample = &sound_;
  ASSERT_TRUE(c->Start());
  EXPECT_TRUE(c->IsPlaying());
  // A playing channel is stopped first, so the stop handler runs once and the device sees Stop
  // then Start.
  ASSERT_TRUE(c->Start());  // restarting stops first
  EXPECT_EQ(g_stops, 1);
  Fake(c)->Finish();
  EXPECT_FALSE(c->IsPlaying());
  EXPECT_EQ(g_dones, 1);
  // An idle channel makes no device call and runs no handler.
  c->Stop();  // idle: no handler
  EXPECT_EQ(g_stops, 1);

  c->sample = &empty_;
  // The device is asked to start, finishes at once, runs the done handler and refuses, giving the
  // fourth logged call.
  EXPECT_FALSE(c->Start());
  EXPECT_EQ(g_dones, 2);
  EXPECT_FALSE(c->IsPlaying());
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"0:Start", "0:Stop", "0:Start", "0:Start"}));
}

TEST_F(AudioManager, PausesNestAndSurviveAStop) {
  Manager& m = SetUpManager(2);
  Channel* c = m.GetChannel(0);
  // Pausing an idle channel neither counts nor reaches the device.
  c->Pause();  // idle: not counted
  EXPECT_EQ(c->pause_count, 0);
  c->sample = &sound_;
  ASSERT_TRUE(c->Start());
  // Only the first pause and the last resume reach the device; a resume at count 0 does nothing.
  c->Pause();
  c->Pause();
  c->Resume();
  EXPECT_TRUE(c->IsPaused());
  c->Resume();
  EXPECT_FALSE(c->IsPaused());
  c->Resume();  // count 0: nothing
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"0:Start", "0:Pause", "0:Resume"}));

  log_.calls.clear();
  // The pause from PauseAll survives the Stop, and ResumeAll then sends Resume and clears it.
  m.PauseAll();
  c->Stop();
  EXPECT_EQ(c->pause_count, 1);
  EXPECT_TRUE(c->IsPaused());
  m.ResumeAll();
  EXPECT_FALSE(c->IsPaused());
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"0:Pause", "0:Stop", "0:Resume"}));
}

TEST_F(AudioManager, GroupPauseAndManagerUpdateReachOnlyWhatPlays) {
  Manager& m = SetUpManager(3);
  Group g("Music");
  m.AllocateChannels(&g, 2);
  m.GetChannel(0)->sample = &sound_;
  m.GetChannel(2)->sample = &sound_;
  ASSERT_TRUE(m.GetChannel(0)->Start());
  ASSERT_TRUE(m.GetChannel(2)->Start());
  log_.calls.clear();
  // Channel 1 is in the group but idle, so only channel 0 is paused. Update calls the device
  // first, then each playing channel in index order.
  g.PauseAll();
  m.Update();
  g.ResumeAll();
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"0:Pause", "device:Update", "0:Update",
                                                  "2:Update", "0:Resume"}));
  log_.calls.clear();
  // Only playing channels 0 and 2 are stopped, while mask, lock and unlock reach idle channel 1 as
  // well.
  m.StopAllSounds();
  m.GetChannel(1)->SetSpeakerMask(1);
  m.GetChannel(1)->Lock();
  m.GetChannel(1)->Unlock();
  EXPECT_EQ(log_.calls,
            (std::vector<std::string>{"0:Stop", "2:Stop", "1:Mask1", "1:Lock", "1:Unlock"}));
}

TEST_F(AudioManager, VolumesClampAndMultiply) {
  Manager& m = SetUpManager(2);
  // The master is clamped to 1. Then 0.5 × 0.8 gives 0.4 effective, and a channel at 0.5 with no
  // group hears 0.5 × 0.4 = 0.2.
  m.SetMasterVolume(1.5f);
  EXPECT_FLOAT_EQ(m.MasterVolume(), 1.0f);
  m.SetMasterVolume(0.5f);
  m.SetVolumeLimit(0.8f);
  EXPECT_FLOAT_EQ(m.EffectiveVolume(), 0.4f);
  Channel* free_channel = m.GetChannel(1);
  free_channel->volume = 0.5f;
  EXPECT_FLOAT_EQ(free_channel->GetAudibleVolume(), 0.2f);

  Group g("Loud");
  g.SetVolume(2.0f);  // group volumes are not clamped
  g.AddChannel(m.GetChannel(0));
  // Channel 0 at its default volume, times group 2.0 and 0.4 effective, gives 0.8.
  EXPECT_FLOAT_EQ(m.GetChannel(0)->GetAudibleVolume(), 0.8f);

  // The limit is clamped to 0, silencing every channel.
  m.SetVolumeLimit(-2.0f);
  EXPECT_FLOAT_EQ(m.VolumeLimit(), 0.0f);
  EXPECT_FLOAT_EQ(m.GetChannel(0)->GetAudibleVolume(), 0.0f);
  EXPECT_FLOAT_EQ(free_channel->GetAudibleVolume(), 0.0f);
}

TEST_F(AudioManager, TokensCountUpFromOne) {
  Manager& m = SetUpManager(1);
  EXPECT_EQ(m.TakeToken(), 1u);
  EXPECT_EQ(m.TakeToken(), 2u);
}

}  // namespace
