// The sound layer over the console's audio device and the mixer stand-in: what a sound
// sounds like, not only what it asks of its channel.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "core/x_sys_aud_device.h"
#include "core/zav_aud_manager.h"
#include "platform/ax.h"
#include "tests/support/sound_layer.h"

namespace {

checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

class SoundOnTheMixer : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    device_ = Sys::Audio::CreateDefaultDevice();
    ASSERT_NE(device_, nullptr);
    Start(Support::kTestMusicModule, Support::kEmptyModule, 10, device_);
    Layer().LoadSamples(AllSamples());
    Plat::Test::TakeAudioOutput();
  }
  void TearDown() override {
    SoundLayerTest::TearDown();
    delete device_;
    Plat::Test::TakeAudioOutput();
  }
  // The left output of `periods` audio periods, each followed by a frame's work.
  std::vector<int16_t> Mix(int periods) {
    std::vector<int16_t> left;
    for (int i = 0; i < periods; ++i) {
      Plat::Test::RunAudioPeriods(1);
      Frame(3);
      const std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
      for (size_t k = 0; k < out.size(); k += 2) left.push_back(out[k]);
    }
    return left;
  }

  Sys::Audio::Device* device_ = nullptr;
};

TEST_F(SoundOnTheMixer, LoopingSetChainsItsSamplesWithoutAGap) {
  DefineOneSet("hum", {"a", "b"}, {{"Loop", Bool(true)}});
  Zav::Audio::Sound* sound = Layer().PlaySound(Id("hum"), 0);
  Frame();
  ASSERT_EQ(sound->GetState(), Zav::Audio::Sound::kPlaying);
  const std::vector<int16_t> left = Mix(60);
  ASSERT_EQ(left.size(), 60u * Plat::Ax::kSamplesPerPeriod);
  for (size_t i = 0; i < left.size(); ++i) ASSERT_NE(left[i], 0) << i;
  EXPECT_EQ(sound->GetState(), Zav::Audio::Sound::kPlaying);
}

TEST_F(SoundOnTheMixer, ASoundThatEndsPlaysItsLastSampleToTheEnd) {
  DefineOneSet("pip", {"a", "b"});
  Zav::Audio::Sound* sound = Layer().PlaySound(Id("pip"), 0);
  Frame();
  ASSERT_TRUE(sound->IsContinuous());
  const std::vector<int16_t> left = Mix(40);
  size_t heard = 0;
  for (int16_t sample : left) heard += sample != 0 ? 1 : 0;
  // a is 100 frames and b 110, at the output rate.
  EXPECT_NEAR(static_cast<double>(heard), 210.0, 2.0);
  for (Zav::Audio::Sound* active : Layer().GetActiveSounds()) ADD_FAILURE() << active->GetState();
}

}  // namespace
