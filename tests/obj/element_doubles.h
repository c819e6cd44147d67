#pragma once
// Doubles of the framework's element families for the physics and collision tests: an
// instance element showing a given render instance inside a given box, a physics element
// whose one body reports a distance and keeps the point it was asked about, and a trigger
// element that keeps who touched it.

#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "gfx/instance.h"
#include "gfx/shapes.h"
#include "obj/element.h"
#include "obj/elements/instance_element.h"
#include "obj/elements/physics_element.h"
#include "obj/elements/rigid_body.h"
#include "obj/elements/trigger_element.h"
#include "obj/game_message.h"

namespace ObjTest {

class TestInstanceElement : public Obj::BaseInstanceElement {
 public:
  static constexpr checksum32 kType = 0xA3573E1D;  // "static_instance"

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return kType; }
  Gfx::Instance* GetInstance(int index) override { return index == 0 ? instance : nullptr; }
  Gfx::Bbox* GetBoundingBox() override { return &box; }

  Gfx::Instance* instance = nullptr;
  Gfx::Bbox box = Gfx::Bbox::Empty();
};

class MeasuringBody : public Obj::RigidBody {
 public:
  float GetDistance(const Math::Vector& point) override {
    asked.push_back(point);
    return distance;
  }

  float distance = 0.0f;
  std::vector<Math::Vector> asked;
};

// Its one body is the measuring body.
class TestPhysicsElement : public Obj::PhysicsElement {
 public:
  TestPhysicsElement() { CreateBodies(1); }

  Obj::RigidBody* GetBodyByIndex(int) override { return &body; }

  MeasuringBody body;
};

class TouchedTrigger : public Obj::TriggerElement {
 public:
  Obj::Element* Clone() const override { return nullptr; }
  void HandleMessage(Obj::GameMessage& message) override {
    if (message.GetId() == kCollisionTrigger) touched_by.push_back(static_cast<Obj::Object*>(message.GetPointer()));
  }

  std::vector<Obj::Object*> touched_by;
};

}  // namespace ObjTest
