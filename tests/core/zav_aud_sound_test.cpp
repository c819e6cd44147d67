/*
 * Checks the sound layer's sounds against fake channels: definitions read from fields, limits and
 * channel priority, chaining of samples, delays, pitch, and counted loading and unloading. The
 * fixture starts the layer and loads every test sample; Play starts a definition by name,
 * ActiveCount counts the active list, and Refill stands in for the audio callback by asking the
 * fake channel to chain the next sample. Frame advances time and lets the layer update, which is
 * where waiting sounds get channels and ended ones leave the active list, while
 * Fake(channel).Finish plays a sample to its end so the sound picks its next step.
 */
#include "core/zav_aud_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "core/crc.h"
#include "core/random.h"
#include "tests/support/sound_layer.h"

namespace {

using Zav::Audio::Sound;

checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

class SoundPlay : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    Start();
    Layer().LoadSamples(AllSamples());
  }
  Sound* Play(const char* name) { return Layer().PlaySound(Id(name), 0); }
  int ActiveCount() const {
    int count = 0;
    for (Sound* sound : Layer().GetActiveSounds()) count += sound != nullptr ? 1 : 0;
    return count;
  }
  // Chains as the audio callback would, `times` over.
  static void Refill(Sound* sound, int times) {
    // An ASSERT here only returns from this helper, so the test goes on after a failed chain; the
    // index in the message tells which refill failed.
    for (int i = 0; i < times; ++i) ASSERT_TRUE(Fake(*sound->GetChannel()).Refill()) << i;
  }
};

TEST_F(SoundPlay, SetUpTakesItsChannelsPoolAndDefaults) {
  EXPECT_EQ(Layer().GetGroup().CountChannels(), 10);
  EXPECT_STREQ(Layer().GetGroup().Name(), "Zav Sfx");
  EXPECT_EQ(Layer().GetPoolCapacity(), 500u);
  EXPECT_EQ(Layer().GetPoolID(), Id("Sounds Pool"));
  EXPECT_NE(Mem::g_Manager->GetAllocator(Id("Sounds Pool")), nullptr);
  EXPECT_EQ(Layer().GetTask().GetPriority(), 0x7FFFFFFFu);
  EXPECT_FLOAT_EQ(Layer().GetListenerMatrix()[3].x, 2048.0f);
  EXPECT_FLOAT_EQ(Layer().GetListenerMatrix()[3].z, 2048.0f);
  EXPECT_FLOAT_EQ(Layer().GetListenerMatrix()[0].x, 1.0f);
  EXPECT_TRUE(Layer().GetSoundModule());
}

// Loop rule: absent or false means one pass, true gives 0, which plays forever, and an integer
// gives that many passes; the definition and its set follow the same rule.
TEST_F(SoundPlay, DefinitionFieldsHaveTheirDefaultsAndTheLoopRule) {
  struct Case {
    const char* name;
    Qel::Variant loop;
    int32_t want;
  };
  const Case cases[] = {{"absent", Qel::Variant(), 1},
                        {"forever", Bool(true), 0},
                        {"false", Bool(false), 1},
                        {"three", Int(3), 3}};
  for (const Case& c : cases) {
    if (c.loop.IsNil()) {
      DefineOneSet(c.name, {"a"});
    } else {
      // Loop goes to both the set fields and the definition fields so each can be checked.
      DefineOneSet(c.name, {"a"}, {{"Loop", c.loop}}, {{"Loop", c.loop}});
    }
    const Zav::Audio::SoundDef* definition = Layer().GetSoundDef(Id(c.name));
    ASSERT_NE(definition, nullptr) << c.name;
    EXPECT_EQ(definition->loop, c.want) << c.name;
    EXPECT_EQ(definition->GetSet(0)->loop, c.want) << c.name;
  }
  // The other defaults: volume 1, limit 3, priority 0, no interrupt, pitch 1 and a play count of
  // 0.
  const Zav::Audio::SoundDef& plain = *Layer().GetSoundDef(Id("absent"));
  EXPECT_FLOAT_EQ(plain.volume, 1.0f);
  EXPECT_EQ(plain.limit, 3);
  EXPECT_EQ(plain.priority, 0);
  EXPECT_EQ(plain.interrupt, 0);
  EXPECT_FLOAT_EQ(plain.GetSet(0)->pitch, 1.0f);
  EXPECT_EQ(plain.GetSet(0)->play, 0);

  // Elements that are not identifiers are skipped; a set or definition left empty is not kept.
  Define("odd", {{"Sequence", Array({Struct({{"Samples", Array({Int(4), Ident("b")})}}),
                                     Struct({{"Samples", Array({Int(4)})}}), Int(7)})}});
  // Of the three sequence elements, the first keeps only b, the second has no identifier left and
  // is dropped, and the integer 7 is not a set, so one set of one sample remains.
  const Zav::Audio::SoundDef* odd = Layer().GetSoundDef(Id("odd"));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->set_count, 1);
  EXPECT_EQ(odd->GetSet(0)->sample_count, 1);
  EXPECT_EQ(odd->GetSet(0)->samples[0], Id("b"));
  Define("empty", {{"Sequence", Array({Struct({{"Samples", Array({})}})})}});
  // With every set empty, the definition itself is not stored.
  EXPECT_EQ(Layer().GetSoundDef(Id("empty")), nullptr);
}

