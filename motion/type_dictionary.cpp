/*
 * Defines the basic type names and a table of them in basicTypeIndex order. init enters the names
 * into a name table and checks that each one lands at its fixed index, and basicName maps an index
 * back to its name.
 */
#include "motion/type_dictionary.h"

namespace ZiDivu {

const char* const int8Name = "int8";
const char* const uint8Name = "uint8";
const char* const int16Name = "int16";
const char* const uint16Name = "uint16";
const char* const int32Name = "int32";
const char* const uint32Name = "uint32";
const char* const int64Name = "int64";
const char* const uint64Name = "uint64";
const char* const boolName = "bool";
const char* const floatName = "float";
const char* const doubleName = "double";
const char* const longDoubleName = "longDouble";
const char* const stringName = "string";

namespace {
// The order must match basicTypeIndex, so s_names[floatType] is floatName; reordering either one
// shifts the fixed indices.
const char* const s_names[basicTypeCount] = {
    int8Name,  uint8Name,  int16Name, uint16Name, int32Name,      uint32Name, int64Name,
    uint64Name, boolName,  floatName, doubleName, longDoubleName, stringName};
}  // namespace

bool typeDictionary::init(stringToIntMapBase& table) {
  for (int32_t index = 0; index < basicTypeCount; ++index) {
    // In an empty table the k-th add returns k, so any other result fails init, and the names
    // added before it stay in the table.
    if (table.add(s_names[index]) != index) return false;
  }
  return true;
}

const char* typeDictionary::basicName(int32_t index) {
  return index >= 0 && index < basicTypeCount ? s_names[index] : nullptr;
}

}  // namespace ZiDivu
