/*
 * Runs one level script that calls the object module's natives in sequence, then checks the engine
 * objects and the script's module variables. LevelModule assembles the script text. The module
 * body declares the result variables as nil and visits as 0. Visit counts the children it is
 * called for, and Run is built from the LevelScript Store and Do helpers. The fixture serves this
 * text as scripts/level.o and loads module level before the test runs Run once.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/obj/level_script.h"
#include "tests/obj/object_module_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

using namespace LevelScript;

// A level script's side of the module: one function that creates, clones, equips, calls,
// messages, references, looks up, walks and destroys, keeping what it gets back in module
// variables.
std::string LevelModule() {
  // Every result variable starts nil, so a native that fails leaves nil behind, and ObjectOf turns
  // that into null for the ASSERTs.
  std::string body = ".body\n";
  for (const char* variable : {"parent", "child", "clone", "answer", "leg_answer", "element", "by_name", "handle",
                               "by_handle", "parent_of_child"}) {
    body += "  push_nil\n  declare '" + std::string(variable) + "'->slot\n  assign\n";
  }
  body += "  push_int 0\n  declare 'visits'->slot\n  assign\n  push_nil\n  return\n.end\n";

  // Visit reads visits, adds 1 and stores the sum back through the module slot.
  const std::string visit =
      ".function Visit\n.param child\n  push_ident 'visits'\n  push_data 'visits'\n  push_int 1\n  add\n"
      "  ref module ->slot\n  assign\n  push_nil\n  return\n.end\n";

  std::string run = ".function Run\n";
  // The last argument of Store and Do equals the number of argument values built. For example,
  // ChildrenElementCreate takes 5: type, parent, description, an empty struct and the child name
  // leg.
  run += Store("parent", "ObjectCreate", StructWith("name", Ident("table")), 1);
  run += Store("child", "ObjectCreate", StructWith("name", Ident("leg")) + Data("parent"), 2);
  run += Do("ElementCreate", Ident("probe") + Data("parent") + StructWith("answer", Int(5)), 3);
  // Gives the child named leg a probe answering 6, which leg_answer later reads back through
  // ObjectElementFunction.
  run += Do("ChildrenElementCreate",
            Ident("probe") + Data("parent") + StructWith("answer", Int(6)) + EmptyStruct() + Ident("leg"), 5);
  run += Store("answer", "ObjectFunction", Ident("Answer") + Data("parent"), 2);
  run += Store("leg_answer", "ObjectElementFunction", Ident("probe") + Ident("Answer") + Data("child"), 3);
  run += Do("ObjectMessage", Data("parent") + Ident("ping") + StructWith("value", Int(7)), 3);
  run += Do("ObjectElementMessage", Ident("probe") + Data("child") + Ident("pong"), 3);
  run += Store("clone", "ObjectClone", Data("parent") + StructWith("pos", Position123()), 2);
  // The clone's reference to the parent exists only until DeleteReference. The wake notice
  // therefore reaches the clone's probe, and afterwards the parent has no dependent record for the
  // clone.
  run += Do("MakeReference", Data("clone") + Data("parent"), 2);
  run += Do("NotifyDependentObjects", Data("parent") + Ident("wake"), 2);
  run += Do("DeleteReference", Data("clone") + Data("parent"), 2);
  run += Store("element", "GetElement", Data("parent") + Ident("probe"), 2);
  run += Store("by_name", "GetObjectByName", Ident("table"), 1);
  run += Store("handle", "GetObjectHandle", Data("child"), 1);
  run += Store("by_handle", "GetObjectByHandle", Data("handle"), 1);
  run += Store("parent_of_child", "GetParent", Data("child"), 1);
  run += Do("ProcessChildObjects", Data("parent") + Data("Visit"), 2);
  run += Do("AddCameraModifier", Ident("shaker") + Ident("table") + EmptyStruct(), 3);
  run += Do("DestroyElement", Data("child") + Ident("probe"), 2);
  run += Do("AddDeathElement", Data("clone"), 1);
  run += Do("ObjectDestroy", Data("child"), 1);
  run += "  push_nil\n  return\n.end\n";
  return body + visit + run;
}

class ObjectModuleScriptTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    // A failed load of module level stops the test before Run.
    StartModule({{"scripts/level.o", LevelModule()}});
    ASSERT_TRUE(Script::g_Manager->LoadModule("level", {}));
  }
  static Qel::Variant Member(const char* name) {
    Qel::Variant value;
    Script::g_Manager->FindModule("level")->GetMember(name, value);
    return value;
  }
};

TEST_F(ObjectModuleScriptTest, ALevelScriptDrivesEveryNativeOfTheModulesCoreRows) {
  Script::g_Manager->ExecuteScript("level", "Run");

  Obj::Object* parent = ObjectOf(Member("parent"));
  Obj::Object* child = ObjectOf(Member("child"));
  Obj::Object* clone = ObjectOf(Member("clone"));
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(parent->GetName(), Crc("table"));

  // Created, equipped and called.
  ASSERT_NE(Probe(parent), nullptr);
  EXPECT_EQ(Probe(parent)->answer, 5);
  EXPECT_EQ(Support::ModuleInteger("level", "answer"), 5);
  EXPECT_EQ(Support::ModuleInteger("level", "leg_answer"), 6);

  // Messages, and the notice along the clone's reference before it was deleted.
  ASSERT_EQ(Probe(parent)->HeardOf(Crc("ping")).size(), 1u);
  EXPECT_EQ(Probe(parent)->HeardOf(Crc("ping"))[0].params_value, 7);
  ASSERT_NE(Probe(clone), nullptr);
  EXPECT_EQ(Probe(clone)->HeardOf(Crc("wake")).size(), 1u);
  EXPECT_EQ(Obj::Object::AsChildOf(clone, parent), nullptr);
  for (Ref::Reference* record : parent->GetDependents()) EXPECT_NE(record->GetObjectRef(), clone);
  Support::ExpectNear3(clone->GetWorldPos(), Support::P(1, 2, 3));

  // Look-ups.
  EXPECT_EQ(Obj::ScriptArgs::ElementOf(Member("element")), Probe(parent));
  EXPECT_EQ(ObjectOf(Member("by_name")), parent);
  // GetObjectHandle gives the child's id as an integer, and GetObjectByHandle turns that id back
  // into the child.
  EXPECT_EQ(Support::ModuleInteger("level", "handle"), static_cast<int>(child->GetId()));
  EXPECT_EQ(ObjectOf(Member("by_handle")), child);
  EXPECT_EQ(ObjectOf(Member("parent_of_child")), parent);
  // Visit ran once: leg was the parent's only child when ProcessChildObjects walked.
  EXPECT_EQ(Support::ModuleInteger("level", "visits"), 1);

  // Destruction: the child lost its probe and its parent, the clone (no death type is
  // registered here) is marked at once.
  EXPECT_EQ(Probe(child), nullptr);
  EXPECT_TRUE(child->IsMarkedForDelete());
  EXPECT_EQ(parent->GetNumChildObjects(), 0);
  EXPECT_TRUE(clone->IsMarkedForDelete());
  EXPECT_FALSE(parent->IsMarkedForDelete());
  // DestroyElement removed only the child's probe, so the parent keeps its own.
  EXPECT_EQ(ProbesOn(parent), 1);
}

}  // namespace
}  // namespace ObjTest
