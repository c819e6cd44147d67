/*
 * Checks how a description becomes an object through CreationTest's Create. It covers which keys
 * set name, type, zone, position, rotation and scale, and how element keys are read. It checks
 * that a failed creation gives back pool blocks, host entries and the object. It also covers how
 * children, parents and attachments are placed and announced. SetUp runs the base SetUp and then
 * Start, so every test creates through a started fixture, with Desc building each description key
 * by key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "obj/description_transform.h"
#include "obj/group_mask.h"
#include "obj/zone.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

using Support::ExpectMatrixNear;

constexpr checksum32 kGlobal = Obj::Manager::kGlobalZone;

class ObjectCreationTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start();
  }

  static int ElementCount(const Obj::Object& object) {
    int count = 0;
    // The element list can hold empty slots, so only non-null entries are counted.
    for (Obj::Element* element : object.GetElementList()) count += element != nullptr ? 1 : 0;
    return count;
  }
  // The pool named by the checksum must be registered, because its allocator is used directly.
  static uint32_t UsedBlocks(checksum32 pool) { return Mem::g_Manager->GetAllocator(pool)->NumUsedBlocks(); }
};

TEST_F(ObjectCreationTest, AnEmptyDescriptionMakesAnUnnamedObjectAtTheOriginInTheCurrentZone) {
  Obj::Object* object = Create(Desc());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetName(), Obj::Object::kUnnamed);
  EXPECT_EQ(object->GetType(), 0u);
  EXPECT_EQ(object->GetZoneName(), kGlobal);
  EXPECT_EQ(Find(object->GetId()), object);
  ExpectMatrixNear(object->GetLocalMatrix(), Math::Matrix());
  ExpectMatrixNear(object->GetWorldMatrix(), Math::Matrix());
  // 0x3C00 is the half each axis holds for a scale of 1, as the DescribedScale cases with scale 1
  // 1 1 show.
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(object->GetScaleHalves()[axis], 0x3C00) << axis;
  EXPECT_EQ(object->GetGroupMask(), 0);
  EXPECT_EQ(ElementCount(*object), 0);
}

TEST_F(ObjectCreationTest, NameTypeAndPositionComeFromTheDescription) {
  Obj::Object* object = Create(Desc().Ident("name", "stove").Ident("type", "prop").Numbers("pos", {1, 2, 3}));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetName(), Crc("stove"));
  EXPECT_EQ(object->GetType(), Crc("prop"));
  Support::ExpectNear3(object->GetWorldPos(), Support::P(1, 2, 3));
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(Crc("stove")), object);
}

TEST_F(ObjectCreationTest, KeysOfTheWrongKindCountAsAbsent) {
  // Each key has a value of a kind its reader does not take, such as an integer name, a string
  // type or a single number for pos. So every field keeps the default an empty description gives.
  Obj::Object* object =
      Create(Desc().Int("name", 5).String("type", "prop").Number("pos", 3).String("scale", "big").Int("elements", 1));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetName(), Obj::Object::kUnnamed);
  EXPECT_EQ(object->GetType(), 0u);
  ExpectMatrixNear(object->GetLocalMatrix(), Math::Matrix());
  EXPECT_EQ(object->GetScaleHalves()[0], 0x3C00);
}

// One rotation key set and the local matrix it must give; the label only documents the case,
// because the generated test names use the index.
struct RotationCase {
  const char* label;
  std::function<void(Desc&)> describe;
  Math::Matrix expected;
};

class DescribedRotation : public ObjectCreationTest, public testing::WithParamInterface<RotationCase> {};

TEST_P(DescribedRotation, GivesTheLocalMatrix) {
  Desc description;
  GetParam().describe(description);
  Obj::Object* object = Create(description);
  ASSERT_NE(object, nullptr);
  ExpectMatrixNear(object->GetLocalMatrix(), GetParam().expected, 1e-4f);
}

// Read together, the cases fix the priority rot, then dir, then rot_deg; a rot that is not an
// array falls through to dir. The quaternion (0,0,1,1) is used unnormalised, so -1 lands on the
// diagonal and ±2 off it. Dir (0.6,0.8,0) keeps the direction as the last row, while the other two
// rows have length 0.6. Rot_deg is in degrees, scaled by 0.017453292, and composes Rx then Ry.
// Scale 2, 3, 4 multiplies the three rows of dir (0,1,0)'s matrix.
INSTANTIATE_TEST_SUITE_P(
    Keys, DescribedRotation,
    testing::Values(
        RotationCase{"rot of three entries has w 1",
                     [](Desc& d) { d.Numbers("rot", {0.5f, 0.25f, 0.125f}); },
                     Obj::QuaternionRotation(0.5f, 0.25f, 0.125f, 1.0f)},
        RotationCase{"rot of four entries is not normalised",
                     [](Desc& d) { d.Numbers("rot", {0.0f, 0.0f, 1.0f, 1.0f}); },
                     Math::Matrix({-1, -2, 0, 0}, {2, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
        RotationCase{"rot 0 0 0 1 is the identity", [](Desc& d) { d.Numbers("rot", {0, 0, 0, 1}); }, Math::Matrix()},
        RotationCase{"rot wins over dir", [](Desc& d) { d.Numbers("rot", {0, 0, 0, 1}).Numbers("dir", {0, 1, 0}); },
                     Math::Matrix()},
        RotationCase{"a rot that is no array lets dir decide",
                     [](Desc& d) { d.Number("rot", 1).Numbers("dir", {0, 1, 0}); },
                     Math::Matrix({1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1})},
        RotationCase{"dir 0 0 1 is the identity", [](Desc& d) { d.Numbers("dir", {0, 0, 1}); }, Math::Matrix()},
        RotationCase{"dir is normalised", [](Desc& d) { d.Numbers("dir", {0, 0, 5}); }, Math::Matrix()},
        RotationCase{"dir's cross products are not normalised",
                     [](Desc& d) { d.Numbers("dir", {0.6f, 0.8f, 0}); },
                     Math::Matrix({0, 0, -0.6f, 0}, {-0.48f, 0.36f, 0, 0}, {0.6f, 0.8f, 0, 0}, {0, 0, 0, 1})},
        RotationCase{"dir wins over rot_deg", [](Desc& d) { d.Numbers("dir", {0, 0, 1}).Numbers("rot_deg", {0, 90, 0}); },
                     Math::Matrix()},
        RotationCase{"rot_deg 0 90 0 turns about y",
                     [](Desc& d) { d.Numbers("rot_deg", {0, 90, 0}); },
                     Math::Matrix(Math::Vector(0, 1, 0, 0), 0.017453292f * 90.0f)},
        RotationCase{"rot_deg is Rx Ry Rz",
                     [](Desc& d) { d.Numbers("rot_deg", {90, 90, 0}); },
                     Math::Matrix(Math::Vector(1, 0, 0, 0), 0.017453292f * 90.0f) *
                         Math::Matrix(Math::Vector(0, 1, 0, 0), 0.017453292f * 90.0f)},
        RotationCase{"scale multiplies the rows",
                     [](Desc& d) { d.Numbers("dir", {0, 1, 0}).Numbers("scale", {2, 3, 4}); },
                     Math::Matrix({2, 0, 0, 0}, {0, 0, -3, 0}, {0, 4, 0, 0}, {0, 0, 0, 1})}),
    [](const testing::TestParamInfo<RotationCase>& info) { return std::to_string(info.index); });

// A scale key and the three 16-bit halves it must give. In these cases 0.5, 1, 2 and 3 are stored
// as 0x3800, 0x3C00, 0x4000 and 0x4200.
struct ScaleCase {
  std::function<void(Desc&)> describe;
  uint16_t halves[3];
};

class DescribedScale : public ObjectCreationTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(DescribedScale, IsStoredAsHalves) {
  Desc description;
  GetParam().describe(description);
  Obj::Object* object = Create(description);
  ASSERT_NE(object, nullptr);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(object->GetScaleHalves()[axis], GetParam().halves[axis]) << axis;
}

// A single number or an integer scales all three axes alike. An array of one entry sets x only and
// leaves y and z at the 1 of 0x3C00.
INSTANTIATE_TEST_SUITE_P(Keys, DescribedScale,
                         testing::Values(ScaleCase{[](Desc& d) { d.Number("scale", 2); }, {0x4000, 0x4000, 0x4000}},
                                         ScaleCase{[](Desc& d) { d.Int("scale", 2); }, {0x4000, 0x4000, 0x4000}},
                                         ScaleCase{[](Desc& d) { d.Numbers("scale", {1, 1, 1}); },
                                                   {0x3C00, 0x3C00, 0x3C00}},
                                         ScaleCase{[](Desc& d) { d.Numbers("scale", {2}); }, {0x4000, 0x3C00, 0x3C00}},
                                         ScaleCase{[](Desc& d) { d.Numbers("scale", {0.5f, 1, 3}); },
                                                   {0x3800, 0x3C00, 0x4200}}));

TEST_F(ObjectCreationTest, ElementKeysAreCutBeforeTheirFirstDigitAndDebugKeysAreSkipped) {
  Obj::g_ElementFactory->RegisterElement("debug_", &RecordingElement::s_Create, sizeof(RecordingElement), 4);
  Obj::g_ElementFactory->RegisterElement("debug_marker", &RecordingElement::s_Create, sizeof(RecordingElement), 4);
  Obj::g_ElementFactory->RegisterElement("debug_x", &RecordingElement::s_Create, sizeof(RecordingElement), 4);
  Desc elements;
  // Animation, animation1 and animation22 are all cut to animation and make three elements.
  // Debug_marker and DEBUG_x make nothing whatever their case, while debug_ alone does.
  // No_such_type and the integer-valued recording add nothing, so the object ends with 4 elements.
  elements.Struct("animation", Desc())
      .Struct("animation1", Desc())
      .Struct("animation22", Desc())
      .Struct("debug_marker", Desc())
      .Struct("DEBUG_x", Desc())
      .Struct("debug_", Desc())
      .Struct("no_such_type", Desc())
      .Int("recording", 1);
  Obj::Object* object = Create(Desc().Struct("elements", elements));
  ASSERT_NE(object, nullptr);
  Tsk::ProcessList<Obj::Element> animations(8);
  object->GetElements(Obj::AnimationElement::kType, animations);
  EXPECT_EQ(animations.GetCount(), 3);
  EXPECT_EQ(ElementCount(*object), 4);
  // The pools show which debug key made an element: only debug_ used a block.
  EXPECT_EQ(UsedBlocks(Crc("debug_")), 1u);
  EXPECT_EQ(UsedBlocks(Crc("debug_marker")), 0u);
  EXPECT_EQ(UsedBlocks(Crc("debug_x")), 0u);
}

TEST_F(ObjectCreationTest, AnExhaustedPoolFailsTheObjectAndGivesEverythingBack) {
  // The counting pool holds one block, so the first object takes it and the second creation must
  // fail.
  Obj::g_ElementFactory->RegisterElement("counting", &CountingElement::s_Create, sizeof(CountingElement), 1);
  const Desc full = Desc().Struct("elements", Desc().Struct("recording", Desc()).Struct("counting", Desc()));
  Obj::Object* first = Create(full);
  ASSERT_NE(first, nullptr);
  const uint32_t recordings = UsedBlocks(RecordingElement::kType);
  const int entries = Script::HostObjects::NumEntries();
  const int objects = Obj::g_Manager->ObjectCount();

  // The failed creation gives back its recording block, its host entry and its object, so all
  // three counts stay as they were.
  EXPECT_EQ(Create(full), nullptr);
  EXPECT_EQ(UsedBlocks(RecordingElement::kType), recordings);
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), objects);

  Obj::Object* next = Create(Desc());
  ASSERT_NE(next, nullptr);
  // The failed object still used up an id, so the next object's id is two past the first's.
  EXPECT_EQ(next->GetId(), first->GetId() + 2);
}

TEST_F(ObjectCreationTest, AnObjectThatFailsAnnouncesNoDeath) {
  Obj::g_ElementFactory->RegisterElement("counting", &CountingElement::s_Create, sizeof(CountingElement), 1);
  const Desc full = Desc().Struct("elements", Desc().Struct("counting", Desc()));
  ASSERT_NE(Create(full), nullptr);
  // The callback is a lambda without captures and gets nullptr as data, so it counts through a
  // static. The static is reset at the start of the body.
  static int deaths = 0;
  deaths = 0;
  Obj::g_Manager->RegisterObjectDeathCallback(
      [](Obj::Object*, void*) {
        ++deaths;
        return Tsk::ProcessFuncResult::Continue;
      },
      nullptr);
  EXPECT_EQ(Create(full), nullptr);
  // Neither the exhausted pool nor the missing zone announces a death for the object given up.
  EXPECT_EQ(Create(Desc().Ident("zone", "nowhere")), nullptr);
  EXPECT_EQ(deaths, 0);
}

TEST_F(ObjectCreationTest, AnElementThatRefusesItsEntryIsLeftOut) {
  Obj::g_ElementFactory->RegisterElement("counting", &CountingElement::s_Create, sizeof(CountingElement), 4);
  // While s_refuse is set the counting element refuses its entry. It is cleared right after
  // Create, and the object is still made, holding only the recording element.
  CountingElement::s_refuse = true;
  Obj::Object* object = Create(Desc().Struct("elements", Desc().Struct("counting", Desc()).Struct("recording", Desc())));
  CountingElement::s_refuse = false;
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetElement(CountingElement::s_Type()), nullptr);
  EXPECT_NE(object->GetElement(RecordingElement::kType), nullptr);
}

TEST_F(ObjectCreationTest, GroupsSetTheirBitsByName) {
  Obj::Object* object =
      Create(Desc().Struct("group", Desc().Bool("player", true).Bool("trigger", false).Bool("camera_tilt", true)));
  ASSERT_NE(object, nullptr);
  // Player and camera_tilt set their bits, 0x21 together; trigger, set false, adds none.
  EXPECT_EQ(object->GetGroupMask(), 0x21);
  // Camera_fade given as an integer adds no bit, so only enemy's 0x80 remains.
  EXPECT_EQ(Obj::GetGroupMasksByIdents(Desc().Bool("enemy", true).Int("camera_fade", 1)), 0x80u);
}

TEST_F(ObjectCreationTest, TheZoneIsAnIdentifierAnIntegerOrTheCurrentOne) {
  Obj::g_Manager->CreateNewZone(Crc("kitchen"), 0);
  Obj::g_Manager->SetZoneContext(Crc("kitchen"));
  // With kitchen as the context, only the object without a zone key lands there. KGlobal as an
  // unsigned and global as an identifier both select the global zone.
  Obj::Object* by_integer = Create(Desc().Unsigned("zone", kGlobal));
  Obj::Object* by_ident = Create(Desc().Ident("zone", "global"));
  Obj::Object* current = Create(Desc());
  ASSERT_NE(by_integer, nullptr);
  ASSERT_NE(by_ident, nullptr);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(by_integer->GetZoneName(), kGlobal);
  EXPECT_EQ(Obj::g_Manager->GetZone(kGlobal)->GetObject(by_integer->GetHandle()), by_integer);
  EXPECT_EQ(by_ident->GetZoneName(), kGlobal);
  EXPECT_EQ(current->GetZoneName(), Crc("kitchen"));
  EXPECT_EQ(Obj::g_Manager->GetZone(Crc("kitchen"))->GetObject(current->GetHandle()), current);
}

TEST_F(ObjectCreationTest, WithoutItsZoneTheObjectIsNotKept) {
  const int entries = Script::HostObjects::NumEntries();
  EXPECT_EQ(Create(Desc().Ident("zone", "nowhere")), nullptr);
  // Making a zone that does not exist the context leaves no current zone. Even an object without a
  // zone key is then refused, and its recording element and host entry are given back.
  Obj::g_Manager->SetZoneContext(Crc("nowhere"));
  ASSERT_EQ(Obj::g_Manager->GetCurrentZone(), nullptr);
  EXPECT_EQ(Create(Desc().Struct("elements", Desc().Struct("recording", Desc()))), nullptr);
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);
}

TEST_F(ObjectCreationTest, AParentAndAttachOptionsPlaceTheObjectUnderIt) {
  Obj::Object* parent = Create(Desc().Numbers("pos", {10, 0, 0}));
  ASSERT_NE(parent, nullptr);
  // With attach_options 0x101 the child attaches ignoring its parent's rotation. Its world
  // position is the parent's (10,0,0) plus its own (1,2,3).
  Obj::Object* child = Create(Desc().Parent(parent).Int("attach_options", 0x101).Numbers("pos", {1, 2, 3}));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), parent);
  EXPECT_EQ(child->GetAttachMode(), Obj::Object::kAttachIgnoreRot);
  Support::ExpectNear3(child->GetWorldPos(), Support::P(11, 2, 3));
}

TEST_F(ObjectCreationTest, AttachInfoGoesToTheBoneAttachmentAfterThePlacement) {
  Obj::Object* parent = Create(Desc());
  ASSERT_NE(parent, nullptr);
  // No such bone: the attachment only puts the object at its parent's origin.
  Obj::Object* child = Create(
      Desc().Parent(parent).Numbers("pos", {1, 2, 3}).Struct("attach_info", Desc().Int("parent_attach_bone", 0x1234)));
  ASSERT_NE(child, nullptr);
  // Pos is placed first and the later attachment replaces it, so (1,2,3) does not survive.
  Support::ExpectNear3(child->GetLocalPos(), Support::P(0, 0, 0));
}

TEST_F(ObjectCreationTest, EveryElementIsSetUpAndBoundToItsPartitionElement) {
  Obj::Object* object = Create(Desc().Struct("elements", Desc().Struct("partitionable", Desc()).Struct("recording", Desc())));
  ASSERT_NE(object, nullptr);
  auto* partitionable = static_cast<TestPartitionable*>(object->GetElement(TestPartitionable::kType));
  ASSERT_NE(partitionable, nullptr);
  EXPECT_EQ(partitionable->initialized, 1);
  EXPECT_NE(partitionable->PartitionElement().Get(), nullptr);
  // There are three elements: the two described plus the partition element that the partitionable
  // element created, after InitializePartitionElement ran once.
  EXPECT_EQ(ElementCount(*object), 3);
  for (Obj::Element* element : object->GetElementList()) {
    if (element == nullptr) continue;
    // Every element, the created partition element included, must carry both setup-done flags.
    EXPECT_NE(element->GetFlags() & Obj::Element::kPostInitDone, 0);
    EXPECT_NE(element->GetFlags() & Obj::Element::kPostAddDone, 0);
  }
}

TEST_F(ObjectCreationTest, ChildrenAreMadeUnderTheirParentAndAnnouncedBeforeIt) {
  std::vector<checksum32> births;
  Obj::g_Manager->RegisterObjectBirthCallback(
      [](Obj::Object* object, void* data) {
        static_cast<std::vector<checksum32>*>(data)->push_back(object->GetName());
        return Tsk::ProcessFuncResult::Continue;
      },
      &births);
  const Desc first = Desc().Ident("name", "first");
  const Desc second = Desc().Ident("name", "second");
  Obj::Object* parent =
      Create(Desc().Ident("name", "parent").Structs("children", {first, second}).Numbers("pos", {0, 5, 0}));
  ASSERT_NE(parent, nullptr);
  // The children are created and announced first, in the order they are listed, and the parent's
  // birth comes last.
  EXPECT_EQ(births, (std::vector<checksum32>{Crc("first"), Crc("second"), Crc("parent")}));
  EXPECT_EQ(parent->GetNumChildObjects(), 2);
  Obj::Object* child = parent->GetChildObjectByName(Crc("first"));
  ASSERT_NE(child, nullptr);
  // The child has no pos of its own, so it sits at its parent's world position (0,5,0).
  Support::ExpectNear3(child->GetWorldPos(), Support::P(0, 5, 0));

  Qel::Variant written;
  // Create writes the parent into the child's description under parent, as a user pointer whose
  // type reads -1 as an int16.
  ASSERT_TRUE(first.handle->GetValueByKeyCRC(Crc("parent"), written));
  Qel::UserPointer pointer;
  ASSERT_TRUE(written.Get(pointer));
  EXPECT_EQ(pointer.pointer, parent);
  EXPECT_EQ(pointer.type, static_cast<int16_t>(0xFFFF));
}

TEST_F(ObjectCreationTest, AChildTakesItsZoneFromItsOwnDescriptionOrTheCurrentZone) {
  Obj::g_Manager->CreateNewZone(Crc("yard"), 0);
  Obj::g_Manager->CreateNewZone(Crc("shed"), 0);
  Obj::Object* parent =
      Create(Desc().Ident("zone", "yard").Structs("children", {Desc().Ident("name", "plain"),
                                                               Desc().Ident("name", "own").Ident("zone", "shed")}));
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->GetZoneName(), Crc("yard"));
  ASSERT_NE(parent->GetChildObjectByName(Crc("plain")), nullptr);
  EXPECT_EQ(parent->GetChildObjectByName(Crc("plain"))->GetZoneName(), kGlobal);
  ASSERT_NE(parent->GetChildObjectByName(Crc("own")), nullptr);
  EXPECT_EQ(parent->GetChildObjectByName(Crc("own"))->GetZoneName(), Crc("shed"));
}

TEST_F(ObjectCreationTest, ADescriptionAmongItsOwnChildrenStopsThirtyTwoLevelsDown) {
  Desc looping;
  // The description lists itself as its only child, so creation recurses until the depth cap: the
  // root plus 32 nested levels make 33 objects.
  looping.Structs("children", {looping.handle});
  ASSERT_NE(Create(looping), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 33);
}

TEST_F(ObjectCreationTest, ElementsAreSetUpAndTheObjectFilledInTheOrderOfCreation) {
  Obj::g_Manager->RegisterObjectBirthCallback(
      [](Obj::Object* object, void*) {
        LifecycleElement::s_log.push_back("birth " + std::to_string(object->GetName() == Crc("child") ? 1 : 0));
        return Tsk::ProcessFuncResult::Continue;
      },
      nullptr);
  ASSERT_NE(Create(Desc()
                       .Struct("elements", Desc().Struct("lifecycle", Desc()))
                       .Structs("children", {Desc().Ident("name", "child")})),
            nullptr);
  // The parent's lifecycle element runs Initialize, PostInitSetup, its move and PostAddSetup
  // before any birth is announced. The child's birth (1) then comes before the parent's (0).
  EXPECT_EQ(LifecycleElement::s_log,
            (std::vector<std::string>{"Initialize", "PostInitSetup", "moved", "PostAddSetup", "birth 1", "birth 0"}));
}

}  // namespace
}  // namespace ObjTest
