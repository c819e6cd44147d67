#pragma once
// An asset zone: one named set of loaded graphics assets. Each asset's file is found in the
// archives by a fixed path, built by the graphics layer, and filed in a per-kind hash table
// under a checksum, so that an asset is loaded at most once per zone and later requests get
// the same object. The zone's own material and texture libraries take every material and
// texture its loads read. Destroying the zone frees everything in it, whatever the
// reference counts say; only images still held elsewhere outlive it.
//
// Paths (EXT is the 3D manager's file extension):
//   model            models/[CATEGORY/]NAME/KEY.model EXT, with .textures and .collision
//   model module     [CATEGORY/]NAME/KEY, read from models/<that>.o
//   material library matlibs/NAME/NAME.mtl EXT, with .textures
//   image            images/NAME.img EXT
//   skeleton         models/[CATEGORY/]MODEL/SKELETON.skeleton EXT
//   model animation  models/CATEGORY/MODEL/animations/MODEL[_VARIATION]_ANIMATION.animation EXT,
//                    models/MODEL/animations/MODEL_ANIMATION.animation EXT without a
//                    category, ANIMATION EXT without a model
//   animation file   FILE EXT
// where KEY is NAME_VARIATION, or NAME without a variation. A name whose path or key does
// not fit its buffer loads nothing.
//
// Skeletons, animation data and animations without an alias are keyed by their file's base
// name: the last path component cut at its first '.'. An aliased animation lives in its
// skeleton's bank, keyed by the alias, and the bank's list owns one reference on it. Each
// animation holds its animation data, which goes with the last animation that uses it.
// Animation events are filed under ids that count up from 1 in each zone and are never
// reused; each keeps the event's script struct and bone.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "engine/anim_event_entry.h"
#include "engine/script_references.h"
#include "gfx/anim_data.h"
#include "gfx/animation.h"
#include "gfx/image.h"
#include "gfx/material_lib.h"
#include "gfx/model.h"
#include "gfx/skeleton_data.h"
#include "gfx/texture.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_table.h"

namespace Asset {

class Zone : public Mem::Allocated {
 public:
  static constexpr uint32_t kPathSize = 512;
  static constexpr uint32_t kModulePathSize = 256;
  static constexpr int kModuleTableSize = 20;

  Zone(checksum32 id, uint8_t flags);
  ~Zone();
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

  // The model NAME[_VARIATION], loaded with its textures and collision when the zone does
  // not have it yet; with acquire, one reference is taken on what is returned. A new model
  // whose file asks for a script module gets it when load_module is set. Null for an empty
  // name or when the model cannot be loaded.
  Gfx::Model* LoadModel(const char* name, const char* variation, const char* category, bool acquire,
                        bool load_module);
  // Releases one reference on the model and forgets its script module.
  void UnloadModel(const char* name, const char* variation, const char* category);
  // The model NAME[_VARIATION] if the zone has it; nothing is loaded.
  Gfx::Model* FindModel(const char* name, const char* variation) const;
  // The library of that name, loaded with its textures when the zone does not have it yet.
  Gfx::MaterialLib* LoadMaterialLibrary(const char* name);
  // The image of that name ("zone|name" reads it from that archive zone), loaded when the
  // zone does not have it yet; no reference is taken.
  Gfx::Image* LoadImage2D(const char* name);
  // Files the image under its checksum.
  void AddImage(Gfx::Image* image);
  // Forgets the script modules of models loaded without a reference and lets the script
  // machine collect those nothing else keeps.
  void ReleaseModules();
  // The skeleton, loaded when the zone does not have it yet; with acquire, one reference
  // is taken on what is returned.
  Gfx::SkeletonData* LoadSkeletonData(const char* model, const char* skeleton, const char* category, bool acquire);
  // Releases one reference on the skeleton.
  void UnloadSkeletonData(const char* model, const char* skeleton, const char* category);
  // The skeleton if the zone has it; nothing is loaded.
  Gfx::SkeletonData* FindSkeletonData(const char* model, const char* skeleton, const char* category) const;

