/*
 * Checks the partition element that a partitionable element shares with its object: its state when
 * new, the messages that hide it and mark it inside or outside a partition box, the requests it
 * sends to the object's dependents when its box changes or it leaves the zone, how hiding reaches
 * children, and the notice it sends when its last user goes. The fixture adds one partitionable to
 * a fresh object and gives the object a DependentSpy reference. Each request then shows up in
 * spy_->heard as a message number with its data.
 */
#include "obj/base_partition_element.h"

#include <gtest/gtest.h>

#include "tests/obj/object_fixture.h"

namespace ObjTest {
namespace {

// A cube from (low, low, low) to (high, high, high), with w set to 1.
Gfx::Bbox Box(float low, float high) {
  Gfx::Bbox box;
  box.min = Math::Vector(low, low, low, 1.0f);
  box.max = Math::Vector(high, high, high, 1.0f);
  return box;
}

class BasePartitionElementTest : public ObjectFixture {
 protected:
  void SetUp() override {
    ObjectFixture::SetUp();
    object_ = MakeObject();
    element_ = AddPartitionable(*object_, true, true);
    ASSERT_NE(element_, nullptr);
    partition_ = element_->PartitionElement().Get();
    spy_ = new DependentSpy;
    ASSERT_NE(spy_->MakeReference(object_), nullptr);
  }
  void TearDown() override {
    delete spy_;
    ObjectFixture::TearDown();
  }

  // Wraps the id and an optional data pointer in a game message and delivers it straight to the
  // partition element.
  void Send(checksum32 id, void* data = nullptr) {
    Obj::GenericGameMessage message(id, data);
    partition_->Notify(message);
  }

  Obj::Object* object_ = nullptr;
  TestPartitionable* element_ = nullptr;
  Obj::BasePartitionElement* partition_ = nullptr;
  DependentSpy* spy_ = nullptr;
};

TEST_F(BasePartitionElementTest, ANewPartitionElement) {
  // A new element has an all-ones visit stamp, no tracked box and inverted, empty bounds (min
  // above max). It is neither contained nor global, and its count of 1 is the one partitionable
  // using it.
  EXPECT_EQ(partition_->GetVisitStamp(), 0xFFFFFFFFu);
  EXPECT_EQ(partition_->GetTrackedBox(), nullptr);
  EXPECT_FALSE(partition_->IsContained());
  EXPECT_FALSE(partition_->IsGlobal());
  EXPECT_GT(partition_->GetBounds().min.x, partition_->GetBounds().max.x);
  EXPECT_EQ(partition_->GetCount(), 1);
}

TEST_F(BasePartitionElementTest, MessagesSetItsHiddenStateAndItsPartitionBox) {
  Send(Obj::Message::kHide);
  EXPECT_TRUE(partition_->IsHidden());
  Send(Obj::Message::kUnhide);
  EXPECT_FALSE(partition_->IsHidden());
  Gfx::Bbox box = Box(0, 10);
  // The inside message both marks the element contained and takes the given box as its bounds, so
  // max.x becomes 10.
  Send(Obj::Message::kPartitionBoxInside, &box);
  EXPECT_TRUE(partition_->IsContained());
  EXPECT_EQ(partition_->GetBounds().max.x, 10.0f);
  Send(Obj::Message::kPartitionBoxOutside, &box);
  EXPECT_FALSE(partition_->IsContained());
}

// Unfiled with its tracked box (1 to 2) inside the zone (0 to 10), a box change sends message 26
// with the tracked box and flag true. Filed and still inside, it sends nothing. Once the box
// reaches 12 it sends message 21 with the element's own bounds. After the global flag is set it
// sends nothing at all.
TEST_F(BasePartitionElementTest, ANewBoundingBoxChecksTheFiling) {
  Gfx::Bbox zone_box = Box(0, 10);
  Gfx::Bbox current = Box(1, 2);
  partition_->SetTrackedBox(&current);
  // Unfiled and within its box: it asks to be filed.
  Send(Obj::Message::kPartitionBoxOutside, &zone_box);
  Send(Obj::Message::kBoundingBoxChanged);
  ASSERT_EQ(spy_->heard.size(), 1u);
  EXPECT_EQ(spy_->heard[0].message, 26);
  EXPECT_EQ(spy_->heard[0].data.partition_element, partition_);
  EXPECT_EQ(spy_->heard[0].data.box, &current);
  EXPECT_TRUE(spy_->heard[0].data.flag);

  // Filed and still inside: nothing; outside: it asks to be filed again.
  Send(Obj::Message::kPartitionBoxInside, &zone_box);
  Send(Obj::Message::kBoundingBoxChanged);
  EXPECT_EQ(spy_->heard.size(), 1u);
  current = Box(9, 12);
  Send(Obj::Message::kBoundingBoxChanged);
  ASSERT_EQ(spy_->heard.size(), 2u);
  EXPECT_EQ(spy_->heard[1].message, 21);
  EXPECT_EQ(spy_->heard[1].data.box, &partition_->GetBounds());

  // A global element is never refiled.
  partition_->SetFlags(Obj::BasePartitionElement::kGlobal);
  Send(Obj::Message::kBoundingBoxChanged);
  EXPECT_EQ(spy_->heard.size(), 2u);
}

TEST_F(BasePartitionElementTest, LeavingThePartitionZoneAsksToBeTakenOut) {
  Qel::Variant result;
  // Leaving the zone through the script call sends message 21 with flag false.
  EXPECT_TRUE(partition_->CallMemberFunction(Obj::BasePartitionElement::kLeavePartitionZone, {}, result));
  ASSERT_EQ(spy_->heard.size(), 1u);
  EXPECT_EQ(spy_->heard[0].message, 21);
  EXPECT_FALSE(spy_->heard[0].data.flag);
}

// Hiding the parent's partition element also hides the child's, and unhiding shows it again.
TEST_F(BasePartitionElementTest, HidingReachesThePartitionElementsOfChildren) {
  Obj::Object* child = MakeObject();
  ASSERT_TRUE(child->AttachToParent(object_, 0));
  TestPartitionable* child_element = AddPartitionable(*child, true, false);
  partition_->Hide();
  EXPECT_TRUE(partition_->IsHidden());
  EXPECT_TRUE(child_element->PartitionElement()->IsHidden());
  partition_->Unhide();
  EXPECT_FALSE(child_element->PartitionElement()->IsHidden());
}

// Removing a partitionable while the element is unfiled sends nothing. Once the inside message has
// filed it, removing the remaining user sends message 23 with flag false, and the partition
// element and every element leave the object.
TEST_F(BasePartitionElementTest, AFiledElementTellsTheZonesWhenItGoes) {
  TestPartitionable* unfiled = AddPartitionable(*object_, true, false);
  unfiled->RemoveAndDestroy();
  EXPECT_TRUE(spy_->heard.empty());

  Gfx::Bbox box = Box(0, 10);
  Send(Obj::Message::kPartitionBoxInside, &box);
  element_->RemoveAndDestroy();
  ASSERT_EQ(spy_->heard.size(), 1u);
  EXPECT_EQ(spy_->heard[0].message, 23);
  EXPECT_EQ(spy_->heard[0].data.partition_element, partition_);
  EXPECT_FALSE(spy_->heard[0].data.flag);
  // The partition element went with its last user.
  EXPECT_EQ(object_->GetPartitionElement(Obj::PartitionableElement::kInstanceClass), nullptr);
  EXPECT_TRUE(object_->GetElementList().IsEmpty());
}

}  // namespace
}  // namespace ObjTest
