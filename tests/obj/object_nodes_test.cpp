/*
 * Checks how creating an object calls its model module's CreateObjectsFromNodes: the six arguments
 * a0 to a5, when the call is skipped, and when it happens relative to children and birth
 * callbacks. The arguments are the node properties struct, the object, the model name, the
 * category, a scene flag and the zone. CreationTest's Start registers compiled modules under model
 * paths. NodeCalls counts the calls kModelModule receives, and NodeArgument and NodeText read back
 * the arguments of the last call. SelfCreatingModelTest replaces the object module with one whose
 * node function creates another crate, to show that the nesting stops.
 */
#include <gtest/gtest.h>

#include <string>

#include "obj/zone.h"
#include "tests/obj/creation_fixture.h"
#include "tests/obj/level_script.h"

namespace ObjTest {
namespace {

class ObjectNodesTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start({{"models/props/chair/chair.o", kModelModule},
           {"models/kitchen/stove/stove_red.o", kModelModule},
           {"models/crate/crate.o", kModelModule},
           {"models/scenes/diner/diner.o", kModelModule},
           {"models/bare/bare.o", Support::kEmptyModule}});
  }

  // LoadModelModule takes the path without the models/ prefix or the .o suffix.
  static void Load(const char* path) { ASSERT_TRUE(Script::g_Manager->LoadModelModule(path)) << path; }
  // Wraps an entry as the static_instance element, where model details can be given instead of on
  // the description.
  static Desc Instance(const Desc& entry) { return Desc().Struct("elements", Desc().Struct("static_instance", entry)); }
};

// The entry sets only object_name, so model_name and model_category are taken from the
// description. a1 must resolve to the created object, a4 is false for a non-scene, and a5 is the
// global zone.
TEST_F(ObjectNodesTest, ANodeEntryTakesModelAndCategoryFromTheDescription) {
  Load("props/chair/chair");
  Obj::Object* object = Create(Instance(Desc().String("object_name", "seat"))
                                   .String("model_name", "chair")
                                   .String("model_category", "props"));
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(NodeCalls(), 1);
  Qel::HBHandle<Qel::StructInterface> props;
  EXPECT_TRUE(NodeArgument("a0").Get(props));
  EXPECT_EQ(Script::HostObjects::Find(NodeArgument("a1"), Script::HostObjectKind::Object), object);
  EXPECT_EQ(NodeText("a2"), "chair");
  EXPECT_EQ(NodeText("a3"), "props");
  bool scene = true;
  EXPECT_TRUE(NodeArgument("a4").Get(scene));
  EXPECT_FALSE(scene);
  unsigned int zone = 0;
  EXPECT_TRUE(NodeArgument("a5").Get(zone));
  EXPECT_EQ(zone, Obj::Manager::kGlobalZone);
}

// The instance entry's model_name overrides the description's "other". Its variation "red" names
// the module file stove_red, which is the one loaded here.
TEST_F(ObjectNodesTest, TheInstanceEntryGivesModelCategoryAndVariation) {
  Load("kitchen/stove/stove_red");
  Create(Instance(Desc().String("model_name", "stove").String("model_category", "kitchen").String("model_variation", "red"))
             .String("model_name", "other"));
  ASSERT_EQ(NodeCalls(), 1);
  EXPECT_EQ(NodeText("a2"), "stove");
  EXPECT_EQ(NodeText("a3"), "kitchen");
}

// Without a category the module path is crate/crate and a3 is nil, not an empty string.
TEST_F(ObjectNodesTest, WithoutACategoryThePathIsModelSlashModelAndArgumentThreeNil) {
  Load("crate/crate");
  Create(Desc().String("model_name", "crate"));
  ASSERT_EQ(NodeCalls(), 1);
  EXPECT_EQ(NodeText("a2"), "crate");
  EXPECT_TRUE(NodeArgument("a3").IsNil());
}

TEST_F(ObjectNodesTest, ADynamicInstanceEntryServesWhenThereIsNoStaticOne) {
  Load("crate/crate");
  Create(Desc().Struct("elements", Desc().Struct("dynamic_instance", Desc().String("model_name", "crate"))));
  EXPECT_EQ(NodeCalls(), 1);
}

// a5 is the zone the object was created in ("yard"), even though the current zone stays global.
TEST_F(ObjectNodesTest, ArgumentFiveIsTheObjectsZoneEvenWhenItIsNotTheCurrentOne) {
  Load("crate/crate");
  Obj::g_Manager->CreateNewZone(Crc("yard"), 0);
  Create(Desc().String("model_name", "crate").Ident("zone", "yard"));
  ASSERT_EQ(NodeCalls(), 1);
  unsigned int zone = 0;
  EXPECT_TRUE(NodeArgument("a5").Get(zone));
  EXPECT_EQ(zone, Crc("yard"));
}

