// Objects that the nodes of an object's model add: the model's script module carries
// "NodeProps", which the object module's "CreateObjectsFromNodes" turns into objects.

#include <cstdio>

#include "obj/description.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

constexpr checksum32 kScene = 0x26861025;            // "scene"
constexpr checksum32 kElements = 0xBBB5F8A2;         // "elements"
constexpr checksum32 kStaticInstance = 0xA3573E1D;   // "static_instance"
constexpr checksum32 kDynamicInstance = 0x3774FB23;  // "dynamic_instance"
constexpr checksum32 kObjectName = 0x3CC9BDEA;       // "object_name"
constexpr checksum32 kModelName = 0x8C8BAD1E;        // "model_name"
constexpr checksum32 kModelCategory = 0x3369B7DD;    // "model_category"
constexpr checksum32 kModelVariation = 0xA4ADA586;   // "model_variation"
constexpr const char* kNodeProps = "NodeProps";

// A model path holds at most this many characters.
constexpr size_t kMaxModelPath = 255;

struct ModelData {
  Qel::HBHandle<Qel::StringInterface> name;
  Qel::HBHandle<Qel::StringInterface> category;
  Qel::HBHandle<Qel::StringInterface> variation;
};

// The model of the object's instance element entry, else the description's own; an entry
// that names a node ("object_name") names no model of its own.
ModelData find_model(const Qel::HBHandle<Qel::StructInterface>& description) {
  ModelData model;
  Qel::HBHandle<Qel::StructInterface> instance = Description::GetNestedStruct(description, kElements, kStaticInstance);
  if (!instance) instance = Description::GetNestedStruct(description, kElements, kDynamicInstance);
  Qel::HBHandle<Qel::StringInterface> node;
  if (instance && !Description::Get(instance, kObjectName, node) &&
      Description::Get(instance, kModelName, model.name) && model.name) {
    Description::Get(instance, kModelCategory, model.category);
    Description::Get(instance, kModelVariation, model.variation);
    return model;
  }
  if (Description::Get(description, kModelName, model.name) && model.name) {
    Description::Get(description, kModelCategory, model.category);
  }
  return model;
}

// "category/model/model_variation", "category/model/model" or "model/model"; false when
// the path would not fit.
bool model_path(const ModelData& model, char (&path)[kMaxModelPath + 1]) {
  const char* name = model.name->Text();
  int length = 0;
  if (model.category && model.variation) {
    length = std::snprintf(path, sizeof path, "%s/%s/%s_%s", model.category->Text(), name, name,
                           model.variation->Text());
  } else if (model.category) {
    length = std::snprintf(path, sizeof path, "%s/%s/%s", model.category->Text(), name, name);
  } else {
    length = std::snprintf(path, sizeof path, "%s/%s", name, name);
  }
  return length >= 0 && static_cast<size_t>(length) <= kMaxModelPath;
}

}  // namespace

void Object::parse_nodes(const Qel::HBHandle<Qel::StructInterface>& description) {
  const ModelData model = find_model(description);
  if (!model.name) return;
  char path[kMaxModelPath + 1];
  if (!model_path(model, path)) return;

  const bool scene = type_ == kScene;
  if (scene && g_Manager != nullptr) {
    g_Manager->CreateTerrain(path, model.category ? model.category->Text() : nullptr, model.name->Text(), this);
  }
  Script::Manager* host = Script::g_Manager;
  if (host == nullptr || g_Manager == nullptr) return;
  Qel::Handle<Qel::ModuleInterface> module = host->FindModule(path);
  if (!module && scene) module = host->LoadModelModule(path);
  Qel::HBHandle<Qel::StructInterface> node_props;
  if (!module || !module->Get(kNodeProps, node_props)) return;
  const Qel::HBHandle<Qel::FunctionInterface> function = g_Manager->GetCreateObjectFromNodesFunc();
  Qel::HBHandle<Qel::ArrayInterface> arguments = host->NewArray(6);
  if (!function || !arguments) return;

  Qel::Variant value;
  value = node_props;
  arguments->SetValueByIndex(0, value);
  value = Script::HostObjects::PointerTo(this);
  arguments->SetValueByIndex(1, value);
  value = model.name;
  arguments->SetValueByIndex(2, value);
  value = model.category;  // nil without a category
  arguments->SetValueByIndex(3, value);
  value = scene;
  arguments->SetValueByIndex(4, value);
  value = static_cast<int>(zone_);
  arguments->SetValueByIndex(5, value);
  host->ExecuteScript(function, arguments);
}

}  // namespace Obj
