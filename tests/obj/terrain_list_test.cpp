/*
 * Checks that creating a "scene" object reads the terrain list stored under its model path and
 * makes child objects from templates in module "object_list". Tile sets make tiles, and geometry
 * records make static or dynamic level geometry. Begin writes each list to disc as
 * "models/<path>.terrain.test", installs a recording 3D manager as Gfx::g_Manager3D and loads the
 * empty object_list module. AddTemplates must run after Begin and before Scene, because creation
 * looks the templates up in that module. The later tests feed in damaged lists to show that
 * reading stops early, keeps what it has made and never crashes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/obj/creation_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/terrain_writer.h"

namespace ObjTest {
namespace {

using Support::TerrainFile;
using Support::TerrainGeometry;
using Support::TerrainList;
using Support::TerrainTile;
using Support::TerrainTileSet;

constexpr uint32_t kFade = 0xB5AA125F;  // "fade"
constexpr uint32_t kTilt = 0xE3C07609;  // "tilt"
// The group mask bit that a tile of the tilt kind gets.
constexpr uint8_t kCameraTiltBit = 0x20;

// The model path of a scene named `model` without a category.
std::string ShortPath(const std::string& model) { return model + "/" + model; }

// Kind 0 is a plain tile, and the placement is left empty.
TerrainTile Tile(const std::string& name, uint32_t kind = 0) { return {name, {}, kind}; }

class TerrainListTest : public CreationTest {
 protected:
  void TearDown() override {
    // The global pointer is cleared before the recording manager is destroyed, and the module
    // handle is released before the base teardown.
    Gfx::g_Manager3D = nullptr;
    graphics_.reset();
    object_list_ = {};
    CreationTest::TearDown();
  }

  // The disc holds the lists under the model paths given, "object_list" and one tile model.
  void Begin(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& lists) {
    std::vector<DiscFile> files;
    for (const auto& [path, bytes] : lists) files.push_back({"models/" + path + ".terrain.test", bytes});
    // The tile model module sits at Tiles/floor/tile01/tile01_a, which matches the set "floor",
    // model "tile01" and variation "a" used by most tests.
    Start({{"scripts/object_list.o", Support::kEmptyModule}, {"models/Tiles/floor/tile01/tile01_a.o", kModelModule}},
          files);
    graphics_ = std::make_unique<Support::RecordingManager3D>();
    Gfx::g_Manager3D = graphics_.get();
    object_list_ = Script::g_Manager->LoadModule("object_list", {});
    ASSERT_TRUE(object_list_);
  }
  // A single list for the default scene "diner", stored at "diner/diner".
  void Begin(const TerrainList& list) { Begin({{ShortPath("diner"), TerrainFile(list)}}); }

  void AddTemplate(const char* name, const Desc& description) {
    const Qel::HBHandle<Qel::StructInterface> names(object_list_->NamespaceHandle());
    // Writes the template straight into the module's namespace, where scene creation finds it by
    // name.
    ASSERT_TRUE(names->AddValueByIdentString(name, Desc::Of(description.handle), false, false));
  }
  static Desc WithInstance(const char* instance) { return Desc().Struct("elements", Desc().Struct(instance, Desc())); }
  // Every template; `leave_out` names one not to add.
  void AddTemplates(const std::string& leave_out = "") {
    if (leave_out != "tile") {
      // The plain tile template carries group.camera_tilt false. One test checks that the module's
      // copy keeps false after tilted tiles are made.
      AddTemplate("tile", WithInstance("static_instance").Struct("group", Desc().Bool("camera_tilt", false)));
    }
    if (leave_out != "fadeable_tile") AddTemplate("fadeable_tile", WithInstance("static_instance"));
    if (leave_out != "level_geo") AddTemplate("level_geo", WithInstance("static_instance"));
    if (leave_out != "dynamic_level_geo") AddTemplate("dynamic_level_geo", WithInstance("dynamic_instance"));
  }

  static Obj::Object* Scene(const std::string& model = "diner") {
    return Create(Desc().Ident("type", "scene").String("model_name", model.c_str()));
  }
  static Obj::Object* Child(const Obj::Object* scene, const char* name) {
    return scene->GetChildObjectByName(Crc(name));
  }
  static InstanceProbe* Probe(const Obj::Object* object, const char* type) {
    return static_cast<InstanceProbe*>(object->GetElement(Crc(type)));
  }

  std::unique_ptr<Support::RecordingManager3D> graphics_;
  Qel::Handle<Qel::ModuleInterface> object_list_;
};

TEST_F(TerrainListTest, AListWithBothCountsZeroCreatesNothing) {
  Begin(TerrainList{});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetNumChildObjects(), 0);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 1);
}

TEST_F(TerrainListTest, TilesArePlacedUnderTheSceneFromTheirTemplates) {
  TerrainTile tile = Tile("t1");
  tile.placement = {{1, 2, 3}, {0, 0, 0, 1}, {2, 2, 2}};
  Begin(TerrainList{0, {{"floor", "tile01", "a", {tile}}}, {}});
  AddTemplates();
  // The scene sits at x 10, so the tile's placement at (1, 2, 3) must come out at world position
  // (11, 2, 3).
  Obj::Object* scene = Create(Desc().Ident("type", "scene").String("model_name", "diner").Numbers("pos", {10, 0, 0}));
  ASSERT_NE(scene, nullptr);
  Obj::Object* made = Child(scene, "t1");
  ASSERT_NE(made, nullptr);
  Support::ExpectNear3(made->GetWorldPos(), Support::P(11, 2, 3));
  EXPECT_EQ(made->GetScaleHalves()[1], 0x4000);
}

TEST_F(TerrainListTest, TheTiltKindSetsCameraTiltAndTheNextPlainTileClearsIt) {
  // Tilt gives the tilt bit, and a following plain tile, like a fade tile, gives a mask of 0.
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("tilted", kTilt), Tile("plain"), Tile("faded", kFade)}}}, {}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->GetNumChildObjects(), 3);
  EXPECT_EQ(Child(scene, "tilted")->GetGroupMask(), kCameraTiltBit);
  EXPECT_EQ(Child(scene, "plain")->GetGroupMask(), 0);
  EXPECT_EQ(Child(scene, "faded")->GetGroupMask(), 0);
}

TEST_F(TerrainListTest, AFadeTileLeavesThePlainTemplateAlone) {
  // The fade tile between the two tilted tiles does not stop "again" from getting the tilt bit.
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("tilted", kTilt), Tile("faded", kFade), Tile("again", kTilt)}}}, {}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(Child(scene, "again")->GetGroupMask(), kCameraTiltBit);
  // The module's own template never changes.
  Qel::HBHandle<Qel::StructInterface> tile;
  ASSERT_TRUE(object_list_->Get("tile", tile));
  Qel::HBHandle<Qel::StructInterface> group;
  Qel::Variant value;
  ASSERT_TRUE(tile->GetValueByKeyCRC(Crc("group"), value) && value.Get(group));
  bool tilted = true;
  ASSERT_TRUE(group->GetValueByKeyCRC(Crc("camera_tilt"), value) && value.Get(tilted));
  EXPECT_FALSE(tilted);
  // Creation also leaves no "pos" key behind in the module's template.
  EXPECT_FALSE(tile->GetValueByKeyCRC(Crc("pos"), value));
}

TEST_F(TerrainListTest, EachTileSetGivesItsOwnTilesCategoryModelAndVariation) {
  // Each tile's category is "Tiles/" followed by its own set name, and its model and variation
  // come from its own set.
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("f1"), Tile("f2", kFade)}}, {"wall", "brick", "b", {Tile("w1")}}}, {}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  for (const char* name : {"f1", "f2"}) {
    InstanceProbe* probe = Probe(Child(scene, name), "static_instance");
    ASSERT_NE(probe, nullptr) << name;
    EXPECT_EQ(probe->category, "Tiles/floor") << name;
    EXPECT_EQ(probe->model, "tile01") << name;
    EXPECT_EQ(probe->variation, "a") << name;
  }
  InstanceProbe* wall = Probe(Child(scene, "w1"), "static_instance");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->category, "Tiles/wall");
  EXPECT_EQ(wall->model, "brick");
  EXPECT_EQ(wall->variation, "b");
}

TEST_F(TerrainListTest, ATilesModelPathIsTilesSetModelModelVariation) {
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("f1")}}}, {}});
  AddTemplates();
  ASSERT_TRUE(Script::g_Manager->LoadModelModule("Tiles/floor/tile01/tile01_a"));
  ASSERT_NE(Scene(), nullptr);
  // Only one node call is expected, with the model in "a2" and the category in "Tiles/<set>" in
  // "a3".
  ASSERT_EQ(NodeCalls(), 1);
  EXPECT_EQ(NodeText("a2"), "tile01");
  EXPECT_EQ(NodeText("a3"), "Tiles/floor");
}

TEST_F(TerrainListTest, GeometryFlagsChooseHiddenAndDynamic) {
  // Flag bit 1 makes a record hidden and bit 2 makes it dynamic: 1 is hidden static, 2 is visible
  // dynamic, 3 is hidden dynamic and 0 is visible static.
  Begin(TerrainList{0, {}, {{"counter", {}, 1}, {"door", {}, 2}, {"fan", {}, 3}, {"wall", {}, 0}}});
  AddTemplates();
  Obj::Object* scene = Create(Desc().Ident("type", "scene").String("model_name", "diner"));
  ASSERT_NE(scene, nullptr);
  struct Expected {
    const char* node;
    const char* type;
    bool hidden;
  };
  for (const Expected& expected : {Expected{"counter", "static_instance", true}, Expected{"door", "dynamic_instance", false},
                                   Expected{"fan", "dynamic_instance", true}, Expected{"wall", "static_instance", false}}) {
    Obj::Object* made = Child(scene, expected.node);
    ASSERT_NE(made, nullptr) << expected.node;
    InstanceProbe* probe = Probe(made, expected.type);
    ASSERT_NE(probe, nullptr) << expected.node;
    EXPECT_EQ(probe->hidden, expected.hidden) << expected.node;
    EXPECT_EQ(probe->node, expected.node);
    EXPECT_EQ(probe->model, "diner");
  }
}

TEST_F(TerrainListTest, GeometryNamesTheScenesCategory) {
  // With model_category "scenes", the list is read from "scenes/diner/diner", and geometry takes
  // "scenes" as its category.
  Begin({{"scenes/diner/diner", TerrainFile(TerrainList{0, {}, {{"counter", {}, 0}}})}});
  AddTemplates();
  Obj::Object* scene =
      Create(Desc().Ident("type", "scene").String("model_name", "diner").String("model_category", "scenes"));
  ASSERT_NE(scene, nullptr);
  InstanceProbe* probe = Probe(Child(scene, "counter"), "static_instance");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->category, "scenes");
  EXPECT_EQ(probe->model, "diner");
}

TEST_F(TerrainListTest, ADynamicRecordWithoutItsTemplateIsSkipped) {
  Begin(TerrainList{0, {}, {{"door", {}, 2}, {"wall", {}, 0}}});
  // Without "dynamic_level_geo", only the dynamic record is skipped, while the static wall is
  // still made.
  AddTemplates("dynamic_level_geo");
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(Child(scene, "door"), nullptr);
  EXPECT_NE(Child(scene, "wall"), nullptr);
}

TEST_F(TerrainListTest, AGeometryTemplateThatIsTheSceneAgainStopsThirtyTwoLevelsDown) {
  const ReportCapture reports;
  Begin(TerrainList{0, {}, {{"wall", {}, 0}}});
  AddTemplates("level_geo");
  // Each wall makes another diner scene, which makes another wall, and so on. The scene plus 32
  // nested objects gives 33 before the depth report stops it.
  AddTemplate("level_geo", WithInstance("static_instance").Ident("type", "scene").String("model_name", "diner"));
  ASSERT_NE(Scene(), nullptr);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 33);
  EXPECT_EQ(reports.text, kTooDeepReport);
}

class MissingTemplate : public TerrainListTest, public testing::WithParamInterface<const char*> {};

TEST_P(MissingTemplate, CreatesNothing) {
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("f1")}}}, {{"wall", {}, 0}}});
  // Any one of these three templates missing means nothing is made, not even the records that
  // would use the other templates.
  AddTemplates(GetParam());
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetNumChildObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Required, MissingTemplate, testing::Values("tile", "fadeable_tile", "level_geo"));

TEST_F(TerrainListTest, ATileTemplateWithoutItsGroupCreatesNothing) {
  Begin(TerrainList{0, {{"floor", "tile01", "a", {Tile("f1")}}}, {{"wall", {}, 0}}});
  AddTemplates("tile");
  // A "tile" template without a "group" struct also stops the whole list, including the wall.
  AddTemplate("tile", WithInstance("static_instance"));
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetNumChildObjects(), 0);
}

TEST_F(TerrainListTest, ASetWhoseCategoryWouldNotFitIsSkipped) {
  // "Tiles/" plus 250 characters is too long, so only this set is skipped, and the next set's tile
  // is still made.
  const std::string long_set(250, 's');
  Begin(TerrainList{0, {{long_set, "m", "v", {Tile("lost")}}, {"floor", "tile01", "a", {Tile("kept")}}}, {}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(Child(scene, "lost"), nullptr);
  EXPECT_NE(Child(scene, "kept"), nullptr);
}

TEST_F(TerrainListTest, AStringWithoutItsTerminatorStopsTheReadingAndKeepsWhatWasMade) {
  std::vector<uint8_t> bytes = TerrainFile(TerrainList{0, {{"floor", "tile01", "a", {Tile("one"), Tile("two")}}}, {}});
  // The second tile's name: length byte 4, "two", then its terminator.
  const std::vector<uint8_t> name = {4, 't', 'w', 'o', 0};
  const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  // Index 4 is the terminator of "two". Overwriting it leaves the name unterminated, so reading
  // stops after tile "one".
  at[4] = 'x';
  Begin({{ShortPath("diner"), bytes}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetNumChildObjects(), 1);
  EXPECT_NE(Child(scene, "one"), nullptr);
}

TEST_F(TerrainListTest, ACountBeyondTheBytesLeftStopsTheReading) {
  std::vector<uint8_t> bytes = TerrainFile(TerrainList{0, {{"floor", "tile01", "a", {Tile("one")}}}, {}});
  // The inflated set count asks for more bytes than remain, so no set is read and the scene gets
  // no children.
  bytes[4] = 0x7F;  // the set count's top byte
  Begin({{ShortPath("diner"), bytes}});
  AddTemplates();
  Obj::Object* scene = Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetNumChildObjects(), 0);
}

TEST_F(TerrainListTest, TruncatedAndBitFlippedListsNeverCrashTheLoader) {
  const std::vector<uint8_t> full = TerrainFile(TerrainList{
      0,
      {{"floor", "tile01", "a", {Tile("f1", kTilt), Tile("f2", kFade)}}, {"wall", "brick", "b", {Tile("w1")}}},
      {{"counter", {}, 1}, {"door", {}, 2}}});
  std::vector<std::pair<std::string, std::vector<uint8_t>>> lists;
  // Every prefix of the list is stored under its own model path, "cutN" for the first N bytes.
  for (size_t length = 0; length < full.size(); ++length) {
    lists.push_back({ShortPath("cut" + std::to_string(length)),
                     std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length))});
  }
  for (size_t offset = 0; offset < full.size(); ++offset) {
    std::vector<uint8_t> flipped = full;
    // For each byte, one bit is flipped, cycling through bits 0 to 7 as the offset grows, under
    // "flipN".
    flipped[offset] ^= static_cast<uint8_t>(1u << (offset % 8));
    lists.push_back({ShortPath("flip" + std::to_string(offset)), flipped});
  }
  lists.push_back({ShortPath("whole"), full});
  Begin(lists);
  AddTemplates();
  int whole_children = 0;
  for (const auto& list : lists) {
    // The model name is the path before its "/", so "cut3/cut3" gives "cut3".
    const std::string model = list.first.substr(0, list.first.find('/'));
    Obj::Object* scene = Scene(model);
    ASSERT_NE(scene, nullptr) << model;
    const int children = scene->GetNumChildObjects();
    if (model.starts_with("cut")) {
      // The full list makes 5 children (three tiles and two geometry records), so each cut list
      // must make fewer.
      EXPECT_LT(children, 5) << model;
    }
    if (model == "whole") whole_children = children;
    // Each scene is deleted and purged at once, so the final count of 0 shows that nothing was
    // left over.
    scene->MarkForDelete(true);
    Obj::g_Manager->Purge();
  }
  EXPECT_EQ(whole_children, 5);
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), 0);
}

}  // namespace
}  // namespace ObjTest
