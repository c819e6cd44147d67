// The natives of the script module "asset": zones and the zone context, models, material
// libraries, images, skeletons, animations with their aliases and events, and sound
// samples and definitions. Each works on the asset manager's current zone and does nothing
// while there is none. Struct fields are read by name; one that is missing or of another
// type is absent. Every load takes one reference where the asset is counted and notes it as
// the scripts'; an unload gives one back only while the scripts hold one on that asset, so
// what engine code holds is never released by a script.

#include <cstdio>
#include <cstring>

#include "core/str.h"
#include "core/zav_aud_manager.h"
#include "engine/asset_fields.h"
#include "engine/assetman.h"
#include "gfx/anim_bank.h"
#include "gfx/gfx3d.h"
#include "gfx/image.h"
#include "gfx/material_lib.h"
#include "script/vm/qel_builtin_args.h"

namespace Asset {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::Argument;

// Field names are matched by the CRC of their text, computed again on each call.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// Null both without an asset manager and while it has no current zone, which turns every zone
// native below into a no-op.
Zone* current_zone() { return g_Manager != nullptr ? g_Manager->GetCurrentZone() : nullptr; }

// Argument 0 as a struct; false for anything else.
bool struct_argument(const Params* params, Fields::Struct& out) { return Argument(params, 0, out) && out; }

// Argument i's identifier checksum; false for anything else.
bool ident_argument(const Params* params, int i, checksum32& out) {
  // The argument's variant goes through the same identifier check as struct fields, so strings,
  // numbers and nil are rejected.
  return Fields::Ident(Qel::Builtin::ValueArgument(params, i), out);
}

// A script string copied into a "String Heap" buffer (absent: the empty text). False when
// the heap cannot hold it: the native then does nothing.
bool copy_text(const Qel::HBHandle<Qel::StringInterface>& string, Str::String& out) {
  // A null string copies as the empty text, so an absent field still counts as a successful copy.
  const char* text = string ? string->Text() : "";
  out = text;
  // The copy counts as failed when its text differs from the source; an empty source always
  // compares equal.
  return std::strcmp(out.GetText(), text) == 0;
}

bool copy_field(const Fields::Struct& fields, const char* name, Str::String& out) {
  Qel::HBHandle<Qel::StringInterface> string;
  // A missing or non-string field leaves string null, which copy_text reads as empty text, so only
  // a failed copy makes the caller's Read fail.
  Fields::Handle(fields, crc(name), string);
  return copy_text(string, out);
}

bool copy_argument(const Params* params, Str::String& out) {
  // The string argument is taken from position 0, the same as the struct argument of the other
  // natives.
  return copy_text(Qel::Builtin::StringArgument(params, 0), out);
}

// The reference a load took on the asset (none when it gave none) is the scripts'.
void note_for_scripts(Zone& zone, const Spt::BaseRef* asset) { zone.GetScriptReferences().Note(asset); }

// The unload runs only when it can give back a reference the scripts took on the asset.
template <class Unload>
void unload_for_scripts(Zone& zone, const Spt::BaseRef* asset, Unload unload) {
  // TakeBack decides alone: when it returns false, the unload never runs and the asset keeps every
  // reference.
  if (zone.GetScriptReferences().TakeBack(asset)) unload();
}

// "model_name", "model_variation", "model_category" and, for loads, "load_module".
struct ModelDescription {
  bool Read(const Fields::Struct& fields) {
    // load_module keeps its default of true unless a boolean field is present. It is read before
    // the names, so it is set even when a copy fails.
    Fields::Boolean(fields, crc("load_module"), load_module);
    // The copies run in order and stop at the first failure, leaving the later strings empty.
    return copy_field(fields, "model_name", name) && copy_field(fields, "model_variation", variation) &&
           copy_field(fields, "model_category", category);
  }
  Str::String name;
  Str::String variation;
  Str::String category;
  bool load_module = true;
};

// "category", "model_name", "skeleton_name": a skeleton to load on its own.
struct SkeletonDescription {
  bool Read(const Fields::Struct& fields) {
    return copy_field(fields, "model_name", model) && copy_field(fields, "skeleton_name", skeleton) &&
           copy_field(fields, "category", category);
  }
  Str::String model;
  Str::String skeleton;
  Str::String category;
};

// "skeleton", "model", "category", "hierarchy" (0: the first): the skeleton of an
// animation list.
struct ListSkeleton {
  bool Read(const Fields::Struct& fields) {
    // hierarchy keeps 0 unless the field holds an identifier.
    Fields::Ident(fields, crc("hierarchy"), hierarchy);
    return copy_field(fields, "model", model) && copy_field(fields, "skeleton", skeleton) &&
           copy_field(fields, "category", category);
  }
  Gfx::SkeletonData* Load(Zone& zone) const {
    // Every Load notes the skeleton for the scripts, so each call adds one reference that a later
    // unload may take back.
    Gfx::SkeletonData* data = zone.LoadSkeletonData(model.GetText(), skeleton.GetText(), category.GetText(), true);
    note_for_scripts(zone, data);
    return data;
  }
  Gfx::SkeletonData* Find(const Zone& zone) const {
    // Find neither loads nor notes anything, so unloads can look up the skeleton without adding a
    // reference.
    return zone.FindSkeletonData(model.GetText(), skeleton.GetText(), category.GetText());
  }
  Str::String model;
  Str::String skeleton;
  Str::String category;
  checksum32 hierarchy = 0;
};

// "file" with the 3D manager's extension; false without a "file" or when it does not fit.
bool anim_file_path(const Fields::Struct& fields, char (&path)[Zone::kPathSize]) {
  Qel::HBHandle<Qel::StringInterface> file;
  Str::String text;
  // The 3D manager supplies the extension; without a manager there is no path and the native does
  // nothing.
  if (Gfx::g_Manager3D == nullptr || !Fields::Handle(fields, crc("file"), file) || !copy_text(file, text)) return false;
  // With a file "run" and an extension ".x", the path becomes "run.x". snprintf returns the length
  // it needed, so a result not below the buffer size means the text was cut and is refused.
  const int length = std::snprintf(path, sizeof path, "%s%s", text.GetText(), Gfx::g_Manager3D->GetFileExtension());
  return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// Each bank of "banks" that has a "name": its checksum and its "anims" (maybe empty).
template <class Visit>
void for_each_bank(const Fields::Struct& fields, Visit visit) {
  Fields::Array banks;
  if (!Fields::Handle(fields, crc("banks"), banks)) return;
  // Banks that are not structs or lack an identifier "name" are skipped. A bank without "anims" is
  // still visited, with a null array.
  for (int i = 0; i < banks->Entries(); ++i) {
    Variant value;
    Fields::Struct bank;
    checksum32 name = 0;
    if (!banks->GetValueByIndex(i, value) || !value.Get(bank) || !bank || !Fields::Ident(bank, crc("name"), name)) {
      continue;
    }
    Fields::Array anims;
    Fields::Handle(bank, crc("anims"), anims);
    visit(name, anims);
  }
}

void s_load_anim(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  char path[Zone::kPathSize];
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !anim_file_path(fields, path)) return;
  // The loaded animation is noted for the scripts before its events are added, so UnloadAnim can
  // take that reference back.
  Gfx::Animation* animation = zone->LoadAnim(path, 0, nullptr, true);
  note_for_scripts(*zone, animation);
  // Every call adds the events, a second call a second set.
  Fields::Array events;
  // Events are added only when the animation loaded and "events" is an array.
  if (animation != nullptr && Fields::Handle(fields, crc("events"), events)) g_Manager->LoadAnimEvents(animation, events);
}

void s_load_anim_event(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields)) return;
  // Without a "bank" identifier, aliases are looked up in the default bank.
  checksum32 bank = Manager::kDefaultBank;
  Fields::Ident(fields, crc("bank"), bank);
  checksum32 skeleton = 0;
  checksum32 hierarchy = 0;
  Fields::Struct skeleton_fields;
  // The optional second argument describes the skeleton, which is loaded and noted so the lookup
  // can use its checksum. Without it, skeleton and hierarchy stay 0. A second argument that fails
  // to read makes the whole call do nothing.
  if (Argument(params, 1, skeleton_fields) && skeleton_fields) {
    ListSkeleton description;
    if (!description.Read(skeleton_fields)) return;
    const Gfx::SkeletonData* data = description.Load(*zone);
    // A skeleton that fails to load gives checksum 0, the same as having no skeleton argument.
    skeleton = data != nullptr ? data->GetChecksum() : 0;
    hierarchy = description.hierarchy;
  }
  Fields::Array list;
  if (!Fields::Handle(fields, crc("list"), list)) return;
  for (int i = 0; i < list->Entries(); ++i) {
    Variant value;
    Fields::Struct entry;
    checksum32 alias = 0;
    // List entries that are not structs or have no identifier "alias" are skipped without ending
    // the loop.
    if (!list->GetValueByIndex(i, value) || !value.Get(entry) || !entry || !Fields::Ident(entry, crc("alias"), alias)) {
      continue;
    }
    // An alias with no animation for this skeleton, bank and hierarchy is skipped quietly.
    Gfx::Animation* animation = zone->GetAnimByAlias(alias, skeleton, bank, hierarchy);
    Fields::Array events;
    if (animation != nullptr && Fields::Handle(entry, crc("events"), events)) g_Manager->LoadAnimEvents(animation, events);
  }
}