// A NaN number is taken as a field of the wrong kind: the default stays, and the sound
// plays at it to its end.
TEST_F(SoundPlay, ANaNVolumeOrPitchKeepsItsDefaultAndTheSoundEnds) {
  const Qel::Variant nan = Number(std::numeric_limits<float>::quiet_NaN());
  DefineOneSet("odd", {"a"}, {{"Pitch", nan}, {"PitchMod", nan}}, {{"Volume", nan}});
  const Zav::Audio::SoundDef& definition = *Layer().GetSoundDef(Id("odd"));
  EXPECT_FLOAT_EQ(definition.volume, 1.0f);
  EXPECT_FLOAT_EQ(definition.GetSet(0)->pitch, 1.0f);
  // PitchMod defaults to 0, so passes are not varied.
  EXPECT_FLOAT_EQ(definition.GetSet(0)->pitch_mod, 0.0f);
  Sound* sound = Play("odd");
  Frame();
  ASSERT_EQ(sound->GetState(), Sound::kPlaying);
  EXPECT_FLOAT_EQ(sound->GetChannel()->pitch, 1.0f);
  EXPECT_FALSE(std::isnan(sound->GetChannel()->volume));
  Fake(*sound->GetChannel()).Finish();
  EXPECT_EQ(sound->GetState(), Sound::kEnded);
}

// Limit 3 with four sounds started before any frame: without Interrupt the newest, the fourth, is
// ended, with it the oldest, the first. Either way the ended one never held a channel.
TEST_F(SoundPlay, LimitKillsTheNewestOrWithInterruptTheOldest) {
  for (bool interrupt : {false, true}) {
    const char* name = interrupt ? "interrupting" : "limited";
    DefineOneSet(name, {"a"}, {{"Loop", Bool(true)}}, {{"Limit", Int(3)}, {"Interrupt", Bool(interrupt)}});
    std::vector<Sound*> sounds;
    for (int i = 0; i < 4; ++i) sounds.push_back(Play(name));
    Frame();
    Sound* killed = interrupt ? sounds[0] : sounds[3];
    EXPECT_EQ(killed->GetState(), Sound::kEnded) << name;
    EXPECT_EQ(killed->GetChannel(), nullptr) << name << ": killed before it started";
    for (Sound* sound : sounds) {
      if (sound != killed) {
        EXPECT_EQ(sound->GetState(), Sound::kPlaying) << name;
      }
    }
    // One more frame takes the ended sound out of the active list.
    Frame();
    EXPECT_EQ(ActiveCount(), 3) << name;
    Layer().StopAllSounds();
    Frame();
    EXPECT_EQ(ActiveCount(), 0);
  }
}

// Play is how many samples a set gives before the next set: 0 plays all of a, b and c, then d; 2
// plays a and b, then d.
TEST_F(SoundPlay, PlayCountOfASetThenTheNextSet) {
  struct Case {
    int play;
    const char* want;
  };
  for (const Case& c : {Case{0, "abcd"}, Case{2, "abd"}}) {
    const std::string name = "set" + std::to_string(c.play);
    Define(name.c_str(), {{"Sequence", Array({Struct({{"Samples", Idents({"a", "b", "c"})}, {"Play", Int(c.play)}}),
                                              Struct({{"Samples", Idents({"d"})}})})}});
    Sound* sound = Play(name.c_str());
    Frame();
    ASSERT_EQ(sound->GetState(), Sound::kPlaying);
    Sys::Audio::Channel& channel = *sound->GetChannel();
    // The record is cleared and seeded with a's frames, the sample started first, so PlayedBy
    // spells the whole run.
    Fake(channel).played.clear();
    Fake(channel).played.push_back(Frames("a"));
    // Refill returns false once there is nothing more to chain.
    while (Fake(channel).Refill()) {
    }
    EXPECT_EQ(PlayedBy(*sound), c.want) << c.play;
    Fake(channel).Finish();
    // Ending the last sample ends the sound, and the next frame empties the active list.
    EXPECT_EQ(sound->GetState(), Sound::kEnded) << "the last sample has played out";
    Frame();
    EXPECT_EQ(ActiveCount(), 0);
  }
}

