#pragma once
// The names of the basic types that every archive stream knows before its first byte.

#include <cstdint>

#include "motion/string_to_int_map.h"

namespace ZiDivu {

extern const char* const int8Name;
extern const char* const uint8Name;
extern const char* const int16Name;
extern const char* const uint16Name;
extern const char* const int32Name;
extern const char* const uint32Name;
extern const char* const int64Name;
extern const char* const uint64Name;
extern const char* const boolName;
extern const char* const floatName;
extern const char* const doubleName;
extern const char* const longDoubleName;
extern const char* const stringName;

// The fixed indices that typeDictionary::init gives the basic names.
enum basicTypeIndex : int32_t {
  int8Type = 0,
  uint8Type,
  int16Type,
  uint16Type,
  int32Type,
  uint32Type,
  int64Type,
  uint64Type,
  boolType,
  floatType,
  doubleType,
  longDoubleType,
  stringType,
  basicTypeCount
};

struct typeDictionary {
  // Adds the basic names to an empty table at their fixed indices; false when the heap
  // could not hold them.
  static bool init(stringToIntMapBase& table);
  // The name at a fixed index; null outside [0, basicTypeCount).
  static const char* basicName(int32_t index);
};

}  // namespace ZiDivu
