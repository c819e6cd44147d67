/*
 * Loads one zone's graphics assets through the archive manager and caches each kind in its own
 * hash table, keyed by a string checksum. A repeated request returns the cached object, and a
 * reference is taken only when asked. The helpers in the anonymous namespace build the fixed paths
 * into fixed-size buffers, and each builder reports truncation as false, so a name that does not
 * fit loads nothing. Animations share AnimData by base-name key and go either into the zone table
 * or into a skeleton bank's list. Event records live on the animation, while their AnimEventEntry
 * objects live in the zone under a counter id, and the unload calls delete those entries before
 * releasing references.
 */
#include "engine/asset_zone.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/convert.h"
#include "core/wad_manager.h"
#include "core/wad_zone.h"
#include "engine/asset_fields.h"
#include "gfx/anim_bank.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/x_image.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_variant.h"

namespace Asset {

namespace {

// Formats into the buffer; false, with nothing usable there, when the text does not fit.
__attribute__((format(printf, 3, 4))) bool format_into(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the length the whole text needs without its terminator, or a negative value
  // on an encoding error.
  const int length = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  // The text fits only when the length is below size, which leaves room for the terminator. With
  // size 8, a 7-character text fits, but an 8-character one is cut to 7 and reported false.
  return length >= 0 && static_cast<size_t>(length) < size;
}

// Null and "" both count as absent, so an empty variation or category picks the shorter path form.
bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// A null text formats as the empty one.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// The 3D manager's file extension, or null while there is no 3D manager.
const char* file_extension() { return Gfx::g_Manager3D != nullptr ? Gfx::g_Manager3D->GetFileExtension() : nullptr; }

// The key and paths of one model.
class ModelNames {
 public:
  // NAME_VARIATION, or NAME without a variation.
  bool FormKey(const char* name, const char* variation) {
    // Only the pointer is kept, so the caller's name must outlive the later FormFiles and
    // FormModule calls that read name_.
    name_ = name;
    // Example: name "car" and variation "red" give key "car_red"; an empty or null variation gives
    // "car".
    return present(variation) ? format_into(key_, sizeof key_, "%s_%s", name, variation)
                              : format_into(key_, sizeof key_, "%s", name);
  }
  // Needs a successful FormKey first, since every path embeds name_ and key_. The && chain stops
  // at the first path that does not fit.
  bool FormFiles(const char* category, const char* extension) {
    return form_file(model_, "model", category, extension) && form_file(textures_, "textures", category, extension) &&
           form_file(collision_, "collision", category, extension);
  }
  bool FormModule(const char* category) {
    // Example: category "vehicles", name "car" and key "car_red" give "vehicles/car/car_red",
    // checked against the smaller kModulePathSize buffer.
    return present(category) ? format_into(module_, sizeof module_, "%s/%s/%s", category, name_, key_)
                             : format_into(module_, sizeof module_, "%s/%s", name_, key_);
  }

  const char* Key() const { return key_; }
  const char* Model() const { return model_; }
  const char* Textures() const { return textures_; }
  const char* Collision() const { return collision_; }
  const char* Module() const { return module_; }

 private:
  bool form_file(char (&path)[Zone::kPathSize], const char* kind, const char* category, const char* extension) {
    // The extension follows the kind with no separator. Example: category "vehicles" and kind
    // "model" give "models/vehicles/car/car_red.modelEXT".
    return present(category)
               ? format_into(path, sizeof path, "models/%s/%s/%s.%s%s", category, name_, key_, kind, extension)
               : format_into(path, sizeof path, "models/%s/%s.%s%s", name_, key_, kind, extension);
  }