// Two samples looping forever: the start plus seven refills gives four passes of ab, and a second
// of frames does not move the sound off its channel. Stop halts the channel and clears the
// channel's user_data link back to the sound.
TEST_F(SoundPlay, LoopingSetRepeatsOnOneChannelUntilStopped) {
  DefineOneSet("hum", {"a", "b"}, {{"Loop", Bool(true)}});
  Sound* sound = Play("hum");
  Frame();
  Sys::Audio::Channel* channel = sound->GetChannel();
  ASSERT_NE(channel, nullptr);
  EXPECT_TRUE(sound->IsContinuous());
  Refill(sound, 7);
  EXPECT_EQ(PlayedBy(*sound), "abababab");
  Frame(1000);
  EXPECT_EQ(sound->GetChannel(), channel);
  EXPECT_EQ(sound->GetState(), Sound::kPlaying);
  sound->Stop();
  EXPECT_FALSE(Fake(*channel).playing);
  EXPECT_EQ(channel->user_data, nullptr);
}

// Each set counts its two passes alone, giving a, a, b, b; a fourth refill finds nothing.
TEST_F(SoundPlay, EachSetCountsItsOwnPasses) {
  Define("twice", {{"Sequence", Array({Struct({{"Samples", Idents({"a"})}, {"Loop", Int(2)}}),
                                       Struct({{"Samples", Idents({"b"})}, {"Loop", Int(2)}})})}});
  Sound* sound = Play("twice");
  Frame();
  Refill(sound, 3);
  EXPECT_FALSE(Fake(*sound->GetChannel()).Refill());
  EXPECT_EQ(PlayedBy(*sound), "aabb");
}

// Two one-sample sets with no delay are not continuous, so the callback does not chain them; when
// a finishes the sound is ready, and the next frame starts b.
TEST_F(SoundPlay, NextSampleWithoutAPauseStartsAtTheNextUpdate) {
  Define("pair", {{"Sequence", Array({Struct({{"Samples", Idents({"a"})}}), Struct({{"Samples", Idents({"b"})}})})}});
  Sound* sound = Play("pair");
  Frame();
  ASSERT_FALSE(sound->IsContinuous());
  Fake(*sound->GetChannel()).Finish();
  EXPECT_EQ(sound->GetState(), Sound::kReady);
  Frame();
  EXPECT_EQ(sound->GetState(), Sound::kPlaying);
  EXPECT_EQ(PlayedBy(*sound), "ab");
}

// A 500 ms Delay keeps the sound waiting with no channel until at least 500 ms after the first
// frame.
TEST_F(SoundPlay, DelayWaitsBeforeAskingForAChannel) {
  DefineOneSet("late", {"a"}, {}, {{"Delay", Int(500)}});
  Sound* sound = Play("late");
  // Timing counts from after the first Frame(), taken here as 16 ms on.
  const uint32_t started = Now() + 16;
  Frame();
  while (sound->GetState() == Sound::kWaiting) {
    EXPECT_EQ(sound->GetChannel(), nullptr);
    Frame(50);
  }
  EXPECT_EQ(sound->GetState(), Sound::kPlaying);
  EXPECT_GE(Now() - started, 500u);
}

// With Delay 20 and RndDelay 100, each pause after a sample ends must fall in 21..120 ms; while
// waiting the sound lets its channel go, and sixty pauses should give more than ten distinct
// values.
TEST_F(SoundPlay, RandomDelayPausesBetweenSamples) {
  DefineOneSet("drip", {"a"}, {{"Delay", Int(20)}, {"RndDelay", Int(100)}, {"Loop", Int(0)}});
  Sound* sound = Play("drip");
  Frame();
  std::set<uint32_t> pauses;
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(sound->GetState(), Sound::kPlaying) << i;
    Fake(*sound->GetChannel()).Finish();
    ASSERT_EQ(sound->GetState(), Sound::kWaiting);
    // GetTime is when the wait ends, so subtracting Now gives the pause drawn.
    const uint32_t pause = sound->GetTime() - Now();
    EXPECT_GE(pause, 21u);
    EXPECT_LE(pause, 120u);
    pauses.insert(pause);
    Frame(16);
    EXPECT_EQ(sound->GetChannel()->user_data, nullptr) << "a waiting sound lets its channel go";
    Frame(200);
  }
  EXPECT_GT(pauses.size(), 10u);
}

