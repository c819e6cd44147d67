#pragma once
// The user data element gives its object a private store of script values that only
// scripts read and write, through "SetData" and "GetData". The store starts as a copy of
// the element's description and can be filled from a compiled data module,
// "UserData/<data_file>", whose global struct "data" adds every key the description lacks
// (the description's own values win, nested structs merged key by key). No manager, no
// per-frame work.

#include "core/crc.h"
#include "obj/element.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class UserDataElement : public Element {
 public:
  static constexpr checksum32 kType = 0x288D4055;  // "user_data": both the type and the family
  static constexpr uint32_t kCount = 64;

  static Element* s_Create() { return new UserDataElement; }

  // The copy gets its own copy of the store.
  Element* Clone() const override { return CloneInPool(*this, kType); }
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  // "SetData" {"field", "data"} and "GetData" {"field"}; both answer true whatever their
  // arguments, any other name false.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // The store becomes a copy of the description, merged with the data module's "data".
  // Never refuses.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  // The value under the identifier of the key text, added when the store lacks it.
  bool SetData(const char* key, const Qel::Variant& value);
  // Whether the store has the key; the value is its entry, nil when it has none.
  bool GetData(const char* key, Qel::Variant& value) const;

  const Qel::HBHandle<Qel::StructInterface>& GetStore() const { return data_; }

 private:
  void merge_data_file();

  Qel::HBHandle<Qel::StructInterface> data_;
};

// Registers the type "user_data" with the element factory, with a pool of 64 elements.
void RegisterUserDataElement();

}  // namespace Obj
