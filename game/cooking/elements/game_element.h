#pragma once
// The members every game element type shares, for an element class TElement derived
// from this over its base (Obj::Element, or a physics element for the types the physics
// manager steps). TElement names itself with three strings:
//   kTypeName     the registered type name, under whose checksum its pool lives;
//   kDerivedName  what GetDerivedName answers (checksums fold case, so "Vessel" is "vessel");
//   kClassName    the class's own name, which names its pool.
// Checksums are worked out on first use, so nothing runs before main.

#include "core/crc.h"
#include "obj/element.h"

namespace Obj {

template <class TElement, class TBase = Element>
class GameElement : public TBase {
 public:
  // The caller has made the type's pool the allocator of this one allocation; null when
  // the pool is full.
  static Element* s_Create() { return new TElement; }

  // A copy from the type's pool, with the configuration copied by TElement's own
  // BaseCopy when it has one (the virtual one otherwise, which copies nothing).
  Element* Clone() const override {
    static const checksum32 type = Crc::GenerateCRCFromString(TElement::kTypeName);
    return CloneInPool(static_cast<const TElement&>(*this), type);
  }

  checksum32 GetDerivedName() const override {
    static const checksum32 name = Crc::GenerateCRCFromString(TElement::kDerivedName);
    return name;
  }
};

}  // namespace Obj
