#pragma once
// The collision manager's tests: the partition fixture with objects that show a scripted
// render instance (geometry), that carry a scripted bounds volume (bounds), and trigger
// elements that keep who touched them; the collision manager around each test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/collision_manager.h"
#include "obj/element_factory.h"
#include "obj/elements/bounds_collision_element.h"
#include "obj/object.h"
#include "tests/obj/element_doubles.h"
#include "tests/obj/partition_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/scripted_instance.h"
#include "tests/support/scripted_volume.h"

namespace ObjTest {

class CollisionFixture : public PartitionFixture {
 protected:
  static constexpr checksum32 kTriggerType = Obj::TriggerElement::kType;

  void SetUp() override {
    PartitionFixture::SetUp();
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    factory.RegisterElement("static_instance", [] { return static_cast<Obj::Element*>(new TestInstanceElement); },
                            sizeof(TestInstanceElement), 64);
    factory.RegisterElement("bounds_collision", &Obj::BoundsCollisionElement::s_Create,
                            sizeof(Obj::BoundsCollisionElement), 64);
    factory.RegisterElement("trigger", [] { return static_cast<Obj::Element*>(new TouchedTrigger); },
                            sizeof(TouchedTrigger), 16);
    // The grid that files the objects as they come: its frame is no instance element, so
    // the geometry queries pass it by.
    AddBoxObject(Box(-10, -10, 200, 200, -10, 10));
    System().PartitionObjects(5, 5, nullptr);
    ASSERT_TRUE(Collision::Manager::Setup());
    ASSERT_NE(Collision::g_Manager, nullptr);
    Collision::s_last_collision_count = 0;
  }
  void TearDown() override {
    Collision::Manager::Shutdown();
    Obj::Manager::Shutdown();  // before the instances its elements show
    instances_.clear();
    PartitionFixture::TearDown();
  }

  Collision::Manager& Manager() { return *Collision::g_Manager; }

  // A new object in the current partition zone, showing a scripted instance that the world
  // matrix places, filed under the box.
  Support::ScriptedInstance& Solid(const Gfx::Bbox& box, uint8_t groups = 0,
                                   const Math::Matrix& world = Math::Matrix()) {
    instances_.push_back(std::make_unique<Support::ScriptedInstance>());
    Support::ScriptedInstance& instance = *instances_.back();
    instance.SetMatrix(world);
    Obj::Object* object = MakeObject();
    object->SetGroupMask(groups);
    auto* element = static_cast<TestInstanceElement*>(
        Obj::g_ElementFactory->CreateElement(TestInstanceElement::kType, {}));
    EXPECT_NE(element, nullptr);
    element->instance = &instance;
    element->box = box;
    EXPECT_TRUE(object->AddElement(element));
    element->InitializePartitionElement();
    System().AddObject(object);
    owners_[&instance] = object;
    return instance;
  }
  Obj::Object* OwnerOf(const Support::ScriptedInstance& instance) { return owners_[&instance]; }

  // A new object in the current partition zone with a bounds element over a scripted volume.
  Obj::BoundsCollisionElement* Bounds(const Gfx::Bbox& box, Support::ScriptedVolume* volume, uint8_t options = 0) {
    volume->GetPartitionBox() = box;
    Obj::Object* object = MakeObject();
    auto* element = static_cast<Obj::BoundsCollisionElement*>(
        Obj::g_ElementFactory->CreateElement(Obj::BoundsCollisionElement::kType, {}));
    EXPECT_NE(element, nullptr);
    element->SetVolume(volume);
    element->SetOptions(options);
    EXPECT_TRUE(object->AddElement(element));
    element->InitializePartitionElement();
    System().AddObject(object);
    return element;
  }
  // A volume touched at the point, the depth deep.
  static Support::ScriptedVolume* Touching(const Math::Vector& point, float depth) {
    return new Support::ScriptedVolume(true, point, depth);
  }

  static TouchedTrigger* AddTrigger(Obj::Object& object, uint32_t flags) {
    auto* trigger = static_cast<TouchedTrigger*>(Obj::g_ElementFactory->CreateElement(kTriggerType, {}));
    EXPECT_NE(trigger, nullptr);
    trigger->SetTriggerFlags(flags);
    EXPECT_TRUE(object.AddElement(trigger));
    return trigger;
  }

  // A contact of a model-space point on a flat triangle facing +y, `distance` from the
  // query's start or centre.
  static Support::ScriptedInstance::Contact Contact(const Math::Vector& point, float distance, int16_t flags = 0,
                                                    float side = 1.0f) {
    const Gfx::ColFace face = Support::ScriptedInstance::Face(Support::P(0, 0, 0), Support::P(1, 0, 0),
                                                              Support::P(0, 0, 1), Math::Vector3(0, 1, 0), flags);
    return {point, distance, face, side};
  }

  static Gfx::Line Line(const Math::Vector& start, const Math::Vector& end) { return {start, end}; }
  static Gfx::Sphere Sphere(const Math::Vector& centre, float radius) {
    Gfx::Sphere sphere{centre};
    sphere.SetRadius(radius);
    return sphere;
  }
  // Cubes along x: cube n spans n*10 .. n*10 + 5 on x, 0 .. 5 on y and z.
  static Gfx::Bbox Cube(int n) {
    const float x = static_cast<float>(n) * 10.0f;
    return Box(x, 0.0f, x + 5.0f, 5.0f, 0.0f, 5.0f);
  }

  std::vector<std::unique_ptr<Support::ScriptedInstance>> instances_;
  std::map<const Support::ScriptedInstance*, Obj::Object*> owners_;
};

}  // namespace ObjTest
