/*
 * Tests how the partition system manages zones: its starting state and entry pool, the zone stack
 * of Push, Pop and Set, zone creation and lookup, behaviour when the current zone is missing, and
 * DestroyAllZones keeping the kept zones but emptying them.
 */
#include "obj/partition.h"

#include <gtest/gtest.h>

#include "core/mem.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

constexpr checksum32 kFirst = 0x11111111;
constexpr checksum32 kSecond = 0x22222222;
constexpr checksum32 kMissing = 0x33333333;

class PartitionSystemTest : public PartitionFixture {
 protected:
  static checksum32 CurrentName() {
    const Obj::PartitionZone* zone = System().GetCurrentZone();
    // 0 stands for having no current zone.
    return zone != nullptr ? zone->GetName() : 0;
  }
  static int ZoneCount() {
    int count = 0;
    // Only non-null entries of GetZones are counted.
    for (Obj::PartitionZone* zone : System().GetZones()) count += zone != nullptr;
    return count;
  }
};

TEST_F(PartitionSystemTest, StartsWithTheKeptGlobalZoneAndTheEntryPool) {
  ASSERT_EQ(ZoneCount(), 1);
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  EXPECT_EQ(Current().GetFlags(), Obj::PartitionZone::kKept);
  EXPECT_FALSE(Current().IsPartitioned());
  EXPECT_EQ(System().GetZoneStackDepth(), 0);
  auto* pool = static_cast<Mem::Pool*>(Mem::g_Manager->GetAllocator(Obj::PartitionElementLists::kEntryPool));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetCount(), 11264u);
  // One pool item must fit both an entry and a list, so both come from the same pool.
  EXPECT_GE(pool->GetItemSize(), sizeof(Obj::PartitionEntry));
  EXPECT_GE(pool->GetItemSize(), sizeof(Obj::PartitionElementList));
  EXPECT_STREQ(pool->GetName(), "Part_Elements");
  // Without a script host there are no options to read.
  EXPECT_FLOAT_EQ(Obj::s_PartitionEpsilon, 0.0254f);
}

TEST_F(PartitionSystemTest, PoppingAZoneContextRestoresThePreviousZone) {
  System().CreateNewZone(kFirst, 0);
  System().CreateNewZone(kSecond, 0);
  ASSERT_TRUE(System().PushZoneContext(kFirst));
  EXPECT_EQ(CurrentName(), kFirst);
  ASSERT_TRUE(System().PushZoneContext(kSecond));
  EXPECT_EQ(CurrentName(), kSecond);
  ASSERT_TRUE(System().PopZoneContext());
  EXPECT_EQ(CurrentName(), kFirst);
  ASSERT_TRUE(System().PopZoneContext());
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  // Popping an empty stack fails and leaves the current zone as it was.
  EXPECT_FALSE(System().PopZoneContext());
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);

  ASSERT_TRUE(System().PushZoneContext(kFirst));
  System().SetZoneContext(kSecond);
  EXPECT_EQ(CurrentName(), kSecond);
  // SetZoneContext changes the current zone and also clears the stack, so the earlier push cannot
  // be popped.
  EXPECT_EQ(System().GetZoneStackDepth(), 0);
  EXPECT_FALSE(System().PopZoneContext());
}

TEST_F(PartitionSystemTest, TheStackHoldsThirtyTwoNames) {
  System().CreateNewZone(kFirst, 0);
  for (int n = 0; n < Obj::PartitionSystem::kZoneStackSize; ++n) ASSERT_TRUE(System().PushZoneContext(kFirst)) << n;
  // Once all kZoneStackSize slots are full, a further push fails and the current zone stays
  // kFirst.
  EXPECT_FALSE(System().PushZoneContext(Obj::PartitionSystem::kGlobalZone));
  EXPECT_EQ(CurrentName(), kFirst);
  EXPECT_EQ(System().GetZoneStackDepth(), Obj::PartitionSystem::kZoneStackSize);
  for (int n = 0; n < Obj::PartitionSystem::kZoneStackSize; ++n) ASSERT_TRUE(System().PopZoneContext());
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
}

