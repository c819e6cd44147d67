/*
 * Stands in for the engine's instance elements so tests can see what an object description gave
 * them. Register adds both type names to the factory, and each creator stamps its type checksum on
 * the new probe, which GetDerivedName then reports. Initialize copies four string keys of the
 * description, writing "-" for any key that is missing, not a string or has an empty handle.
 * HandleMessage only notes a hide message, and Clone returns null.
 */
#pragma once
// A stand-in for the instance elements of object descriptions ("static_instance" and
// "dynamic_instance"): it keeps the model keys of its entry and whether it was hidden.

#include <cstdint>
#include <string>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"

namespace Support {

class InstanceProbe : public Obj::Element {
 public:
  static Obj::Element* s_CreateStatic() { return made(0xA3573E1D); }   // "static_instance"
  static Obj::Element* s_CreateDynamic() { return made(0x3774FB23); }  // "dynamic_instance"
  // Registers both instance types with the factory, `pool` elements each.
  static void Register(Obj::ElementFactory& factory, uint32_t pool = 32) {
    factory.RegisterElement("static_instance", &s_CreateStatic, sizeof(InstanceProbe), pool);
    factory.RegisterElement("dynamic_instance", &s_CreateDynamic, sizeof(InstanceProbe), pool);
  }

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return type; }
  // Always returns true, even for a null description, so a probe is created whatever keys are
  // present.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override {
    category = Text(description, "model_category");
    model = Text(description, "model_name");
    variation = Text(description, "model_variation");
    node = Text(description, "object_name");
    return true;
  }
  void HandleMessage(Obj::GameMessage& message) override {
    // Once set, the flag stays set, because no message clears it.
    if (message.GetId() == Obj::Message::kHide) hidden = true;
  }

  // Looks the key up by its CRC. "-" stands for any failure, so a test can tell an absent key from
  // a present empty string.
  static std::string Text(const Qel::HBHandle<Qel::StructInterface>& description, const char* key) {
    Qel::Variant value;
    Qel::HBHandle<Qel::StringInterface> text;
    if (!description || !description->GetValueByKeyCRC(Crc::GenerateCRCFromString(key), value) ||
        !value.Get(text) || !text) {
      return "-";
    }
    return text->Text();
  }

  // Set by the creator to the checksum of the type it was registered under.
  checksum32 type = 0;
  std::string category;
  std::string model;
  std::string variation;
  std::string node;
  bool hidden = false;

 private:
  static Obj::Element* made(checksum32 type) {
    auto* probe = new InstanceProbe;
    if (probe != nullptr) probe->type = type;
    return probe;
  }
};

}  // namespace Support
