/*
 * Reads typed native-call arguments out of a parameter list. Each accessor fetches the value at an
 * index, which stays an empty variant when the index is absent, and then converts it. The typed
 * readers check the variant's type before writing, so a mismatch returns false and leaves out as
 * it was. Handles to structures, arrays and functions also count as missing when null. Objects and
 * elements are looked up in the script host's object table by kind. The free functions make the
 * matching user pointers for objects and elements going the other way.
 */
#include "obj/script_args.h"

#include "obj/element.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/vm/qel_string.h"

namespace Obj {

namespace {

bool ident_checksum(const Qel::Variant& value, checksum32& out) {
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (!value.Get(ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

// Only the Integer type passes; a Number such as 2.5 is refused rather than truncated.
bool integer_of(const Qel::Variant& value, int& out) { return value.Is(Qelvm::VType::Integer) && value.Get(out); }

bool number_of(const Qel::Variant& value, float& out) {
  // Accepts integers too, so a script 3 reads as 3.0.
  return (value.Is(Qelvm::VType::Number) || value.Is(Qelvm::VType::Integer)) && value.Get(out);
}

}  // namespace

Qel::Variant ScriptArgs::Value(int index) const {
  Qel::Variant value;
  // Without Has, an out-of-range index would be passed to GetByIndex; with it, the empty variant
  // fails every typed read.
  if (Has(index)) params_->GetByIndex(index, value);
  return value;
}

bool ScriptArgs::Integer(int index, int& out) const { return integer_of(Value(index), out); }

bool ScriptArgs::Number(int index, float& out) const { return number_of(Value(index), out); }

bool ScriptArgs::Boolean(int index, bool& out) const { return Value(index).Get(out); }

bool ScriptArgs::Ident(int index, checksum32& out) const { return ident_checksum(Value(index), out); }

bool ScriptArgs::Name(int index, checksum32& out) const { return NameOf(Value(index), out); }

bool ScriptArgs::Struct(int index, Qel::HBHandle<Qel::StructInterface>& out) const {
  Qel::HBHandle<Qel::StructInterface> found;
  // Copying into out only after the null check keeps the caller's handle intact on failure.
  if (!Value(index).Get(found) || !found) return false;
  out = found;
  return true;
}

bool ScriptArgs::Array(int index, Qel::HBHandle<Qel::ArrayInterface>& out) const {
  Qel::HBHandle<Qel::ArrayInterface> found;
  if (!Value(index).Get(found) || !found) return false;
  out = found;
  return true;
}

bool ScriptArgs::Function(int index, Qel::HBHandle<Qel::FunctionInterface>& out) const {
  Qel::HBHandle<Qel::FunctionInterface> found;
  if (!Value(index).Get(found) || !found) return false;
  out = found;
  return true;
}

bool ScriptArgs::UserPointer(int index, Qel::UserPointer& out) const { return Value(index).Get(out); }

bool ScriptArgs::Vector(int index, Math::Vector& out, int count) const { return VectorOf(Value(index), out, count); }

Object* ScriptArgs::GetObject(int index) const { return ObjectOf(Value(index)); }

Element* ScriptArgs::GetElement(int index) const { return ElementOf(Value(index)); }

bool ScriptArgs::NameOf(const Qel::Variant& value, checksum32& out) {
  // An ident gives its checksum; failing that, an integer is taken as the checksum value itself.
  // Other types fail.
  if (ident_checksum(value, out)) return true;
  int integer = 0;
  if (!integer_of(value, integer)) return false;
  out = static_cast<checksum32>(integer);
  return true;
}

bool ScriptArgs::VectorOf(const Qel::Variant& value, Math::Vector& out, int count) {
  Qel::HBHandle<Qel::ArrayInterface> array;
  if (!value.Get(array) || !array) return false;
  // Reads at most count, 4 and the array's length of entries. With count 3 and [1, "a", 2, 5],
  // out.x = 1, out.y is kept, out.z = 2 and out.w is untouched. True is returned even for a short
  // or empty array, so callers preset defaults.
  for (int index = 0; index < count && index < 4 && index < array->Entries(); ++index) {
    Qel::Variant entry;
    if (array->GetValueByIndex(index, entry)) number_of(entry, out[index]);
  }
  return true;
}

Object* ScriptArgs::ObjectOf(const Qel::Variant& value) {
  return static_cast<Object*>(Script::HostObjects::Find(value, Script::HostObjectKind::Object));
}

Element* ScriptArgs::ElementOf(const Qel::Variant& value) {
  return static_cast<Element*>(Script::HostObjects::Find(value, Script::HostObjectKind::Element));
}

Qel::UserPointer ScriptPointerTo(const Object* object) { return Script::HostObjects::PointerTo(object); }

Qel::UserPointer ScriptPointerTo(const Element* element) { return Script::HostObjects::PointerTo(element); }

}  // namespace Obj
