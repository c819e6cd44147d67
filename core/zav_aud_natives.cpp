/*
 * Script natives of the module "sound". Each reads its arguments and returns at once when the
 * manager it needs is absent. It then forwards the call to the game's sound manager, to the system
 * audio manager for master volume and limit, or straight to the system music stream for pausing
 * and resuming. Getters write into result. native_info lists the natives for InstallSoundModule,
 * which binds them to the loaded module.
 */
#include "core/zav_aud_natives.h"

#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "core/zav_aud_manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"

namespace Zav::Audio {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::Argument;
using Qel::Builtin::ArgumentOr;

// A negative count means for ever in a Session's play_count.
constexpr int32_t kForever = -1;
constexpr int32_t kOnce = 1;

int32_t play_count(bool loop) { return loop ? kForever : kOnce; }

// Argument i's identifier checksum; false for any other value.
bool ident_argument(const Params* params, int i, checksum32& id) {
  // Only identifiers are accepted; a string or a number fails here.
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (!Argument(params, i, ident) || !ident) return false;
  id = ident->CRC();
  return true;
}

// "PlayMusic" and "SwitchMusic": an identifier (looping), or {"track", "loop" (true)}.
bool track_argument(const Params* params, checksum32& track, int32_t& count) {
  static const checksum32 kTrack = Crc::GenerateCRCFromString("track");
  static const checksum32 kLoop = Crc::GenerateCRCFromString("loop");
  // A bare identifier loops for ever.
  if (ident_argument(params, 0, track)) {
    count = kForever;
    return true;
  }
  // Otherwise the first argument must be a struct that names the track.
  Fields::Struct fields;
  if (!Argument(params, 0, fields) || !fields) return false;
  track = Fields::IdentChecksum(Fields::Value(fields, kTrack));
  // A missing or non-identifier "track" gives 0 and rejects the call.
  if (track == 0) return false;
  // loop starts true and stays true unless Read sets it.
  bool loop = true;
  Fields::Read(fields, kLoop, loop);
  count = play_count(loop);
  return true;
}

// The first argument, or 1.0 when it is missing.
float float_argument(const Params* params) { return ArgumentOr(params, 0, 1.0f); }

void s_play_sound(Handle<ThreadInterface>, Params* params, Variant&) {
  static const checksum32 kSound = Crc::GenerateCRCFromString("sound");
  static const checksum32 kSpeakerMask = Crc::GenerateCRCFromString("speaker_mask");
  static const checksum32 kObj = Crc::GenerateCRCFromString("obj");
  Fields::Struct fields;
  // Needs the game manager and a struct argument; otherwise nothing plays.
  if (g_Manager == nullptr || !Argument(params, 0, fields) || !fields) return;
  int32_t mask = 0;
  Fields::Read(fields, kSpeakerMask, mask);
  // The sound may be given as a string, an integer or an identifier.
  const checksum32 id = get_item_crc(Fields::Value(fields, kSound));
  if (id == 0) return;
  // An object that is gone counts as none: the sound plays where it is, unplaced.
  const auto* object =
      static_cast<const Obj::Object*>(Script::HostObjects::Find(Fields::Value(fields, kObj), Script::HostObjectKind::Object));
  // Only the mask's low 8 bits reach the manager: 0x103 becomes 0x03.
  const auto speakers = static_cast<unsigned char>(mask);
  // A found object places the sound at its world position.
  if (object != nullptr) {
    g_Manager->PlaySoundAt(id, object->GetWorldPos(), speakers);
  } else {
    g_Manager->PlaySound(id, speakers);
  }
}

void s_stop_all_sounds(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->StopAllSounds();
}

void s_pause_all_sounds(Handle<ThreadInterface>, Params*, Variant&) {
  // Acts on the manager's group, the same one whose volume the SFX natives read and set.
  if (g_Manager != nullptr) g_Manager->GetGroup().PauseAll();
}

void s_resume_all_sounds(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->GetGroup().ResumeAll();
}

void s_play_music(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 track = 0;
  int32_t count = 0;
  // A track argument that doesn't parse leaves the music untouched.
  if (g_Manager != nullptr && track_argument(params, track, count)) g_Manager->PlayMusic(track, count);
}

void s_play_track_list(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 list = 0;
  if (g_Manager == nullptr || !ident_argument(params, 0, list)) return;
  bool loop = false;
  // The second argument is optional. Without it the list plays one pass; with true it loops for
  // ever.
  if (params != nullptr && params->count >= 2) Argument(params, 1, loop);
  g_Manager->PlayTrackList(list, play_count(loop));
}

void s_next_track(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->NextTrack();
}

void s_switch_music(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 track = 0;
  int32_t count = 0;
  if (g_Manager != nullptr && track_argument(params, track, count)) g_Manager->SwitchMusic(track, count);
}

void s_play_dialog(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 line = 0;
  // A line must be a bare identifier; the struct form that music accepts is not read here.
  if (g_Manager != nullptr && ident_argument(params, 0, line)) g_Manager->PlayDialog(line);
}

void s_stop_dialog(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->StopDialog();
}

void s_stop_music(Handle<ThreadInterface>, Params*, Variant&) {
  if (g_Manager != nullptr) g_Manager->StopMusic();
}

// Goes to the system stream directly, so it works without the game manager and leaves the player's
// state alone.
void s_pause_music(Handle<ThreadInterface>, Params*, Variant&) { Sys::Audio::PauseMusic(); }

void s_resume_music(Handle<ThreadInterface>, Params*, Variant&) { Sys::Audio::ResumeMusic(); }

void s_get_music_volume(Handle<ThreadInterface>, Params*, Variant& result) {
  // Returns the requested music volume, not the volume a fade has reached.
  if (g_Manager != nullptr) result = g_Manager->GetMusic().GetMusicSession().volume;
}

void s_set_music_volume(Handle<ThreadInterface>, Params* params, Variant&) {
  // A missing argument sets 1.0.
  if (g_Manager != nullptr) g_Manager->SetMusicVolume(float_argument(params));
}

void s_get_sfx_volume(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager != nullptr) result = g_Manager->GetGroup().Volume();
}

