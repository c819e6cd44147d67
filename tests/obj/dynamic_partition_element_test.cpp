/*
 * Tests how partition elements are filed into a zone's cells and refiled when their boxes change.
 * The fixture registers the dynamic partition element manager, then adds a box object spanning the
 * zone and partitions it. Filed makes an object with one box element, dynamic or static with given
 * flags, and adds it to the system, which files it. Watch makes a spy a dependent of an object, so
 * the tests can move boxes, run the manager's Update and check both what the spy heard and which
 * cells hold the element.
 */
#include "obj/dynamic_partition_element.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "obj/base_partition_element.h"
#include "obj/game_message.h"
#include "obj/static_partition_element.h"
#include "tests/obj/object_fixture.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

using Link = Obj::BasePartitionElement;

// Partition elements filed by a real zone of 10 x 10 cells of 10 over (0, 0)-(100, 100),
// the dynamic ones checked by their manager.
class PartitionElementFilingTest : public PartitionFixture {
 protected:
  void RegisterTypes() override {
    // The manager is made and registered before the base types, for the dynamic partition
    // element's size with a count of 64.
    manager_ = new Obj::DynamicPartitionElementManager(Obj::DynamicPartitionElementManager::kOrder,
                                                       Obj::DynamicPartitionElement::kType,
                                                       sizeof(Obj::DynamicPartitionElement), 64);
    // ASSERT in a void function returns early, so the base registration is skipped if this fails.
    ASSERT_TRUE(Obj::g_ElementFactory->RegisterElementManager("dynamic_partition", manager_,
                                                              &Obj::DynamicPartitionElement::s_Create));
    PartitionFixture::RegisterTypes();
  }
  void SetUp() override {
    PartitionFixture::SetUp();
    // The zone's frame object; GatherAll always finds it, which is why the counts below are one
    // more than the filed elements.
    AddBoxObject(Box(0, 0, 100, 100));
    System().PartitionObjects(5, 5, nullptr);
  }
  void TearDown() override {
    // The fixture owns every spy and deletes them before the base teardown.
    for (DependentSpy* spy : spies_) delete spy;
    PartitionFixture::TearDown();
  }

  // What the object tells its dependents from now on.
  DependentSpy& Watch(Obj::Object& object) {
    spies_.push_back(new DependentSpy);
    // MakeReference makes the spy a dependent, so whatever the object tells its dependents lands
    // in spy.heard.
    EXPECT_NE(spies_.back()->MakeReference(&object), nullptr);
    return *spies_.back();
  }
  // A new object with one box element, filed by the zone.
  static BoxElement* Filed(const Gfx::Bbox& box, bool dynamic = true, uint8_t flags = 0) {
    Obj::Object* object = MakeObject();
    BoxElement* element = AddBox(*object, box, true, dynamic);
    EXPECT_NE(element, nullptr);
    // The flags are set before AddObject, which does the filing; kGlobal set here keeps the
    // element out of the checks.
    element->PartitionElement()->SetFlags(flags);
    System().AddObject(object);
    return element;
  }
  static std::vector<Obj::Element*> GatherAll() {
    // A box far larger than the zone in every axis, so every filed box element is gathered
    // wherever it lies.
    const Gfx::Bbox everywhere = Box(-1000, -1000, 1000, 1000, -1000, 1000);
    Tsk::ProcessList<Obj::Element> found(16);
    // Only box elements are gathered, into a list of 16.
    System().GatherElementsInRegion(&everywhere, &found, BoxElement::s_Type());
    std::vector<Obj::Element*> elements;
    for (int n = 0; n < found.GetCount(); ++n) elements.push_back(found.Get(n));
    return elements;
  }
  static void ExpectFiledUnderItsBox(const BoxElement& element) {
    EXPECT_TRUE(element.PartitionElement()->IsContained());
    EXPECT_TRUE(element.PartitionElement()->GetBounds().EncompassesBox(element.box));
    // The cells that hold the element must be exactly the cells its box covers.
    EXPECT_EQ(CellsHolding(Current(), &element), CellsOf(Current(), element.box));
  }

  Obj::DynamicPartitionElementManager* manager_ = nullptr;
  std::vector<DependentSpy*> spies_;
};

TEST_F(PartitionElementFilingTest, AContainedElementAsksForRefilingOnceItsBoxLeavesItsBounds) {
  BoxElement* element = Filed(Box(12, 12, 14, 14));
  ExpectFiledUnderItsBox(*element);
  DependentSpy& spy = Watch(*element->GetOwner());
  // A move of half a unit stays inside the filed bounds, so Update sends nothing.
  element->box = Box(12.5f, 12.5f, 14.5f, 14.5f);
  manager_->Update();
  EXPECT_TRUE(spy.heard.empty());

  // This box leaves the filed bounds, so the next Update sends a single message with its flag set
  // and the element is refiled.
  element->box = Box(24, 12, 26, 14);
  manager_->Update();
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].message, 21);
  EXPECT_TRUE(spy.heard[0].data.flag);
  ExpectFiledUnderItsBox(*element);  // the zone's 24
  // The box is now inside its new bounds, so a further Update sends nothing more.
  manager_->Update();
  EXPECT_EQ(spy.heard.size(), 1u);
}

TEST_F(PartitionElementFilingTest, AWatchingElementAsksToBeFiledOnceItsBoxMeetsItsBounds) {
  // A box far outside the zone is not contained, and its bounds take in the whole zone.
  BoxElement* element = Filed(Box(300, 300, 302, 302));
  Link& link = *element->PartitionElement();
  EXPECT_FALSE(link.IsContained());
  EXPECT_TRUE(link.GetBounds().EncompassesBox(Current().GetBounds()));  // the zone's 25
  DependentSpy& spy = Watch(*element->GetOwner());
  manager_->Update();
  EXPECT_TRUE(spy.heard.empty());

  // This box overlaps the zone's corner, so it meets the bounds.
  element->box = Box(98, 98, 102, 102);
  manager_->Update();
  // A second Update does not repeat the message; the one message carries the element's own box.
  manager_->Update();
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].message, 26);
  EXPECT_EQ(spy.heard[0].data.box, &element->box);
  ExpectFiledUnderItsBox(*element);
}