  // Borrowed and null until FormKey runs.
  const char* name_ = nullptr;
  char key_[Zone::kPathSize] = {};
  char model_[Zone::kPathSize] = {};
  char textures_[Zone::kPathSize] = {};
  char collision_[Zone::kPathSize] = {};
  char module_[Zone::kModulePathSize] = {};
};

// The checksum of the path's base name: its last component cut at the first '.'. False for
// a path that does not fit a path buffer.
bool base_name_key(const char* path, checksum32& key) {
  // Rejecting paths of kPathSize characters or more means the base name, which is never longer
  // than the path, fits name together with its terminator.
  if (path == nullptr || std::strlen(path) >= Zone::kPathSize) return false;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  char name[Zone::kPathSize];
  // strcspn gives the count of characters before the first '.', or the whole base when there is
  // none. Example: "models/car/car_run.animation.x" has base "car_run.animation.x", length 7, so
  // the name is "car_run".
  const size_t length = std::strcspn(base, ".");
  std::memcpy(name, base, length);
  name[length] = '\0';
  // Only the cut name is hashed, so files in different directories, or with different extensions,
  // that share a base name get the same key.
  key = Crc::GenerateCRCFromString(name);
  return true;
}

// The skeleton's path and its base-name key; false without a 3D manager or when the path
// does not fit.
bool skeleton_file(char (&path)[Zone::kPathSize], checksum32& key, const char* model, const char* skeleton,
                   const char* category) {
  const char* extension = file_extension();
  if (extension == nullptr) return false;
  // A null model or skeleton leaves an empty component in the path instead of failing.
  model = text_or_empty(model);
  skeleton = text_or_empty(skeleton);
  const bool formed =
      present(category)
          ? format_into(path, sizeof path, "models/%s/%s/%s.skeleton%s", category, model, skeleton, extension)
          : format_into(path, sizeof path, "models/%s/%s.skeleton%s", model, skeleton, extension);
  // The key comes from the skeleton's file name alone, so the same skeleton name under two models
  // shares one key.
  return formed && base_name_key(path, key);
}

// The form depends on what is present. Example: category "veh", model "car", variation "red" and
// animation "drive" give "models/veh/car/animations/car_red_drive.animationEXT".
bool model_anim_path(char (&path)[Zone::kPathSize], const char* model, const char* animation, const char* category,
                     const char* variation, const char* extension) {
  animation = text_or_empty(animation);
  if (present(category)) {
    model = text_or_empty(model);
    return present(variation) ? format_into(path, sizeof path, "models/%s/%s/animations/%s_%s_%s.animation%s",
                                            category, model, model, variation, animation, extension)
                              : format_into(path, sizeof path, "models/%s/%s/animations/%s_%s.animation%s", category,
                                            model, model, animation, extension);
  }
  // Without a category the variation is not used.
  if (present(model)) {
    return format_into(path, sizeof path, "models/%s/animations/%s_%s.animation%s", model, model, animation,
                       extension);
  }
  // With neither category nor model, the animation text is the path itself, with the extension
  // appended and no ".animation" kind.
  return format_into(path, sizeof path, "%s%s", animation, extension);
}

// The whole file's bytes, or an empty span.
std::span<const uint8_t> bytes_of(const Wad::FileDataRef& file) {
  // The <= 0 test keeps a zero or negative size from reaching the size_t cast.
  if (!file || file->Data() == nullptr || file->Size() <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(file->Data()), static_cast<size_t>(file->Size())};
}

Wad::FileDataRef get_file(const char* path) {
  // An empty reference while there is no archive manager; bytes_of turns it into an empty span.
  return Wad::g_Manager != nullptr ? Wad::g_Manager->GetFile(path, 1, 0) : Wad::FileDataRef();
}

// Frames of a 30 Hz clock.
constexpr float kFrameMilliseconds = 33.333f;

// An event time: a negative one (or NaN) gives 0, one beyond what the record holds the
// largest time it does.
int32_t saturated_time(float milliseconds) { return Convert::ToS32(std::max(milliseconds, 0.0f)); }
int32_t saturated_time(int milliseconds) { return std::max(milliseconds, 0); }

// "frame", else "time", else "pct" of the animation's duration; 0 without any of them.
int32_t event_time(const Fields::Struct& entry, const Gfx::Animation& animation) {
  // Function-local statics, so each checksum is computed once, on the first call.
  static const checksum32 kFrame = Crc::GenerateCRCFromString("frame");
  static const checksum32 kTime = Crc::GenerateCRCFromString("time");
  static const checksum32 kPct = Crc::GenerateCRCFromString("pct");
  int frame = 0;
  // The order sets precedence: an entry with both "frame" and "time" uses the frame. Example:
  // frame 30 gives 999.99 ms.
  if (Fields::Integer(entry, kFrame, frame)) return saturated_time(kFrameMilliseconds * static_cast<float>(frame));
  int time = 0;
  if (Fields::Integer(entry, kTime, time)) return saturated_time(time);
  float pct = 0.0f;
  if (Fields::Number(entry, kPct, pct)) {
    // Without AnimData the duration is 0, so every pct gives time 0. Example: pct 0.5 of a 2000 ms
    // animation gives 1000.
    const uint32_t duration = animation.GetData() != nullptr ? animation.GetData()->GetDuration() : 0;
    return saturated_time(pct * static_cast<float>(duration));
  }
  return 0;
}

// The fields that "event_list" keeps for the event's "event_id" join the event, which keeps
// what it has already, nested structs field by field.
void merge_listed_event(const Fields::Struct& event) {
  static const checksum32 kEventId = Crc::GenerateCRCFromString("event_id");
  Qel::HBHandle<Qel::IdentInterface> id;
  // Nothing is merged without a script manager, or when the event has no "event_id" handle.
  if (Script::g_Manager == nullptr || !Fields::Handle(event, kEventId, id)) return;
  const Qel::Handle<Qel::ModuleInterface> events = Script::g_Manager->FindModule("event_list");
  Fields::Struct listed;
  // The "event_list" module is looked up on every call, and an id it does not hold leaves the
  // event as it was.
  if (!events || !events->Get(id, listed) || !listed) return;
  event->Merge(listed, false, true);
}

// Reads the texture file, when there is one with data, into the library.
void read_textures(const char* path, Gfx::TextureLib& library) {
  // Every caller in this file passes the zone's texture_lib_, so textures from models and material
  // libraries collect in one library.
  if (Wad::g_Manager == nullptr) return;
  const Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  if (!file || file->Data() == nullptr || file->Size() <= 0) return;
  // The size is cast to uint32_t for Read, after the same empty-data checks that bytes_of makes.
  library.Read(reinterpret_cast<const uint8_t*>(file->Data()), static_cast<uint32_t>(file->Size()));
}

Qel::HBHandle<Qel::TableInterface> new_module_table() {
  // A null handle without a script manager; set_module_entry then ignores it, so module
  // bookkeeping is skipped.
  return Script::g_Manager != nullptr ? Script::g_Manager->NewTable(Zone::kModuleTableSize)
                                      : Qel::HBHandle<Qel::TableInterface>();
}

void set_module_entry(const Qel::HBHandle<Qel::TableInterface>& table, const Qel::Variant& key,
                      const Qel::Variant& module) {
  if (table) table->SetValueByKey(key, module);
}

// Deletes every item, whatever its reference count.
template <class T>
void destroy_all(const Link::HashTable<T>& table) {
  typename Link::HashTable<T>::Iterator walk;
  // Called only from the destructor.
  for (T* item = walk.GetFirst(table); item != nullptr; item = walk.GetNext()) delete item;
}

}  // namespace

// Both module tables are made at construction, and they stay null handles when there is no script
// manager.
Zone::Zone(checksum32 id, uint8_t flags)
    : model_modules_(new_module_table()), kept_model_modules_(new_module_table()), id_(id), flags_(flags) {}

Zone::~Zone() {
  destroy_all(material_libs_);
  destroy_all(skeletons_);
  // Each animation gives its data back; data no animation uses any more goes with it.
  destroy_all(animations_);
  // Runs after the animations, so only the AnimData those deletions left in the table is freed
  // here, whatever its count.
  destroy_all(anim_data_);
  destroy_all(models_);
  // Images take their own path, because one can still be held elsewhere.
  destroy_images();
  destroy_all(event_entries_);
  // Resetting the handles drops the zone's hold on both module tables before the remaining members
  // go.
  model_modules_ = {};
  kept_model_modules_ = {};
  // The tables, the texture and material libraries and the zone's place in the manager's
  // list go with the members.
}

// An image something still holds outlives the zone: it leaves its bucket first, so that
// its last release does not touch the zone's freed tables.
void Zone::destroy_images() {
  Link::HashTable<Gfx::Image>::Iterator walk;
  for (Gfx::Image* image = walk.GetFirst(images_); image != nullptr; image = walk.GetNext()) {
    // A count of 0 means nothing holds the image, so it is freed now.
    if (image->GetCount() == 0) {
      delete image;
    } else {
      // Only unlinked; the holder's last release is left to deal with the image.
      image->Remove();
    }
  }
}

Gfx::Model* Zone::LoadModel(const char* name, const char* variation, const char* category, bool acquire,
                            bool load_module) {
  if (!present(name)) return nullptr;
  ModelNames names;
  if (!names.FormKey(name, variation)) return nullptr;
  // A cached model comes back without a reload, and without a module load even when load_module is
  // set.
  if (Gfx::Model* model = models_.Find(Crc::GenerateCRCFromString(names.Key()))) {
    if (acquire) model->Acquire();
    return model;
  }
  const char* extension = file_extension();
  // The cache is checked before the extension, so a cached model is found even without a 3D
  // manager.
  if (extension == nullptr || !names.FormFiles(category, extension)) return nullptr;
  auto* model = new Gfx::Model();
  if (model == nullptr) return nullptr;
  // The textures go into texture_lib_ before Load, which receives that library. They stay there
  // when Load fails.
  read_textures(names.Textures(), texture_lib_);
  if (!model->Load(names.Model(), names.Collision(), &texture_lib_, &material_lib_)) {
    delete model;
    return nullptr;
  }
  // The node is filed under GetNameCRC, read after SetName has given the model its key.
  model->SetName(names.Key());
  models_.Insert(model->GetBankNode(), model->GetNameCRC());
  if (acquire) model->Acquire();
  // Only a freshly loaded model asks for its module. A module path that does not fit is skipped
  // without notice.
  if (load_module && model->HasScriptModule() && names.FormModule(category)) {
    load_model_module(names.Module(), acquire);
  }
  return model;
}

// A module that is loaded already is not stored again.
void Zone::load_model_module(const char* path, bool acquire) {
  Script::Manager* host = Script::g_Manager;
  // A module the script manager already knows is not added to this zone's tables either.
  if (host == nullptr || host->FindModule(path)) return;
  const Qel::Handle<Qel::ModuleInterface> module = host->LoadModelModule(path);
  if (!module) return;
  Qel::Variant key;
  // The table key is the module path's identifier, the same one UnloadModel computes.
  key = host->GetIdent(path);
  Qel::Variant value;
  value = module;
  set_module_entry(model_modules_, key, value);
  // Only acquired loads go into the kept table. ReleaseModules replaces model_modules_ alone, so
  // these survive it.
  if (acquire) set_module_entry(kept_model_modules_, key, value);
}

void Zone::UnloadModel(const char* name, const char* variation, const char* category) {
  if (!present(name)) return;
  ModelNames names;
  if (!names.FormKey(name, variation)) return;
  // One reference is released, and no table entry is removed here.
  if (Gfx::Model* model = models_.Find(Crc::GenerateCRCFromString(names.Key()))) model->Release();
  Script::Manager* host = Script::g_Manager;
  // The module entries are cleared only while the script manager still knows the module.
  if (host == nullptr || !names.FormModule(category) || !host->FindModule(names.Module())) return;
  Qel::Variant key;
  key = host->GetIdent(names.Module());
  // Both tables get an empty Variant under the identifier, whether or not the model was loaded
  // with a reference.
  set_module_entry(model_modules_, key, Qel::Variant());
  set_module_entry(kept_model_modules_, key, Qel::Variant());
}

Gfx::Model* Zone::FindModel(const char* name, const char* variation) const {
  ModelNames names;
  if (!present(name) || !names.FormKey(name, variation)) return nullptr;
  // The category plays no part in the key, so the same name and variation under two categories map
  // to one model.
  return models_.Find(Crc::GenerateCRCFromString(names.Key()));
}

Gfx::MaterialLib* Zone::LoadMaterialLibrary(const char* name) {
  // Only null is rejected; unlike LoadModel, an empty name goes on.
  if (name == nullptr) return nullptr;
  if (Gfx::MaterialLib* library = material_libs_.Find(Crc::GenerateCRCFromString(name))) return library;
  const char* extension = file_extension();
  char path[kPathSize];
  char textures[kPathSize];
  // Example: name "rock" gives "matlibs/rock/rock.mtlEXT" and "matlibs/rock/rock.texturesEXT".
  if (extension == nullptr || !format_into(path, sizeof path, "matlibs/%s/%s.mtl%s", name, name, extension) ||
      !format_into(textures, sizeof textures, "matlibs/%s/%s.textures%s", name, name, extension)) {
    return nullptr;
  }
  auto* library = new Gfx::MaterialLib();
  if (library == nullptr) return nullptr;
  read_textures(textures, texture_lib_);
  if (!library->Load(path, &texture_lib_, &material_lib_)) {
    delete library;
    return nullptr;
  }
  // Filed under GetNameChecksum, read after SetNameChecksum has been given the name.
  library->SetNameChecksum(name);
  material_libs_.Insert(library, library->GetNameChecksum());
  return library;
}

Gfx::Image* Zone::LoadImage2D(const char* name) {
  const Wad::ZoneNameStripper stripped(name);
  // The pusher stays in scope for the whole call, so the load below runs with the stripped archive
  // zone pushed.
  const Wad::ZonePusher pusher(stripped.GetZoneName());
  const char* bare = stripped.GetFilePart();
  if (bare == nullptr) return nullptr;
  const checksum32 checksum = Crc::GenerateCRCFromString(bare);
  // The cache uses only the file part, so the same name from two archive zones shares one image.
  if (Gfx::Image* image = images_.Find(checksum)) return image;
  const char* extension = file_extension();
  char path[kPathSize];
  // Example: "icon" gives "images/icon.imgEXT".
  if (extension == nullptr || !format_into(path, sizeof path, "images/%s.img%s", bare, extension)) return nullptr;
  Gfx::Image* image = Gfx::Manager2D::CreateImage();
  if (image == nullptr) return nullptr;
  if (!image->Load(path)) {
    delete image;
    return nullptr;
  }
  image->SetChecksum(checksum);
  // AddImage files the image under the checksum set just above.
  AddImage(image);
  return image;
}

void Zone::AddImage(Gfx::Image* image) {
  if (image != nullptr) images_.Insert(image, image->GetChecksum());
}

Gfx::SkeletonData* Zone::LoadSkeletonData(const char* model, const char* skeleton, const char* category,
                                           bool acquire) {
  char path[kPathSize];
  checksum32 key = 0;
  // Null without a 3D manager, or when the path does not fit.
  if (!skeleton_file(path, key, model, skeleton, category)) return nullptr;
  Gfx::SkeletonData* data = skeletons_.Find(key);
  if (data == nullptr) {
    // Built beside the file's bytes, which it keeps alive once the handle goes.
    data = Gfx::SkeletonData::Load(bytes_of(get_file(path)));
    // Nothing is filed on failure, so a later call tries the file again.
    if (data == nullptr) return nullptr;
    data->SetChecksum(key);
    skeletons_.Insert(data, key);
  }
  if (acquire) data->Acquire();
  return data;
}

Gfx::SkeletonData* Zone::FindSkeletonData(const char* model, const char* skeleton, const char* category) const {
  char path[kPathSize];
  checksum32 key = 0;
  // The path is built only to derive the key; no file is read.
  return skeleton_file(path, key, model, skeleton, category) ? skeletons_.Find(key) : nullptr;
}

void Zone::UnloadSkeletonData(const char* model, const char* skeleton, const char* category) {
  // Nothing happens when the zone does not have the skeleton.
  if (Gfx::SkeletonData* data = FindSkeletonData(model, skeleton, category)) data->Release();
}

Gfx::Animation* Zone::LoadAnim(const char* path, uint32_t alias, Link::SortedList<Gfx::Animation>* list,
                               bool acquire) {
  checksum32 key = 0;
  // The path must fit kPathSize to yield a key.
  if (!base_name_key(path, key)) return nullptr;
  // AnimData is shared by base-name key, whatever the alias or list.
  Gfx::AnimData* data = anim_data_.Find(key);
  if (data == nullptr) data = load_anim_data(path, key);
  if (data == nullptr) return nullptr;
  // A list means the bank path keyed by alias; without one, the zone table keyed by base name.
  Gfx::Animation* animation = list != nullptr ? list_animation(data, alias, list) : table_animation(data, key, acquire);
  // Data that no animation took (a failed animation, or an alias the list had) goes again.
  if (data->GetCount() == 0) delete data;
  return animation;
}

Gfx::AnimData* Zone::load_anim_data(const char* path, checksum32 key) {
  Gfx::AnimData* data = Gfx::AnimData::Load(bytes_of(get_file(path)));
  if (data == nullptr) return nullptr;
  data->SetChecksum(key);
  // Filed before any animation uses it; LoadAnim deletes it again when no animation took it.
  anim_data_.Insert(data, key);
  return data;
}

Gfx::Animation* Zone::table_animation(Gfx::AnimData* data, checksum32 key, bool acquire) {
  Gfx::Animation* animation = animations_.Find(key);
  // An animation already in the table keeps its own data, and the data passed in is not attached
  // to it.
  if (animation == nullptr) {
    animation = new Gfx::Animation();
    if (animation == nullptr) return nullptr;
    animation->SetData(data);
    animations_.Insert(animation, key);
  }
  if (acquire) animation->Acquire();
  return animation;
}

// An alias the list has already is returned as it is; a new animation comes with the one
// reference the list owns.
Gfx::Animation* Zone::list_animation(Gfx::AnimData* data, uint32_t alias, Link::SortedList<Gfx::Animation>* list) {
  // A found alias is returned even when it was made from another file.
  if (Gfx::Animation* found = list->Find(alias)) return found;
  auto* animation = new Gfx::Animation();
  if (animation == nullptr) return nullptr;
  animation->SetData(data);
  animation->SetKey(alias);
  // This is the list's reference, taken whatever acquire says.
  animation->Acquire();
  list->Append(animation);
  return animation;
}

void Zone::UnloadAnim(const char* path) {
  Gfx::Animation* animation = FindAnim(path);
  if (animation == nullptr) return;
  // The event entries are removed while the animation is still referenced here; Release comes
  // last.
  UnloadAnimEvents(animation);
  animation->Release();
}

Gfx::Animation* Zone::FindAnim(const char* path) const {
  checksum32 key = 0;
  // Searches the zone table only, never a skeleton bank's list.
  return base_name_key(path, key) ? animations_.Find(key) : nullptr;
}

Gfx::Animation* Zone::LoadModelAnim(const char* model, const char* animation, const char* category,
                                    const char* variation, bool acquire) {
  const char* extension = file_extension();
  char path[kPathSize];
  if (extension == nullptr || !model_anim_path(path, model, animation, category, variation, extension)) return nullptr;
  // Alias 0 and no list, so this always yields a table animation under the base name.
  return LoadAnim(path, 0, nullptr, acquire);
}

Gfx::Animation* Zone::LoadAliasedModelAnim(Gfx::SkeletonData* skeleton, uint32_t alias, const char* model,
                                           const char* animation, const char* category, const char* variation,
                                           uint32_t bank, checksum32 hierarchy, bool acquire) {
  const char* extension = file_extension();
  char path[kPathSize];
  if (extension == nullptr || !model_anim_path(path, model, animation, category, variation, extension)) return nullptr;
  // Unlike LoadAliasedAnim, this does not ask GetAnimByAlias first. A null skeleton, or a missing
  // bank, means a table animation.
  return LoadAnim(path, alias, skeleton != nullptr ? skeleton->GetAnimList(hierarchy, bank) : nullptr, acquire);
}

Gfx::Animation* Zone::LoadAliasedAnim(Gfx::SkeletonData* skeleton, uint32_t alias, const char* file, uint32_t bank,
                                      checksum32 hierarchy, bool acquire) {
  const char* extension = file_extension();
  char path[kPathSize];
  // Example: "anims/run" gives "anims/runEXT"; a null file gives the extension alone.
  if (extension == nullptr || !format_into(path, sizeof path, "%s%s", text_or_empty(file), extension)) return nullptr;
  // Skeleton key 0 makes GetAnimByAlias skip the bank search.
  const checksum32 skeleton_key = skeleton != nullptr ? skeleton->GetChecksum() : 0;
  // A hit is returned without Acquire, even when acquire is set. An alias equal to a loaded table
  // animation's base-name checksum returns that animation.
  if (Gfx::Animation* found = GetAnimByAlias(alias, skeleton_key, bank, hierarchy)) return found;
  return LoadAnim(path, alias, skeleton != nullptr ? skeleton->GetAnimList(hierarchy, bank) : nullptr, acquire);
}

Gfx::Animation* Zone::GetAnimByAlias(uint32_t alias, checksum32 skeleton, uint32_t bank, checksum32 hierarchy) const {
  // Only a skeleton this zone holds is searched.
  const Gfx::SkeletonData* data = skeleton != 0 ? skeletons_.Find(skeleton) : nullptr;
  const Link::SortedList<Gfx::Animation>* list = data != nullptr ? data->GetAnimList(hierarchy, bank) : nullptr;
  if (list != nullptr) {
    if (Gfx::Animation* found = list->Find(alias)) return found;
  }
  // The fallback treats the alias as a base-name checksum in the zone table.
  return animations_.Find(alias);
}

void Zone::LoadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                            uint32_t bank, checksum32 hierarchy, bool acquire) {
  static const checksum32 kAlias = Crc::GenerateCRCFromString("alias");
  static const checksum32 kFile = Crc::GenerateCRCFromString("file");
  static const checksum32 kEvents = Crc::GenerateCRCFromString("events");
  if (skeleton == nullptr) return;
  // Called before the loop, so the bank is made and referenced even for an empty or null array.
  skeleton->CreateAnimBank(hierarchy, bank);
  // A null array counts as no entries.
  const int count = entries ? entries->Entries() : 0;
  for (int i = 0; i < count; ++i) {
    Qel::Variant value;
    Fields::Struct entry;
    // Entries that are not structs are skipped.
    if (!entries->GetValueByIndex(i, value) || !value.Get(entry) || !entry) continue;
    checksum32 alias = 0;
    Qel::HBHandle<Qel::StringInterface> file;
    // Entries without an "alias" identifier or a "file" string are skipped without notice.
    if (!Fields::Ident(entry, kAlias, alias) || !Fields::Handle(entry, kFile, file)) continue;
    Gfx::Animation* animation = LoadAliasedAnim(skeleton, alias, file->Text(), bank, hierarchy, acquire);
    // A second list over the same animations adds no second set of events.
    Fields::Array events;
    if (animation != nullptr && animation->GetNumEvents() == 0 && Fields::Handle(entry, kEvents, events)) {
      LoadAnimEvents(animation, events);
    }
  }
}

