/*
 * These tests cover the object manager's zones and the groups they hold. The global zone is
 * current from the start, and objects are added to the zone they name or else to the current one.
 * Handle lookups find an object in another zone and update the handle's zone, and name lookups try
 * the current zone, then global. Zones of one name are destroyed oldest first, the zone context
 * stack has a fixed size, and objects of one type can be walked. A group keeps objects in a fixed
 * number of slots and moves, hides or destroys them together.
 */
#include "obj/zone.h"

#include <gtest/gtest.h>

#include "obj/group.h"
#include "tests/obj/object_fixture.h"

namespace ObjTest {
namespace {

constexpr checksum32 kLevel = 0x1E7E1;

using ZoneTest = ObjectFixture;

TEST_F(ZoneTest, TheGlobalZoneIsCurrentFromTheStart) {
  Obj::Zone* global = Obj::g_Manager->GetCurrentZone();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->GetName(), Obj::Manager::kGlobalZone);
  EXPECT_TRUE(global->IsPersistent());
  EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), 0);
}

TEST_F(ZoneTest, AStaleHandleFindsTheObjectInAnotherZoneAndTakesItsName) {
  Obj::g_Manager->CreateNewZone(kLevel, 0);
  Obj::g_Manager->SetZoneContext(kLevel);
  Obj::Object* object = MakeObject(0x99);
  // The handle names the global zone, but the object lives in kLevel. GetObject still finds it and
  // rewrites handle.zone to kLevel.
  Obj::ObjectHandle handle{object->GetId(), Obj::Manager::kGlobalZone};
  EXPECT_EQ(Obj::g_Manager->GetObject(handle), object);
  EXPECT_EQ(handle.zone, kLevel);

  // When no object has the id, the handle keeps the zone it was given.
  Obj::ObjectHandle missing{12345, Obj::Manager::kGlobalZone};
  EXPECT_EQ(Obj::g_Manager->GetObject(missing), nullptr);
  EXPECT_EQ(missing.zone, Obj::Manager::kGlobalZone);
}

TEST_F(ZoneTest, NameLookupsTryTheCurrentZoneThenGlobal) {
  Obj::Object* unnamed = MakeObject();
  Obj::Object* in_global = MakeObject(0x51);
  Obj::g_Manager->CreateNewZone(kLevel, 0);
  Obj::g_Manager->SetZoneContext(kLevel);
  Obj::Object* in_level = MakeObject(0x52);
  // The object named 0x52 is found in the current zone, and 0x51 is then found in global.
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(0x52), in_level);
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(0x51), in_global);
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(Obj::Object::kUnnamed), nullptr);
  // SetZoneContext changes the current zone without pushing the stack.
  EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), 0);
  // With no current zone only "global" is searched.
  Obj::g_Manager->SetZoneContext(0xDEAD);
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(0x51), in_global);
  EXPECT_EQ(Obj::g_Manager->GetObjectByName(0x52), nullptr);
  (void)unnamed;
}

TEST_F(ZoneTest, AnObjectJoinsTheZoneItNames) {
  Obj::g_Manager->CreateNewZone(kLevel, 0);
  auto* object = new Obj::Object;
  // The id is taken from the manager before AddObject.
  object->SetId(Obj::g_Manager->TakeNextObjectId());
  object->SetZoneName(kLevel);
  ASSERT_TRUE(Obj::g_Manager->AddObject(object));
  // The object joins kLevel, the zone it names, while the current zone stays global.
  EXPECT_EQ(Obj::g_Manager->GetZone(kLevel)->GetObject(object->GetHandle()), object);
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone()->GetName(), Obj::Manager::kGlobalZone);

  auto* lost = new Obj::Object;
  // Naming a zone that doesn't exist makes AddObject fail, and the object stays the caller's to
  // delete.
  lost->SetZoneName(0xDEAD);
  EXPECT_FALSE(Obj::g_Manager->AddObject(lost));
  delete lost;
}

TEST_F(ZoneTest, AnObjectOfNoZoneJoinsTheCurrentOneAndItsHandleNamesIt) {
  Obj::g_Manager->CreateNewZone(kLevel, 0);
  Obj::g_Manager->SetZoneContext(kLevel);
  auto* object = new Obj::Object;
  object->SetId(Obj::g_Manager->TakeNextObjectId());
  ASSERT_TRUE(Obj::g_Manager->AddObject(object));
  EXPECT_EQ(object->GetZoneName(), kLevel);
  EXPECT_EQ(Obj::g_Manager->GetZone(kLevel)->GetObject(object->GetHandle()), object);
}