TEST_F(PartitionElementFilingTest, AGlobalElementIsNeverCheckedButStillDroppedWhenItGoes) {
  BoxElement* element = Filed(Box(12, 12, 14, 14), true, Link::kGlobal);
  DependentSpy& spy = Watch(*element->GetOwner());
  // Even a Move far outside the zone sends nothing for a global element, and the gather still
  // finds it.
  element->Move(Box(500, 500, 502, 502));
  manager_->Update();
  EXPECT_TRUE(spy.heard.empty());
  EXPECT_EQ(GatherAll().size(), 2u);  // the zone's frame, and the global element anywhere

  // Removal does notify the dependents once, and the gather is left with the zone's frame.
  element->RemoveAndDestroy();
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].message, 23);
  EXPECT_EQ(GatherAll().size(), 1u);
}

TEST_F(PartitionElementFilingTest, AStaticElementIsCheckedOnlyWhenItsBoxIsReportedChanged) {
  BoxElement* element = Filed(Box(12, 12, 14, 14), false);
  EXPECT_EQ(element->PartitionElement()->GetDerivedName(), Obj::StaticPartitionElement::kType);
  DependentSpy& spy = Watch(*element->GetOwner());
  // Changing a static element's box without reporting it is not seen by Update.
  element->box = Box(24, 12, 26, 14);
  manager_->Update();
  EXPECT_TRUE(spy.heard.empty());
  // Move reports the change, which checks the element at once and refiles it.
  element->Move(element->box);
  ASSERT_EQ(spy.heard.size(), 1u);
  EXPECT_EQ(spy.heard[0].message, 21);
  ExpectFiledUnderItsBox(*element);
}

TEST_F(PartitionElementFilingTest, HidingReachesGrandchildrenAndRegionGathersSkipThem) {
  Obj::Object* parent = MakeObject();
  Obj::Object* child = MakeObject();
  Obj::Object* grandchild = MakeObject();
  ASSERT_TRUE(child->AttachToParent(parent, 0));
  ASSERT_TRUE(grandchild->AttachToParent(child, 0));
  BoxElement* top = AddBox(*parent, Box(12, 12, 14, 14));
  AddBox(*child, Box(32, 12, 34, 14));
  AddBox(*grandchild, Box(52, 12, 54, 14));
  System().AddObject(parent);
  // Three filed boxes plus the zone's frame.
  ASSERT_EQ(GatherAll().size(), 4u);

  Obj::NullGameMessage hide(Obj::Message::kHide);
  // Hiding the top partition element hides the child and the grandchild too, and gathers skip all
  // three.
  top->PartitionElement()->Notify(hide);
  for (Obj::Object* object : {parent, child, grandchild}) {
    EXPECT_TRUE(object->GetPartitionElement(Obj::PartitionableElement::kInstanceClass)->IsHidden());
  }
  EXPECT_EQ(GatherAll().size(), 1u);
  Obj::NullGameMessage unhide(Obj::Message::kUnhide);
  top->PartitionElement()->Notify(unhide);
  EXPECT_EQ(GatherAll().size(), 4u);
}

TEST_F(PartitionElementFilingTest, LeavingTheZoneKeepsTheBoundsSoTheNextCheckFilesItAgain) {
  BoxElement* element = Filed(Box(12, 12, 14, 14));
  Link& link = *element->PartitionElement();
  const Gfx::Bbox bounds = link.GetBounds();
  Qel::Variant result;
  // Leaving the zone takes the element out of every cell but keeps it contained with its bounds
  // unchanged.
  EXPECT_TRUE(link.CallMemberFunction(Link::kLeavePartitionZone, {}, result));
  EXPECT_TRUE(link.IsContained());
  EXPECT_EQ(link.GetBounds().min.x, bounds.min.x);
  EXPECT_EQ(link.GetBounds().max.z, bounds.max.z);
  EXPECT_TRUE(CellsHolding(Current(), element).empty());
  EXPECT_EQ(GatherAll().size(), 1u);

  element->box = Box(24, 12, 26, 14);
  // Because the bounds were kept, the next Update after the box leaves them files the element
  // again.
  manager_->Update();
  ExpectFiledUnderItsBox(*element);
  // Names it does not know answer true too.
  EXPECT_TRUE(link.CallMemberFunction(Crc::GenerateCRCFromString("NoSuchFunction"), {}, result));
}

TEST_F(PartitionElementFilingTest, ACloneComesFromItsKindsPoolWithTheBoundsAndEveryFlag) {
  for (bool dynamic : {true, false}) {
    BoxElement* element = Filed(Box(12, 12, 14, 14), dynamic);
    Link& link = *element->PartitionElement();
    // Hiding first puts the hidden flag among the flags the clone must carry.
    link.Hide();
    auto* copy = static_cast<Link*>(link.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDerivedName(), link.GetDerivedName());
    EXPECT_EQ(copy->GetFlags(), link.GetFlags());
    EXPECT_EQ(copy->GetBounds().max.x, link.GetBounds().max.x);
    // The clone copies the bounds but tracks no box.
    EXPECT_EQ(copy->GetTrackedBox(), nullptr);
    // The clone belongs to no object, so the test destroys it.
    copy->destroy();
  }
}

}  // namespace
}  // namespace ObjTest
