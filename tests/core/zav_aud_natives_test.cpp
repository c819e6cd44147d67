/*
 * Calls the sound module's script natives through a NativeCall helper and checks what each does to
 * sounds, the music player and the volume settings. The fixture starts the layer with every test
 * sample loaded and builds the caller over the base's script machine. Call passes a list of
 * variants to a native of the "sound" module; FloatOf reads a getter's result as a float, failing
 * the test and giving -1 when Get can't read one; Newest gives the last entry of the active sound
 * list, where these tests expect a sound just played to be.
 */
#include "core/zav_aud_natives.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "core/crc.h"
#include "core/zav_aud_manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "tests/support/native_call.h"
#include "tests/support/sound_layer.h"

namespace {

using Support::NativeCall;
using Zav::Audio::Sound;

checksum32 Id(const char* name) { return Crc::GenerateCRCFromString(name); }

class SoundModule : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    Start();
    Layer().LoadSamples(AllSamples());
    call_ = std::make_unique<NativeCall>(Machine());
  }
  void TearDown() override {
    // The caller was built over the base's machine, so it is released before the base tears down.
    call_.reset();
    SoundLayerTest::TearDown();
  }
  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) { return (*call_)("sound", name, args); }
  float FloatOf(const char* name) {
    float value = -1.0f;
    EXPECT_TRUE(Call(name).Get(value)) << name;
    return value;
  }
  static Sound* Newest() { return Layer().GetActiveSounds().GetLast(); }

  std::unique_ptr<NativeCall> call_;
};

// The table is read by index in this order and ends with a null name at index 23, right after the
// 23 natives checked.
TEST_F(SoundModule, TheTableHasItsTwentyThreeNativesInOrder) {
  const char* const names[] = {"PlaySound",      "StopAllSounds",   "PauseAllSounds", "ResumeAllSounds",
                               "PlayMusic",      "PlayTrackList",   "NextTrack",      "SwitchMusic",
                               "PlayDialog",     "StopDialog",      "StopMusic",      "PauseMusic",
                               "ResumeMusic",    "GetMusicVolume",  "SetMusicVolume", "GetSFXVolume",
                               "SetSFXVolume",   "GetDialogVolume", "SetDialogVolume", "SetMasterVolume",
                               "GetMasterVolume", "SetVolumeLimit", "GetVolumeLimit"};
  int i = 0;
  for (const char* name : names) EXPECT_STREQ(Zav::Audio::native_info[i++].name, name);
  EXPECT_EQ(Zav::Audio::native_info[23].name, nullptr);
}

// A sound may be named by string, by identifier or by the integer value of its checksum; each of
// the three forms starts its own sound with the given speaker mask.
TEST_F(SoundModule, PlaySoundTakesAStringAnIdentifierOrTheIdItself) {
  DefineOneSet("hit", {"a"}, {}, {{"Limit", Int(0)}});
  const Zav::Audio::SoundDef* hit = Layer().GetSoundDef(Id("hit"));
  for (const Qel::Variant& sound : {String("hit"), Ident("hit"), Int(static_cast<int>(Id("hit")))}) {
    Call("PlaySound", {Struct({{"sound", sound}, {"speaker_mask", Int(2)}})});
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->GetID(), Id("hit"));
    EXPECT_EQ(Newest()->GetDefinition(), hit);
    EXPECT_EQ(Newest()->GetSpeakerMask(), 2);
  }
  Frame();
  int count = 0;
  for (Sound* sound : Layer().GetActiveSounds()) count += sound->GetState() == Sound::kPlaying ? 1 : 0;
  EXPECT_EQ(count, 3);

  // Nothing to play: no struct, no id, an id of 0.
  Call("PlaySound", {String("hit")});
  Call("PlaySound", {Struct({{"speaker_mask", Int(1)}})});
  Call("PlaySound", {Struct({{"sound", Int(0)}})});
  // A float is none of the three accepted forms, so this call plays nothing either.
  Call("PlaySound", {Struct({{"sound", Number(2.0f)}})});
  // Still the three sounds from before: none of the four calls above added one.
  count = 0;
  for (Sound* sound : Layer().GetActiveSounds()) count += sound != nullptr ? 1 : 0;
  EXPECT_EQ(count, 3);
}

// Placed at the object, the step is heard at a quarter; after the object is deleted the same
// handle no longer resolves, and the sound plays at full.
TEST_F(SoundModule, PlaySoundAtALiveObjectOnly) {
  DefineOneSet("step", {"a"}, {},
               {{"Limit", Int(0)}, {"SpacialInfo", Struct({{"DropOffStart", Number(5.0f)}, {"DropOffRange", Number(20.0f)}})}});
  auto* object = new Obj::Object;
  object->SetWorldPos(Math::Vector(2048.0f, 2048.0f, 2048.0f + 12.5f, 1.0f), false, false);
  Qel::Variant held;
  // The handle is taken while the object lives and reused after delete, so the second call passes
  // a stale handle.
  held = Script::HostObjects::PointerTo(object);
  Call("PlaySound", {Struct({{"sound", Ident("step")}, {"obj", held}})});
  EXPECT_NEAR(Newest()->GetAttenuation(), 0.25f, 1e-5f);
  delete object;
  Call("PlaySound", {Struct({{"sound", Ident("step")}, {"obj", held}})});
  EXPECT_FLOAT_EQ(Newest()->GetAttenuation(), 1.0f) << "an object that is gone plays unplaced";
}

