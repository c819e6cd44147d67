/*
 * Test fixture for the audio layer on a booted script host. Start writes an archive holding the
 * counting thread, an empty sound module, the given music and audio modules and six 16-bit PCM
 * samples named a to f. It then boots, sets the fake clock, and starts the system audio manager,
 * the scripted music and the layer, in that order. TearDown shuts the layer, the music and the
 * system audio manager down before the base teardown. Frame advances the clock and updates the
 * layer. The helpers build script values through the global script manager, load sound
 * definitions, and map the sample data a fake channel played back to sample names.
 */
#include "tests/support/sound_layer.h"

#include <vector>

#include "core/crc.h"
#include "core/system_time.h"
#include "platform/os.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_array.h"
#include "tests/support/native_call.h"
#include "tests/support/sample_writer.h"
#include "tests/support/script_image.h"
#include "tests/support/wad_writer.h"

namespace Support {

namespace {

constexpr const char* kSampleNames[] = {"a", "b", "c", "d", "e", "f"};

std::vector<uint8_t> sample_file(int index) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatPCM16, 1, 32000);
  // Each sample has its own length, and its frames their own bytes.
  std::vector<uint8_t> frames(static_cast<size_t>(200 + 20 * index), static_cast<uint8_t>(index + 1));
  return SampleFile(format, frames);
}

// The fake clock counts ticks, so milliseconds are converted first.
void set_clock(uint32_t milliseconds) { Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(milliseconds)); }

}  // namespace

// Declares MusicTracks t1 to t3, each naming a file, GameDialog "hello", and TrackLists "list" and
// "mixed" (with shuffle true), each over t1, t2 and t3.
const char* const kTestMusicModule = R"(
.body
  push_int 3
  new_struct
  push_ident 't1'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "one"
  add_entry
  add_entry
  push_ident 't2'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "two"
  add_entry
  add_entry
  push_ident 't3'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "three"
  add_entry
  add_entry
  declare 'MusicTracks'->slot
  assign

  push_int 1
  new_struct
  push_ident 'hello'
  push_int 1
  new_struct
  push_ident 'file'
  push_str "hello"
  add_entry
  add_entry
  declare 'GameDialog'->slot
  assign

  push_int 2
  new_struct
  push_ident 'list'
  push_int 1
  new_struct
  push_ident 'tracks'
  push_int 3
  new_array
  push_int 0
  push_ident 't1'
  init_array
  push_ident 't2'
  init_array
  push_ident 't3'
  init_array
  drop
  add_entry
  add_entry
  push_ident 'mixed'
  push_int 2
  new_struct
  push_ident 'shuffle'
  push_true
  add_entry
  push_ident 'tracks'
  push_int 3
  new_array
  push_int 0
  push_ident 't1'
  init_array
  push_ident 't2'
  init_array
  push_ident 't3'
  init_array
  drop
  add_entry
  add_entry
  declare 'TrackLists'->slot
  assign
  push_nil
  return
.end
)";

void SoundLayerTest::Start(const char* music_module, const char* audio_module, int channels,
                           Sys::Audio::Device* device) {
  // Start builds the archive itself rather than through WriteScripts, because the sample files are
  // not assembled scripts.
  std::vector<WadEntry> entries = {
      {"scripts/thread.o", AssembleScript(kCountingThreadModule)},
      {"scripts/sound.o", AssembleScript(kEmptyModule)},
      {"scripts/music.o", AssembleScript(music_module)},
      {"scripts/audio.o", AssembleScript(audio_module)},
  };
  int index = 0;
  for (const char* name : kSampleNames) {
    // Sample names and file contents follow kSampleNames order: "audio/a.sfx.wii" gets index 0.
    entries.push_back({std::string("audio/") + name + ".sfx.wii", sample_file(index++)});
  }
  disc_.Write("wad/startup_scripts.wad", WadArchive(entries));
  ASSERT_TRUE(Boot());
  // The clock is set to kStartTime only after Boot, so time spent booting does not count.
  now_ = kStartTime;
  set_clock(now_);
  // The fixture's own device_ is used when no device is given.
  ASSERT_TRUE(Sys::Audio::Manager::Setup(device != nullptr ? device : &device_, 32));
  music_ = &ScriptedMusic::Install();
  ASSERT_TRUE(Zav::Audio::Manager::Setup(channels, 0));
}

void SoundLayerTest::TearDown() {
  Zav::Audio::Manager::Shutdown();
  Sys::Audio::Music::Shutdown();
  Sys::Audio::Manager::Shutdown();
  ScriptHostTest::TearDown();
}