// The bank's reference that loading the list took is the scripts'.
void load_bank(Zone& zone, Gfx::SkeletonData* skeleton, const Fields::Array& anims, uint32_t bank,
               checksum32 hierarchy) {
  // The list is loaded through the asset manager with the skeleton, bank and hierarchy that
  // unload_bank later passes to its unload.
  g_Manager->LoadAliasedAnims(skeleton, anims, bank, hierarchy, true);
  // The reference is noted on the bank that GetAnimBank returns after the load, not on the
  // skeleton.
  note_for_scripts(zone, skeleton->GetAnimBank(hierarchy, bank));
}

void unload_bank(Zone& zone, Gfx::SkeletonData* skeleton, const Fields::Array& anims, uint32_t bank,
                 checksum32 hierarchy) {
  // The bank pointer is looked up before the unload, and the scripts' reference check runs against
  // that pointer.
  unload_for_scripts(zone, skeleton->GetAnimBank(hierarchy, bank),
                     [&] { g_Manager->UnloadAliasedAnims(skeleton, anims, bank, hierarchy); });
}

void s_load_aliased_anim_list(Handle<ThreadInterface>, Params* params, Variant& result) {
  Fields::Struct fields;
  ListSkeleton description;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !description.Read(fields)) return;
  Gfx::SkeletonData* skeleton = description.Load(*zone);
  // Only a skeleton that cannot be loaded sets the result, to false; on success the result is left
  // untouched.
  if (skeleton == nullptr) {
    result = false;
    return;
  }
  Fields::Array animations;
  // The top-level "animations" array goes into the default bank, then each named bank of "banks"
  // goes into its own bank.
  if (Fields::Handle(fields, crc("animations"), animations)) {
    load_bank(*zone, skeleton, animations, Manager::kDefaultBank, description.hierarchy);
  }
  for_each_bank(fields, [&](checksum32 bank, const Fields::Array& anims) {
    // A bank without "anims" is skipped here, so no reference is noted on it.
    if (anims) load_bank(*zone, skeleton, anims, bank, description.hierarchy);
  });
}

