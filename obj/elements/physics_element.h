#pragma once
// The rigid-body physics element ("physics"): an array of named bodies that the physics
// manager's sub-steps move. Bodies are looked up by name.

#include "core/crc.h"
#include "core/math.h"
#include "obj/elements/base_physics_element.h"
#include "obj/elements/rigid_body.h"

namespace Obj {

class PhysicsElement : public BasePhysicsElement {
 public:
  // checksum32 of "physics".
  static constexpr checksum32 kType = 0x27CE181C;

  static Element* s_Create() { return new PhysicsElement; }

  PhysicsElement() = default;
  ~PhysicsElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }

  // A new array of `count` bodies in place of the old one (none when it cannot be had).
  virtual void CreateBodies(int count);
  // No range check: the index must be below the body count.
  virtual RigidBody* GetBodyByIndex(int index) { return &bodies_[index]; }

  int GetBodyCount() const { return body_count_; }
  // The first body of the name, or null.
  RigidBody* GetBody(checksum32 name);
  // What the named body answers for the point; 0 when there is no body of the name.
  float GetDistance(checksum32 body, const Math::Vector& point);

 private:
  void destroy_bodies();

  int body_count_ = 0;
  RigidBody* bodies_ = nullptr;
};

}  // namespace Obj
