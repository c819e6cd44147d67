#pragma once
// Reading and writing the keys of script struct descriptions. A key that is absent, or
// whose value is of another kind than the one asked for, counts as absent: the reader
// answers false and leaves its output as it was.

#include <cstdint>

#include "core/crc.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Obj::Description {

template <class T>
bool Get(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, T& out) {
  if (!description) return false;
  Qel::Variant value;
  return description->GetValueByKeyCRC(key, value) && value.Get(out);
}

// The checksum of an identifier under the key.
bool GetIdentCRC(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, checksum32& out);

// The first `count` entries of an array under the key into `out`; entries that are missing
// or not numbers keep their values. The array's entry count, or -1 without an array.
int GetNumbers(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, float* out, int count);

// The struct under `outer`, then the struct under `inner` inside it; null when either is
// missing.
Qel::HBHandle<Qel::StructInterface> GetNestedStruct(const Qel::HBHandle<Qel::StructInterface>& description,
                                                   checksum32 outer, checksum32 inner);

// Stores the value under the key, adding the key when it is missing.
bool Set(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const Qel::Variant& value);
// The same with a script string of the text; false without a script host.
bool SetString(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const char* text);
// The same with the identifier of the text; false without a script host.
bool SetIdent(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const char* text);

}  // namespace Obj::Description
