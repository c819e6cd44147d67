// The terrain object list of a scene model: a small file that places the scene's tiles and
// names the parts of the scene model that become objects of their own (level geometry).
// Each entry fills in a copy of a template of the module "object_list" and is created as
// a child of the scene object.

#include <cstdio>
#include <memory>

#include "core/filesys.h"
#include "gfx/gfx3d.h"
#include "obj/description.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/terrain_reader.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

constexpr checksum32 kGroup = 0x923FBB3A;            // "group"
constexpr checksum32 kElements = 0xBBB5F8A2;         // "elements"
constexpr checksum32 kStaticInstance = 0xA3573E1D;   // "static_instance"
constexpr checksum32 kDynamicInstance = 0x3774FB23;  // "dynamic_instance"
constexpr checksum32 kFadeKind = 0xB5AA125F;         // "fade"
constexpr checksum32 kTiltKind = 0xE3C07609;         // "tilt"

constexpr uint8_t kHideFlag = 0x01;
constexpr uint8_t kDynamicFlag = 0x02;

// Bytes of a file name, a tile category and a model path, terminators included.
constexpr size_t kFileNameSize = 256;
constexpr size_t kCategorySize = 256;
constexpr size_t kModelPathSize = 256;

using Text = char[TerrainReader::kMaxString + 1];

// Where and how large one entry's object is.
struct Placement {
  float position[3];
  float rotation[4];
  float scale[3];
};

void read_placement(TerrainReader& reader, Placement& placement) {
  reader.F32s(placement.position, 3);
  reader.F32s(placement.rotation, 4);
  reader.F32s(placement.scale, 3);
}

// A private copy of one template, with arrays of its own under "pos", "rot" and "scale"
// that every object made from it overwrites, and the scene as its "parent". The nested
// structs that entries change are copied too, so the module's own values never change.
class TerrainTemplate {
 public:
  // False when the module has no such template or it lacks the instance entry (or, when
  // asked for, the "group" struct).
  bool Prepare(const Qel::Handle<Qel::ModuleInterface>& module, const char* name, checksum32 instance_key,
               const char* instance_name, bool needs_group, Object& scene);

  void Place(const char* name, const Placement& placement);
  Object* Create() const { return g_Manager->CreateObject(description_); }

  const Qel::HBHandle<Qel::StructInterface>& Instance() const { return instance_; }
  const Qel::HBHandle<Qel::StructInterface>& Group() const { return group_; }

 private:
  static Qel::HBHandle<Qel::StructInterface> copy_nested(const Qel::HBHandle<Qel::StructInterface>& owner,
                                                         checksum32 key, const char* key_text);
  bool attach_array(const char* key, int size, Qel::HBHandle<Qel::ArrayInterface>& array) const;
  static void fill(const Qel::HBHandle<Qel::ArrayInterface>& array, const float* values, int count);

  Qel::HBHandle<Qel::StructInterface> description_;
  Qel::HBHandle<Qel::StructInterface> instance_;
  Qel::HBHandle<Qel::StructInterface> group_;
  Qel::HBHandle<Qel::ArrayInterface> position_;
  Qel::HBHandle<Qel::ArrayInterface> rotation_;
  Qel::HBHandle<Qel::ArrayInterface> scale_;
};

bool TerrainTemplate::Prepare(const Qel::Handle<Qel::ModuleInterface>& module, const char* name,
                              checksum32 instance_key, const char* instance_name, bool needs_group,
                              Object& scene) {
  Qel::HBHandle<Qel::StructInterface> original;
  if (!module->Get(name, original) || !original) return false;
  description_ = original->Copy();
  if (!description_) return false;
  const Qel::HBHandle<Qel::StructInterface> elements = copy_nested(description_, kElements, "elements");
  instance_ = copy_nested(elements, instance_key, instance_name);
  if (!instance_) return false;
  if (needs_group) {
    group_ = copy_nested(description_, kGroup, "group");
    if (!group_) return false;
  }
  Qel::Variant parent;
  parent = Script::HostObjects::PointerTo(&scene);
  return attach_array("pos", 3, position_) && attach_array("rot", 4, rotation_) &&
         attach_array("scale", 3, scale_) && Description::Set(description_, "parent", parent);
}

Qel::HBHandle<Qel::StructInterface> TerrainTemplate::copy_nested(const Qel::HBHandle<Qel::StructInterface>& owner,
                                                                 checksum32 key, const char* key_text) {
  Qel::HBHandle<Qel::StructInterface> nested;
  if (!Description::Get(owner, key, nested) || !nested) return {};
  Qel::HBHandle<Qel::StructInterface> copy = nested->Copy();
  Qel::Variant value;
  value = copy;
  if (!copy || !Description::Set(owner, key_text, value)) return {};
  return copy;
}

bool TerrainTemplate::attach_array(const char* key, int size, Qel::HBHandle<Qel::ArrayInterface>& array) const {
  array = Script::g_Manager->NewArray(size);
  Qel::Variant value;
  value = array;
  return array && Description::Set(description_, key, value);
}

void TerrainTemplate::fill(const Qel::HBHandle<Qel::ArrayInterface>& array, const float* values, int count) {
  for (int index = 0; index < count; ++index) {
    Qel::Variant value;
    value = values[index];
    array->SetValueByIndex(index, value);
  }
}

void TerrainTemplate::Place(const char* name, const Placement& placement) {
  Description::SetIdent(description_, "name", name);
  fill(position_, placement.position, 3);
  fill(rotation_, placement.rotation, 4);
  fill(scale_, placement.scale, 3);
}