// Creating the object neither loads the missing module nor calls anything.
TEST_F(ObjectNodesTest, AnObjectWhoseModuleIsNotLoadedMakesNoCall) {
  Create(Desc().String("model_name", "crate"));
  EXPECT_EQ(NodeCalls(), 0);
  EXPECT_FALSE(Script::g_Manager->FindModule("crate/crate"));
}

TEST_F(ObjectNodesTest, AModelWithoutNodePropertiesMakesNoCall) {
  Load("bare/bare");
  Create(Desc().String("model_name", "bare"));
  EXPECT_EQ(NodeCalls(), 0);
}

// A scene loads its own model module (scenes/diner/diner) before calling it, and a4 is true.
TEST_F(ObjectNodesTest, ASceneLoadsItsModelsModuleAndThenCalls) {
  Obj::Object* scene =
      Create(Desc().Ident("type", "scene").String("model_name", "diner").String("model_category", "scenes"));
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(Script::g_Manager->FindModule("scenes/diner/diner"));
  ASSERT_EQ(NodeCalls(), 1);
  bool is_scene = false;
  EXPECT_TRUE(NodeArgument("a4").Get(is_scene));
  EXPECT_TRUE(is_scene);
}

// A scene with no category loads the short path crate/crate, with the model name used twice.
TEST_F(ObjectNodesTest, ASceneWithoutACategoryUsesTheShortPath) {
  Create(Desc().Ident("type", "scene").String("model_name", "crate"));
  EXPECT_TRUE(Script::g_Manager->FindModule("crate/crate"));
  EXPECT_EQ(NodeCalls(), 1);
}

// The path is 250 c's plus "/crate/crate", 262 characters in all, so the node call is skipped. The
// object is still created.
TEST_F(ObjectNodesTest, APathOverTwoHundredFiftyFiveCharactersMakesNoNodeObjects) {
  const std::string category(250, 'c');
  Load("crate/crate");
  ASSERT_NE(Create(Desc().String("model_name", "crate").String("model_category", category.c_str())), nullptr);
  EXPECT_EQ(NodeCalls(), 0);
}

TEST_F(ObjectNodesTest, NodeObjectsComeBeforeTheChildrenAndTheBirth) {
  Load("crate/crate");
  // Statics, because the callback is a lambda without captures; each records NodeCalls at the
  // moment of a birth.
  static int calls_at_child_birth = -1;
  static int calls_at_parent_birth = -1;
  Obj::g_Manager->RegisterObjectBirthCallback(
      [](Obj::Object* object, void*) {
        (object->GetName() == Crc("child") ? calls_at_child_birth : calls_at_parent_birth) = NodeCalls();
        return Tsk::ProcessFuncResult::Continue;
      },
      nullptr);
  // Both births saw one node call already made, so node objects come before the child's birth and
  // before the parent's.
  Create(Desc().String("model_name", "crate").Structs("children", {Desc().Ident("name", "child")}));
  EXPECT_EQ(calls_at_child_birth, 1);
  EXPECT_EQ(calls_at_parent_birth, 1);
}

// Its "CreateObjectsFromNodes" creates another object of the model "crate".
std::string SelfCreatingObjectModule() {
  using namespace LevelScript;
  // The six .param lines match the six arguments the node call passes; the body creates a crate
  // and answers nil.
  return ".function CreateObjectsFromNodes\n.param props\n.param object\n.param model\n.param category\n"
         ".param scene\n.param zone\n" +
         Do("ObjectCreate", StructWith("model_name", "  push_str \"crate\"\n"), 1) + "  push_nil\n  return\n.end\n";
}

class SelfCreatingModelTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    // The replacement is registered at kObjectModulePath, so it takes the place of the usual
    // object module.
    Start({{kObjectModulePath, SelfCreatingObjectModule()}, {"models/crate/crate.o", kModelModule}});
    ASSERT_TRUE(Script::g_Manager->LoadModelModule("crate/crate"));
  }
};

// Each crate's node call creates another crate. Nesting stops after 32 extra objects, 1 + 32 = 33
// in all, and the captured report text is exactly kTooDeepReport.
TEST_F(SelfCreatingModelTest, AModelWhoseNodesMakeItAgainStopsThirtyTwoLevelsDown) {
  const ReportCapture reports;
  ASSERT_NE(Create(Desc().String("model_name", "crate")), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 33);
  EXPECT_EQ(reports.text, kTooDeepReport);
}

}  // namespace
}  // namespace ObjTest
