#pragma once
// How the sound layer reads its script data: fields of script structs found by the
// checksum of their name, each with the type it expects; a field that is absent or of
// another type leaves the caller's default in place.

#include <cstdint>

#include "core/crc.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"

namespace Zav::Audio::Fields {

using Struct = Qel::HBHandle<Qel::StructInterface>;

// The field's value; nil when it is absent (or the struct is empty).
Qel::Variant Value(const Struct& fields, checksum32 name);

// Each reads the field into `out` when it is there and of a matching type (an integer is
// taken for a float, a number for an integer); false, with `out` unchanged, otherwise. A
// NaN counts as a value of another type.
bool Read(const Struct& fields, checksum32 name, float& out);
bool Read(const Struct& fields, checksum32 name, int32_t& out);
bool Read(const Struct& fields, checksum32 name, bool& out);
bool Read(const Struct& fields, checksum32 name, Struct& out);

// A pass count: absent or false keeps `fallback`, true gives 0 (for ever), an integer is
// taken as it is.
int32_t ReadLoop(const Struct& fields, checksum32 name, int32_t fallback);

// The checksum of an identifier value; 0 for any other value.
checksum32 IdentChecksum(const Qel::Variant& value);

// Calls visit(name checksum, value) for every field of the struct, in order.
template <class Visit>
void ForEach(const Struct& fields, Visit visit) {
  if (!fields) return;
  const int count = fields->Entries();
  for (int i = 0; i < count; ++i) {
    Qel::Variant key;
    Qel::Variant value;
    if (!fields->GetKeyByIndex(i, key, false) || !fields->GetValueByIndex(i, value)) continue;
    visit(IdentChecksum(key), value);
  }
}

}  // namespace Zav::Audio::Fields
