/*
 * Builds script values directly on a live machine and reads struct members back. The ScriptValues
 * methods wrap identifiers, arrays and structs made by the machine into variants, and return a nil
 * variant when the machine makes no container. MemberOf walks a dotted key path through nested
 * structs, matching each key by the CRC of its name.
 */
#include "tests/support/script_values.h"

#include "core/crc.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Support {

Qel::Variant ScriptValues::Ident(const char* text) const {
  Qel::Variant value;
  value = machine_.GetIdent(text);
  return value;
}

Qel::Variant ScriptValues::Array(const std::vector<Qel::Variant>& elements) const {
  Qel::HBHandle<Qel::ArrayInterface> array = machine_.NewArray(static_cast<int>(elements.size()));
  Qel::Variant value;
  if (!array) return value;
  // Element i is stored at index i of an array made with exactly as many slots as there are
  // elements.
  for (size_t i = 0; i < elements.size(); ++i) array->SetValueByIndex(static_cast<int>(i), elements[i]);
  value = array;
  return value;
}

Qel::HBHandle<Qel::StructInterface> ScriptValues::StructHandle(const std::vector<Member>& members) const {
  Qel::HBHandle<Qel::StructInterface> fields = machine_.NewStruct(static_cast<int>(members.size()) + 1);
  if (!fields) return fields;
  for (const Member& member : members) fields->AddValueByIdentString(member.first.c_str(), member.second, false, false);
  return fields;
}

Qel::Variant ScriptValues::Struct(const std::vector<Member>& members) const {
  Qel::Variant value;
  value = StructHandle(members);
  return value;
}

Qel::Variant MemberOf(const Qel::Variant& value, const std::string& path) {
  Qel::Variant current = value;
  size_t start = 0;
  // "<=" makes the loop look up one key even for an empty path; "a.b" looks up "a" and then, from
  // start 2 with no more dots, "b", then stops.
  while (start <= path.size()) {
    const size_t end = path.find('.', start);
    const std::string key = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    Qel::HBHandle<Qel::StructInterface> fields;
    Qel::Variant next;
    // A value that is not a struct, a null handle or a missing key at any depth all give the same
    // nil.
    if (!current.Get(fields) || !fields || !fields->GetValueByKeyCRC(Crc::GenerateCRCFromString(key.c_str()), next)) {
      return Qel::Variant();
    }
    current = next;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return current;
}

}  // namespace Support
