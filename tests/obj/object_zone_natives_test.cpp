/*
 * Drives the zone script natives through ObjectNativesTest's Call and checks their effects
 * directly on the object manager's zones. The tests cover kept and unkept zones, the push and pop
 * stack of zone contexts with its fixed depth, and names that are not identifiers. Zone and
 * Current read the manager's zones by CRC name and its current zone.
 */
#include <gtest/gtest.h>

#include "tests/obj/object_natives_fixture.h"

namespace ObjTest {
namespace {

class ObjectZoneNativesTest : public ObjectNativesTest {
 protected:
  Qel::Variant Exists(const char* zone) const { return Call("ZoneExists", {Id(zone)}); }
  static Obj::Zone* Zone(const char* name) { return Obj::g_Manager->GetZone(Crc(name)); }
  static Obj::Zone* Current() { return Obj::g_Manager->GetCurrentZone(); }
};

TEST_F(ObjectZoneNativesTest, AKeptZoneIsOnlyEmptiedByDestroy) {
  // A Bool(true) second argument keeps the zone: DestroyZone empties it of its two objects, but it
  // still exists.
  Call("CreateNewZone", {Id("shop"), Bool(true)});
  ExpectValue(Exists("shop"), Bool(true));
  Call("PushZoneContext", {Id("shop")});
  Make();
  Make();
  Call("PopZoneContext");
  EXPECT_EQ(Zone("shop")->ObjectCount(), 2);
  Call("DestroyZone", {Id("shop")});
  ExpectValue(Exists("shop"), Bool(true));
  EXPECT_EQ(Zone("shop")->ObjectCount(), 0);
}

TEST_F(ObjectZoneNativesTest, AZoneWithoutKeepGoesWithItsObjects) {
  // An Int(1) here does not make the zone persistent, so destroying it removes the zone and its
  // one object. Because it was current, no current zone is left.
  Call("CreateNewZone", {Id("yard"), Int(1)});
  EXPECT_FALSE(Zone("yard")->IsPersistent());
  const int objects = Obj::g_Manager->ObjectCount();
  Call("SetZoneContext", {Id("yard")});
  EXPECT_EQ(Current(), Zone("yard"));
  Make();
  Call("DestroyZone", {Id("yard")});
  ExpectValue(Exists("yard"), Bool(false));
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), objects);
  EXPECT_EQ(Current(), nullptr);
}

TEST_F(ObjectZoneNativesTest, PushingAMissingZoneLeavesNoCurrentZoneUntilThePop) {
  Obj::Zone* global = Current();
  ASSERT_NE(global, nullptr);
  // Pushing an unknown name leaves no current zone, so ObjectCreate makes nothing. The pop goes
  // back to the global zone, and a further pop is ignored.
  Call("PushZoneContext", {Id("nowhere")});
  EXPECT_EQ(Current(), nullptr);
  const int objects = Obj::g_Manager->ObjectCount();
  EXPECT_EQ(ObjectOf(Call("ObjectCreate", {Of(Desc())})), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), objects);
  Call("PopZoneContext");
  EXPECT_EQ(Current(), global);
  // A pop with nothing pushed changes nothing.
  Call("PopZoneContext");
  EXPECT_EQ(Current(), global);
}

TEST_F(ObjectZoneNativesTest, TheStackHoldsThirtyTwoNames) {
  Call("CreateNewZone", {Id("shop")});
  // These pushes fill the stack; the next push is dropped, so shop stays current. SetZoneContext
  // clears the stack to depth 0.
  for (int push = 0; push < Obj::Manager::kZoneStackSize; ++push) Call("PushZoneContext", {Id("shop")});
  Call("PushZoneContext", {Id("nowhere")});
  EXPECT_EQ(Current(), Zone("shop"));
  EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), Obj::Manager::kZoneStackSize);
  Call("SetZoneContext", {Id("global")});
  EXPECT_EQ(Obj::g_Manager->GetZoneStackDepth(), 0);
}

TEST_F(ObjectZoneNativesTest, ANameThatIsNoIdentifierDoesNothing) {
  // An integer equal to the name's CRC, a string and an empty variant are all rejected by every
  // native; the current zone survives each one.
  for (const Qel::Variant& name : {Int(static_cast<int>(Crc("global"))), Text("global"), Qel::Variant()}) {
    ExpectValue(Call("ZoneExists", {name}), Bool(false));
    Call("SetZoneContext", {name});
    Call("DestroyZone", {name});
    Call("CreateNewZone", {name});
    EXPECT_NE(Current(), nullptr);
  }
  // A call with no argument also answers false, while the global zone still exists.
  ExpectValue(Call("ZoneExists"), Bool(false));
  ExpectValue(Exists("global"), Bool(true));
}

}  // namespace
}  // namespace ObjTest
