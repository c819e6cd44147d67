/*
 * Runs a level script through the script manager and checks the scene it leaves behind.
 * SceneModule assembles the module text, SetUp loads it as "scene", and the test executes its Run
 * function. Member then reads back the module variables Run stored, so they can be compared with
 * the live objects, zones and groups.
 */
#include <gtest/gtest.h>

#include <string>

#include "obj/group.h"
#include "obj/zone.h"
#include "tests/obj/level_script.h"
#include "tests/obj/object_natives_fixture.h"

namespace ObjTest {
namespace {

using namespace LevelScript;

// A level script that sets up a zone of its own, groups, attaches, places and turns
// objects there, asks where they are and pauses an element, keeping the answers in module
// variables.
std::string SceneModule() {
  // Every variable Run stores into is declared here as nil, so Member can look each one up by name
  // after Run.
  std::string body = ".body\n" +
                     DeclareNil({"table", "crate", "handle", "children", "moved", "position", "orientation", "facing",
                                 "paused", "exists", "child_by_name"}) +
                     "  push_nil\n  return\n.end\n";
  std::string run = ".function Run\n";
  // The True argument makes the zone persistent, which the test checks. The trailing number of
  // each Do and Store matches how many values that call is given.
  run += Do("CreateNewZone", Ident("shop") + True(), 2);
  // Objects and the group made while this context is pushed land in shop rather than in the zone
  // that was current before.
  run += Do("PushZoneContext", Ident("shop"), 1);
  run += Store("table", "ObjectCreate", StructWith("name", Ident("table")), 1);
  run += Store("crate", "ObjectCreate",
               StructOf({{"name", Ident("crate")}, {"elements", StructWith("probe", EmptyStruct())}}), 1);
  run += Do("GroupCreate", StructOf({{"name", Ident("crates")}, {"num_slots", Int(2)}}), 1);
  run += Store("handle", "GetObjectHandle", Data("crate"), 1);
  run += Do("AddToGroup", Ident("crates") + Data("handle"), 2);
  // The crate hangs one unit above the table along y. That offset survives the half turn about y,
  // so the crate reads back at (1, 3, 3) once the table is at Position123.
  run += Do("AttachChild", Data("table") + Data("crate") + Ints({0, 1, 0}), 3);
  run += Store("children", "GetNumChildObjects", Data("table"), 1);
  run += Store("child_by_name", "GetChildObject", Data("table") + Ident("crate"), 2);
  run += Store("moved", "SetWorldPosition", Data("table") + Position123(), 2);
  run += Do("SetWorldOrientation", Data("table") + Ints({0, 1, 0, 0}), 2);
  run += Store("position", "GetWorldPosition", Ident("crate"), 1);
  run += Store("orientation", "GetWorldOrientation", Data("table"), 1);
  run += Store("facing", "GetFacing", Data("table"), 1);
  run += Do("PauseElement", Data("crate") + Ident("probe"), 2);
  run += Store("paused", "IsElementPaused", Data("crate") + Ident("probe"), 2);
  // The destroy function applied to the group reaches its only member, the crate, and marks it.
  // The table, which was never added, is left unmarked.
  run += Do("GroupProcess", StructOf({{"group", Ident("crates")}, {"func", Ident("destroy")}}), 1);
  // Popping before ZoneExists restores the earlier current zone. The test compares it with the
  // zone it captured before Run.
  run += Do("PopZoneContext", "", 0);
  run += Store("exists", "ZoneExists", Ident("shop"), 1);
  run += "  push_nil\n  return\n.end\n";
  return body + run;
}

class ObjectSceneScriptTest : public ObjectNativesTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule({{"scripts/scene.o", SceneModule()}});
    // An assertion in SetUp ends the test before its body if the module fails to load.
    ASSERT_TRUE(Script::g_Manager->LoadModule("scene", {}));
  }
  // Reads a module variable by name into a fresh Variant.
  static Qel::Variant Member(const char* name) {
    Qel::Variant value;
    Script::g_Manager->FindModule("scene")->GetMember(name, value);
    return value;
  }
};

TEST_F(ObjectSceneScriptTest, ALevelScriptGroupsAttachesPlacesAndAsks) {
  // Captured before Run, so the test can check afterwards that the pushed zone context was popped.
  Obj::Zone* global = Obj::g_Manager->GetCurrentZone();
  Script::g_Manager->ExecuteScript("scene", "Run");

  Obj::Object* table = ObjectOf(Member("table"));
  Obj::Object* crate = ObjectOf(Member("crate"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(crate, nullptr);
  Obj::Zone* shop = Obj::g_Manager->GetZone(Crc("shop"));
  ASSERT_NE(shop, nullptr);
  EXPECT_TRUE(shop->IsPersistent());
  EXPECT_EQ(table->GetZoneName(), Crc("shop"));
  EXPECT_EQ(Obj::g_Manager->GetCurrentZone(), global);
  ExpectValue(Member("exists"), Bool(true));

  EXPECT_EQ(crate->GetParent(), table);
  ExpectValue(Member("children"), Int(1));
  EXPECT_EQ(ObjectOf(Member("child_by_name")), crate);
  ExpectValue(Member("moved"), Bool(true));
  // Turned half about y, the crate stays one unit above the table.
  ExpectNumbers(Member("position"), {1, 3, 3});
  ExpectNumbers(Member("orientation"), {0, 1, 0, 0});
  // A half turn about y flips the z axis, so the facing is (0, 0, -1).
  ExpectNumbers(Member("facing"), {0, 0, -1});
  ExpectValue(Member("paused"), Bool(true));

  // The group lives in the shop's zone; destroying it marked its member.
  ASSERT_NE(shop->GetGroup(Crc("crates")), nullptr);
  EXPECT_EQ(global->GetGroup(Crc("crates")), nullptr);
  EXPECT_TRUE(crate->IsMarkedForDelete());
  EXPECT_FALSE(table->IsMarkedForDelete());
}

}  // namespace
}  // namespace ObjTest
