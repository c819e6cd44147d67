/*
 * Reads a zone's model name and its "hidden" and "create_scene" options from the description, and
 * answers scripts that ask for them. The row of each key in the options table is its bit, so
 * Initialize and CallMemberFunction work from the same table.
 */
#include "obj/elements/zone_element.h"

#include <cstring>

#include "obj/description.h"
#include "obj/element_factory.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"

namespace Obj {

const checksum32 ZoneOptionsCRC[] = {
    0x77A21642,  // "hidden"
    0x12696844,  // "create_scene"
    0,
};

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

}  // namespace

void ZoneElement::set_model_name(const char* name) {
  // Copies at most 31 characters and always terminates, so a 40-character name keeps its first 31.
  const size_t length = strnlen(name, kMaxNameLength);
  std::memcpy(model_name_, name, length);
  model_name_[length] = '\0';
}

// Only the name is carried over; the target keeps its own options.
void ZoneElement::BaseCopy(Element* target) const { static_cast<ZoneElement*>(target)->set_model_name(model_name_); }

bool ZoneElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::StringInterface> name;
  if (Description::Get(description, crc("model_name"), name) && name) set_model_name(name->Text());
  for (uint32_t bit = 0; ZoneOptionsCRC[bit] != 0; ++bit) {
    bool on = false;
    // An absent key leaves its bit as it was, so a description with only hidden = true turns the
    // default 0x02 into 0x03.
    if (!Description::Get(description, ZoneOptionsCRC[bit], on)) continue;
    if (on) {
      options_ |= 1u << bit;
    } else {
      options_ &= ~(1u << bit);
    }
  }
  return true;
}

bool ZoneElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>&,
                                     Qel::Variant& result) {
  if (name == crc("GetName")) {
    // Without a script manager the result is left untouched, though the call still counts as
    // handled.
    if (Script::g_Manager != nullptr) result = Script::g_Manager->GetString(model_name_);
  } else if (name == crc("CreateScene")) {
    result = (options_ & kCreateScene) != 0;
  } else if (name == ZoneOptionsCRC[0]) {
    result = (options_ & kHidden) != 0;
  } else {
    return false;
  }
  return true;
}

void RegisterZoneElement() {
  if (g_ElementFactory == nullptr) return;
  g_ElementFactory->RegisterElement("zone", &ZoneElement::s_Create, sizeof(ZoneElement), ZoneElement::kCount);
}

}  // namespace Obj
