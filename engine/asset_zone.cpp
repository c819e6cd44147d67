#include "engine/asset_zone.h"

#include <cstdarg>
#include <cstdio>

#include "core/wad_manager.h"
#include "core/wad_zone.h"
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
  const int length = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// The 3D manager's file extension, or null while there is no 3D manager.
const char* file_extension() { return Gfx::g_Manager3D != nullptr ? Gfx::g_Manager3D->GetFileExtension() : nullptr; }

// The key and paths of one model.
class ModelNames {
 public:
  // NAME_VARIATION, or NAME without a variation.
  bool FormKey(const char* name, const char* variation) {
    name_ = name;
    return present(variation) ? format_into(key_, sizeof key_, "%s_%s", name, variation)
                              : format_into(key_, sizeof key_, "%s", name);
  }
  bool FormFiles(const char* category, const char* extension) {
    return form_file(model_, "model", category, extension) && form_file(textures_, "textures", category, extension) &&
           form_file(collision_, "collision", category, extension);
  }
  bool FormModule(const char* category) {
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
    return present(category)
               ? format_into(path, sizeof path, "models/%s/%s/%s.%s%s", category, name_, key_, kind, extension)
               : format_into(path, sizeof path, "models/%s/%s.%s%s", name_, key_, kind, extension);
  }

  const char* name_ = nullptr;
  char key_[Zone::kPathSize] = {};
  char model_[Zone::kPathSize] = {};
  char textures_[Zone::kPathSize] = {};
  char collision_[Zone::kPathSize] = {};
  char module_[Zone::kModulePathSize] = {};
};

// Reads the texture file, when there is one with data, into the library.
void read_textures(const char* path, Gfx::TextureLib& library) {
  if (Wad::g_Manager == nullptr) return;
  const Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  if (!file || file->Data() == nullptr || file->Size() <= 0) return;
  library.Read(reinterpret_cast<const uint8_t*>(file->Data()), static_cast<uint32_t>(file->Size()));
}

Qel::HBHandle<Qel::TableInterface> new_module_table() {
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
  for (T* item = walk.GetFirst(table); item != nullptr; item = walk.GetNext()) delete item;
}

}  // namespace

Zone::Zone(checksum32 id, uint8_t flags)
    : model_modules_(new_module_table()), kept_model_modules_(new_module_table()), id_(id), flags_(flags) {}

Zone::~Zone() {
  destroy_all(material_libs_);
  destroy_all(skeletons_);
  // Each animation gives its data back; data no animation uses any more goes with it.
  destroy_all(animations_);
  destroy_all(anim_data_);
  destroy_all(models_);
  destroy_images();
  destroy_all(event_entries_);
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
    if (image->GetCount() == 0) {
      delete image;
    } else {
      image->Remove();
    }
  }
}

Gfx::Model* Zone::LoadModel(const char* name, const char* variation, const char* category, bool acquire,
                            bool load_module) {
  if (!present(name)) return nullptr;
  ModelNames names;
  if (!names.FormKey(name, variation)) return nullptr;
  if (Gfx::Model* model = models_.Find(Crc::GenerateCRCFromString(names.Key()))) {
    if (acquire) model->Acquire();
    return model;
  }
  const char* extension = file_extension();
  if (extension == nullptr || !names.FormFiles(category, extension)) return nullptr;
  auto* model = new Gfx::Model();
  if (model == nullptr) return nullptr;
  read_textures(names.Textures(), texture_lib_);
  if (!model->Load(names.Model(), names.Collision(), &texture_lib_, &material_lib_)) {
    delete model;
    return nullptr;
  }
  model->SetName(names.Key());
  models_.Insert(model->GetBankNode(), model->GetNameCRC());
  if (acquire) model->Acquire();
  if (load_module && model->HasScriptModule() && names.FormModule(category)) {
    load_model_module(names.Module(), acquire);
  }
  return model;
}

// A module that is loaded already is not stored again.
void Zone::load_model_module(const char* path, bool acquire) {
  Script::Manager* host = Script::g_Manager;
  if (host == nullptr || host->FindModule(path)) return;
  const Qel::Handle<Qel::ModuleInterface> module = host->LoadModelModule(path);
  if (!module) return;
  Qel::Variant key;
  key = host->GetIdent(path);
  Qel::Variant value;
  value = module;
  set_module_entry(model_modules_, key, value);
  if (acquire) set_module_entry(kept_model_modules_, key, value);
}

void Zone::UnloadModel(const char* name, const char* variation, const char* category) {
  if (!present(name)) return;
  ModelNames names;
  if (!names.FormKey(name, variation)) return;
  if (Gfx::Model* model = models_.Find(Crc::GenerateCRCFromString(names.Key()))) model->Release();
  Script::Manager* host = Script::g_Manager;
  if (host == nullptr || !names.FormModule(category) || !host->FindModule(names.Module())) return;
  Qel::Variant key;
  key = host->GetIdent(names.Module());
  set_module_entry(model_modules_, key, Qel::Variant());
  set_module_entry(kept_model_modules_, key, Qel::Variant());
}

Gfx::MaterialLib* Zone::LoadMaterialLibrary(const char* name) {
  if (name == nullptr) return nullptr;
  if (Gfx::MaterialLib* library = material_libs_.Find(Crc::GenerateCRCFromString(name))) return library;
  const char* extension = file_extension();
  char path[kPathSize];
  char textures[kPathSize];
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
  library->SetNameChecksum(name);
  material_libs_.Insert(library, library->GetNameChecksum());
  return library;
}

Gfx::Image* Zone::LoadImage2D(const char* name) {
  const Wad::ZoneNameStripper stripped(name);
  const Wad::ZonePusher pusher(stripped.GetZoneName());
  const char* bare = stripped.GetFilePart();
  if (bare == nullptr) return nullptr;
  const checksum32 checksum = Crc::GenerateCRCFromString(bare);
  if (Gfx::Image* image = images_.Find(checksum)) return image;
  const char* extension = file_extension();
  char path[kPathSize];
  if (extension == nullptr || !format_into(path, sizeof path, "images/%s.img%s", bare, extension)) return nullptr;
  Gfx::Image* image = Gfx::Manager2D::CreateImage();
  if (image == nullptr) return nullptr;
  if (!image->Load(path)) {
    delete image;
    return nullptr;
  }
  image->SetChecksum(checksum);
  AddImage(image);
  return image;
}

void Zone::AddImage(Gfx::Image* image) {
  if (image != nullptr) images_.Insert(image, image->GetChecksum());
}

void Zone::ReleaseModules() {
  model_modules_ = new_module_table();
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    Script::g_Manager->GetMachine()->CollectGarbage(0);
  }
}

}  // namespace Asset
