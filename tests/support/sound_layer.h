#pragma once
// The sound layer on a booted script host, for the length of a test: the disc's start-up
// archive holds the script modules "thread", "sound", "music" and "audio" (the last two
// given by the test) and six small sample files "audio/a.sfx.wii" to "audio/f.sfx.wii";
// the audio manager runs over the recording device of fake_audio.h and the music stream is
// scripted. Time is the test's: Frame moves the clock and runs the layer's frame work.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/zav_aud_manager.h"
#include "tests/support/fake_audio.h"
#include "tests/support/script_host.h"

namespace Support {

// A "music" module with the tracks "t1", "t2", "t3" (files "one", "two", "three"), the
// dialogue line "hello" (file "hello") and the lists "list" [t1, t2, t3] and "mixed"
// (shuffled) [t1, t2, t3].
extern const char* const kTestMusicModule;

class SoundLayerTest : public ScriptHostTest {
 protected:
  using Field = std::pair<const char*, Qel::Variant>;

  static constexpr uint32_t kStartTime = 1000;

  void TearDown() override;

  // Boots the host with the modules and sets the layer up with `channels` channels of 32,
  // over `device` (the recording device when null).
  void Start(const char* music_module = kTestMusicModule, const char* audio_module = kEmptyModule,
             int channels = 10, Sys::Audio::Device* device = nullptr);
  // Moves the clock `milliseconds` on, then runs the layer's frame work.
  void Frame(uint32_t milliseconds = 16);
  uint32_t Now() const { return now_; }

  static Zav::Audio::Manager& Layer() { return *Zav::Audio::g_Manager; }
  ScriptedMusic& Music() { return *music_; }

  // Script values.
  static Qel::Variant Int(int value);
  static Qel::Variant Number(float value);
  static Qel::Variant Bool(bool value);
  static Qel::Variant String(const char* text);
  static Qel::Variant Ident(const char* text);
  static Qel::Variant Idents(std::initializer_list<const char*> names);
  static Qel::Variant Array(std::initializer_list<Qel::Variant> values);
  static Qel::Variant Struct(std::initializer_list<Field> fields);
  static Zav::Audio::Fields::Struct StructOf(std::initializer_list<Field> fields);

  // {a: {file: "a"}, ..., f: {file: "f"}}.
  static Zav::Audio::Fields::Struct AllSamples();
  // The frames of the loaded sample, which channels name when they play it.
  static const uint8_t* Frames(const char* sample);
  // Loads the one definition `name` (bank 0).
  static void Define(const char* name, std::initializer_list<Field> fields);
  // {"Sequence": [{"Samples": [...], set fields...}]} with the definition's own fields.
  static void DefineOneSet(const char* name, std::initializer_list<const char*> samples,
                           std::initializer_list<Field> set_fields = {},
                           std::initializer_list<Field> definition_fields = {});

  static FakeAudioChannel& Fake(Sys::Audio::Channel& channel) { return FakeAudioDevice::Of(channel); }
  // The samples the sound's channel has played so far, by name ("?" for others).
  static std::string PlayedBy(const Zav::Audio::Sound& sound);

 private:
  FakeAudioDevice device_;
  ScriptedMusic* music_ = nullptr;
  uint32_t now_ = kStartTime;
};

}  // namespace Support