// now_ accumulates: after Frame(16) twice the clock stands at kStartTime + 32 ms.
void SoundLayerTest::Frame(uint32_t milliseconds) {
  now_ += milliseconds;
  set_clock(now_);
  Layer().Update();
}

Qel::Variant SoundLayerTest::Int(int value) { return NativeCall::Int(value); }

Qel::Variant SoundLayerTest::Number(float value) { return NativeCall::Number(value); }

Qel::Variant SoundLayerTest::Bool(bool value) { return NativeCall::Bool(value); }

Qel::Variant SoundLayerTest::String(const char* text) {
  Qel::Variant v;
  v = Script::g_Manager->GetString(text);
  return v;
}

Qel::Variant SoundLayerTest::Ident(const char* text) {
  Qel::Variant v;
  v = Script::g_Manager->GetIdent(text);
  return v;
}

// The identifiers go in the given order; the NewArray result is used without a check.
Qel::Variant SoundLayerTest::Idents(std::initializer_list<const char*> names) {
  Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(names.size()));
  int i = 0;
  for (const char* name : names) array->SetValueByIndex(i++, Ident(name));
  Qel::Variant v;
  v = array;
  return v;
}

Qel::Variant SoundLayerTest::Array(std::initializer_list<Qel::Variant> values) {
  Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(values.size()));
  int i = 0;
  for (const Qel::Variant& value : values) array->SetValueByIndex(i++, value);
  Qel::Variant v;
  v = array;
  return v;
}

// The struct is made with exactly one slot per field.
Zav::Audio::Fields::Struct SoundLayerTest::StructOf(std::initializer_list<Field> fields) {
  Zav::Audio::Fields::Struct s = Script::g_Manager->NewStruct(static_cast<int>(fields.size()));
  for (const Field& field : fields) s->AddValueByIdentString(field.first, field.second, false, false);
  return s;
}

Qel::Variant SoundLayerTest::Struct(std::initializer_list<Field> fields) {
  Qel::Variant v;
  v = StructOf(fields);
  return v;
}

Zav::Audio::Fields::Struct SoundLayerTest::AllSamples() {
  Zav::Audio::Fields::Struct samples = Script::g_Manager->NewStruct(6);
  for (const char* name : kSampleNames) {
    samples->AddValueByIdentString(name, Struct({{"file", String(name)}}), false, false);
  }
  return samples;
}

// The sample is looked up by the CRC of its name; nullptr while the layer has not loaded it.
const uint8_t* SoundLayerTest::Frames(const char* sample) {
  const Sys::Audio::Sample* loaded = Layer().GetSample(Crc::GenerateCRCFromString(sample));
  return loaded != nullptr ? loaded->Data() : nullptr;
}

void SoundLayerTest::Define(const char* name, std::initializer_list<Field> fields) {
  Zav::Audio::Fields::Struct definitions = Script::g_Manager->NewStruct(1);
  definitions->AddValueByIdentString(name, Struct(fields), false, false);
  // Each Define passes a one-entry struct mapping the name to a struct of the given fields.
  Layer().LoadSoundDefs(definitions, 0);
}

void SoundLayerTest::DefineOneSet(const char* name, std::initializer_list<const char*> samples,
                                  std::initializer_list<Field> set_fields,
                                  std::initializer_list<Field> definition_fields) {
  Zav::Audio::Fields::Struct set = StructOf(set_fields);
  set->AddValueByIdentString("Samples", Idents(samples), false, false);
  Qel::Variant set_value;
  set_value = set;
  Zav::Audio::Fields::Struct definition = StructOf(definition_fields);
  // The result is name mapped to {definition_fields..., Sequence: [{set_fields..., Samples:
  // [sample idents]}]}.
  definition->AddValueByIdentString("Sequence", Array({set_value}), false, false);
  Zav::Audio::Fields::Struct definitions = Script::g_Manager->NewStruct(1);
  Qel::Variant definition_value;
  definition_value = definition;
  definitions->AddValueByIdentString(name, definition_value, false, false);
  Layer().LoadSoundDefs(definitions, 0);
}

std::string SoundLayerTest::PlayedBy(const Zav::Audio::Sound& sound) {
  std::string names;
  // No channel gives an empty string.
  if (sound.GetChannel() == nullptr) return names;
  // Each played data pointer is matched against the loaded data of all six samples, with "?" when
  // none matches; a channel that played b and then a gives "ba".
  for (const uint8_t* data : Fake(*sound.GetChannel()).played) {
    const char* found = "?";
    for (const char* name : kSampleNames) {
      if (Frames(name) == data) found = name;
    }
    names += found;
  }
  return names;
}

}  // namespace Support