TEST_F(ZoneTest, DestroyingZones) {
  MakeObject();
  // Destroying global deletes its objects but keeps the zone itself.
  Obj::g_Manager->DestroyZone(Obj::Manager::kGlobalZone);
  EXPECT_TRUE(Obj::g_Manager->ZoneExists(Obj::Manager::kGlobalZone));
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);

  Obj::Zone* first = Obj::g_Manager->CreateNewZone(kLevel, 0);
  // A second zone of the same name is a separate zone. GetZone finds the older one, and each
  // DestroyZone removes the oldest left.
  Obj::Zone* second = Obj::g_Manager->CreateNewZone(kLevel, 0);
  ASSERT_NE(first, second);
  EXPECT_EQ(Obj::g_Manager->GetZone(kLevel), first);
  Obj::g_Manager->DestroyZone(kLevel);
  EXPECT_EQ(Obj::g_Manager->GetZone(kLevel), second);
  Obj::g_Manager->DestroyZone(kLevel);
  EXPECT_FALSE(Obj::g_Manager->ZoneExists(kLevel));
}

TEST_F(ZoneTest, DestroyingTheCurrentZoneFindsTheCurrentOneAgainByName) {
  Obj::g_Manager->CreateNewZone(kLevel, 0);
  Obj::Zone* second = Obj::g_Manager->CreateNewZone(kLevel, 0);
  Obj::g_Manager->SetZoneContext(kLevel);
  // Destroying the current zone makes the next zone of that name current. When none is left there
  // is no current zone, and AddObject of an object naming no zone fails.
  Obj::g_Manager->DestroyZone(kLevel);
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone(), second);
  Obj::g_Manager->DestroyZone(kLevel);
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone(), nullptr);
  auto* object = new Obj::Object;
  EXPECT_FALSE(Obj::g_Manager->AddObject(object));
  delete object;
}

TEST_F(ZoneTest, TheZoneStackIsBounded) {
  // Pushing an unknown zone name leaves no current zone. Popping restores global, and popping an
  // empty stack fails.
  Obj::g_Manager->PushZoneContext(0xDEAD);
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone(), nullptr);
  ASSERT_TRUE(Obj::g_Manager->PopZoneContext());
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone()->GetName(), Obj::Manager::kGlobalZone);
  EXPECT_FALSE(Obj::g_Manager->PopZoneContext());

  // Pushes succeed until the stack holds kZoneStackSize entries, and one more push fails.
  for (int i = 0; i < Obj::Manager::kZoneStackSize; ++i) ASSERT_TRUE(Obj::g_Manager->PushZoneContext(kLevel));
  EXPECT_FALSE(Obj::g_Manager->PushZoneContext(Obj::Manager::kGlobalZone));
  EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), Obj::Manager::kZoneStackSize);
  for (int i = 0; i < Obj::Manager::kZoneStackSize; ++i) ASSERT_TRUE(Obj::g_Manager->PopZoneContext());
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone()->GetName(), Obj::Manager::kGlobalZone);
}