void Zone::UnloadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>&, uint32_t bank,
                              checksum32 hierarchy) {
  // A null skeleton or a missing bank leaves nothing to do.
  Gfx::AnimationBank* found = skeleton != nullptr ? skeleton->GetAnimBank(hierarchy, bank) : nullptr;
  if (found == nullptr) return;
  // Only the last holder of the bank takes its animations' events away.
  if (found->GetCount() == 1) {
    for (Gfx::Animation* animation : found->GetAnimList()) UnloadAnimEvents(animation);
  }
  found->Release();
}

void Zone::LoadAnimEvents(Gfx::Animation* animation, const Qel::HBHandle<Qel::ArrayInterface>& events) {
  // Nothing happens for a null animation or array.
  const int count = animation != nullptr && events ? events->Entries() : 0;
  if (count <= 0) return;
  // One record per entry, so some stay unused when entries fail.
  Gfx::AnimEvent* records = Mem::NewArray<Gfx::AnimEvent>(static_cast<size_t>(count));
  if (records == nullptr) return;
  int filled = 0;
  for (int i = 0; i < count; ++i) {
    Qel::Variant entry;
    // Only successful entries advance filled, which packs their records at the front. A failing
    // add_event writes nothing to the record.
    if (events->GetValueByIndex(i, entry) && add_event(*animation, entry, records[filled])) ++filled;
  }
  if (filled > 0) {
    const int before = animation->GetNumEvents();
    animation->AddEvents(records, filled);
    // Events past what the animation can hold keep no entry.
    for (int i = animation->GetNumEvents() - before; i < filled; ++i) delete event_entries_.Find(records[i].key);
  }
  Mem::DeleteArray(records);
}

