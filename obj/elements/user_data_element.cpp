/*
 * Keeps a per-object struct of script values for UserDataElement. Initialize copies the
 * description into the store, then merge_data_file loads the module named by its "data_file" key
 * and merges that module's "data" struct into it. After that, scripts read and write the store
 * only through SetData and GetData, which they reach through CallMemberFunction. BaseCopy gives
 * each clone its own Copy of the store.
 */
#include "obj/elements/user_data_element.h"

#include <string>

#include "obj/description.h"
#include "obj/element_factory.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_string.h"

namespace Obj {

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// The text of a string under the key, or null.
const char* text_of(const Qel::HBHandle<Qel::StructInterface>& params, const char* key,
                    Qel::HBHandle<Qel::StringInterface>& holder) {
  // Null both when the key is missing and when its value yields no string handle.
  return Description::Get(params, crc(key), holder) && holder ? holder->Text() : nullptr;
}

}  // namespace

void UserDataElement::BaseCopy(Element* target) const {
  static_cast<UserDataElement*>(target)->data_ = data_ ? data_->Copy() : Qel::HBHandle<Qel::StructInterface>();
}

bool UserDataElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  data_ = description ? description->Copy() : Qel::HBHandle<Qel::StructInterface>();
  merge_data_file();
  return true;
}

void UserDataElement::merge_data_file() {
  Qel::HBHandle<Qel::StringInterface> name;
  // Without a "data_file" string or a script manager nothing is loaded, and the store stays the
  // plain copy of the description.
  if (text_of(data_, "data_file", name) == nullptr || Script::g_Manager == nullptr) return;
  const std::string path = std::string("UserData/") + name->Text();
  Qel::Handle<Qel::ModuleInterface> module =
      Script::g_Manager->LoadModule(path.c_str(), Qel::Handle<Qel::ThreadInterface>());
  Qel::HBHandle<Qel::StructInterface> data;
  // A module that fails to load or has no "data" struct leaves the store unchanged.
  if (module && module->Get("data", data) && data) data_->Merge(data, false, true);
}

bool UserDataElement::SetData(const char* key, const Qel::Variant& value) {
  return data_ && key != nullptr && data_->AddValueByIdentString(key, value, false, false);
}

bool UserDataElement::GetData(const char* key, Qel::Variant& value) const {
  // Cleared first so that a miss hands the caller nil rather than an older value.
  value.MakeNil();
  return data_ && key != nullptr && data_->GetValueByIdentString(key, value);
}

bool UserDataElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                         Qel::Variant& result) {
  Qel::HBHandle<Qel::StringInterface> field;
  if (name == crc("SetData")) {
    Qel::Variant value;
    // A call without a string "field" or without "data" does nothing, yet still reports the name
    // as handled.
    if (text_of(params, "field", field) != nullptr && params->GetValueByKeyCRC(crc("data"), value)) {
      SetData(field->Text(), value);
    }
    return true;
  }
  if (name == crc("GetData")) {
    // A copy, so that a script changing what it was given leaves the store alone until it
    // hands the value back through "SetData".
    Qel::Variant value;
    Qel::Variant copy;
    // On a miss or a failed copy, the result is left as the caller passed it.
    if (text_of(params, "field", field) != nullptr && GetData(field->Text(), value) && copy.Copy(value, nullptr)) {
      result = copy;
    }
    return true;
  }
  return false;
}

void RegisterUserDataElement() {
  // Without the factory nothing is registered, and nothing reports it.
  if (g_ElementFactory == nullptr) return;
  g_ElementFactory->RegisterElement("user_data", &UserDataElement::s_Create, sizeof(UserDataElement),
                                    UserDataElement::kCount);
}

}  // namespace Obj