void s_set_sfx_volume(Handle<ThreadInterface>, Params* params, Variant&) {
  if (g_Manager != nullptr) g_Manager->GetGroup().SetVolume(float_argument(params));
}

void s_get_dialog_volume(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager != nullptr) result = g_Manager->GetMusic().GetDialogSession().volume;
}

void s_set_dialog_volume(Handle<ThreadInterface>, Params* params, Variant&) {
  if (g_Manager != nullptr) g_Manager->SetDialogVolume(float_argument(params));
}

void s_set_master_volume(Handle<ThreadInterface>, Params* params, Variant&) {
  // Master volume and limit belong to the system audio manager, a different g_Manager from the
  // game's.
  if (Sys::Audio::g_Manager != nullptr) Sys::Audio::g_Manager->SetMasterVolume(float_argument(params));
}

void s_get_master_volume(Handle<ThreadInterface>, Params*, Variant& result) {
  if (Sys::Audio::g_Manager != nullptr) result = Sys::Audio::g_Manager->MasterVolume();
}

void s_set_volume_limit(Handle<ThreadInterface>, Params* params, Variant&) {
  if (Sys::Audio::g_Manager != nullptr) Sys::Audio::g_Manager->SetVolumeLimit(float_argument(params));
}

void s_get_volume_limit(Handle<ThreadInterface>, Params*, Variant& result) {
  if (Sys::Audio::g_Manager != nullptr) result = Sys::Audio::g_Manager->VolumeLimit();
}

}  // namespace

checksum32 get_item_crc(const Qel::Variant& value) {
  Qel::HBHandle<Qel::StringInterface> text;
  // Strings are hashed.
  if (value.Get(text) && text) return Crc::GenerateCRCFromString(text->Text());
  int id = 0;
  // Only integer-typed values are taken as numbers; a negative one wraps to a large checksum, so
  // -1 gives 0xFFFFFFFF.
  if (value.Is(Qelvm::VType::Integer) && value.Get(id)) return static_cast<checksum32>(id);
  // Identifiers give their checksum, and anything else is left to IdentChecksum.
  return Fields::IdentChecksum(value);
}

// Each entry holds a native's script name and its function; the entry of nulls ends the table.
const Qel::NativeFunctionInfo native_info[] = {
    {"PlaySound", &s_play_sound, 0},
    {"StopAllSounds", &s_stop_all_sounds, 0},
    {"PauseAllSounds", &s_pause_all_sounds, 0},
    {"ResumeAllSounds", &s_resume_all_sounds, 0},
    {"PlayMusic", &s_play_music, 0},
    {"PlayTrackList", &s_play_track_list, 0},
    {"NextTrack", &s_next_track, 0},
    {"SwitchMusic", &s_switch_music, 0},
    {"PlayDialog", &s_play_dialog, 0},
    {"StopDialog", &s_stop_dialog, 0},
    {"StopMusic", &s_stop_music, 0},
    {"PauseMusic", &s_pause_music, 0},
    {"ResumeMusic", &s_resume_music, 0},
    {"GetMusicVolume", &s_get_music_volume, 0},
    {"SetMusicVolume", &s_set_music_volume, 0},
    {"GetSFXVolume", &s_get_sfx_volume, 0},
    {"SetSFXVolume", &s_set_sfx_volume, 0},
    {"GetDialogVolume", &s_get_dialog_volume, 0},
    {"SetDialogVolume", &s_set_dialog_volume, 0},
    {"SetMasterVolume", &s_set_master_volume, 0},
    {"GetMasterVolume", &s_get_master_volume, 0},
    {"SetVolumeLimit", &s_set_volume_limit, 0},
    {"GetVolumeLimit", &s_get_volume_limit, 0},
    {nullptr, nullptr, 0},
};

// The installer for the module "sound"; its name is what InstallSoundModule loads.
const Qel::ModuleInstaller SOUND_Module("sound", native_info, "sound");

Qel::Handle<Qel::ModuleInterface> InstallSoundModule() {
  // Without a script manager or machine, nothing is registered and the handle is empty.
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return {};
  Script::g_Manager->GetMachine()->RegisterModule(&SOUND_Module);
  Qel::Handle<Qel::ModuleInterface> module = Script::g_Manager->LoadModule(SOUND_Module.name, {});
  // Natives are bound only when the module loaded, and the caller gets the handle either way.
  if (module) module->BindNativeFunctions(native_info);
  return module;
}

}  // namespace Zav::Audio
