/*
 * Reads typed fields of script structs. Every reader looks the field up by name checksum through
 * Value, which returns a nil variant for an empty handle or a missing key. The variant's Get then
 * decides whether the type matches, and the caller's output is written only when it succeeds.
 */
#include "core/zav_aud_fields.h"

#include <cmath>

#include "script/vm/qel_string.h"

namespace Zav::Audio::Fields {

Qel::Variant Value(const Struct& fields, checksum32 name) {
  Qel::Variant value;
  if (fields) fields->GetValueByKeyCRC(name, value);
  return value;
}

bool Read(const Struct& fields, checksum32 name, float& out) {
  float value = 0.0f;
  if (!Value(fields, name).Get(value) || std::isnan(value)) return false;
  out = value;
  return true;
}

bool Read(const Struct& fields, checksum32 name, int32_t& out) {
  int value = 0;
  if (!Value(fields, name).Get(value)) return false;
  out = value;
  return true;
}

bool Read(const Struct& fields, checksum32 name, bool& out) { return Value(fields, name).Get(out); }

bool Read(const Struct& fields, checksum32 name, Struct& out) { return Value(fields, name).Get(out); }

int32_t ReadLoop(const Struct& fields, checksum32 name, int32_t fallback) {
  const Qel::Variant value = Value(fields, name);
  // Boolean is tested first because true means loop for ever (0) and false keeps the fallback;
  // only an Integer-typed variant counts as a pass count.
  if (value.Is(Qelvm::VType::Boolean)) {
    bool forever = false;
    value.Get(forever);
    return forever ? 0 : fallback;
  }
  int passes = 0;
  if (value.Is(Qelvm::VType::Integer) && value.Get(passes)) return passes;
  return fallback;
}

checksum32 IdentChecksum(const Qel::Variant& value) {
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (!value.Get(ident) || !ident) return 0;
  return ident->CRC();
}

}  // namespace Zav::Audio::Fields
