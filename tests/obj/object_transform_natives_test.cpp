/*
 * Calls the object transform natives through the ObjectNativesTest fixture and compares their
 * answers with the object's matrices. Getters return positions, quaternions, facings and screen
 * positions as number arrays. Setters take a number array or the name of another object and answer
 * true, false when the value is unusable, or nil when no object is given. Placed builds objects
 * from explicit axis rows, and the screen test installs a recording 3D manager for its own
 * duration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "tests/obj/object_natives_fixture.h"
#include "tests/support/recording_manager3d.h"

namespace ObjTest {
namespace {

using Math::Matrix;
using Math::Vector;
using Support::ExpectNear3;
using Support::P;

// Multiplying degrees by this gives radians.
constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

class ObjectTransformNativesTest : public ObjectNativesTest {
 protected:
  // An object with the axes (rows 0 to 2) at the position.
  static Obj::Object* Placed(const Vector& x, const Vector& y, const Vector& z, const Vector& at = P(0, 0, 0)) {
    Obj::Object* object = Make();
    // Rows 0 to 2 of the matrix are the x, y and z axes, and row 3 is the position.
    object->SetWorldTransform(Matrix(x, y, z, at), true, true);
    return object;
  }
  // The length of an axis row is the object's scale along that axis.
  static float AxisLength(const Obj::Object* object, int axis) { return object->GetWorldMatrix()[axis].Length(); }
  static Vector Quaternion(const std::vector<float>& numbers) {
    // An answer without exactly four numbers becomes (9, 9, 9, 9), which matches no expected
    // quaternion, so the checks fail.
    return numbers.size() == 4 ? Vector(numbers[0], numbers[1], numbers[2], numbers[3]) : Vector(9, 9, 9, 9);
  }
};

// Reading.

TEST_F(ObjectTransformNativesTest, HalfTurnsTakeTheBranchesOfTheirLargestAxis) {
  struct Case {
    Vector x, y, z;
    Vector quaternion;
  };
  // Each matrix is a half turn with trace -1, so w is 0 and the quaternion must be built from the
  // axis whose diagonal entry is largest. About y, the diagonal is (-1, 1, -1), which picks y and
  // gives (0, 1, 0, 0).
  const std::vector<Case> cases = {
      {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}},  // about y
      {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}},  // about x
      {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},  // about z
  };
  for (const Case& test : cases) {
    Obj::Object* object = Placed(test.x, test.y, test.z);
    const Vector q = Quaternion(NumbersOf(Call("GetWorldOrientation", {Ptr(object)})));
    EXPECT_NEAR(q.x, test.quaternion.x, 1e-6f);
    EXPECT_NEAR(q.y, test.quaternion.y, 1e-6f);
    EXPECT_NEAR(q.z, test.quaternion.z, 1e-6f);
    EXPECT_NEAR(q.w, test.quaternion.w, 1e-6f);
  }
}

TEST_F(ObjectTransformNativesTest, AnOrientationSetIsReadBackOrNegated) {
  const std::vector<Vector> quaternions = {
      {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.18257419f, 0.36514837f, -0.54772256f, 0.73029674f},
      {0, 0.99498744f, 0, 0.1f}, {0.70710678f, 0, -0.70710678f, 0}, {0, 0, 1, 0}};
  Obj::Object* object = Make();
  for (const Vector& q : quaternions) {
    ASSERT_EQ(Support::Describe(Call("SetWorldOrientation", {Ptr(object), Numbers({q.x, q.y, q.z, q.w})})),
              Support::Describe(Bool(true)));
    const Vector read = Quaternion(NumbersOf(Call("GetWorldOrientation", {Ptr(object)})));
    // q and -q give the same rotation. The sign of the dot product decides which of the two the
    // read value is compared with.
    const float sign = read.x * q.x + read.y * q.y + read.z * q.z + read.w * q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(read.x, sign * q.x, 1e-5f);
    EXPECT_NEAR(read.y, sign * q.y, 1e-5f);
    EXPECT_NEAR(read.z, sign * q.z, 1e-5f);
    EXPECT_NEAR(read.w, sign * q.w, 1e-5f);
  }
}

TEST_F(ObjectTransformNativesTest, WorldPositionComesFromTheObjectItsNameOrTheArrayItself) {
  Obj::Object* crate = Named("crate");
  crate->SetWorldPos(P(1, 2, 3), true, true);
  ExpectNumbers(Call("GetWorldPosition", {Ptr(crate)}), {1, 2, 3});
  ExpectNumbers(Call("GetWorldPosition", {Id("crate")}), {1, 2, 3});
  EXPECT_TRUE(Call("GetWorldPosition", {Id("nothing")}).IsNil());
  EXPECT_TRUE(Call("GetWorldPosition", {Number(4)}).IsNil());

  const Qel::Variant passed = Numbers({7, 8});
  Qel::HBHandle<Qel::ArrayInterface> returned;
  // Given an array, the native returns that same array rather than a copy, so a write through the
  // result shows in passed.
  ASSERT_TRUE(Call("GetWorldPosition", {passed}).Get(returned) && returned);
  returned->SetValueByIndex(0, Number(-1));
  ExpectNumbers(passed, {-1, 8});
}

TEST_F(ObjectTransformNativesTest, FacingIsTheUnitZAxis) {
  ExpectNumbers(Call("GetFacing", {Ptr(Placed({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}))}), {0, 0, 1});
  // The z axis is normalised: (0, -4, 3) has length 5, giving (0, -0.8, 0.6). A zero axis comes
  // back as zeros.
  ExpectNumbers(Call("GetFacing", {Ptr(Placed({1, 0, 0, 0}, {0, 1, 0, 0}, {0, -4, 3, 0}))}), {0, -0.8f, 0.6f});
  ExpectNumbers(Call("GetFacing", {Ptr(Placed({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}))}), {0, 0, 0});
}

TEST_F(ObjectTransformNativesTest, TypeAndNameAreIntegers) {
  Obj::Object* object = Make(Desc().Ident("name", "crate").Ident("type", "box"));
  // Names and types are the CRCs of their identifiers, returned as signed integers.
  ExpectValue(Call("GetObjectName", {Ptr(object)}), Int(static_cast<int>(Crc("crate"))));
  ExpectValue(Call("GetObjectType", {Ptr(object)}), Int(static_cast<int>(Crc("box"))));
}

TEST_F(ObjectTransformNativesTest, ScreenPositionsAreOnTheMenuScreen) {
  Obj::Object* object = Make();
  object->SetWorldPos(P(1, 1, 10), true, true);
  // With no 3D manager installed, the answer is nil.
  EXPECT_TRUE(Call("GetScreenPosition", {Ptr(object)}).IsNil());  // no renderer yet

  Support::RecordingManager3D manager;
  Gfx::Camera camera;
  Gfx::g_Manager3D = &manager;
  manager.SetAspectRatio(4.0f / 3.0f);
  manager.AddCamera(&camera);
  manager.SetMatrix(Gfx::MatrixType::View, camera.GetRenderMatrix(), true);
  manager.UseCamera(&camera);
  const float height = static_cast<float>(manager.GetBufferHeight());
  // The expectation uses a 640-wide viewport of the manager's buffer height.
  const Vector expected = manager.WorldToScreen(P(1, 1, 10), Vector(640, height, 0, 1));
  ExpectNumbers(Call("GetScreenPosition", {Ptr(object)}), {expected.x, expected.y}, 1e-3f);
  object->SetWorldPos(P(0, 0, 10), true, true);
  // A point on the camera's line of sight lands at the centre, (320, height / 2).
  ExpectNumbers(Call("GetScreenPosition", {Ptr(object)}), {320, height / 2}, 1e-3f);
  manager.RemoveCamera(&camera);
  // The manager lives on the stack, so the global must be cleared before the test ends.
  Gfx::g_Manager3D = nullptr;
}

// Setting.

TEST_F(ObjectTransformNativesTest, WorldPositionTakesAnArrayOrANamedObjectsPlace) {
  Obj::Object* object = Make();
  // Missing components are zero, so one number places the object at (5, 0, 0).
  ExpectValue(Call("SetWorldPosition", {Ptr(object), Numbers({5})}), Bool(true));
  ExpectNear3(object->GetWorldPos(), P(5, 0, 0));
  Obj::Object* node = Named("node");
  node->SetWorldPos(P(-1, 2, 4), true, true);
  ExpectValue(Call("SetWorldPosition", {Ptr(object), Id("node")}), Bool(true));
  ExpectNear3(object->GetWorldPos(), P(-1, 2, 4));
  // An unknown name or a bare number answers false and leaves the position as it was.
  ExpectValue(Call("SetWorldPosition", {Ptr(object), Id("nowhere")}), Bool(false));
  ExpectValue(Call("SetWorldPosition", {Ptr(object), Number(3)}), Bool(false));
  ExpectNear3(object->GetWorldPos(), P(-1, 2, 4));
}

TEST_F(ObjectTransformNativesTest, LocalPositionIsInTheParentsFrame) {
  Obj::Object* parent = Make();
  parent->SetWorldPos(P(10, 0, 0), true, true);
  Obj::Object* child = Make();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  ExpectValue(Call("SetLocalPosition", {Ptr(child), Numbers({0, 2, 0})}), Bool(true));
  // The local (0, 2, 0) under a parent at (10, 0, 0) gives the world (10, 2, 0).
  ExpectNear3(child->GetWorldPos(), P(10, 2, 0));
  ExpectValue(Call("SetLocalPosition", {Ptr(child), Id("node")}), Bool(false));
}

TEST_F(ObjectTransformNativesTest, TheIdentityQuaternionGivesUnitAxesAtThePosition) {
  Obj::Object* object = Make();
  object->SetWorldPos(P(1, 2, 3), true, true);
  Call("SetWorldScale", {Ptr(object), Numbers({2, 2, 2})});
  // The orientation replaces the axes with unit ones, which drops the scale of 2 set above while
  // keeping the position.
  ExpectValue(Call("SetWorldOrientation", {Ptr(object), Numbers({0, 0, 0, 1})}), Bool(true));
  Support::ExpectMatrixNear(object->GetWorldMatrix(), Matrix(Vector(1, 0, 0, 0), Vector(0, 1, 0, 0), Vector(0, 0, 1, 0), P(1, 2, 3)));
  Support::ExpectMatrixNear(object->GetLocalMatrix(), object->GetWorldMatrix());
}

TEST_F(ObjectTransformNativesTest, MissingQuaternionPartsCountAsNoTurn) {
  Obj::Object* object = Make();
  Call("SetWorldOrientation", {Ptr(object), Numbers({})});
  Support::ExpectMatrixNear(object->GetWorldMatrix(), Matrix());
  // (1, 0, 0, 1), not normalised.
  Call("SetWorldOrientation", {Ptr(object), Numbers({1})});
  ExpectNear3(object->GetWorldMatrix()[0], Vector(1, 0, 0, 0));
  ExpectNear3(object->GetWorldMatrix()[1], Vector(0, -1, -2, 0));
  ExpectNear3(object->GetWorldMatrix()[2], Vector(0, 2, -1, 0));
}

TEST_F(ObjectTransformNativesTest, ANamedObjectsWholeTransformIsCopied) {
  const float c = std::cos(30 * kDegree);
  const float s = std::sin(30 * kDegree);
  Obj::Object* model = Named("model");
  model->SetWorldTransform(Matrix(Vector(2 * c, 0, -2 * s, 0), Vector(0, 2, 0, 0), Vector(2 * s, 0, 2 * c, 0), P(4, 5, 6)),
                           true, true);
  Obj::Object* object = Make();
  // Given a name, the native copies the named object's whole matrix, including its scale of 2 and
  // its position.
  ExpectValue(Call("SetWorldOrientation", {Ptr(object), Id("model")}), Bool(true));
  Support::ExpectMatrixNear(object->GetWorldMatrix(), model->GetWorldMatrix());
  ExpectValue(Call("SetWorldOrientation", {Ptr(object), Id("nothing")}), Bool(false));
  ExpectValue(Call("SetWorldOrientation", {Ptr(object), Int(4)}), Bool(false));
  Support::ExpectMatrixNear(object->GetWorldMatrix(), model->GetWorldMatrix());
}

TEST_F(ObjectTransformNativesTest, ScalesMultiplyUnlessReplaced) {
  struct Case {
    bool replace;
    float length;
  };
  for (const Case& test : {Case{false, 4}, Case{true, 2}}) {
    Obj::Object* object = Make();
    for (int time = 0; time < 2; ++time) {
      // Without replace, each call multiplies the scale: 2 × 2 = 4. With replace, the second call
      // sets 2 again.
      ExpectValue(Call("SetWorldScale", {Ptr(object), Numbers({2, 2, 2}), Bool(test.replace)}), Bool(true));
    }
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(AxisLength(object, axis), test.length, 1e-4f) << test.replace;
  }
  Obj::Object* flat = Make();
  // The missing z component is 0, which flattens the z axis to length 0.
  Call("SetWorldScale", {Ptr(flat), Numbers({2, 3})});
  EXPECT_NEAR(AxisLength(flat, 1), 3, 1e-5f);
  EXPECT_EQ(AxisLength(flat, 2), 0.0f);
  // A bare number answers false and leaves the x scale at 2.
  ExpectValue(Call("SetWorldScale", {Ptr(flat), Number(2)}), Bool(false));
  EXPECT_NEAR(AxisLength(flat, 0), 2, 1e-5f);
}

TEST_F(ObjectTransformNativesTest, UprightKeepsPlaceAndHeadingAndPutsTheScaleBack) {
  Obj::Object* object = Make();
  // This makes the y scale 2, which SetUpright has to restore.
  Call("SetWorldScale", {Ptr(object), Numbers({1, 2, 1}), Bool(true)});
  // Heading along +x, pitched 30 degrees nose down, two units tall.
  const float c = std::cos(30 * kDegree);
  const float s = std::sin(30 * kDegree);
  object->SetWorldTransform(Matrix(Vector(0, 0, -1, 0), Vector(2 * s, 2 * c, 0, 0), Vector(c, -s, 0, 0), P(4, 5, 6)),
                            true, true);
  // The native answers nil. It makes y point straight up with its length 2 and lays the z axis
  // flat along +x, keeping the x axis and the position.
  EXPECT_TRUE(Call("SetUpright", {Ptr(object)}).IsNil());
  Support::ExpectMatrixNear(object->GetWorldMatrix(),
                            Matrix(Vector(0, 0, -1, 0), Vector(0, 2, 0, 0), Vector(1, 0, 0, 0), P(4, 5, 6)));
}

TEST_F(ObjectTransformNativesTest, SettersAnswerFalseForAnObjectAndNothingWithout) {
  Obj::Object* object = Make();
  for (const char* setter : {"SetWorldPosition", "SetLocalPosition", "SetWorldOrientation", "SetWorldScale"}) {
    ExpectValue(Call(setter, {Ptr(object)}), Bool(false));
    // Without a value each setter answers false. With an array where the object should be, it
    // answers nil. Neither case touches the object, whose matrix stays identity.
    EXPECT_TRUE(Call(setter, {Numbers({1, 2, 3}), Numbers({1, 2, 3})}).IsNil()) << setter;
  }
  Support::ExpectMatrixNear(object->GetWorldMatrix(), Matrix());
}

}  // namespace
}  // namespace ObjTest
