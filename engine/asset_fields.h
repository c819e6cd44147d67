#pragma once
// How the asset zones and the script module "asset" read script data: struct fields by the
// checksum of their name, each of exactly the type asked for; a field that is missing or of
// another type is absent and leaves the caller's default in place.

#include <cstdint>

#include "core/crc.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"

namespace Asset::Fields {

using Struct = Qel::HBHandle<Qel::StructInterface>;
using Array = Qel::HBHandle<Qel::ArrayInterface>;

// The field's value; nil when it is absent (or there is no struct).
inline Qel::Variant Value(const Struct& fields, checksum32 name) {
  Qel::Variant value;
  if (fields) fields->GetValueByKeyCRC(name, value);
  return value;
}

// An integer field: a number is no integer.
inline bool Integer(const Struct& fields, checksum32 name, int& out) {
  const Qel::Variant value = Value(fields, name);
  return value.Is(Qelvm::VType::Integer) && value.Get(out);
}

// A float field: an integer is no float.
inline bool Number(const Struct& fields, checksum32 name, float& out) {
  const Qel::Variant value = Value(fields, name);
  return value.Is(Qelvm::VType::Number) && value.Get(out);
}

inline bool Boolean(const Struct& fields, checksum32 name, bool& out) { return Value(fields, name).Get(out); }

// The checksum of an identifier value; false for any other value.
inline bool Ident(const Qel::Variant& value, checksum32& out) {
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (!value.Get(ident) || !ident) return false;
  out = ident->CRC();
  return true;
}
inline bool Ident(const Struct& fields, checksum32 name, checksum32& out) { return Ident(Value(fields, name), out); }

// A field holding a handle of that kind (string, struct, array); false when it holds none.
template <typename T>
bool Handle(const Struct& fields, checksum32 name, Qel::HBHandle<T>& out) {
  Qel::HBHandle<T> handle;
  if (!Value(fields, name).Get(handle) || !handle) return false;
  out = handle;
  return true;
}

}  // namespace Asset::Fields