TEST_F(ZoneTest, ObjectsOfATypeAreWalkedBucketByBucket) {
  // Three objects get the types 0x44, 0x33 and 0x44.
  for (int i = 0; i < 3; ++i) MakeObject()->SetType(i == 1 ? 0x33 : 0x44);
  Obj::Zone* zone = Obj::g_Manager->GetCurrentZone();
  Obj::Zone::ObjectIterator iterator;
  int found = 0;
  // The walk visits only objects of type 0x44, so it finds 2 of the zone's 3.
  for (Obj::Object* object = zone->GetFirstObjectOfType(0x44, iterator); object != nullptr;
       object = zone->GetNextObjectOfType(0x44, iterator)) {
    EXPECT_EQ(object->GetType(), 0x44u);
    ++found;
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(zone->ObjectCount(), 3);
}

// Each group is made with a fixed number of slots and added to the current zone.
class GroupTest : public ObjectFixture {
 protected:
  Obj::Group* AddGroup(checksum32 name, int count) {
    auto* group = new Obj::Group(name);
    EXPECT_TRUE(group->SetCount(count));
    Obj::g_Manager->GetCurrentZone()->AddGroup(group);
    return group;
  }
  Obj::Zone& Zone() { return *Obj::g_Manager->GetCurrentZone(); }
};

TEST_F(GroupTest, TheNewestGroupOfANameWins) {
  // Two groups share the name 0x61. The lookup gives the newer, and removing it brings the older
  // back.
  AddGroup(0x61, 1);
  Obj::Group* newer = AddGroup(0x61, 2);
  EXPECT_EQ(Zone().GetGroup(0x61), newer);
  Zone().RemoveGroup(0x61);
  EXPECT_NE(Zone().GetGroup(0x61), nullptr);
  EXPECT_NE(Zone().GetGroup(0x61), newer);
}

TEST_F(GroupTest, AFullGroupOfDeadObjectsReusesTheFirstSlot) {
  Obj::Group* group = AddGroup(0x61, 2);
  Obj::Object* a = MakeObject();
  Obj::Object* b = MakeObject();
  ASSERT_TRUE(group->AddObject(a));
  ASSERT_TRUE(group->AddObject(b));
  // Adding an object already in the group answers true without taking a slot, so both slots are
  // full and c is refused.
  ASSERT_TRUE(group->AddObject(a));  // already in
  Obj::Object* c = MakeObject();
  EXPECT_FALSE(group->AddObject(c));

  // Once a and b are deleted by the manager's update, their slots count as free, and c takes slot
  // 0.
  a->MarkForDelete(false);
  b->MarkForDelete(false);
  Obj::g_Manager->Update();
  ASSERT_TRUE(group->AddObject(c));
  EXPECT_EQ(group->GetObject(0), c);
  EXPECT_EQ(group->GetObject(1), nullptr);
  // RemoveObject empties the slot that c held.
  group->RemoveObject(c);
  EXPECT_EQ(group->GetObject(0), nullptr);
}

TEST_F(GroupTest, MovingAGroupPlacesItsCentre) {
  Obj::Group* group = AddGroup(0x61, 3);
  Obj::Object* left = MakeObject();
  Obj::Object* right = MakeObject();
  // Left is at x 0 and right at x 2, so the centre is x 1. Moving the centre to 10 shifts both by
  // 9, giving 9 and 11. Local x follows, as right has no parent.
  right->SetWorldPos(Math::Vector(2, 0, 0, 1), true, false);
  group->AddObject(left);
  group->AddObject(right);
  Zone().MoveGroup(0x61, Math::Vector(10, 0, 0, 1));
  EXPECT_FLOAT_EQ(left->GetWorldPos().x, 9.0f);
  EXPECT_FLOAT_EQ(right->GetWorldPos().x, 11.0f);
  EXPECT_FLOAT_EQ(right->GetLocalPos().x, 11.0f);
}

TEST_F(GroupTest, GroupsActOnTheirObjects) {
  Obj::Group* target = AddGroup(0x61, 4);
  Obj::Group* source = AddGroup(0x62, 2);
  Obj::Object* a = MakeObject();
  // Only a has a partition element, so hiding the group can be seen through it.
  TestPartitionable* filed = AddPartitionable(*a, true, false);
  Obj::Object* b = MakeObject();
  source->AddObject(a);
  source->AddObject(b);

  // The source's objects are added to target in order: a in slot 0 and b in slot 1.
  Zone().AddGroupToGroup(0x61, 0x62);
  EXPECT_EQ(target->GetObject(1), b);
  Zone().HideGroup(0x61);
  EXPECT_TRUE(filed->PartitionElement()->IsHidden());
  Zone().UnhideGroup(0x61);
  EXPECT_FALSE(filed->PartitionElement()->IsHidden());
  // Removing the source's objects from target empties the slot that held a.
  Zone().RemoveGroupFromGroup(0x61, 0x62);
  EXPECT_EQ(target->GetObject(0), nullptr);

  // Destroying a group marks each of its objects for delete.
  Zone().DestroyGroup(0x62);
  EXPECT_TRUE(a->IsMarkedForDelete());
  EXPECT_TRUE(b->IsMarkedForDelete());
}

}  // namespace
}  // namespace ObjTest