TEST_F(PartitionSystemTest, WithoutACurrentZoneTheZoneOperationsDoNothing) {
  Obj::Object* object = MakeObject();
  AddBox(*object, Box(0, 0, 10, 10));
  // The push of a missing name succeeds but leaves no current zone.
  ASSERT_TRUE(System().PushZoneContext(kMissing));
  EXPECT_EQ(System().GetCurrentZone(), nullptr);
  System().AddObject(object);
  System().PartitionObjects(5, 5, nullptr);
  System().CollapsePartitionBounds();
  // AddObject did nothing, so the object was given no zone name.
  EXPECT_EQ(object->GetPartitionZoneName(), 0u);
  EXPECT_FALSE(System().PushObjectZoneContext(object));
  // The missing zone is pushed as the name 0, which names no zone either.
  ASSERT_TRUE(System().PushZoneContext(Obj::PartitionSystem::kGlobalZone));
  ASSERT_TRUE(System().PopZoneContext());
  EXPECT_EQ(System().GetCurrentZone(), nullptr);
  ASSERT_TRUE(System().PopZoneContext());
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  // PartitionObjects ran with no current zone, so the global zone was never partitioned.
  EXPECT_FALSE(Current().IsPartitioned());
}

TEST_F(PartitionSystemTest, AnObjectsZoneCanBeMadeCurrent) {
  // A null object has no zone to push.
  EXPECT_FALSE(System().PushObjectZoneContext(nullptr));
  Obj::Object* object = MakeObject();
  System().CreateNewZone(kFirst, 0);
  System().SetZoneContext(kFirst);
  System().AddObject(object);
  System().SetZoneContext(Obj::PartitionSystem::kGlobalZone);
  ASSERT_TRUE(System().PushObjectZoneContext(object));
  EXPECT_EQ(CurrentName(), kFirst);
  // The push makes the object's zone current and takes one stack slot.
  EXPECT_EQ(System().GetZoneStackDepth(), 1);
}

TEST_F(PartitionSystemTest, ASecondZoneOfANameIsMadeButTheFirstIsFound) {
  Obj::PartitionZone* first = System().CreateNewZone(kFirst, 0);
  Obj::PartitionZone* second = System().CreateNewZone(kFirst, 1);
  EXPECT_NE(first, second);
  // GetZone returns the first zone made under a name.
  EXPECT_EQ(System().GetZone(kFirst), first);
  EXPECT_TRUE(System().ZoneExists(kFirst));
  EXPECT_FALSE(System().ZoneExists(kMissing));
}

TEST_F(PartitionSystemTest, DestroyingAllZonesKeepsTheKeptOnesEmptied) {
  Obj::PartitionZone* menu = System().CreateNewZone(Obj::PartitionSystem::kMenuZone, 3);
  System().CreateNewZone(kFirst, 0);
  BoxElement* in_global = AddBoxObject(Box(0, 0, 100, 100));
  System().PartitionObjects(5, 5, nullptr);
  BoxElement* global = AddBox(*in_global->GetOwner(), Box(0, 0, 1, 1));
  global->PartitionElement()->SetFlags(Obj::BasePartitionElement::kGlobal);
  // The object is added again so the new kGlobal element is filed.
  System().AddObject(in_global->GetOwner());
  ASSERT_TRUE(System().PushZoneContext(Obj::PartitionSystem::kMenuZone));
  BoxElement* in_menu = AddBoxObject(Box(0, 0, 10, 10));
  System().PartitionObjects(5, 5, nullptr);
  ASSERT_TRUE(System().PushZoneContext(kFirst));
  AddBoxObject(Box(0, 0, 10, 10));
  System().PartitionObjects(5, 5, nullptr);

  System().DestroyAllZones();
  // Only the global and menu zones survive; kFirst is destroyed.
  ASSERT_EQ(ZoneCount(), 2);
  EXPECT_EQ(System().GetZones().GetFirst()->GetName(), Obj::PartitionSystem::kGlobalZone);
  EXPECT_EQ(System().GetZones().GetLast(), menu);
  EXPECT_EQ(CurrentName(), Obj::PartitionSystem::kGlobalZone);
  EXPECT_EQ(System().GetZoneStackDepth(), 0);
  // The global lists are emptied along with each zone's grid.
  EXPECT_EQ(System().GetGlobalLists().GetFirst(), nullptr);
  for (Obj::PartitionZone* zone : System().GetZones()) {
    EXPECT_FALSE(zone->HasPartitions());
    // The surviving zones keep their object references, so they can be partitioned again.
    EXPECT_FALSE(zone->GetReferences().IsEmpty());
  }
  EXPECT_EQ(menu->GetReferences().GetFirst()->GetObjectRef(), in_menu->GetOwner());
  // Partitioned again, the kept zone files its objects anew.
  System().PartitionObjects(5, 5, nullptr);
  // The spanning box over 0..100 is filed in every one of the 10 x 10 cells once more.
  EXPECT_EQ(CellsHolding(Current(), in_global).size(), 100u);
}

}  // namespace
}  // namespace ObjTest