// "LoadSound", "LoadSoundSets", "UnloadSound" and "UnloadSoundSets": these sounds are
// loaded as samples and definitions.
void s_nothing(Handle<ThreadInterface>, Params*, Variant&) {}

void s_load_model(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  ModelDescription model;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !model.Read(fields)) return;
  // The returned model goes straight to note_for_scripts, so a failed load notes nothing.
  note_for_scripts(*zone, zone->LoadModel(model.name.GetText(), model.variation.GetText(), model.category.GetText(),
                                          true, model.load_module));
}

void s_load_material_library(Handle<ThreadInterface>, Params* params, Variant&) {
  Str::String name;
  Zone* zone = current_zone();
  // Material libraries are loaded without a note, and UnloadMaterialLibrary deletes them without a
  // reference check.
  if (zone != nullptr && copy_argument(params, name)) zone->LoadMaterialLibrary(name.GetText());
}

void s_load_image(Handle<ThreadInterface>, Params* params, Variant&) {
  Str::String name;
  Zone* zone = current_zone();
  if (zone == nullptr || !copy_argument(params, name)) return;
  if (Gfx::Image* image = zone->LoadImage2D(name.GetText())) {
    // The image gets an explicit Acquire before it is noted, and UnloadImage's Release gives that
    // reference back.
    image->Acquire();
    note_for_scripts(*zone, image);
  }
}

void s_load_skeleton(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  SkeletonDescription skeleton;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !skeleton.Read(fields)) return;
  // The skeleton is loaded and noted with the same three names that UnloadSkeleton uses to find
  // it.
  note_for_scripts(*zone, zone->LoadSkeletonData(skeleton.model.GetText(), skeleton.skeleton.GetText(),
                                                 skeleton.category.GetText(), true));
}