// The templates, each prepared once for the whole file.
struct TerrainTemplates {
  TerrainTemplate tile;
  TerrainTemplate fadeable_tile;
  TerrainTemplate level_geo;
  TerrainTemplate dynamic_level_geo;
  bool has_dynamic = false;

  // False when a required template is missing or incomplete.
  bool Prepare(Object& scene) {
    const Qel::Handle<Qel::ModuleInterface> module = Script::g_Manager->FindModule("object_list");
    if (!module) return false;
    if (!tile.Prepare(module, "tile", kStaticInstance, "static_instance", true, scene) ||
        !fadeable_tile.Prepare(module, "fadeable_tile", kStaticInstance, "static_instance", false, scene) ||
        !level_geo.Prepare(module, "level_geo", kStaticInstance, "static_instance", false, scene)) {
      return false;
    }
    has_dynamic = dynamic_level_geo.Prepare(module, "dynamic_level_geo", kDynamicInstance, "dynamic_instance",
                                            false, scene);
    return true;
  }
};

// The set's model data goes into the instance entries of both tile templates; false, with
// nothing set, when the set's category or model path would not fit.
bool use_tile_set(TerrainTemplates& templates, const char* set, const char* model, const char* variation) {
  char category[kCategorySize];
  char path[kModelPathSize];
  const int category_length = std::snprintf(category, sizeof category, "Tiles/%s", set);
  if (category_length < 0 || static_cast<size_t>(category_length) >= sizeof category) return false;
  const int path_length = std::snprintf(path, sizeof path, "%s/%s/%s_%s", category, model, model, variation);
  if (path_length < 0 || static_cast<size_t>(path_length) >= sizeof path) return false;
  for (const TerrainTemplate* tile : {&templates.tile, &templates.fadeable_tile}) {
    Description::SetString(tile->Instance(), "model_category", category);
    Description::SetString(tile->Instance(), "model_name", model);
    Description::SetString(tile->Instance(), "model_variation", variation);
  }
  return true;
}

void read_tile(TerrainReader& reader, TerrainTemplates& templates, bool usable) {
  Text name;
  Placement placement;
  reader.String(name);
  read_placement(reader, placement);
  const uint32_t kind = reader.U32();
  if (!reader.Ok() || !usable) return;
  TerrainTemplate* tile = &templates.fadeable_tile;
  if (kind != kFadeKind) {
    tile = &templates.tile;
    Qel::Variant tilted;
    tilted = kind == kTiltKind;
    Description::Set(tile->Group(), "camera_tilt", tilted);
  }
  tile->Place(name, placement);
  tile->Create();
}

// False when the file cannot be read on.
bool read_tile_set(TerrainReader& reader, TerrainTemplates& templates) {
  Text set;
  Text model;
  Text variation;
  reader.String(set);
  reader.String(model);
  reader.String(variation);
  const int32_t tiles = reader.S32();
  if (!reader.CheckCount(tiles)) return false;
  const bool usable = use_tile_set(templates, set, model, variation);
  for (int32_t index = 0; index < tiles && reader.Ok(); ++index) read_tile(reader, templates, usable);
  return reader.Ok();
}

void read_geometry(TerrainReader& reader, TerrainTemplates& templates, const char* category, const char* model) {
  Text node;
  Placement placement;
  reader.String(node);
  read_placement(reader, placement);
  const uint8_t flags = reader.U8();
  if (!reader.Ok()) return;
  const bool dynamic = (flags & kDynamicFlag) != 0;
  if (dynamic && !templates.has_dynamic) return;
  TerrainTemplate& geometry = dynamic ? templates.dynamic_level_geo : templates.level_geo;
  Description::SetString(geometry.Instance(), "object_name", node);
  Description::SetString(geometry.Instance(), "model_name", model);
  if (category != nullptr) Description::SetString(geometry.Instance(), "model_category", category);
  geometry.Place(node, placement);
  Object* made = geometry.Create();
  if (made != nullptr && (flags & kHideFlag) != 0) made->Hide(true, false);
}

void read_terrain(TerrainReader& reader, TerrainTemplates& templates, const char* category, const char* model) {
  reader.U32();  // header, not interpreted
  const int32_t sets = reader.S32();
  if (!reader.CheckCount(sets)) return;
  for (int32_t index = 0; index < sets; ++index) {
    if (!read_tile_set(reader, templates)) return;
  }
  const int32_t records = reader.S32();
  if (!reader.CheckCount(records)) return;
  for (int32_t index = 0; index < records && reader.Ok(); ++index) read_geometry(reader, templates, category, model);
}

// The list's stream, or null when there is none. The suffix is the graphics back end's.
File::Stream* open_terrain_list(const char* path) {
  if (File::g_Manager == nullptr || File::g_Manager->GetFileSystem() == nullptr || Gfx::g_Manager3D == nullptr) {
    return nullptr;
  }
  char name[kFileNameSize];
  const int length = std::snprintf(name, sizeof name, "models/%s.terrain%s", path,
                                   Gfx::g_Manager3D->GetFileExtension());
  if (length < 0 || static_cast<size_t>(length) >= sizeof name) return nullptr;
  return File::g_Manager->GetFileSystem()->OpenFile(name, File::kModeAssetRead);
}

}  // namespace

void Manager::CreateTerrain(const char* path, const char* category, const char* model, Object* scene) {
  if (path == nullptr || model == nullptr || scene == nullptr || Script::g_Manager == nullptr) return;
  const std::unique_ptr<File::Stream> stream(open_terrain_list(path));
  if (stream == nullptr) return;
  TerrainTemplates templates;
  if (!templates.Prepare(*scene)) return;
  TerrainReader reader(*stream);
  read_terrain(reader, templates, category, model);
}

}  // namespace Obj
