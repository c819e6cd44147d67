#pragma once
// The base of every object the library stores and loads. A storable class describes its
// fields in one persist member that serves both directions (the archive knows which), and
// declares ZIDIVU_STORABLE and a static typeName() so that archives can find it by name.

#include "motion/type_traits.h"

namespace ZiDivu {

class persistent {
 public:
  persistent() = default;
  persistent(const persistent&) = default;
  persistent& operator=(const persistent&) = default;
  virtual ~persistent() = default;

  // Stores or loads the object's fields; the base has none.
  virtual void persist(archive& /*into*/) {}
  // The unregistered traits of the object's type.
  virtual typeTraitsBase* _r1_() { return typeStatics<persistent>::getR1(); }
  virtual const char* getTypeName() const { return typeName(); }

  static typeTraitsBase* getR2() { return typeStatics<persistent>::getR2(); }
  static const char* typeName() { return "persistent"; }
};

}  // namespace ZiDivu