// Fills the record and files the event's entry under the zone's next id; false for an
// entry without an "event" struct.
bool Zone::add_event(Gfx::Animation& animation, const Qel::Variant& entry, Gfx::AnimEvent& record) {
  static const checksum32 kEvent = Crc::GenerateCRCFromString("event");
  static const checksum32 kBone = Crc::GenerateCRCFromString("bone");
  Fields::Struct fields;
  Fields::Struct event;
  // Entries without an "event" struct use no id and file nothing.
  if (!entry.Get(fields) || !fields || !Fields::Handle(fields, kEvent, event)) return false;
  checksum32 bone = 0;
  // The bone stays 0 when the entry has none.
  Fields::Ident(fields, kBone, bone);
  // The merge changes the event struct before the entry takes it.
  merge_listed_event(event);
  auto* listed = new AnimEventEntry(next_event_id_, event, bone);
  // A failed allocation returns before the id is used, so the counter does not move.
  if (listed == nullptr) return false;
  event_entries_.Insert(listed, next_event_id_);
  // The time comes from the outer entry's fields, not from the event struct.
  record.time = event_time(fields, animation);
  record.checksum = Gfx::kChecksumAll;
  // Post-increment: the first event gets key 1, and the counter moves to 2.
  record.key = next_event_id_++;
  return true;
}

// Every event of the animation, however many it has.
void Zone::UnloadAnimEvents(Gfx::Animation* animation) {
  if (animation == nullptr) return;
  // Only the entries are deleted. A second call finds none, and delete on the null that Find then
  // returns does nothing.
  for (int i = 0; i < animation->GetNumEvents(); ++i) delete event_entries_.Find(animation->GetEvent(i)->key);
}

void Zone::ReleaseModules() {
  // A fresh table replaces model_modules_, dropping its module handles; kept_model_modules_ is
  // left as it is.
  model_modules_ = new_module_table();
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    // Collection runs only when both the script manager and its machine exist.
    Script::g_Manager->GetMachine()->CollectGarbage(0);
  }
}

}  // namespace Asset
