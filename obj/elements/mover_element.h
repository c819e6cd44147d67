#pragma once
// The mover family ("mover"): elements that decide where their object goes next. A mover
// runs only while it is the active mover of its object's movement-logic element, which
// hands it every physics sub-step.

#include "core/crc.h"
#include "obj/element.h"

namespace Obj {

class BaseMoverElement : public Element {
 public:
  // checksum32 of "mover": the family's name.
  static constexpr checksum32 kBaseName = 0xCDC7C75B;

  checksum32 GetBaseName() const override { return kBaseName; }

  // One physics sub-step of `ms` milliseconds.
  virtual void Step(unsigned int ms) { static_cast<void>(ms); }
};

}  // namespace Obj
