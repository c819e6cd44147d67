#pragma once
// The movement-logic element ("movement_logic"): holds its object's active mover and
// passes every physics sub-step on to it. The physics manager steps it through its
// category; its manager does nothing per frame.

#include "core/crc.h"
#include "obj/element.h"
#include "obj/elements/mover_element.h"

namespace Obj {

class MovementLogicElement : public Element {
 public:
  // checksum32 of "movement_logic": type, family and category.
  static constexpr checksum32 kType = 0xD6FC9F47;

  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }

  // The active mover's step; nothing without one.
  void Step(unsigned int ms) {
    if (active_mover_ != nullptr) active_mover_->Step(ms);
  }

  BaseMoverElement* GetActiveMover() const { return active_mover_; }
  void SetActiveMover(BaseMoverElement* mover) { active_mover_ = mover; }

 private:
  BaseMoverElement* active_mover_ = nullptr;
};

}  // namespace Obj
