/*
 * Checks the "physics" script module, whose only native, GetDistance, is called through the call_
 * helper. The helper passes an object, a body name and, optionally, a target object.
 * TestPhysicsElement's body records every point it is asked about and answers 2.5, so each test
 * can check the point measured from or to. SetUp starts the module before Physics::Manager, and
 * TearDown shuts the manager down before the module fixture.
 */
#include <gtest/gtest.h>

#include "core/math.h"
#include "obj/physics_manager.h"
#include "obj/physics_module.h"
#include "tests/obj/element_doubles.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

class PhysicsModuleTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule();
    ASSERT_TRUE(Physics::Manager::Setup());
  }
  void TearDown() override {
    Physics::Manager::Shutdown();
    ObjectModuleTest::TearDown();
  }

  // An object at the position; with a physics element whose body "main" answers 2.5.
  static Obj::Object* At(const Math::Vector& position, TestPhysicsElement** physics = nullptr) {
    // The object has no physics element unless one is asked for.
    Obj::Object* object = Make();
    object->SetWorldPos(position, true, false);
    if (physics != nullptr) {
      *physics = new TestPhysicsElement;
      (*physics)->body.SetName(Checksum("main"));
      (*physics)->body.distance = 2.5f;
      // The object takes the element. Callers keep only a pointer to it, through which they read
      // the points its body was asked about.
      EXPECT_TRUE(object->AddElement(*physics));
    }
    return object;
  }
  Qel::Variant Distance(std::vector<Qel::Variant> args) const {
    return (*call_)("physics", "GetDistance", std::move(args));
  }
  // Starts at -1, so an answer that is not a number fails the check and reads as -1.
  static float NumberOf(const Qel::Variant& value) {
    float number = -1.0f;
    EXPECT_TRUE(value.Get(number)) << Support::Describe(value);
    return number;
  }
};

TEST_F(PhysicsModuleTest, TheModuleHoldsOnlyGetDistance) {
  EXPECT_STREQ(Physics::PHYSICS_Module.name, "physics");
  EXPECT_EQ(Physics::PHYSICS_Module.functions, Physics::native_info);
  EXPECT_STREQ(Physics::native_info[0].name, "GetDistance");
  // An entry with a null name ends the native table, so the table holds exactly one function.
  EXPECT_EQ(Physics::native_info[1].name, nullptr);
}

TEST_F(PhysicsModuleTest, MeasuresFromTheObjectsWorldPosition) {
  TestPhysicsElement* physics = nullptr;
  Obj::Object* object = At(Support::P(1.0f, 2.0f, 3.0f), &physics);
  // With no target, the body is asked about the object's own world position, and its 2.5 is
  // returned as is.
  EXPECT_FLOAT_EQ(NumberOf(Distance({Ptr(object), Id("main")})), 2.5f);
  ASSERT_EQ(physics->body.asked.size(), 1u);
  Support::ExpectNear3(physics->body.asked[0], Support::P(1.0f, 2.0f, 3.0f));
}

TEST_F(PhysicsModuleTest, MeasuresToTheCentreOfTheTargetsInstanceBox) {
  TestPhysicsElement* physics = nullptr;
  Obj::Object* object = At(Support::P(0.0f, 0.0f, 0.0f), &physics);
  Obj::Object* target = At(Support::P(50.0f, 50.0f, 50.0f));
  auto* shown = new TestInstanceElement;
  shown->box.min = Math::Vector(2.0f, 4.0f, -6.0f, 1.0f);
  shown->box.max = Math::Vector(4.0f, 8.0f, -2.0f, 1.0f);
  ASSERT_TRUE(target->AddElement(shown));
  Distance({Ptr(object), Id("main"), Ptr(target)});
  ASSERT_EQ(physics->body.asked.size(), 1u);
  // The box centre is ((2+4)/2, (4+8)/2, (-6-2)/2) = (3,6,-4). The target's own position
  // (50,50,50) is not used.
  Support::ExpectNear3(physics->body.asked[0], Support::P(3.0f, 6.0f, -4.0f));
}

// The target is expected to show an instance; one that does not is measured at its place.
TEST_F(PhysicsModuleTest, ATargetWithoutAnInstanceElementIsMeasuredAtItsWorldPosition) {
  TestPhysicsElement* physics = nullptr;
  Obj::Object* object = At(Support::P(0.0f, 0.0f, 0.0f), &physics);
  Obj::Object* target = At(Support::P(7.0f, 8.0f, 9.0f));
  Distance({Ptr(object), Id("main"), Ptr(target)});
  ASSERT_EQ(physics->body.asked.size(), 1u);
  Support::ExpectNear3(physics->body.asked[0], Support::P(7.0f, 8.0f, 9.0f));
}

// Each call must fail without asking the body and without raising a script error. The cases are:
// no arguments, an object only, an integer where the body name should be, a non-object first
// argument, an object with no physics element, and an unknown body "wheel".
TEST_F(PhysicsModuleTest, AnswersZeroForMissingArgumentsNoPhysicsElementOrAnUnknownBody) {
  TestPhysicsElement* physics = nullptr;
  Obj::Object* object = At(Support::P(0.0f, 0.0f, 0.0f), &physics);
  Obj::Object* plain = At(Support::P(0.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(NumberOf(Distance({})), 0.0f);
  EXPECT_FLOAT_EQ(NumberOf(Distance({Ptr(object)})), 0.0f);
  EXPECT_FLOAT_EQ(NumberOf(Distance({Ptr(object), Int(5)})), 0.0f);
  EXPECT_FLOAT_EQ(NumberOf(Distance({Id("main"), Id("main")})), 0.0f);
  EXPECT_FLOAT_EQ(NumberOf(Distance({Ptr(plain), Id("main")})), 0.0f);
  EXPECT_FLOAT_EQ(NumberOf(Distance({Ptr(object), Id("wheel")})), 0.0f);
  EXPECT_TRUE(physics->body.asked.empty());
  EXPECT_FALSE(call_->Raised());
}

}  // namespace
}  // namespace ObjTest
