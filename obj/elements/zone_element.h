#pragma once
// The zone element holds a model name and two options, "hidden" and "create_scene", from
// its description, for the game's scripts to ask for. No manager, no per-frame work.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"

namespace Obj {

// The checksums of the option keys, ended by 0; the row is the option's bit.
extern const checksum32 ZoneOptionsCRC[];

class ZoneElement : public Element {
 public:
  static constexpr checksum32 kType = 0x5F143FF8;  // "zone": both the type and the family
  static constexpr uint32_t kCount = 16;
  static constexpr uint32_t kHidden = 0x01;
  static constexpr uint32_t kCreateScene = 0x02;
  // Longer model names are cut to this many characters.
  static constexpr uint32_t kMaxNameLength = 31;

  static Element* s_Create() { return new ZoneElement; }

  // The copy has the model name and the options of a new element.
  Element* Clone() const override { return CloneInPool(*this, kType); }
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  // "GetName", "CreateScene" and "hidden"; none reads the params.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // "model_name", "hidden" and "create_scene". Never refuses.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  const char* GetModelName() const { return model_name_; }
  uint32_t GetOptions() const { return options_; }

 private:
  void set_model_name(const char* name);

  char model_name_[kMaxNameLength + 1] = {};
  uint32_t options_ = kCreateScene;
};

// Registers the type "zone" with the element factory, with a pool of 16 elements.
void RegisterZoneElement();

}  // namespace Obj
