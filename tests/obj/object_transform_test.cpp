/*
 * Tests how an object's world and local transforms depend on each other. They cover setting an
 * orientation without moving the object, the attach modes that pick which parts of a parent's
 * transform a child takes, and turning a world position back into a local one. They also check
 * that scales are held as 16-bit halves and that an object follows a bone through the kBoneMoved
 * message or attach_to_bone. Each object comes from ObjectFixture's MakeObject. Several tests
 * share the rotated, doubled parent built by MakeTurnedParent.
 */
#include <gtest/gtest.h>

#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "obj/animation_element.h"
#include "obj/object.h"
#include "tests/obj/object_fixture.h"
#include "tests/support/skeleton_writer.h"
#include "tests/support/vm_machine.h"

namespace ObjTest {
namespace {

// Compares only x, y and z, each within 1e-4, so the w component is never checked; the label names
// the failing row.
void ExpectRow(const Math::Vector& row, float x, float y, float z, const char* what) {
  EXPECT_NEAR(row.x, x, 1e-4f) << what;
  EXPECT_NEAR(row.y, y, 1e-4f) << what;
  EXPECT_NEAR(row.z, z, 1e-4f) << what;
}

// A point has w = 1, so a vector built here can serve as the position row of a matrix.
Math::Vector At(float x, float y, float z) { return {x, y, z, 1.0f}; }

class ObjectTransformTest : public ObjectFixture {
 protected:
  // A parent turned and scaled by 2: x to +z, y to +y, z to -x, at (5, 0, 0).
  Obj::Object* MakeTurnedParent() {
    Obj::Object* parent = MakeObject();
    // Rows are the x, y and z axes, then the position, each axis of length 2. A child point at
    // local (1, 0, 0) therefore lands at (5, 0, 0) + 1 * (0, 0, 2) = (5, 0, 2).
    Math::Matrix turned(Math::Vector(0, 0, 2, 0), Math::Vector(0, 2, 0, 0), Math::Vector(-2, 0, 0, 0), At(5, 0, 0));
    parent->SetWorldTransform(turned, true, false);
    return parent;
  }
};

TEST_F(ObjectTransformTest, SettingTheOrientationNeverMovesTheObject) {
  Obj::Object* object = MakeObject();
  object->SetWorldPos(At(1, 2, 3), true, false);
  Math::Matrix matrix;
  // Only the position row is changed, to (9, 9, 9), so the checks below show that both matrix
  // setters drop that row and keep (1, 2, 3).
  matrix[3] = At(9, 9, 9);
  object->SetWorldMatrix(matrix, true, false);
  ExpectRow(object->GetWorldPos(), 1, 2, 3, "world");
  object->SetLocalMatrix(matrix, false);
  ExpectRow(object->GetLocalPos(), 1, 2, 3, "local");
}

TEST_F(ObjectTransformTest, AttachModesShapeWhatTheChildTakesFromItsParent) {
  struct Case {
    uint8_t mode;
    Math::Vector x_axis;  // the child's world x axis with an identity local orientation
    Math::Vector position;  // its world position at local (1, 0, 0)
  };
  // The position column is (5, 0, 2) for every mode, which is the parent's full transform of (1,
  // 0, 0); only the inherited axis differs. Mode 0 takes the turned, doubled axis (0, 0, 2), and
  // mode 5 keeps the plain unit axis.
  const Case cases[] = {
      {0, {0, 0, 2, 0}, At(5, 0, 2)},
      {1, {2, 0, 0, 0}, At(5, 0, 2)},  // lengths and position, no rotation
      {4, {0, 0, 1, 0}, At(5, 0, 2)},  // rotation and position, unit axes
      {5, {1, 0, 0, 0}, At(5, 0, 2)},  // the position only
  };
  Obj::Object* parent = MakeTurnedParent();
  for (const Case& c : cases) {
    Obj::Object* child = MakeObject();
    // Each case uses a fresh child, so no mode carries over from the case before.
    ASSERT_TRUE(child->AttachToParent(parent, c.mode));
    child->SetLocalPos(At(1, 0, 0), false);
    // The local matrix is set after the position; as the first test shows, this leaves the
    // position as it is.
    child->SetLocalMatrix(Math::Matrix(), false);
    ExpectRow(child->GetWorldMatrix()[0], c.x_axis.x, c.x_axis.y, c.x_axis.z, "axis");
    ExpectRow(child->GetWorldPos(), c.position.x, c.position.y, c.position.z, "position");
  }
}

// This is the inverse of mode 0 above: (5, 0, 2) - (5, 0, 0) = (0, 0, 2), which is exactly one
// parent x axis (0, 0, 2), so the local position is (1, 0, 0).
TEST_F(ObjectTransformTest, AWorldPositionUnderAParentGivesTheLocalOne) {
  Obj::Object* parent = MakeTurnedParent();
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  child->SetWorldPos(At(5, 0, 2), true, false);
  ExpectRow(child->GetLocalPos(), 1, 0, 0, "local");
}

// All three children sit at local (1, 0, 0). After the parent moves to (0, 10, 0), only the mode-0
// child shows the move, at (1, 10, 0); the other two keep world positions equal to their local
// ones.
TEST_F(ObjectTransformTest, ChildrenFollowTheirParentUnlessTheModeSaysOtherwise) {
  Obj::Object* parent = MakeObject();
  Obj::Object* follower = MakeObject();
  Obj::Object* stayer = MakeObject();   // mode 2
  Obj::Object* ignorer = MakeObject();  // mode 7
  ASSERT_TRUE(follower->AttachToParent(parent, 0));
  ASSERT_TRUE(stayer->AttachToParent(parent, Obj::Object::kAttachIgnorePos));
  ASSERT_TRUE(ignorer->AttachToParent(parent, Obj::Object::kAttachNone));
  for (Obj::Object* child : {follower, stayer, ignorer}) child->SetLocalPos(At(1, 0, 0), false);

  parent->SetWorldPos(At(0, 10, 0), true, true);
  ExpectRow(follower->GetWorldPos(), 1, 10, 0, "follower");
  ExpectRow(stayer->GetWorldPos(), 1, 0, 0, "stayer");
  ExpectRow(ignorer->GetWorldPos(), 1, 0, 0, "ignorer");

  // Setting a mode-2 child's world position leaves its local position alone.
  stayer->SetWorldPos(At(3, 3, 3), true, false);
  ExpectRow(stayer->GetLocalPos(), 1, 0, 0, "stayer local");
  // A mode-7 child's world matrix is its local one.
  ignorer->AttachToParent(nullptr, 0);
  ASSERT_TRUE(ignorer->AttachToParent(parent, Obj::Object::kAttachNone));
  // The expectation reads the child's own local position, so it holds whatever the earlier calls
  // left there.
  ExpectRow(ignorer->GetWorldPos(), ignorer->GetLocalPos().x, ignorer->GetLocalPos().y, ignorer->GetLocalPos().z,
            "ignorer re-parented");
}

// 0.1 is 1.6 * 2^-4. A half has 10 mantissa bits: 0.6 * 1024 = 614.4, which keeps 614, and
// 1.599609375 * 0.0625 = 0.0999755859375. 0x3C00 is the half-float encoding of 1.0, and zero stays
// zero.
TEST_F(ObjectTransformTest, ScalesAreStoredAsTruncatedHalves) {
  Obj::Object* object = MakeObject();
  object->SetWorldScale(Math::Vector(0.1f, 1.0f, 0.0f, 1.0f), false, false, false);
  EXPECT_EQ(object->GetWorldScale().x, 0.0999755859375f);
  EXPECT_EQ(object->GetScaleHalves()[1], 0x3C00);
  EXPECT_EQ(object->GetScaleHalves()[2], 0);
  EXPECT_EQ(object->GetWorldScale().z, 0.0f);
}

TEST_F(ObjectTransformTest, ReplacingTheScaleStartsFromUnitAxes) {
  Obj::Object* object = MakeObject();
  // The x and y axes have length 2 and the z axis is all zero, so this one matrix shows both the
  // scaled case and the zero-axis case.
  const Math::Matrix doubled(Math::Vector(2, 0, 0, 0), Math::Vector(0, 2, 0, 0), Math::Vector(0, 0, 0, 0), At(0, 0, 0));
  object->SetWorldTransform(doubled, true, false);
  // With the last argument false, the new scale of 1 leaves the existing length of 2.
  object->SetWorldScale(Math::Vector(1, 1, 1, 1), true, false, false);
  EXPECT_NEAR(object->GetWorldMatrix()[0].Length(), 2.0f, 1e-5f);
  // With the last argument true, the axes become unit length before the scale of 1 is applied.
  object->SetWorldScale(Math::Vector(1, 1, 1, 1), true, false, true);
  EXPECT_NEAR(object->GetWorldMatrix()[0].Length(), 1.0f, 1e-5f);
  EXPECT_NEAR(object->GetWorldMatrix()[1].Length(), 1.0f, 1e-5f);
  // A zero axis stays zero.
  ExpectRow(object->GetWorldMatrix()[2], 0, 0, 0, "zero axis");
}

TEST_F(ObjectTransformTest, FollowingABoneTakesTheScaledBoneMatrix) {
  struct Case {
    uint8_t mode;
    Math::Vector x_axis;
  };
  // The bone is turned like MakeTurnedParent's matrix but has unit axes. With the child's scale of
  // 2, mode 0 gives the rotated axis (0, 0, 2) and mode 1 gives the unrotated (2, 0, 0).
  const Case cases[] = {{0, {0, 0, 2, 0}}, {1, {2, 0, 0, 0}}};
  Obj::Object* parent = MakeObject();
  const Math::Matrix bone(Math::Vector(0, 0, 1, 0), Math::Vector(0, 1, 0, 0), Math::Vector(-1, 0, 0, 0), At(1, 2, 3));
  for (const Case& c : cases) {
    Obj::Object* child = MakeObject();
    ASSERT_TRUE(child->AttachToParent(parent, c.mode));
    child->SetWorldScale(Math::Vector(2, 2, 2, 1), false, false, false);
    // The message takes a non-const pointer, hence the const_cast. The handler must return 0 and
    // copy the bone's position (1, 2, 3) into the local position in both modes.
    EXPECT_EQ(child->HandleRefMessage(nullptr, Obj::Message::kBoneMoved, const_cast<Math::Matrix*>(&bone)), 0);
    ExpectRow(child->GetLocalMatrix()[0], c.x_axis.x, c.x_axis.y, c.x_axis.z, "local axis");
    ExpectRow(child->GetLocalPos(), 1, 2, 3, "local position");
  }
}

// Builds the script description that attach_to_bone reads: one key, parent_attach_bone, whose
// value is the bone's checksum as an integer.
class BoneAttachTest : public ObjectTransformTest {
 protected:
  Qel::HBHandle<Qel::StructInterface> Describe(int bone) {
    Qel::HBHandle<Qel::StructInterface> description = machine_->NewStruct(1);
    Qel::Variant name;
    name = machine_->GetIdent("parent_attach_bone");
    Qel::Variant value;
    value = bone;
    EXPECT_TRUE(description->AddValueByKey(name, value, false, false));
    return description;
  }

