/*
 * Builds the script argument lists that game messages hand on to scripts: an array of one element
 * holding a struct of one member. The base kind gives a null handle, checksum messages give their
 * value as an integer under "checksum", and user-pointer messages give their pointer under
 * "pointer".
 */
#include "obj/game_message.h"

#include "script/vm/qel_string.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

namespace {

// An array of one struct whose one member `name` holds `value`; null when the machine
// could not make them.
Qel::HBHandle<Qel::ArrayInterface> one_member_params(Qel::MachineInterface& machine, const char* name,
                                                     const Qel::Variant& value) {
  Qel::HBHandle<Qel::ArrayInterface> array = machine.NewArray(1);
  Qel::HBHandle<Qel::StructInterface> members = machine.NewStruct(1);
  Qel::HBHandle<Qel::IdentInterface> ident = machine.GetIdent(name);
  // Any failed allocation or ident lookup, or a failed insert below, gives a null handle rather
  // than a partly filled array.
  if (!array || !members || !ident) return {};
  Qel::Variant key;
  key = ident;
  if (!members->AddValueByKey(key, value, false, false)) return {};
  Qel::Variant entry;
  entry = members;
  if (!array->SetValueByIndex(0, entry)) return {};
  return array;
}

}  // namespace

Qel::HBHandle<Qel::ArrayInterface> GameMessage::GetParams(Qel::MachineInterface&) const { return {}; }

Qel::HBHandle<Qel::ArrayInterface> ChecksumGameMessage::GetParams(Qel::MachineInterface& machine) const {
  Qel::Variant value;
  // The cast to int lets the 32-bit checksum travel as a script integer, so a checksum above
  // 0x7FFFFFFF reads as negative in the script.
  value = static_cast<int>(GetChecksum());
  return one_member_params(machine, "checksum", value);
}

Qel::HBHandle<Qel::ArrayInterface> UserPointerGameMessage::GetParams(Qel::MachineInterface& machine) const {
  Qel::Variant value;
  value = Qel::UserPointer{GetPointer(), -1};
  return one_member_params(machine, "pointer", value);
}

}  // namespace Obj