// Pitch 2 with PitchMod 0.1 keeps each pass in [1.8, 2.2); the channel gets that pitch times the
// 0.5 factor set on the sound, as 1.9 gives 0.95.
TEST_F(SoundPlay, PitchModulationScalesEachPass) {
  DefineOneSet("wobble", {"a"}, {{"Pitch", Number(2.0f)}, {"PitchMod", Number(0.1f)}, {"Loop", Int(0)}});
  Sound* sound = Play("wobble");
  sound->SetPitchFactor(0.5f);
  Frame();
  std::set<float> pitches;
  for (int i = 0; i < 50; ++i) {
    EXPECT_GE(sound->GetPitch(), 1.8f);
    EXPECT_LT(sound->GetPitch(), 2.2f);
    pitches.insert(sound->GetPitch());
    Frame();
    EXPECT_FLOAT_EQ(sound->GetChannel()->pitch, sound->GetPitch() * 0.5f);
    Refill(sound, 1);
  }
  EXPECT_GT(pitches.size(), 10u);
}

// The audio callback chains samples while the main thread draws from the global generator:
// its own draws come from the sound layer's generator.
TEST_F(SoundPlay, ChainingDrawsOnlyFromTheLayersOwnGenerator) {
  DefineOneSet("rain", {"a", "b", "c"}, {{"Shuffle", Bool(true)}, {"PitchMod", Number(0.2f)}, {"Loop", Bool(true)}});
  Sound* sound = Play("rain");
  Frame();
  ASSERT_TRUE(sound->IsContinuous());
  // Copies of both generators are taken before chaining; afterwards the global one still gives
  // what its copy gives, while the layer's own no longer matches its copy.
  const Random::NumberGenerator global = Random::g_GlobalGenerator;
  const Random::NumberGenerator own = Layer().GetGenerator();
  Refill(sound, 30);
  Random::NumberGenerator untouched = global;
  EXPECT_EQ(Random::g_GlobalGenerator.GetNumber(1u << 30), untouched.GetNumber(1u << 30));
  Random::NumberGenerator fresh = own;
  EXPECT_NE(Layer().GetGenerator().GetNumber(1u << 30), fresh.GetNumber(1u << 30));
}

