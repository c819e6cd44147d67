/*
 * Checks how a played sound's attenuation, pan and channel volume follow from its spacial info and
 * the listener matrix. The Positional fixture starts the sound layer with an audio module that
 * declares DefaultSpacialInfo. It then loads every test sample and plays each definition at an
 * offset from the listener. A last test calls DistanceAttenuation directly.
 */
#include "core/zav_aud_spacial.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "core/zav_aud_manager.h"
#include "tests/support/sound_layer.h"

namespace {

using Zav::Audio::Sound;

// Sound definitions are looked up by the CRC of their name, so each definition and play goes
// through this.
checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

// Builds a three-entry struct and assigns it to DefaultSpacialInfo, which is read back as start
// 1.5, range 10 (11.5 minus 1.5) and minimum 0.25.
constexpr const char* kAudioModule = R"(
.body
  push_int 3
  new_struct
  push_ident 'DropOffStart'
  push_num 1.5
  add_entry
  push_ident 'DropOffRange'
  push_num 11.5
  add_entry
  push_ident 'MinVolume'
  push_num 0.25
  add_entry
  declare 'DefaultSpacialInfo'->slot
  assign
  push_nil
  return
.end
)";

class Positional : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    Start(Support::kTestMusicModule, kAudioModule);
    Layer().LoadSamples(AllSamples());
  }
  void DefineSpatial(const char* name, float start, float range, float min_volume, float volume = 1.0f) {
    DefineOneSet(name, {"a"}, {},
                 {{"Volume", Number(volume)},
                  {"SpacialInfo", Struct({{"DropOffStart", Number(start)},
                                          {"DropOffRange", Number(range)},
                                          {"MinVolume", Number(min_volume)}})}});
  }
  // Played at `offset` from the listener.
  Sound* PlayAt(const char* name, float dx, float dy, float dz) {
    // The fourth row of the listener matrix is its position, so offsets stay relative to the
    // listener wherever it stands.
    const Math::Vector& ears = Layer().GetListenerMatrix()[3];
    return Layer().PlaySoundAt(Id(name), Math::Vector(ears.x + dx, ears.y + dy, ears.z + dz, 1.0f), 0);
  }
};

TEST_F(Positional, AttenuationFallsAsTheSquareAcrossTheRange) {
  DefineSpatial("near", 5.0f, 20.0f, 0.0f);
  DefineSpatial("floor", 5.0f, 20.0f, 0.2f);
  DefineSpatial("wall", 5.0f, 3.0f, 0.0f);
  struct Case {
    const char* name;
    float distance, attenuation;
  };
  // For "near" (start 5, drop-off ending at 20, a span of 15): at 12.5, 1 - 7.5/15 = 0.5 is left,
  // squared 0.25; from 20 on it is 0, and inside 5 it is 1. "floor" never drops below 0.2, and
  // "wall", whose drop-off ends before its start, goes from 1 to 0 just past 5.
  for (const Case& c : {Case{"near", 5.0f, 1.0f}, Case{"near", 12.5f, 0.25f}, Case{"near", 20.0f, 0.0f},
                        Case{"near", 40.0f, 0.0f}, Case{"near", 2.0f, 1.0f}, Case{"near", 0.0f, 1.0f},
                        Case{"floor", 20.0f, 0.2f}, Case{"floor", 100.0f, 0.2f}, Case{"floor", 12.5f, 0.25f},
                        Case{"wall", 5.0f, 1.0f}, Case{"wall", 5.5f, 0.0f}}) {
    Sound* sound = PlayAt(c.name, 0.0f, c.distance, 0.0f);
    EXPECT_NEAR(sound->GetAttenuation(), c.attenuation, 1e-5f) << c.name << " at " << c.distance;
    // At zero distance there is no direction, and the pan is still 0.
    if (c.distance == 0.0f) {
      EXPECT_EQ(sound->GetPan(), 0.0f) << "at the listener";
    }
    sound->Stop();
  }
}

TEST_F(Positional, ChannelPlaysAtVolumeTimesAttenuation) {
  DefineSpatial("far", 5.0f, 20.0f, 0.0f, 0.8f);
  Sound* sound = PlayAt("far", 0.0f, 0.0f, 12.5f);
  Frame();
  ASSERT_EQ(sound->GetState(), Sound::kPlaying);
  // 0.8 times the 0.25 attenuation at 12.5 gives 0.2.
  EXPECT_NEAR(sound->GetChannel()->volume, 0.8f * 0.25f, 1e-5f);
}

TEST_F(Positional, PanIsMinusTheShareOfTheListenersFirstRow) {
  DefineSpatial("side", 5.0f, 20.0f, 0.0f);
  EXPECT_NEAR(PlayAt("side", 3.0f, 0.0f, 0.0f)->GetPan(), -1.0f, 1e-6f);
  EXPECT_NEAR(PlayAt("side", -3.0f, 0.0f, 0.0f)->GetPan(), 1.0f, 1e-6f);
  EXPECT_NEAR(PlayAt("side", 0.0f, 0.0f, 3.0f)->GetPan(), 0.0f, 1e-6f);
  // The first row points along +z, so an offset of 4 along z lies wholly on it and pans to -1, as
  // +x did before.
  Math::Matrix turned(Math::Vector(0.0f, 0.0f, 1.0f, 0.0f), Math::Vector(0.0f, 1.0f, 0.0f, 0.0f),
                      Math::Vector(-1.0f, 0.0f, 0.0f, 0.0f), Math::Vector(10.0f, 0.0f, 0.0f, 1.0f));
  Layer().GetListenerMatrix() = turned;
  EXPECT_NEAR(PlayAt("side", 0.0f, 0.0f, 4.0f)->GetPan(), -1.0f, 1e-6f);
}

TEST_F(Positional, DefinitionsWithoutTheirOwnShareTheAudioModulesDefault) {
  const Zav::Audio::SpacialInfo* info = Layer().GetDefaultSpacialInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_FLOAT_EQ(info->start, 1.5f);
  EXPECT_FLOAT_EQ(info->range, 10.0f);
  EXPECT_FLOAT_EQ(info->min_volume, 0.25f);
  DefineOneSet("plain", {"a"});
  EXPECT_EQ(Layer().GetSoundDef(Id("plain"))->spacial.Get(), info);
  // (6.5 - 1.5) / 10 = 0.5 of the span is left, squared 0.25, which is also the minimum.
  EXPECT_NEAR(PlayAt("plain", 0.0f, 6.5f, 0.0f)->GetAttenuation(), 0.25f, 1e-5f);
}

TEST_F(Positional, HandlersCanBeReplaced) {
  DefineSpatial("moved", 5.0f, 20.0f, 0.0f);
  // Null installs nil_update, which leaves attenuation 1 and pan 0 even 100 units away.
  Layer().SetUpdatePositionHandler(nullptr);
  EXPECT_EQ(Layer().GetPositionHandler(), &Zav::Audio::nil_update);
  Sound* sound = PlayAt("moved", 100.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(sound->GetAttenuation(), 1.0f);
  EXPECT_FLOAT_EQ(sound->GetPan(), 0.0f);
}

TEST(SpacialInfo, ZeroRangeIsFullVolumeUpToTheStartOnly) {
  Zav::Audio::SpacialInfo info;
  info.start = 0.0f;
  info.range = 0.0f;
  EXPECT_FLOAT_EQ(Zav::Audio::DistanceAttenuation(info, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(Zav::Audio::DistanceAttenuation(info, 0.1f), 0.0f);
}

}  // namespace
