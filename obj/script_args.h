#pragma once
// How the natives of the object layer's script modules read their arguments: by position,
// each of one expected kind; an argument of another kind counts as missing, as one beyond
// the count does, and no reader raises a script error. Objects and elements come only
// through the registry of live host objects, so a user pointer to something gone, to
// something of another kind, one never handed out or a retired cell is missing too.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class Element;
class Object;

class ScriptArgs {
 public:
  // A null list has no arguments.
  explicit ScriptArgs(const Qel::Params* params) : params_(params) {}

  int Count() const { return params_ != nullptr && params_->args != nullptr ? params_->count : 0; }
  bool Has(int index) const { return index >= 0 && index < Count(); }
  // The argument as it is; nil when there is none.
  Qel::Variant Value(int index) const;

  // An integer only: a number is no integer.
  bool Integer(int index, int& out) const;
  // A number, or an integer read as one.
  bool Number(int index, float& out) const;
  bool Boolean(int index, bool& out) const;
  // An identifier, as its checksum.
  bool Ident(int index, checksum32& out) const;
  // An identifier as its checksum, or an integer that is the checksum itself.
  bool Name(int index, checksum32& out) const;
  bool Struct(int index, Qel::HBHandle<Qel::StructInterface>& out) const;
  bool Array(int index, Qel::HBHandle<Qel::ArrayInterface>& out) const;
  bool Function(int index, Qel::HBHandle<Qel::FunctionInterface>& out) const;
  // Any user pointer, whatever it points at: for untyped data only.
  bool UserPointer(int index, Qel::UserPointer& out) const;
  // An array of numbers into the first `count` components; entries that are missing or
  // not numbers keep what `out` held, so the caller's defaults stand.
  bool Vector(int index, Math::Vector& out, int count = 3) const;

  // The live object, or the live element, the argument's user pointer names; else null.
  Object* GetObject(int index) const;
  Element* GetElement(int index) const;

  // The same rules for values read elsewhere (struct members, array entries).
  static bool NameOf(const Qel::Variant& value, checksum32& out);
  static bool VectorOf(const Qel::Variant& value, Math::Vector& out, int count = 3);
  static Object* ObjectOf(const Qel::Variant& value);
  static Element* ElementOf(const Qel::Variant& value);

 private:
  const Qel::Params* params_;
};

// The user pointer (user type 0xFFFF) that hands an object or element to scripts; a null
// one for null.
Qel::UserPointer ScriptPointerTo(const Object* object);
Qel::UserPointer ScriptPointerTo(const Element* element);

}  // namespace Obj