// PlayMusic and SwitchMusic loop (-1) unless loop is false (one play), and a track given as a
// string is ignored. PlayTrackList plays one pass unless its second argument is true, and
// NextTrack moves the list from t1 to t2.
TEST_F(SoundModule, MusicAndTrackListsLoopAsAsked) {
  Zav::Audio::MusicPlayer& player = Layer().GetMusic();
  Call("PlayMusic", {Ident("t1")});
  EXPECT_EQ(player.GetMusicSession().id, Id("t1"));
  EXPECT_EQ(player.GetMusicSession().play_count, -1);
  Call("PlayMusic", {Struct({{"track", Ident("t2")}, {"loop", Bool(false)}})});
  EXPECT_EQ(player.GetMusicSession().id, Id("t2"));
  EXPECT_EQ(player.GetMusicSession().play_count, 1);
  Call("SwitchMusic", {Struct({{"track", Ident("t3")}})});
  EXPECT_EQ(player.GetMusicSession().id, Id("t3"));
  EXPECT_EQ(player.GetMusicSession().play_count, -1);
  Call("PlayMusic", {Struct({{"track", String("t1")}})});
  EXPECT_EQ(player.GetMusicSession().id, Id("t3")) << "a track must be an identifier";

  Call("PlayTrackList", {Ident("list")});
  EXPECT_EQ(player.GetCurrentList(), Id("list"));
  EXPECT_EQ(player.GetPassesLeft(), 1);
  Call("PlayTrackList", {Ident("list"), Bool(true)});
  EXPECT_EQ(player.GetPassesLeft(), -1);
  Call("NextTrack");
  EXPECT_EQ(player.GetCurrentTrack(), Id("t2"));

  Call("PlayDialog", {Ident("hello")});
  EXPECT_EQ(player.GetDialogSession().id, Id("hello"));
  Call("StopDialog");
  EXPECT_EQ(player.GetDialogSession().id, 0u);
  Call("StopMusic");
  EXPECT_EQ(player.GetMusicSession().id, 0u);
  // Pause and resume reach the stream even though StopMusic has just cleared the session.
  Call("PauseMusic");
  EXPECT_TRUE(Music().paused);
  Call("ResumeMusic");
  EXPECT_FALSE(Music().paused);
}

// SFX volume may go above 1, master volume is held to 1 and the limit to 0..1; with no argument,
// the limit and the music volume go back to 1, and a dialog volume that is not a number leaves the
// old value.
TEST_F(SoundModule, VolumesAndTheirDefaults) {
  Call("SetSFXVolume", {Number(2.0f)});
  EXPECT_FLOAT_EQ(Layer().GetGroup().Volume(), 2.0f);
  EXPECT_FLOAT_EQ(FloatOf("GetSFXVolume"), 2.0f);
  Call("SetMasterVolume", {Number(2.0f)});
  EXPECT_FLOAT_EQ(FloatOf("GetMasterVolume"), 1.0f);
  Call("SetVolumeLimit", {Number(-1.0f)});
  EXPECT_FLOAT_EQ(FloatOf("GetVolumeLimit"), 0.0f);
  Call("SetVolumeLimit");
  EXPECT_FLOAT_EQ(FloatOf("GetVolumeLimit"), 1.0f);
  Call("SetMusicVolume", {Number(0.5f)});
  EXPECT_FLOAT_EQ(FloatOf("GetMusicVolume"), 0.5f);
  Call("SetMusicVolume");
  EXPECT_FLOAT_EQ(FloatOf("GetMusicVolume"), 1.0f);
  Call("SetDialogVolume", {String("loud")});
  EXPECT_FLOAT_EQ(FloatOf("GetDialogVolume"), 1.0f);
  Call("SetDialogVolume", {Int(0)});
  EXPECT_FLOAT_EQ(FloatOf("GetDialogVolume"), 0.0f);
}

// NaN (as "Sqrt" of a negative number makes) has no place in 0..1: each keeps its volume.
TEST_F(SoundModule, ANaNVolumeKeepsTheOneSet) {
  const Qel::Variant nan = Number(std::numeric_limits<float>::quiet_NaN());
  struct Case {
    const char* set;
    const char* get;
  };
  // Each setter gets 0.25 and then NaN; the getter must still give 0.25.
  for (const Case c : {Case{"SetSFXVolume", "GetSFXVolume"}, Case{"SetMasterVolume", "GetMasterVolume"},
                       Case{"SetVolumeLimit", "GetVolumeLimit"}}) {
    Call(c.set, {Number(0.25f)});
    Call(c.set, {nan});
    EXPECT_FLOAT_EQ(FloatOf(c.get), 0.25f) << c.set;
  }
  // The manager's combined volume is built from the kept values, not from NaN.
  EXPECT_FLOAT_EQ(Sys::Audio::g_Manager->EffectiveVolume(), 0.0625f);
}

// Pause and resume act on the sound's channel, while StopAllSounds ends the sound itself.
TEST_F(SoundModule, PauseAndStopReachEverySound) {
  DefineOneSet("hum", {"a"}, {{"Loop", Bool(true)}});
  Sound* sound = Layer().PlaySound(Id("hum"), 0);
  Frame();
  Call("PauseAllSounds");
  EXPECT_TRUE(sound->GetChannel()->IsPaused());
  Call("ResumeAllSounds");
  EXPECT_FALSE(sound->GetChannel()->IsPaused());
  Call("StopAllSounds");
  EXPECT_EQ(sound->GetState(), Sound::kEnded);
}

}  // namespace
