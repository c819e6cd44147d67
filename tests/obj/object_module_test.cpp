/*
 * Exercises the "object" script module: its table of natives, and the natives that create objects,
 * clone them and add elements, together with two child-walk callbacks. Tests build descriptions
 * with Desc and pass objects with Ptr. They call natives through the fixture's Call and read
 * results back with ObjectOf or IsNullPointer. Each fixture starts the module in SetUp, and
 * ObjectCreateTest also registers a small compiled script that calls the natives itself. Element
 * checks rely on ProbeElement. Its answer, post_init, post_add and s_live show what an element was
 * given and how often it was set up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "obj/animation_element.h"
#include "obj/description_transform.h"
#include "obj/object_module.h"
#include "obj/zone.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/skeleton_writer.h"

namespace ObjTest {
namespace {

using Support::ExpectMatrixNear;
using Support::P;

// The table is compared row by row, so an inserted or reordered native fails at the first
// misplaced row. The row after the last native must have a null name, because that row ends the
// table. The installer must point at this same table, not at a copy.
TEST(ObjectFunctionTable, HoldsTheFiftySevenNativesInTheirOrderThenANullRow) {
  const std::vector<std::string> names = {
      "ObjectElementFunction", "ObjectFunction", "ObjectMessage", "ObjectElementMessage", "ObjectCreate",
      "ObjectClone", "ElementCreate", "GroupCreate", "GroupRemove", "GroupProcess", "AddGroupToGroup",
      "RemoveGroupFromGroup", "AddToGroup", "RemoveFromGroup", "ChildrenElementCreate",
      "GetElementContainerObject", "GetChildObject", "GetNumChildObjects", "AttachChild", "DetachFromParent",
      "AttachToBone", "MakeReference", "DeleteReference", "NotifyDependentObjects", "GetWorldPosition",
      "GetWorldOrientation", "SetWorldOrientation", "SetWorldScale", "SetUpright", "GetFacing", "GetObjectType",
      "GetObjectName", "SetWorldPosition", "SetLocalPosition", "GetScreenPosition", "PauseElement",
      "UnpauseElement", "IsElementPaused", "ObjectDestroy", "AddDeathElement", "ObjectHide", "ObjectUnhide",
      "MarkDummyParent", "DestroyElement", "GetObjectByName", "GetElement", "GetParent", "GetObjectHandle",
      "GetObjectByHandle", "ProcessChildObjects", "AddCameraModifier", "CreateNewZone", "DestroyZone",
      "SetZoneContext", "PushZoneContext", "PopZoneContext", "ZoneExists"};
  // Guards the expected list itself: the loop bound and the sentinel index names.size() are both
  // taken from it.
  ASSERT_EQ(names.size(), 57u);
  for (size_t row = 0; row < names.size(); ++row) {
    // ASSERT rather than EXPECT, so a null name stops the test before it is compared with a
    // string.
    ASSERT_NE(Obj::ObjectFunctionTable[row].name, nullptr) << row;
    EXPECT_EQ(Obj::ObjectFunctionTable[row].name, names[row]) << row;
    EXPECT_NE(Obj::ObjectFunctionTable[row].function, nullptr) << names[row];
  }
  // Index 57 is one past the last native: the terminating row.
  EXPECT_EQ(Obj::ObjectFunctionTable[names.size()].name, nullptr);
  EXPECT_STREQ(Obj::ObjectInstaller.name, "object");
  EXPECT_STREQ(Obj::ObjectInstaller.file_name, "object");
  EXPECT_EQ(Obj::ObjectInstaller.functions, Obj::ObjectFunctionTable);
}

// The checksums are listed in bit order: index 0 is the value 1 (ignore_rot), index 1 is 2
// (ignore_pos) and index 2 is 4 (ignore_scale). A zero entry ends the list. The ObjectCreate
// attach test below gets 1|4 = 5 from this order.
TEST(AttachFlags, EachTrueOptionSetsItsBit) {
  EXPECT_EQ(Obj::AttachMaskCRC[0], Checksum("ignore_rot"));
  EXPECT_EQ(Obj::AttachMaskCRC[1], Checksum("ignore_pos"));
  EXPECT_EQ(Obj::AttachMaskCRC[2], Checksum("ignore_scale"));
  EXPECT_EQ(Obj::AttachMaskCRC[3], 0u);
}

// Makes an object named 'crate' and asks for its handle, as a level script would.
constexpr const char* kMakerModule = R"(
.body
  push_nil
  declare 'made'->slot
  assign
  push_int 0
  declare 'handle'->slot
  assign
  push_nil
  return
.end
.function Make
  push_ident 'made'
  push_str "object"
  import
  dot_s 'ObjectCreate'
  push_int 1
  new_struct
  push_ident 'name'
  push_ident 'crate'
  add_entry
  push_int 1
  call_p
  ref module ->slot
  assign
  push_ident 'handle'
  push_str "object"
  import
  dot_s 'GetObjectHandle'
  push_data 'made'
  push_int 1
  call_p
  ref module ->slot
  assign
  push_nil
  return
.end
)";

class ObjectCreateTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    // The script is registered under scripts/maker.o so that LoadModule("maker") finds it.
    StartModule({{"scripts/maker.o", kMakerModule}});
  }
};

// Runs the compiled Make end to end. It imports "object", calls ObjectCreate with a one-entry
// struct naming the object crate and stores the result in 'made'. It then passes 'made' to
// GetObjectHandle and stores that answer in 'handle'.
TEST_F(ObjectCreateTest, AScriptCallsTheNativesAsFunctionsOfTheModule) {
  Script::g_Manager->LoadModule("maker", {});
  Script::g_Manager->ExecuteScript("maker", "Make");
  Obj::Object* crate = Obj::g_Manager->GetObjectByName(Crc("crate"));
  ASSERT_NE(crate, nullptr);
  // The script's handle must equal the object's id, so GetObjectHandle accepted the pointer that
  // ObjectCreate returned.
  EXPECT_EQ(Support::ModuleInteger("maker", "handle"), static_cast<int>(crate->GetId()));
  // The script part of the module is still there beside the natives.
  EXPECT_TRUE(Obj::g_Manager->GetCreateObjectFromNodesFunc());
}

// With a single argument, the parent comes from the description's own 'parent' entry.
TEST_F(ObjectCreateTest, TheDescriptionsOwnParentServesWithoutASecondArgument) {
  Obj::Object* parent = Make();
  Obj::Object* child = ObjectOf(Call("ObjectCreate", {Of(Desc().Parent(parent))}));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), parent);
}

// A second argument overrides the description's parent. An integer is not a user pointer, so the
// child is made with no parent. The description's 'parent' entry is also overwritten with a null
// pointer.
TEST_F(ObjectCreateTest, ASecondArgumentThatIsNoUserPointerTakesTheParentAway) {
  Obj::Object* parent = Make();
  const Desc description = Desc().Parent(parent);
  Obj::Object* child = ObjectOf(Call("ObjectCreate", {Of(description), Int(3)}));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), nullptr);
  // The original parent gains no child.
  EXPECT_EQ(parent->GetNumChildObjects(), 0);
  Qel::Variant stored;
  // The caller's description is changed in place, so the null pointer can be read from it after
  // the call.
  ASSERT_TRUE(description.handle->GetValueByKeyCRC(Crc("parent"), stored));
  EXPECT_TRUE(IsNullPointer(stored));
}

// The attach_options struct becomes its integer mask. ignore_rot true gives 1 and ignore_scale
// true gives 4. ignore_pos is given as the integer 1, not a bool, so it adds nothing. That makes
// 5, both as the child's attach mode and as the value written back into the description.
TEST_F(ObjectCreateTest, AttachOptionsBecomeTheirFlagsInTheDescriptionAndTheAttachment) {
  Obj::Object* parent = Make();
  const Desc description =
      Desc().Struct("attach_options", Desc().Bool("ignore_rot", true).Bool("ignore_scale", true).Int("ignore_pos", 1));
  Obj::Object* child = ObjectOf(Call("ObjectCreate", {Of(description), Ptr(parent)}));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), parent);
  EXPECT_EQ(child->GetAttachMode(), 0x05);
  int flags = 0;
  Qel::Variant stored;
  ASSERT_TRUE(description.handle->GetValueByKeyCRC(Crc("attach_options"), stored));
  // The 'attach_options' key now holds an integer, no longer the struct.
  EXPECT_TRUE(stored.Is(Qelvm::VType::Integer));
  EXPECT_TRUE(stored.Get(flags));
  EXPECT_EQ(flags, 5);
}

// The zone 'nowhere' was never created, so creation fails. The answer is a null user pointer, not
// nil.
TEST_F(ObjectCreateTest, AFailedCreationAnswersAUserPointerWithANullPointer) {
  const Qel::Variant result = Call("ObjectCreate", {Of(Desc().Ident("zone", "nowhere"))});
  EXPECT_TRUE(IsNullPointer(result)) << Support::Describe(result);
}

// Neither a non-struct first argument nor an empty call makes an object; both answer nil and leave
// the object count unchanged.
TEST_F(ObjectCreateTest, WithoutADescriptionNothingIsMadeAndTheResultIsNil) {
  const int before = Obj::g_Manager->ObjectCount();
  EXPECT_TRUE(Call("ObjectCreate", {Int(1)}).IsNil());
  EXPECT_TRUE(Call("ObjectCreate").IsNil());
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), before);
}

class ObjectCloneTest : public ObjectCreateTest {
 protected:
  // The source sits at (5,6,7) with scale 2 and carries one probe element, so the tests can see
  // which of these a clone copies.
  Obj::Object* Source() {
    return Make(Desc().Numbers("pos", {5, 6, 7}).Number("scale", 2.0f).Struct("elements",
                                                                             Desc().Struct("probe", Desc())));
  }
  // Each call builds a fresh source, so every clone starts from the same state.
  Obj::Object* Clone(const Desc& options) { return ObjectOf(Call("ObjectClone", {Ptr(Source()), Of(options)})); }
};

// A clone does not take the source's position: with no pos or rotation options it gets the
// identity matrix. It does copy the scale halves axis by axis and receives its own copy of the
// probe element.
TEST_F(ObjectCloneTest, EmptyOptionsCloneAtTheOriginUnrotatedWithTheSourcesScale) {
  Obj::Object* source = Source();
  Obj::Object* clone = ObjectOf(Call("ObjectClone", {Ptr(source), Of(Desc())}));
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(clone, source);
  ExpectMatrixNear(clone->GetWorldMatrix(), Math::Matrix());
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(clone->GetScaleHalves()[axis], source->GetScaleHalves()[axis]);
  EXPECT_NE(Probe(clone), nullptr);
}

// rot_deg is read in degrees and turned through EulerRotation. pos fills row 3, the translation
// row, of the expected matrix.
TEST_F(ObjectCloneTest, PositionAndDegreesPlaceAndTurnTheClone) {
  Obj::Object* clone = Clone(Desc().Numbers("pos", {1, 2, 3}).Numbers("rot_deg", {0, 90, 0}));
  ASSERT_NE(clone, nullptr);
  Math::Matrix expected = Obj::EulerRotation(0.0f, 90.0f, 0.0f);
  expected[3] = P(1, 2, 3);
  ExpectMatrixNear(clone->GetWorldMatrix(), expected);
}

// When a rot quaternion is given, (0,0,0,1) being no turn, the dir along x is ignored and the
// matrix stays the identity.
TEST_F(ObjectCloneTest, WithRotAndDirTheDirIsIgnored) {
  Obj::Object* clone = Clone(Desc().Numbers("rot", {0, 0, 0, 1}).Numbers("dir", {1, 0, 0}));
  ASSERT_NE(clone, nullptr);
  ExpectMatrixNear(clone->GetWorldMatrix(), Math::Matrix());
}

TEST_F(ObjectCloneTest, ACloneThatCannotBeMadeIsANullPointer) {
  Obj::Object* source = Source();
  // The loop stops at 32 or at the first failed creation, whichever comes first. held counts only
  // the probes actually made, so the cleanup loop frees exactly those.
  ProbeElement* probes[32] = {};
  int held = 0;
  // Fill the probe pool, so the clone's copy of the probe finds no room.
  while (held < 32 && (probes[held] = static_cast<ProbeElement*>(
                           Obj::g_ElementFactory->CreateElement(ProbeElement::s_Type(), {}))) != nullptr) {
    ++held;
  }
  // The clone needs one more probe than the full pool can supply, so the whole clone fails and
  // answers a null pointer.
  EXPECT_TRUE(IsNullPointer(Call("ObjectClone", {Ptr(source), Of(Desc())})));
  // The pool is emptied again so later tests can create probes.
  for (int index = 0; index < held; ++index) probes[index]->destroy();
}

class ElementCreateTest : public ObjectCreateTest {
 protected:
  // parent -> {leg -> {foot}, arm -> {leg}}
  Obj::Object* Family() {
    // The arm's child is also named leg, so lookups by name can be shown to stop at the direct
    // child rather than reach this grandchild.
    const Desc deep_leg = Desc().Ident("name", "leg");
    const Desc arm = Desc().Ident("name", "arm").Structs("children", {deep_leg});
    const Desc leg = Desc().Ident("name", "leg").Structs("children", {Desc().Ident("name", "foot")});
    return Make(Desc().Structs("children", {leg, arm}));
  }
  static Obj::Object* Child(const Obj::Object* parent, const char* name) {
    // Looks up a direct child by name checksum. Test bodies guard the result with ASSERT_NE before
    // they use it.
    return parent->GetChildObjectByName(Crc(name));
  }
};

// ElementCreate writes 'self' into the caller's description as the target object. The element
// reads 'answer' from the description. post_init and post_add must each run exactly once.
TEST_F(ElementCreateTest, WritesSelfAndSetsTheElementUpOnce) {
  Obj::Object* object = Make();
  const Desc description = Desc().Int("answer", 4);
  Call("ElementCreate", {Id("probe"), Ptr(object), Of(description)});
  ProbeElement* probe = Probe(object);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->answer, 4);
  EXPECT_EQ(probe->post_init, 1);
  EXPECT_EQ(probe->post_add, 1);
  Qel::Variant self;
  ASSERT_TRUE(description.handle->GetValueByKeyCRC(Crc("self"), self));
  EXPECT_EQ(ObjectOf(self), object);
}

// An integer holding the type's checksum selects the same element type as the identifier does.
TEST_F(ElementCreateTest, TheTypeMayBeItsChecksumAsAnInteger) {
  Obj::Object* object = Make();
  Call("ElementCreate", {Int(static_cast<int>(ProbeElement::s_Type())), Ptr(object), Of(Desc())});
  EXPECT_NE(Probe(object), nullptr);
}

// With clone_for_children set in the fourth argument, every descendant, grandchildren included,
// gets its own probe instance. Each copy carries answer 9 and is set up exactly once.
TEST_F(ElementCreateTest, CloneForChildrenGivesEveryDescendantItsOwnCopy) {
  Obj::Object* parent = Family();
  Call("ElementCreate",
       {Id("probe"), Ptr(parent), Of(Desc().Int("answer", 9)), Of(Desc().Bool("clone_for_children", true))});
  const ProbeElement* original = Probe(parent);
  ASSERT_NE(original, nullptr);
  for (const Obj::Object* descendant : {Child(parent, "leg"), Child(parent, "arm"), Child(Child(parent, "leg"), "foot"),
                                        Child(Child(parent, "arm"), "leg")}) {
    ASSERT_NE(descendant, nullptr);
    const ProbeElement* copy = Probe(descendant);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->answer, 9);
    EXPECT_EQ(copy->post_init, 1);
    EXPECT_EQ(copy->post_add, 1);
  }
}

// The second probe reuses the instance_name "first". The object refuses it and it is destroyed, so
// one probe stays live and the object holds only one.
TEST_F(ElementCreateTest, AnElementTheObjectRefusesIsDestroyed) {
  Obj::Object* object = Make();
  Call("ElementCreate", {Id("probe"), Ptr(object), Of(Desc().Ident("instance_name", "first"))});
  ASSERT_EQ(ProbeElement::s_live, 1);
  Call("ElementCreate", {Id("probe"), Ptr(object), Of(Desc().Ident("instance_name", "first"))});
  EXPECT_EQ(ProbeElement::s_live, 1);
  EXPECT_EQ(ProbesOn(object), 1);
}

// Neither ElementCreate nor ChildrenElementCreate makes static or dynamic partition elements, so
// both element lists stay empty.
TEST_F(ElementCreateTest, PartitionTypesAreNotMadeByScripts) {
  Obj::Object* object = Make();
  Obj::Object* parent = Family();
  Call("ElementCreate", {Id("static_partition"), Ptr(object), Of(Desc())});
  Call("ElementCreate", {Id("dynamic_partition"), Ptr(object), Of(Desc())});
  Call("ChildrenElementCreate", {Id("static_partition"), Ptr(parent), Of(Desc()), Of(Desc()), Id("leg")});
  EXPECT_TRUE(object->GetElementList().IsEmpty());
  EXPECT_TRUE(Child(parent, "leg")->GetElementList().IsEmpty());
}

// Without the fifth argument naming a child, ChildrenElementCreate makes no probe at all.
TEST_F(ElementCreateTest, ChildrenElementCreateWithoutANameCreatesNothing) {
  Obj::Object* parent = Family();
  Call("ChildrenElementCreate", {Id("probe"), Ptr(parent), Of(Desc()), Of(Desc())});
  EXPECT_EQ(ProbeElement::s_live, 0);
}

// Only the direct child named leg is served. The arm's own leg and the leg's foot get nothing,
// giving exactly one live probe. 'self' in the description points at that leg, not at the parent.
TEST_F(ElementCreateTest, ChildrenElementCreateServesOnlyTheDirectChildOfThatName) {
  Obj::Object* parent = Family();
  const Desc description = Desc().Int("answer", 2);
  Call("ChildrenElementCreate", {Id("probe"), Ptr(parent), Of(description), Of(Desc()), Id("leg")});
  Obj::Object* leg = Child(parent, "leg");
  ASSERT_NE(Probe(leg), nullptr);
  EXPECT_EQ(Probe(leg)->post_add, 1);
  EXPECT_EQ(Probe(Child(Child(parent, "arm"), "leg")), nullptr);
  EXPECT_EQ(Probe(Child(leg, "foot")), nullptr);
  EXPECT_EQ(ProbeElement::s_live, 1);
  Qel::Variant self;
  ASSERT_TRUE(description.handle->GetValueByKeyCRC(Crc("self"), self));
  EXPECT_EQ(ObjectOf(self), leg);
}

// The child's name may be passed as an integer checksum. With clone_for_children the named leg and
// its foot each get a probe, giving 2 live. The arm's leg is still skipped.
TEST_F(ElementCreateTest, ChildrenElementCreateCanCopyDownTheNamedChildsLine) {
  Obj::Object* parent = Family();
  Call("ChildrenElementCreate", {Id("probe"), Ptr(parent), Of(Desc()), Of(Desc().Bool("clone_for_children", true)),
                                 Int(static_cast<int>(Crc("leg")))});
  Obj::Object* leg = Child(parent, "leg");
  EXPECT_NE(Probe(leg), nullptr);
  EXPECT_NE(Probe(Child(leg, "foot")), nullptr);
  EXPECT_EQ(ProbeElement::s_live, 2);
}

// A partitionable element adds its own partition element while it is set up. The dependent then
// hears exactly one kPartitionFile message, and that message carries that partition element.
TEST_F(ElementCreateTest, AnElementThatAddsItsOwnPartitionElementTellsTheDependents) {
  Obj::Object* object = Make();
  MessageSpy spy;
  // MakeReference makes the spy a dependent of the object, so it hears the object's notifications.
  ASSERT_NE(spy.MakeReference(object), nullptr);
  Call("ElementCreate", {Id("partitionable"), Ptr(object), Of(Desc())});
  auto* element = static_cast<TestPartitionable*>(object->GetElement(TestPartitionable::kType));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->initialized, 1);
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].message, static_cast<int>(Obj::Message::kPartitionFile));
  EXPECT_EQ(spy.heard[0].partition_element, element->PartitionElement().Get());
}

TEST_F(ElementCreateTest, BoneLookupKeepsTheLastChildWhoseSkeletonHasTheBone) {
  constexpr checksum32 kHand = 0x4A11D;
  // Skeleton bytes with one hierarchy holding the bone kHand are written and loaded back.
  const std::vector<uint8_t> bytes = Support::WriteSkeleton({{0x5E1, {}, {{kHand, 0, 0, -1}}}});
  std::unique_ptr<Gfx::SkeletonData> data(Gfx::SkeletonData::Load(bytes));
  ASSERT_NE(data, nullptr);
  Obj::Object* parent = Family();
  Obj::Object* bare = Child(parent, "leg");
  Obj::Object* boned = Child(parent, "arm");
  // Both children get an animation element, but only the arm's skeleton is initialised from the
  // hierarchy, so only the arm has the bone.
  for (Obj::Object* child : {bare, boned}) {
    auto* animation = static_cast<Obj::AnimationElement*>(child->CreateElement(Obj::AnimationElement::kType, {}));
    ASSERT_NE(animation, nullptr);
    if (child == boned) {
      ASSERT_TRUE(animation->GetSkeleton()->Initialize(data->GetHierarchyByIndex(0), nullptr));
    }
  }
  Obj::ChildBoneLookup lookup;
  lookup.bone_name = kHand;
  parent->ProcessChildObjects(&Obj::s_child_bone_lookup, &lookup, false);
  // The lookup settles on the arm, the second direct child, and on the arm's own bone for kHand.
  EXPECT_EQ(lookup.child, boned);
  ASSERT_NE(lookup.bone, nullptr);
  EXPECT_EQ(lookup.bone, static_cast<Obj::AnimationElement*>(boned->GetElement(Obj::AnimationElement::kType))
                             ->GetBoneByChecksum(kHand));
  Obj::ChildBoneLookup missing;
  missing.bone_name = 0x77;
  // A bone name that no skeleton holds leaves the child null.
  parent->ProcessChildObjects(&Obj::s_child_bone_lookup, &missing, false);
  EXPECT_EQ(missing.child, nullptr);
  // Removes the animation elements so the children end up bare again.
  for (Obj::Object* child : {bare, boned}) child->GetElement(Obj::AnimationElement::kType)->RemoveAndDestroy();
}

// s_find_object_by_name matches one checksum exactly. From the parent it finds the direct child
// arm, but not the grandchild foot.
TEST_F(ElementCreateTest, FindByNameMatchesTheNameExactly) {
  Obj::Object* parent = Family();
  checksum32 wanted = Crc("arm");
  EXPECT_EQ(parent->FindMatchingChildObject(&Obj::s_find_object_by_name, &wanted), Child(parent, "arm"));
  wanted = Crc("foot");
  EXPECT_EQ(parent->FindMatchingChildObject(&Obj::s_find_object_by_name, &wanted), nullptr);
}

}  // namespace
}  // namespace ObjTest