void s_load_samples(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  // Samples go to the audio manager rather than the current zone, so they load even while there is
  // no zone.
  if (Zav::Audio::g_Manager != nullptr && struct_argument(params, fields)) Zav::Audio::g_Manager->LoadSamples(fields);
}

// "bank" (0 when absent) and "defs"; false without "defs".
bool sound_defs(const Params* params, Fields::Struct& defs, checksum32& bank) {
  Fields::Struct fields;
  if (Zav::Audio::g_Manager == nullptr || !struct_argument(params, fields)) return false;
  // bank is set before the lookup, so without a "bank" identifier it is 0 whatever the caller
  // passed in.
  bank = 0;
  Fields::Ident(fields, crc("bank"), bank);
  // The caller acts only when "defs" holds a struct; bank is still written when it does not.
  return Fields::Handle(fields, crc("defs"), defs);
}

void s_load_sound_defs(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct defs;
  checksum32 bank = 0;
  // The definitions and the bank go to the audio manager, which files the definitions under that
  // bank.
  if (sound_defs(params, defs, bank)) Zav::Audio::g_Manager->LoadSoundDefs(defs, bank);
}

void s_create_new_zone(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  // A first argument that is not an identifier creates no zone.
  if (g_Manager == nullptr || !ident_argument(params, 0, id)) return;
  bool keep = false;
  // keep stays false unless a second argument is present and reads as a boolean.
  if (params->count > 1) Argument(params, 1, keep);
  g_Manager->CreateNewZone(id, keep ? Manager::kFlagKeep : 0);
}

void s_destroy_zone(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  if (g_Manager != nullptr && ident_argument(params, 0, id)) g_Manager->DestroyZone(id);
}

void s_set_zone_context(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  // The context is set by the zone's identifier checksum; the natives above then work on the zone
  // the manager reports as current.
  if (g_Manager != nullptr && ident_argument(params, 0, id)) g_Manager->SetZoneContext(id);
}

void s_push_zone_context(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  if (g_Manager != nullptr && ident_argument(params, 0, id)) g_Manager->PushZoneContext(id);
}

void s_pop_zone_context(Handle<ThreadInterface>, Params*, Variant&) {
  // Pops without an argument; pushes and pops are expected to pair.
  if (g_Manager != nullptr) g_Manager->PopZoneContext();
}

void s_zone_exists(Handle<ThreadInterface>, Params* params, Variant& result) {
  checksum32 id = 0;
  // Any missing piece (manager, identifier or zone) gives false, so the result is always written.
  result = g_Manager != nullptr && ident_argument(params, 0, id) && g_Manager->ZoneExists(id);
}

void s_unload_anim(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  char path[Zone::kPathSize];
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !anim_file_path(fields, path)) return;
  // FindAnim gets the same path that LoadAnim built from the same "file", so load and unload
  // match.
  unload_for_scripts(*zone, zone->FindAnim(path), [&] { zone->UnloadAnim(path); });
}

// The skeleton's own reference, taken by "LoadAliasedAnimList", stays.
void s_unload_aliased_anim_list(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  ListSkeleton description;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !description.Read(fields)) return;
  // The skeleton is found, not loaded, so it gains no reference, and a skeleton that is not loaded
  // makes this a no-op.
  Gfx::SkeletonData* skeleton = description.Find(*zone);
  if (skeleton == nullptr) return;
  Fields::Array animations;
  if (Fields::Handle(fields, crc("animations"), animations)) {
    // The top-level "animations" are taken out of the default bank, as the load put them there.
    unload_bank(*zone, skeleton, animations, Manager::kDefaultBank, description.hierarchy);
  }
  for_each_bank(fields, [&](checksum32 bank, const Fields::Array& anims) {
    // Unlike the load, banks are passed on even with null "anims"; the scripts' reference check on
    // the bank still decides whether anything is unloaded.
    unload_bank(*zone, skeleton, anims, bank, description.hierarchy);
  });
}

void s_unload_model(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  ModelDescription model;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !model.Read(fields)) return;
  // The model is found by name and variation alone, while the unload also passes the category.
  unload_for_scripts(*zone, zone->FindModel(model.name.GetText(), model.variation.GetText()), [&] {
    zone->UnloadModel(model.name.GetText(), model.variation.GetText(), model.category.GetText());
  });
}