  // The script machine that Describe uses for its structs and identifiers.
  Support::VmMachine machine_;
};

TEST_F(BoneAttachTest, WithoutAParentNothingHappens) {
  Obj::Object* object = MakeObject();
  object->SetLocalPos(At(1, 2, 3), false);
  // The child has no parent, so the description is ignored and the local position stays (1, 2, 3).
  object->attach_to_bone(Describe(0x1234));
  ExpectRow(object->GetLocalPos(), 1, 2, 3, "local");
}

// The parent's skeleton has no bone with checksum 0x1234. The local position is still zeroed, but
// no attachment is recorded and the child keeps its parent as its first reference.
TEST_F(BoneAttachTest, AMissingBoneOnlyZeroesTheLocalPosition) {
  Obj::Object* parent = MakeObject();
  auto* animation = static_cast<Obj::AnimationElement*>(parent->CreateElement(Obj::AnimationElement::kType, {}));
  ASSERT_NE(animation, nullptr);
  ASSERT_TRUE(animation->GetSkeleton()->Initialize(2));
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  child->SetLocalPos(At(1, 2, 3), false);
  child->attach_to_bone(Describe(0x1234));
  ExpectRow(child->GetLocalPos(), 0, 0, 0, "local");
  EXPECT_EQ(child->GetReferences().GetFirst()->GetObjectRef(), parent);
  EXPECT_EQ(animation->GetSkeleton()->GetAttachmentCount(), 0);
}

TEST_F(BoneAttachTest, AFoundBoneIsFollowedFromItsOrigin) {
  constexpr checksum32 kHand = 0x4A11D;
  // A serialized skeleton that holds the bone kHand, loaded so the parent's animation element can
  // find that bone by checksum.
  const std::vector<uint8_t> bytes = Support::WriteSkeleton({{0x5E1, {}, {{kHand, 0, 0, -1}}}});
  Gfx::SkeletonData* data = Gfx::SkeletonData::Load(bytes);
  ASSERT_NE(data, nullptr);
  Obj::Object* parent = MakeObject();
  auto* animation = static_cast<Obj::AnimationElement*>(parent->CreateElement(Obj::AnimationElement::kType, {}));
  ASSERT_NE(animation, nullptr);
  ASSERT_TRUE(animation->GetSkeleton()->Initialize(data->GetHierarchyByIndex(0), nullptr));
  Gfx::Bone* hand = animation->GetBoneByChecksum(kHand);
  ASSERT_NE(hand, nullptr);

  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  child->SetLocalPos(At(1, 2, 3), false);
  // The checksum is passed as an int because the description stores the bone as an integer value.
  child->attach_to_bone(Describe(static_cast<int>(kHand)));
  EXPECT_EQ(animation->GetSkeleton()->GetAttachmentCount(), 1);
  ExpectRow(child->GetLocalPos(), 0, 0, 0, "local");
  const Math::Matrix bone = hand->GetLocalMatrix();
  // Only the three axis rows are compared with the bone's local matrix; the position was already
  // checked to be zero.
  for (int axis = 0; axis < 3; ++axis) ExpectRow(child->GetLocalMatrix()[axis], bone[axis].x, bone[axis].y, bone[axis].z, "axis");

  // Detaching lets go of the bone as well.
  child->DetachFromParent();
  EXPECT_EQ(animation->GetSkeleton()->GetAttachmentCount(), 0);
  // The skeleton was built from data's hierarchy, so the parent and its animation element are
  // removed through the manager's update before data is deleted.
  parent->MarkForDelete(false);
  Obj::g_Manager->Update();
  delete data;
}

}  // namespace
}  // namespace ObjTest
