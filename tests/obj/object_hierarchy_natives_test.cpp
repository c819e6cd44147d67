/*
 * Exercises the object module's hierarchy natives by calling them as scripts do through the
 * inherited Call helper, then checking the engine objects. The natives covered are child counting
 * and lookup, AttachChild, DetachFromParent, AttachToBone, hide and unhide, MarkDummyParent and
 * element pausing. SetUp loads two skeleton data sets: one with the bone kHand, and one with kHand
 * then kFoot. GiveSkeleton and GiveHand fit an object with an animation element initialized from
 * one of these sets. Every animation element made that way is remembered so TearDown destroys it
 * before the skeleton data and the base fixture go. BoneReattach runs its test twice: once through
 * the AttachToBone native and once through the attach_to_bone creation path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "obj/animation_element.h"
#include "obj/game_message.h"
#include "tests/obj/object_natives_fixture.h"
#include "tests/support/skeleton_writer.h"

namespace ObjTest {
namespace {

// Checksums the test skeletons use as bone names; the natives receive them as script integers
// through static_cast<int>.
constexpr checksum32 kHand = 0x4A11D;
constexpr checksum32 kFoot = 0xF007;

class ObjectHierarchyNativesTest : public ObjectNativesTest {
 protected:
  void SetUp() override {
    ObjectNativesTest::SetUp();
    // The single bone here is kHand; ASSERT_NE stops SetUp when loading fails, so no test
    // dereferences a null skeleton_.
    skeleton_.reset(Gfx::SkeletonData::Load(Support::WriteSkeleton({{0x5E1, {}, {{kHand, 0, 0, -1}}}})));
    ASSERT_NE(skeleton_, nullptr);
    limbs_.reset(Gfx::SkeletonData::Load(Support::WriteSkeleton({{0x5E2, {}, {{kHand, 0, 0, -1}, {kFoot, 0, 0, -1}}}})));
    ASSERT_NE(limbs_, nullptr);
  }
  void TearDown() override {
    // The skeleton data lives in the engine's memory, which the base tear-down takes away.
    for (Obj::AnimationElement* animation : animations_) animation->RemoveAndDestroy();
    skeleton_.reset();
    limbs_.reset();
    ObjectNativesTest::TearDown();
  }

  // Gives the object an animation element with the skeleton; null when it cannot.
  Gfx::Skeleton* GiveSkeleton(Obj::Object* object, const Gfx::SkeletonData& data) {
    // The cast relies on kType making an AnimationElement; a null result is recorded as a failure
    // and turned into a null skeleton that callers can ASSERT on.
    auto* animation = static_cast<Obj::AnimationElement*>(object->CreateElement(Obj::AnimationElement::kType, {}));
    EXPECT_NE(animation, nullptr);
    if (animation == nullptr) return nullptr;
    // Remembered so TearDown destroys the element before the skeleton data it was built from is
    // freed.
    animations_.push_back(animation);
    // Initializes from the data's first hierarchy; a failed initialization is recorded, but the
    // skeleton is still returned.
    EXPECT_TRUE(animation->GetSkeleton()->Initialize(data.GetHierarchyByIndex(0), nullptr));
    return animation->GetSkeleton();
  }
  // Gives the object an animation element whose skeleton has the bone "hand".
  Gfx::Bone* GiveHand(Obj::Object* object) {
    Gfx::Skeleton* skeleton = GiveSkeleton(object, *skeleton_);
    // Null when either the element or a bone with checksum kHand is missing.
    return skeleton != nullptr ? skeleton->GetBoneByChecksum(kHand) : nullptr;
  }
  static Obj::Object* ChildOf(Obj::Object* parent, const char* name) {
    Obj::Object* child = Named(name);
    // Attach mode 0 means no attach flags, the same mode AttachChild gives when no options are
    // passed.
    EXPECT_TRUE(child->AttachToParent(parent, 0));
    return child;
  }
  // Bone attachment is observed only through the object's reference records, so this scans them
  // for one targeting the bone; null records are skipped.
  static bool FollowsBone(const Obj::Object* object, const Gfx::Bone* bone) {
    for (Ref::Reference* record : object->GetReferences()) {
      if (record != nullptr && record->GetObjectRef() == bone) return true;
    }
    return false;
  }
  static RecordingElement* Recorder(const Obj::Object* object) {
    // Null when the object has no recording element; the tests give each object they ask about
    // one.
    return static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType));
  }

  std::unique_ptr<Gfx::SkeletonData> skeleton_;
  // Two bones: "hand", then "foot".
  std::unique_ptr<Gfx::SkeletonData> limbs_;
  std::vector<Obj::AnimationElement*> animations_;
};

// GetNumChildObjects answers 0 for a null pointer and for no argument at all. GetChildObject looks
// only at direct children: leg has no child named leg, so it answers nil.
TEST_F(ObjectHierarchyNativesTest, ChildrenAreCountedAndFoundByName) {
  Obj::Object* parent = Make();
  ExpectValue(Call("GetNumChildObjects", {Ptr(parent)}), Int(0));
  Obj::Object* leg = ChildOf(parent, "leg");
  ChildOf(parent, "arm");
  ExpectValue(Call("GetNumChildObjects", {Ptr(parent)}), Int(2));
  ExpectValue(Call("GetNumChildObjects", {Ptr(static_cast<Obj::Object*>(nullptr))}), Int(0));
  ExpectValue(Call("GetNumChildObjects", {}), Int(0));
  EXPECT_EQ(ObjectOf(Call("GetChildObject", {Ptr(parent), Id("leg")})), leg);
  EXPECT_TRUE(Call("GetChildObject", {Ptr(parent), Id("foot")}).IsNil());
  EXPECT_TRUE(Call("GetChildObject", {Ptr(leg), Id("leg")}).IsNil());
}

// A probe element's pointer leads to the object holding it; an object pointer given where an
// element belongs answers nil.
TEST_F(ObjectHierarchyNativesTest, AnElementNamesItsOwner) {
  Obj::Object* holder = Make(Desc().Struct("elements", Desc().Struct("probe", Desc())));
  EXPECT_EQ(ObjectOf(Call("GetElementContainerObject", {Ptr(Probe(holder))})), holder);
  EXPECT_TRUE(Call("GetElementContainerObject", {Ptr(holder)}).IsNil());
}

TEST_F(ObjectHierarchyNativesTest, AnOffsetPlacesTheChildInTheParentsFrame) {
  Obj::Object* parent = Make();
  Obj::Object* child = Make();
  // Numbers({2}) gives only an x offset, so with the parent at the origin the child lands at
  // (2,0,0).
  Call("AttachChild", {Ptr(parent), Ptr(child), Numbers({2})});
  EXPECT_EQ(child->GetParent(), parent);
  Support::ExpectNear3(child->GetWorldPos(), Support::P(2, 0, 0));

  // Turned a quarter about z, so its Y axis points along -x.
  Obj::Object* turned = Make();
  turned->SetWorldTransform(Math::Matrix(Math::Vector(0, 1, 0, 0), Math::Vector(-1, 0, 0, 0), Math::Vector(0, 0, 1, 0),
                                         Support::P(5, 5, 5)),
                            true, true);
  // Reattaching takes the child from its first parent. The offset (0,1,0) is read in the turned
  // frame, where Y points along -x, so the world position is (5,5,5)+(-1,0,0)=(4,5,5) while the
  // local position stays (0,1,0).
  Call("AttachChild", {Ptr(turned), Ptr(child), Numbers({0, 1, 0})});
  EXPECT_EQ(child->GetParent(), turned);
  ExpectValue(Call("GetNumChildObjects", {Ptr(parent)}), Int(0));
  Support::ExpectNear3(child->GetWorldPos(), Support::P(4, 5, 5));
  Support::ExpectNear3(child->GetLocalPos(), Support::P(0, 1, 0));
}

TEST_F(ObjectHierarchyNativesTest, OptionsGiveTheAttachFlags) {
  Obj::Object* parent = Make();
  Obj::Object* child = Make();
  // The offset slot is left nil and only the options struct is given; ignore_pos true becomes
  // kAttachIgnorePos.
  Call("AttachChild", {Ptr(parent), Ptr(child), Qel::Variant(), Of(Desc().Bool("ignore_pos", true))});
  EXPECT_EQ(child->GetAttachMode(), Obj::Object::kAttachIgnorePos);
  // Attaching again without options resets the mode to 0, so flags from an earlier attach do not
  // linger.
  Call("AttachChild", {Ptr(parent), Ptr(child)});
  EXPECT_EQ(child->GetAttachMode(), 0);
}

// Attaching top below its own child, or to itself, would make a cycle. Both calls leave top
// without a parent, and the offset (1,1,1) is never applied.
TEST_F(ObjectHierarchyNativesTest, AnObjectIsNotAttachedBelowItself) {
  Obj::Object* top = Make();
  Obj::Object* below = ChildOf(top, "below");
  Call("AttachChild", {Ptr(below), Ptr(top), Numbers({1, 1, 1})});
  EXPECT_EQ(top->GetParent(), nullptr);
  Support::ExpectNear3(top->GetWorldPos(), Support::P(0, 0, 0));
  Call("AttachChild", {Ptr(top), Ptr(top)});
  EXPECT_EQ(top->GetParent(), nullptr);
}

// The parent sits at (3,0,0) and the offset puts the child at (3,1,0). After detaching, moving the
// parent to (9,0,0) leaves the child at (3,1,0), so detaching keeps the world place and cuts the
// link.
TEST_F(ObjectHierarchyNativesTest, DetachingKeepsTheWorldPlace) {
  Obj::Object* parent = Make();
  parent->SetWorldPos(Support::P(3, 0, 0), true, true);
  Obj::Object* child = Make();
  Call("AttachChild", {Ptr(parent), Ptr(child), Numbers({0, 1, 0})});
  Call("DetachFromParent", {Ptr(child)});
  EXPECT_EQ(child->GetParent(), nullptr);
  parent->SetWorldPos(Support::P(9, 0, 0), true, true);
  Support::ExpectNear3(child->GetWorldPos(), Support::P(3, 1, 0));
}

TEST_F(ObjectHierarchyNativesTest, TheParentsOwnBoneIsTaken) {
  Obj::Object* parent = Make();
  Gfx::Bone* hand = GiveHand(parent);
  ASSERT_NE(hand, nullptr);
  Obj::Object* sword = Make();
  // With the fourth argument false only the parent's own skeleton is searched. The call answers
  // nil, ignore_rot becomes kAttachIgnoreRot, and the sword gets a reference to the hand bone.
  EXPECT_TRUE(Call("AttachToBone", {Ptr(sword), Ptr(parent), Int(static_cast<int>(kHand)), Bool(false),
                                    Of(Desc().Bool("ignore_rot", true))})
                  .IsNil());
  EXPECT_EQ(sword->GetParent(), parent);
  EXPECT_EQ(sword->GetAttachMode(), Obj::Object::kAttachIgnoreRot);
  EXPECT_TRUE(FollowsBone(sword, hand));
}

TEST_F(ObjectHierarchyNativesTest, TheSearchTakesTheLastChildOfTheWalkThatHoldsTheBone) {
  Obj::Object* parent = Make();
  Gfx::Bone* hands[2] = {GiveHand(ChildOf(parent, "left")), GiveHand(ChildOf(parent, "right"))};
  // The order in which the parent's children are walked.
  std::vector<Obj::Object*> walked;
  // Both children hold a kHand bone. The walk order is recorded first so the test does not assume
  // which child ProcessChildObjects visits last.
  parent->ProcessChildObjects(
      [](Obj::Object* child, void* data) {
        static_cast<std::vector<Obj::Object*>*>(data)->push_back(child);
        return Tsk::ProcessFuncResult::Continue;
      },
      &walked, false);
  ASSERT_EQ(walked.size(), 2u);
  Obj::Object* last = walked[1];
  Gfx::Bone* last_hand = last->GetName() == Crc("left") ? hands[0] : hands[1];

  Obj::Object* sword = Make();
  // Without the search flag only the parent's own skeleton counts, and the parent has none, so
  // nothing attaches.
  Call("AttachToBone", {Ptr(sword), Ptr(parent), Int(static_cast<int>(kHand))});
  EXPECT_EQ(sword->GetParent(), nullptr);
  // With the flag true the children are searched, and the last walked child holding the bone
  // becomes the parent.
  Call("AttachToBone", {Ptr(sword), Ptr(parent), Int(static_cast<int>(kHand)), Bool(true)});
  EXPECT_EQ(sword->GetParent(), last);
  EXPECT_TRUE(FollowsBone(sword, last_hand));
}

TEST_F(ObjectHierarchyNativesTest, NoBoneMeansNoAttachment) {
  Obj::Object* bare = Make();
  ChildOf(bare, "leg");
  Obj::Object* boned = Make();
  GiveHand(boned);
  Obj::Object* sword = Make();
  // Every call must fail. The cases are a parent whose only child has no skeleton, an identifier
  // naming no bone of a one-bone skeleton, checksum 0, and a float where the bone checksum
  // belongs.
  const std::vector<std::vector<Qel::Variant>> calls = {
      {Ptr(sword), Ptr(bare), Int(static_cast<int>(kHand)), Bool(true)},
      {Ptr(sword), Ptr(boned), Id("foot"), Bool(true)},
      {Ptr(sword), Ptr(boned), Int(0)},
      {Ptr(sword), Ptr(boned), Number(1.0f)},
  };
  for (size_t index = 0; index < calls.size(); ++index) {
    EXPECT_TRUE(Call("AttachToBone", calls[index]).IsNil()) << index;
    EXPECT_EQ(sword->GetParent(), nullptr) << index;
    // A failed attach must leave neither a parent nor a stray reference behind.
    EXPECT_TRUE(sword->GetReferences().IsEmpty()) << index;
  }
}

TEST_F(ObjectHierarchyNativesTest, AChildMovingToANewParentKeepsItsNewBone) {
  Obj::Object* first = Make();
  Obj::Object* second = Make();
  Gfx::Bone* first_hand = GiveHand(first);
  Gfx::Bone* second_hand = GiveHand(second);
  Obj::Object* sword = Make();
  Call("AttachToBone", {Ptr(sword), Ptr(first), Int(static_cast<int>(kHand))});
  // Attaching to the second parent's bone must drop the reference to the first parent's bone
  // rather than add a second one.
  Call("AttachToBone", {Ptr(sword), Ptr(second), Int(static_cast<int>(kHand))});
  EXPECT_EQ(sword->GetParent(), second);
  EXPECT_FALSE(FollowsBone(sword, first_hand));
  EXPECT_TRUE(FollowsBone(sword, second_hand));
}

// The native and creation's "attach_info" both attach to a bone.
class BoneReattach : public ObjectHierarchyNativesTest, public testing::WithParamInterface<bool> {
 protected:
  // True goes through the AttachToBone native. False first attaches plainly with mode 0, then
  // hands attach_to_bone a description whose parent_attach_bone is the bone checksum.
  void Attach(Obj::Object* child, Obj::Object* parent, checksum32 bone) const {
    if (GetParam()) {
      Call("AttachToBone", {Ptr(child), Ptr(parent), Int(static_cast<int>(bone))});
      return;
    }
    ASSERT_TRUE(child->AttachToParent(parent, 0));
    child->attach_to_bone(Desc().Unsigned("parent_attach_bone", bone).handle);
  }
  // The bone takes up a new place and the skeleton tells its followers.
  static void Move(Gfx::Skeleton& skeleton, Gfx::Bone& bone, float x) {
    Math::Matrix placement;
    // Only the translation row is set, so the bone is placed at x along the x axis.
    placement[3] = Math::Vector(x, 0.0f, 0.0f, 1.0f);
    bone.SetSkinningMatrix(placement);
    // Without UpdateDependents the objects following the bone keep their old place.
    skeleton.UpdateDependents();
  }
};

TEST_P(BoneReattach, ASecondBoneOfTheSameParentReplacesTheFirst) {
  Obj::Object* parent = Make();
  Gfx::Skeleton* skeleton = GiveSkeleton(parent, *limbs_);
  ASSERT_NE(skeleton, nullptr);
  Gfx::Bone* hand = skeleton->GetBoneByChecksum(kHand);
  Gfx::Bone* foot = skeleton->GetBoneByChecksum(kFoot);
  ASSERT_NE(hand, nullptr);
  ASSERT_NE(foot, nullptr);
  // The hand is moved before attaching so that the place it holds is not the one a fresh bone has.
  Move(*skeleton, *hand, 2.0f);
  Obj::Object* sword = Make();
  // The later bone first, so that a stale link to it would have the last word.
  Attach(sword, parent, kFoot);
  Attach(sword, parent, kHand);
  EXPECT_FALSE(FollowsBone(sword, foot));
  EXPECT_TRUE(FollowsBone(sword, hand));

  // The parent stands at the origin: the sword sits where the bone it follows is.
  const Math::Vector held = hand->GetLocalMatrix()[3];
  // Moving the foot must leave the sword where the hand is, which shows that no link to the foot
  // survives.
  Move(*skeleton, *foot, 5.0f);
  Support::ExpectNear3(sword->GetWorldPos(), held);
  // Moving the hand must carry the sword along. The check below requires the summed axis distance
  // from the old place to exceed 1, so a sword that stayed put cannot pass.
  Move(*skeleton, *hand, 7.0f);
  Support::ExpectNear3(sword->GetWorldPos(), hand->GetLocalMatrix()[3]);
  EXPECT_GT(std::fabs(sword->GetWorldPos().x - held.x) + std::fabs(sword->GetWorldPos().y - held.y) +
                std::fabs(sword->GetWorldPos().z - held.z),
            1.0f);
}

// Runs BoneReattach with true and false, naming the cases Native and AttachInfo.
INSTANTIATE_TEST_SUITE_P(Ways, BoneReattach, testing::Values(true, false), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? std::string("Native") : std::string("AttachInfo");
});

// Both objects carry a recording element. Box hears one hide by name and one unhide by pointer;
// hiding an unknown name does nothing, and the child lid hears neither message.
TEST_F(ObjectHierarchyNativesTest, HideReachesTheObjectByPointerOrNameButNotItsChildren) {
  const Desc recorded = Desc().Struct("elements", Desc().Struct("recording", Desc()));
  Obj::Object* box = Make(Desc().Ident("name", "box").Struct("elements", Desc().Struct("recording", Desc())));
  Obj::Object* lid = Make(recorded);
  ASSERT_TRUE(lid->AttachToParent(box, 0));
  Call("ObjectHide", {Id("box")});
  Call("ObjectUnhide", {Ptr(box)});
  Call("ObjectHide", {Id("nothing")});
  EXPECT_EQ(Recorder(box)->Count(Obj::Message::kHide), 1);
  EXPECT_EQ(Recorder(box)->Count(Obj::Message::kUnhide), 1);
  EXPECT_EQ(Recorder(lid)->Count(Obj::Message::kHide), 0);
  EXPECT_EQ(Recorder(lid)->Count(Obj::Message::kUnhide), 0);
}

TEST_F(ObjectHierarchyNativesTest, MarkDummyParentSetsTheFlag) {
  Obj::Object* object = Make();
  // The identifier does not reach this object, so only the pointer form sets the flag.
  Call("MarkDummyParent", {Id("object")});
  EXPECT_FALSE(object->IsDummyParent());
  Call("MarkDummyParent", {Ptr(object)});
  EXPECT_TRUE(object->IsDummyParent());
}

// Pausing and unpausing by type affect only the first probe in the element list, and
// IsElementPaused reads that one. For a type the object lacks, IsElementPaused answers nil and
// PauseElement must do nothing.
TEST_F(ObjectHierarchyNativesTest, OnlyTheFirstElementOfTheTypeIsPaused) {
  Obj::Object* object = Make(Desc().Struct(
      "elements", Desc().Struct("probe1", Desc().Ident("instance_name", "p1")).Struct("probe2", Desc().Ident("instance_name", "p2"))));
  ASSERT_EQ(ProbesOn(object), 2);
  ExpectValue(Call("IsElementPaused", {Ptr(object), Id("probe")}), Bool(false));
  Call("PauseElement", {Ptr(object), Id("probe")});
  ExpectValue(Call("IsElementPaused", {Ptr(object), Id("probe")}), Bool(true));
  std::vector<bool> paused;
  // Element states in list order: only the first is expected to be paused.
  for (const Obj::Element* element : object->GetElementList()) paused.push_back(element->IsPaused());
  EXPECT_EQ(paused, (std::vector<bool>{true, false}));
  Call("UnpauseElement", {Ptr(object), Id("probe")});
  ExpectValue(Call("IsElementPaused", {Ptr(object), Id("probe")}), Bool(false));
  EXPECT_TRUE(Call("IsElementPaused", {Ptr(object), Id("recording")}).IsNil());
  Call("PauseElement", {Ptr(object), Id("recording")});
}

}  // namespace
}  // namespace ObjTest