// Samples are counted loads: loaded twice and unloaded once they stay, and the second unload
// removes all six. Definitions loaded under a bank are keyed by the bank plus the name, so
// unloading the plain ones leaves the banked one.
TEST_F(SoundPlay, SamplesAndDefinitionsAreCountedLoads) {
  Layer().LoadSamples(AllSamples());
  Layer().UnloadSamples(AllSamples());
  EXPECT_NE(Layer().GetSample(Id("a")), nullptr);
  EXPECT_EQ(Layer().CountSamples(), 6);
  Layer().UnloadSamples(AllSamples());
  EXPECT_EQ(Layer().GetSample(Id("a")), nullptr);
  EXPECT_EQ(Layer().CountSamples(), 0);

  const checksum32 bank = Id("level");
  Zav::Audio::Fields::Struct definitions =
      StructOf({{"boom", Struct({{"Sequence", Array({Struct({{"Samples", Idents({"a"})}})})}})}});
  Layer().LoadSoundDefs(definitions, 0);
  Layer().LoadSoundDefs(definitions, bank);
  const Zav::Audio::SoundDef* plain = Layer().GetSoundDef(Id("boom"));
  const Zav::Audio::SoundDef* banked = Layer().GetSoundDef(bank + Id("boom"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(banked, nullptr);
  EXPECT_NE(plain, banked);
  Layer().UnloadSoundDefs(definitions, 0);
  EXPECT_EQ(Layer().GetSoundDef(Id("boom")), nullptr);
  EXPECT_EQ(Layer().GetSoundDef(bank + Id("boom")), banked);
}

// A definition naming a sample that isn't loaded, and an id with no definition, both still give a
// sound object, but neither stays active after a frame; SetSoundID gives false for the unknown id.
TEST_F(SoundPlay, MissingSampleOrDefinitionEndsTheSound) {
  DefineOneSet("ghost", {"zz"});
  Sound* ghost = Play("ghost");
  Sound* unknown = Play("nothing");
  ASSERT_NE(ghost, nullptr);
  ASSERT_NE(unknown, nullptr);
  EXPECT_FALSE(unknown->SetSoundID(Id("nothing")));
  unknown->Start();
  Frame();
  EXPECT_EQ(ActiveCount(), 0);
}

// Ten looping priority-5 sounds fill all ten channels. A priority-4 sound gets none and moves on
// to its next sample; another priority-5 sound takes the last channel in the group's list and ends
// the sound that held it.
TEST_F(SoundPlay, AFullGroupGivesItsLastLowestChannelToEqualPriorityOnly) {
  DefineOneSet("loud", {"a"}, {{"Loop", Bool(true)}}, {{"Priority", Int(5)}, {"Limit", Int(0)}});
  DefineOneSet("soft", {"b", "c"}, {{"Delay", Int(1)}}, {{"Priority", Int(4)}});
  std::vector<Sound*> loud;
  for (int i = 0; i < 10; ++i) loud.push_back(Play("loud"));
  Frame();
  for (Sound* sound : loud) ASSERT_EQ(sound->GetState(), Sound::kPlaying);

  Sound* soft = Play("soft");
  Frame();
  EXPECT_EQ(soft->GetChannel(), nullptr);
  EXPECT_EQ(soft->GetSampleIndex(), 1) << "no channel: on to the next sample";

  Sys::Audio::Channel* last = nullptr;
  // Walks the group's linked channel list to its end.
  for (Sys::Audio::Channel* c = Layer().GetGroup().FirstChannel(); c != nullptr; c = c->next_in_group) last = c;
  Sound* displaced = static_cast<Sound*>(last->user_data);
  Sound* taker = Play("loud");
  Frame();
  EXPECT_EQ(taker->GetChannel(), last);
  EXPECT_EQ(taker->GetState(), Sound::kPlaying);
  EXPECT_EQ(displaced->GetState(), Sound::kEnded);
  EXPECT_FALSE(displaced->OwnsChannel());
}

// Unloading a playing sample stops its channel, clears the channel's sample and ends the sound;
// unloading a playing definition ends its sound and drops the sound's definition.
TEST_F(SoundPlay, UnloadingWhatPlaysStopsItFirst) {
  DefineOneSet("buzz", {"a"}, {{"Loop", Bool(true)}});
  DefineOneSet("ring", {"b"}, {{"Loop", Bool(true)}});
  Sound* buzz = Play("buzz");
  Sound* ring = Play("ring");
  Frame();
  Sys::Audio::Channel* buzz_channel = buzz->GetChannel();
  Sys::Audio::Channel* ring_channel = ring->GetChannel();
  ASSERT_TRUE(Fake(*buzz_channel).playing);

  Layer().UnloadSamples(StructOf({{"a", Struct({})}}));
  EXPECT_EQ(Layer().GetSample(Id("a")), nullptr);
  EXPECT_FALSE(Fake(*buzz_channel).playing);
  EXPECT_EQ(buzz_channel->sample, nullptr);
  EXPECT_EQ(buzz->GetState(), Sound::kEnded);

  Layer().UnloadSoundDefs(StructOf({{"ring", Struct({})}}), 0);
  EXPECT_EQ(Layer().GetSoundDef(Id("ring")), nullptr);
  EXPECT_EQ(ring->GetState(), Sound::kEnded);
  EXPECT_EQ(ring->GetDefinition(), nullptr);
  EXPECT_FALSE(Fake(*ring_channel).playing);
  Frame();
  EXPECT_EQ(ActiveCount(), 0);
}

// Restarted with 2 as Setup's second argument, only two sounds can be made: the third PlaySound
// gives null, and two stay active.
TEST_F(SoundPlay, PoolExhaustedPlaysNothing) {
  Zav::Audio::Manager::Shutdown();
  ASSERT_TRUE(Zav::Audio::Manager::Setup(10, 2));
  Layer().LoadSamples(AllSamples());
  DefineOneSet("tick", {"a"}, {}, {{"Limit", Int(0)}});
  EXPECT_NE(Play("tick"), nullptr);
  EXPECT_NE(Play("tick"), nullptr);
  EXPECT_EQ(Play("tick"), nullptr);
  Frame();
  EXPECT_EQ(ActiveCount(), 2);
}

}  // namespace
