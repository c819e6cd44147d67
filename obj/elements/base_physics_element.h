#pragma once
// The family of elements that the physics manager steps in every physics sub-step (the
// "physics" category): the rigid-body physics element, the projectiles and the game's own
// physics elements. The per-type managers do nothing per frame.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"

namespace Obj {

class BasePhysicsElement : public Element {
 public:
  // checksum32 of "physics": the family's name.
  static constexpr checksum32 kBaseName = 0x27CE181C;

  checksum32 GetBaseName() const override { return kBaseName; }

  // One physics sub-step of `ms` milliseconds.
  virtual void Step(unsigned int ms) { static_cast<void>(ms); }

  // The physics manager's pass in which the element was last stepped; -1 until the first.
  int8_t GetPassId() const { return pass_id_; }
  void SetPassId(int8_t pass) { pass_id_ = pass; }

 private:
  int8_t pass_id_ = -1;
};

}  // namespace Obj
