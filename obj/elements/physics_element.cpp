/*
 * Owns a heap array of rigid bodies that CreateBodies replaces whole and the destructor frees;
 * name lookups scan the array in order.
 */
#include "obj/elements/physics_element.h"

namespace Obj {

PhysicsElement::~PhysicsElement() { destroy_bodies(); }

void PhysicsElement::CreateBodies(int count) {
  destroy_bodies();
  // Zero or a negative count leaves the element with no bodies, since the old array is already
  // gone.
  if (count <= 0) return;
  bodies_ = new RigidBody[static_cast<size_t>(count)];
  if (bodies_ != nullptr) body_count_ = count;
}

RigidBody* PhysicsElement::GetBody(checksum32 name) {
  for (int i = 0; i < body_count_; ++i) {
    RigidBody* body = GetBodyByIndex(i);
    if (body->GetName() == name) return body;
  }
  return nullptr;
}

float PhysicsElement::GetDistance(checksum32 body, const Math::Vector& point) {
  RigidBody* found = GetBody(body);
  return found != nullptr ? found->GetDistance(point) : 0.0f;
}

void PhysicsElement::destroy_bodies() {
  delete[] bodies_;
  bodies_ = nullptr;
  body_count_ = 0;
}

}  // namespace Obj