void s_unload_material_library(Handle<ThreadInterface>, Params* params, Variant&) {
  Str::String name;
  Zone* zone = current_zone();
  // The library found by the name's checksum is deleted outright with no reference check; a null
  // result makes the delete do nothing.
  if (zone != nullptr && copy_argument(params, name)) delete zone->GetMaterialLibrary(crc(name.GetText()));
}

// The name as written: an archive-zone prefix is part of it here.
void s_unload_image(Handle<ThreadInterface>, Params* params, Variant&) {
  Str::String name;
  Zone* zone = current_zone();
  if (zone == nullptr || !copy_argument(params, name)) return;
  // The image is looked up by the checksum of the full name, prefix included.
  Gfx::Image* image = zone->GetImage(crc(name.GetText()));
  // Release runs only when the scripts gave the image a reference through LoadImage.
  unload_for_scripts(*zone, image, [&] { image->Release(); });
}

void s_unload_skeleton(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  SkeletonDescription skeleton;
  Zone* zone = current_zone();
  if (zone == nullptr || !struct_argument(params, fields) || !skeleton.Read(fields)) return;
  const char* model = skeleton.model.GetText();
  const char* name = skeleton.skeleton.GetText();
  const char* category = skeleton.category.GetText();
  // The three texts point into skeleton's strings, which stay alive until the lambda runs inside
  // unload_for_scripts.
  unload_for_scripts(*zone, zone->FindSkeletonData(model, name, category),
                     [&] { zone->UnloadSkeletonData(model, name, category); });
}

void s_unload_model_modules(Handle<ThreadInterface>, Params*, Variant&) {
  // Drops the zone's model modules in one call, with no scripts' reference check.
  if (Zone* zone = current_zone()) zone->ReleaseModules();
}

void s_unload_samples(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct fields;
  // Unloads go to the audio manager like loads, so they too work without a current zone.
  if (Zav::Audio::g_Manager != nullptr && struct_argument(params, fields)) Zav::Audio::g_Manager->UnloadSamples(fields);
}

void s_unload_sound_defs(Handle<ThreadInterface>, Params* params, Variant&) {
  Fields::Struct defs;
  checksum32 bank = 0;
  // Unloading reads "bank" and "defs" the same way as loading, so the struct that loaded
  // definitions can unload them.
  if (sound_defs(params, defs, bank)) Zav::Audio::g_Manager->UnloadSoundDefs(defs, bank);
}

}  // namespace

// Maps each script name to its native, and the final null entry ends the table.
const Qel::NativeFunctionInfo native_info[] = {
    {"LoadAnim", &s_load_anim, 0},
    {"LoadAnimEvent", &s_load_anim_event, 0},
    {"LoadAliasedAnimList", &s_load_aliased_anim_list, 0},
    {"LoadSound", &s_nothing, 0},
    {"LoadSoundSets", &s_nothing, 0},
    {"LoadModel", &s_load_model, 0},
    {"LoadMaterialLibrary", &s_load_material_library, 0},
    {"LoadImage", &s_load_image, 0},
    {"LoadSkeleton", &s_load_skeleton, 0},
    {"LoadSamples", &s_load_samples, 0},
    {"LoadSoundDefs", &s_load_sound_defs, 0},
    {"CreateNewZone", &s_create_new_zone, 0},
    {"DestroyZone", &s_destroy_zone, 0},
    {"SetZoneContext", &s_set_zone_context, 0},
    {"PushZoneContext", &s_push_zone_context, 0},
    {"PopZoneContext", &s_pop_zone_context, 0},
    {"ZoneExists", &s_zone_exists, 0},
    {"UnloadAnim", &s_unload_anim, 0},
    {"UnloadAliasedAnimList", &s_unload_aliased_anim_list, 0},
    {"UnloadSound", &s_nothing, 0},
    {"UnloadSoundSets", &s_nothing, 0},
    {"UnloadModel", &s_unload_model, 0},
    {"UnloadMaterialLibrary", &s_unload_material_library, 0},
    {"UnloadImage", &s_unload_image, 0},
    {"UnloadSkeleton", &s_unload_skeleton, 0},
    {"UnloadModelModules", &s_unload_model_modules, 0},
    {"UnloadSamples", &s_unload_samples, 0},
    {"UnloadSoundDefs", &s_unload_sound_defs, 0},
    {nullptr, nullptr, 0},
};

// Registers the table as the script module "asset" when this static object is constructed.
const Qel::ModuleInstaller s_asset_module_installer("asset", native_info, "asset");

}  // namespace Asset