  // The animation of the file. Without a list: the zone's animation of the file's base
  // name, made when missing, with one reference taken when acquire is set. With a list
  // (a bank's): the animation keyed with the alias there, or a new one appended to it;
  // acquire plays no part then.
  Gfx::Animation* LoadAnim(const char* path, uint32_t alias, Link::SortedList<Gfx::Animation>* list, bool acquire);
  // Forgets the animation's events and releases one reference on it.
  void UnloadAnim(const char* path);
  // The zone's animation without alias of the file's base name; nothing is loaded.
  Gfx::Animation* FindAnim(const char* path) const;
  Gfx::Animation* LoadModelAnim(const char* model, const char* animation, const char* category, const char* variation,
                                bool acquire);
  // In the skeleton's bank when the bank exists, else as an animation without alias.
  Gfx::Animation* LoadAliasedModelAnim(Gfx::SkeletonData* skeleton, uint32_t alias, const char* model,
                                       const char* animation, const char* category, const char* variation,
                                       uint32_t bank, checksum32 hierarchy, bool acquire);
  // The animation GetAnimByAlias finds, else the file loaded into the skeleton's bank.
  Gfx::Animation* LoadAliasedAnim(Gfx::SkeletonData* skeleton, uint32_t alias, const char* file, uint32_t bank,
                                  checksum32 hierarchy, bool acquire);
  // Takes a reference on the bank (made when missing) and loads each entry's "file" under
  // its "alias", with the entry's "events" when the animation has none yet.
  void LoadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                        uint32_t bank, checksum32 hierarchy, bool acquire);
  // Releases one reference on the bank; its animations' events are forgotten first when
  // that is the last one. The entries are not looked at.
  void UnloadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                          uint32_t bank, checksum32 hierarchy);
  // The skeleton's bank animation with the alias, else the zone's animation without alias
  // whose base name has that checksum.
  Gfx::Animation* GetAnimByAlias(uint32_t alias, checksum32 skeleton, uint32_t bank, checksum32 hierarchy) const;
  // Adds one event per entry that has an "event" struct, each with the zone's next id.
  void LoadAnimEvents(Gfx::Animation* animation, const Qel::HBHandle<Qel::ArrayInterface>& events);
  // Forgets the entries of all the animation's events; the events stay on the animation.
  void UnloadAnimEvents(Gfx::Animation* animation);

  void TriggerMaterialUpdate() { material_lib_.MarkAllMaterialsDirty(); }
  // Advances the zone's material animation to the game time (ms).
  void update(uint32_t game_time) { material_lib_.Update(game_time); }

  Gfx::Image* GetImage(checksum32 checksum) const { return images_.Find(checksum); }
  Gfx::Model* GetModel(checksum32 key) const { return models_.Find(key); }
  Gfx::MaterialLib* GetMaterialLibrary(checksum32 name) const { return material_libs_.Find(name); }
  Gfx::SkeletonData* GetSkeleton(checksum32 key) const { return skeletons_.Find(key); }
  Gfx::AnimData* GetAnimData(checksum32 key) const { return anim_data_.Find(key); }
  Gfx::Animation* GetAnimation(checksum32 key) const { return animations_.Find(key); }
  AnimEventEntry* GetAnimEventEntry(uint32_t id) const { return event_entries_.Find(id); }
  Gfx::MaterialLib& GetMaterialLib() { return material_lib_; }
  // The references the scripts took on the zone's assets, which they alone may give back.
  ScriptReferences& GetScriptReferences() { return script_references_; }
  Gfx::TextureLib& GetTextureLib() { return texture_lib_; }
  // Module-path identifier to module, for every model module loaded / those of models
  // loaded with a reference.
  const Qel::HBHandle<Qel::TableInterface>& GetModelModules() const { return model_modules_; }
  const Qel::HBHandle<Qel::TableInterface>& GetKeptModelModules() const { return kept_model_modules_; }

  checksum32 GetId() const { return id_; }
  uint8_t GetFlags() const { return flags_; }
  uint32_t GetNextEventId() const { return next_event_id_; }
  Link::Node<Zone>& GetNode() { return node_; }

 private:
  void load_model_module(const char* path, bool acquire);
  void destroy_images();
  Gfx::AnimData* load_anim_data(const char* path, checksum32 key);
  Gfx::Animation* table_animation(Gfx::AnimData* data, checksum32 key, bool acquire);
  static Gfx::Animation* list_animation(Gfx::AnimData* data, uint32_t alias, Link::SortedList<Gfx::Animation>* list);
  bool add_event(Gfx::Animation& animation, const Qel::Variant& entry, Gfx::AnimEvent& record);

  Link::Node<Zone> node_{this};
  Link::HashTable<Gfx::SkeletonData> skeletons_{6};
  Link::HashTable<Gfx::Image> images_{8};
  Link::HashTable<Gfx::Model> models_{8};
  Link::HashTable<Gfx::MaterialLib> material_libs_{4};
  Link::HashTable<AnimEventEntry> event_entries_{8};
  Gfx::MaterialLib material_lib_;
  Gfx::TextureLib texture_lib_;
  Link::HashTable<Gfx::AnimData> anim_data_{8};
  Link::HashTable<Gfx::Animation> animations_{8};
  Qel::HBHandle<Qel::TableInterface> model_modules_;
  Qel::HBHandle<Qel::TableInterface> kept_model_modules_;
  ScriptReferences script_references_;
  checksum32 id_;
  uint8_t flags_;
  uint32_t next_event_id_ = 1;
};

}  // namespace Asset
