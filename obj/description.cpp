/*
 * Thin helpers over the Get template for struct descriptions: typed reads that report absence as
 * false or -1, a two-level struct lookup, and writes that first build a string or identifier value
 * through the script host, then store it with Set.
 */
#include "obj/description.h"

#include "script/host/script_manager.h"

namespace Obj::Description {

bool GetIdentCRC(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, checksum32& out) {
  Qel::HBHandle<Qel::IdentInterface> ident;
  // An identifier key holding a null handle also counts as absent, so out is left untouched.
  if (!Get(description, key, ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

int GetNumbers(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 key, float* out, int count) {
  Qel::HBHandle<Qel::ArrayInterface> array;
  if (!Get(description, key, array) || !array) return -1;
  const int entries = array->Entries();
  // Stops at the smaller of count and the array's length; e.g. count 3 over a 5-entry array fills
  // out[0..2] yet returns 5, which is how ReadDescriptionRotation detects a fourth quaternion
  // entry.
  for (int index = 0; index < count && index < entries; ++index) {
    Qel::Variant value;
    float number = 0.0f;
    if (array->GetValueByIndex(index, value) && value.Get(number)) out[index] = number;
  }
  return entries;
}

Qel::HBHandle<Qel::StructInterface> GetNestedStruct(const Qel::HBHandle<Qel::StructInterface>& description,
                                                   checksum32 outer, checksum32 inner) {
  Qel::HBHandle<Qel::StructInterface> container;
  Qel::HBHandle<Qel::StructInterface> nested;
  // The || stops at the first failure, so a missing outer struct skips the inner lookup and yields
  // an empty handle.
  if (!Get(description, outer, container) || !Get(container, inner, nested)) return {};
  return nested;
}

bool Set(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const Qel::Variant& value) {
  // A null description fails before any store is tried.
  return description && description->AddValueByIdentString(key, value, false, false);
}

bool SetString(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const char* text) {
  if (Script::g_Manager == nullptr) return false;
  Qel::Variant value;
  value = Script::g_Manager->GetString(text);
  return Set(description, key, value);
}

bool SetIdent(const Qel::HBHandle<Qel::StructInterface>& description, const char* key, const char* text) {
  if (Script::g_Manager == nullptr) return false;
  Qel::Variant value;
  value = Script::g_Manager->GetIdent(text);
  return Set(description, key, value);
}

}  // namespace Obj::Description
