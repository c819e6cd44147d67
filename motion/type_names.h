#pragma once
// How the archive sees a field's element type: a basic type (the formatter moves its values
// itself, under the type's fixed index in the type dictionary), a pointer to a storable
// class (stored through the pointer wrapper ptr<T>), or a storable class (each element
// stores itself). Also each kind's type name and the least number of bytes one element
// takes in a stream, which bounds the counts a reader accepts.

#include <cstdint>
#include <type_traits>

#include "motion/sstring.h"
#include "motion/type_dictionary.h"
#include "motion/type_traits.h"

namespace ZiDivu {

// Tags of the two flavours of the field templates.
struct ikTrueType {};   // basic: the formatter transfers the elements
struct ikFalseType {};  // class: every element stores itself

template <class T>
struct basicType {
  static constexpr bool isBasic = false;
};

#define ZIDIVU_BASIC_TYPE(T, INDEX, BYTES)                   \
  template <>                                                \
  struct basicType<T> {                                      \
    static constexpr bool isBasic = true;                    \
    static constexpr basicTypeIndex index = INDEX;           \
    static constexpr uint32_t storedBytes = BYTES;           \
  }

ZIDIVU_BASIC_TYPE(signed char, int8Type, 1);
ZIDIVU_BASIC_TYPE(unsigned char, uint8Type, 1);
ZIDIVU_BASIC_TYPE(short, int16Type, 2);
ZIDIVU_BASIC_TYPE(unsigned short, uint16Type, 2);
ZIDIVU_BASIC_TYPE(int, int32Type, 4);
ZIDIVU_BASIC_TYPE(unsigned int, uint32Type, 4);
ZIDIVU_BASIC_TYPE(long long, int64Type, 8);
ZIDIVU_BASIC_TYPE(unsigned long long, uint64Type, 8);
ZIDIVU_BASIC_TYPE(bool, boolType, 1);
ZIDIVU_BASIC_TYPE(float, floatType, 4);
ZIDIVU_BASIC_TYPE(double, doubleType, 8);
ZIDIVU_BASIC_TYPE(long double, longDoubleType, 16);
ZIDIVU_BASIC_TYPE(sstring, stringType, 2);  // the length; the characters may be none

#undef ZIDIVU_BASIC_TYPE

template <class T>
using persistTag = std::conditional_t<basicType<T>::isBasic, ikTrueType, ikFalseType>;

// The element type of arrays of pointers to a storable T: each element is stored as one
// pointer field "d" under this type.
template <class T>
struct ptr {
  // "ptr<" + T's type name + ">".
  static const char* typeName() {
    return composedTypeName<ptr>::get("ptr<", T::typeName(), ">");
  }
};

// The type name under which fields of element type T are stored.
template <class T>
const char* typeNameOf() {
  if constexpr (basicType<T>::isBasic) {
    return typeDictionary::basicName(basicType<T>::index);
  } else if constexpr (std::is_pointer_v<T>) {
    return ptr<std::remove_pointer_t<T>>::typeName();
  } else {
    return T::typeName();
  }
}

// The least number of bytes one element of type T takes in a stream. An object pointer is
// at least a tag and a type index; an object is taken to store at least one byte, and a
// type that always stores more may specialise this.
template <class T>
struct storedSizeAtLeast {
  static constexpr uint32_t bytes = [] {
    if constexpr (basicType<T>::isBasic) {
      return basicType<T>::storedBytes;
    } else if constexpr (std::is_pointer_v<T>) {
      return uint32_t{5};
    } else {
      return uint32_t{1};
    }
  }();
};

}  // namespace ZiDivu
