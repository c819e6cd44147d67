/*
 * Tests the navigation manager's file naming, the way it keeps several graphs, its fixed pools of
 * search states, and the script native that loads a graph with a position and a rotation. Each
 * test runs on a fresh manager set up by the fixture. OneRoom gives a single node at a chosen
 * height, so the loader's lift and the transform can both be read from one position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "obj/path_module.h"
#include "tests/obj/path_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/native_call.h"
#include "tests/support/script_values.h"

namespace ObjTest {
namespace {

using Support::NativeCall;
using Support::NavGraph;
using Support::P;

// One room whose reference point is (1, 0, 0), with one node there.
NavGraph OneRoom(float height = 0.0f) {
  NavGraph graph;
  // Bounds of 0..2 in x and 0 on the other axes put the reference point at (1, 0, 0).
  Support::NavRoom room = NavBox(0, 0, 0, 2, 0, 0, {NavAt(1, height, 0)});
  graph.rooms.push_back(room);
  return graph;
}

const Path::Room& FirstRoom(const Path::Graph* graph) { return *graph->GetRoomByIndex(0); }

using PathManagerTest = PathFixture;

// With no graph name, scene S is read from S/S.nav.wii and stored under the default name; the node
// at height 3 comes out at 4 after the loader's lift.
TEST_F(PathManagerTest, ASceneWithoutANameReadsItsOwnGraphNamedDefault) {
  disc_.Write(NavPath("S", "S"), Support::NavFile(OneRoom(3.0f)));
  ASSERT_TRUE(Paths().LoadNavPath("S", nullptr, Math::Matrix()));
  EXPECT_EQ(Path::Graph::kDefaultName, Crc::GenerateCRCFromString("default"));
  const Path::Graph* graph = Paths().GetNavPath(0x1CA1FF20);
  ASSERT_NE(graph, nullptr);
  Support::ExpectNear3(FirstRoom(graph).nodes[0].position, P(1, 4, 0));
}

// A named graph comes only from its own file, so loading S without a name fails here; the named
// graph is stored under the checksum of its name and not under the default name.
TEST_F(PathManagerTest, ANamedGraphIsReadFromItsOwnFileUnderTheChecksumOfItsName) {
  disc_.Write(NavPath("S", "N"), Support::NavFile(OneRoom(7.0f)));
  EXPECT_FALSE(Paths().LoadNavPath("S", nullptr, Math::Matrix())) << "there is no S.nav.wii";
  ASSERT_TRUE(Paths().LoadNavPath("S", "N", Math::Matrix()));
  EXPECT_EQ(Paths().GetNavPath(Path::Graph::kDefaultName), nullptr);
  const Path::Graph* graph = Paths().GetNavPath(Crc::GenerateCRCFromString("N"));
  ASSERT_NE(graph, nullptr);
  Support::ExpectNear3(FirstRoom(graph).nodes[0].position, P(1, 8, 0));
}

// A second load under the same name adds another graph, and lookup returns the earlier one; an
// unknown name gives null.
TEST_F(PathManagerTest, LoadingTwiceKeepsBothAndTheOlderIsFound) {
  Math::Matrix moved;
  moved[3] = Math::Vector(0, 50, 0, 1);
  const Path::Graph* first = Load(OneRoom());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(Paths().LoadNavPath(kScene, nullptr, moved));
  EXPECT_EQ(Paths().GetNavPath(Path::Graph::kDefaultName), first);
  EXPECT_EQ(Paths().GetNavPath(0x12345678), nullptr);
}

// A missing file, a 300-character scene name and a null scene all fail and store nothing.
TEST_F(PathManagerTest, AMissingFileOrAPathTooLongForItsBufferLoadsNothing) {
  EXPECT_FALSE(Paths().LoadNavPath("nowhere", nullptr, Math::Matrix()));
  const std::string long_name(300, 'a');
  EXPECT_FALSE(Paths().LoadNavPath(long_name.c_str(), nullptr, Math::Matrix()));
  EXPECT_FALSE(Paths().LoadNavPath(nullptr, nullptr, Math::Matrix()));
  EXPECT_EQ(Paths().GetNavPath(Path::Graph::kDefaultName), nullptr);
}

// The node pool hands out adjacent entries, links each one to the given parent, runs out after
// kNodeStates, and starts over at the first entry after FreeNodes. The room pool counts its
// entries until FreeRooms clears them.
TEST_F(PathManagerTest, ThePoolsHandOutEntriesInOrderUpToTheirSizes) {
  Path::NodeSearchState* first = Paths().AllocateNodeSearchState(nullptr, nullptr);
  Path::NodeSearchState* second = Paths().AllocateNodeSearchState(nullptr, first);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(second->parent, first);
  for (uint32_t i = 2; i < Path::Manager::kNodeStates; ++i) ASSERT_NE(Paths().AllocateNodeSearchState(nullptr, nullptr), nullptr);
  EXPECT_EQ(Paths().AllocateNodeSearchState(nullptr, nullptr), nullptr);
  Paths().FreeNodes();
  EXPECT_EQ(Paths().AllocateNodeSearchState(nullptr, nullptr), first);

  for (uint32_t i = 0; i < Path::Manager::kRoomStates; ++i) ASSERT_NE(Paths().AllocateRoomSearchState(7, nullptr), nullptr);
  EXPECT_EQ(Paths().AllocateRoomSearchState(7, nullptr), nullptr);
  EXPECT_EQ(Paths().GetRoomStatesUsed(), Path::Manager::kRoomStates);
  Paths().FreeRooms();
  EXPECT_EQ(Paths().GetRoomStatesUsed(), 0u);
}

// The native as scripts call it.
class PathModuleTest : public PathFixture {
 protected:
  void SetUp() override {
    PathFixture::SetUp();
    call_ = std::make_unique<NativeCall>(Machine());
    values_ = std::make_unique<Support::ScriptValues>(Machine());
  }
  void TearDown() override {
    call_.reset();
    values_.reset();
    PathFixture::TearDown();
  }

  void LoadWith(std::vector<Qel::Variant> args) { (*call_)("path", "LoadNavPath", std::move(args)); }
  Qel::Variant Numbers(const std::vector<float>& numbers) const {
    std::vector<Qel::Variant> entries;
    for (float number : numbers) entries.push_back(NativeCall::Number(number));
    return values_->Array(entries);
  }
  Qel::Variant Scene() const { return call_->String(kScene); }
  const Path::Graph* Loaded() const { return Paths().GetNavPath(Path::Graph::kDefaultName); }

  std::unique_ptr<NativeCall> call_;
  std::unique_ptr<Support::ScriptValues> values_;
};

TEST_F(PathModuleTest, TheModuleHoldsOnlyLoadNavPath) {
  // The module table holds one native, followed by an entry with a null name that ends the list.
  EXPECT_STREQ(Path::PATH_Module.name, "path");
  EXPECT_EQ(Path::PATH_Module.functions, Path::native_info);
  EXPECT_STREQ(Path::native_info[0].name, "LoadNavPath");
  EXPECT_EQ(Path::native_info[1].name, nullptr);
}

TEST_F(PathModuleTest, AThreeEntryRotationUsesWOfOneAndThenThePosition) {
  WriteGraph(Support::NavFile(OneRoom()));
  // z = 0.5, w = 1: row 0 is (0.5, -1, 0); with w = 0 it would be (0.5, 0, 0).
  LoadWith({Scene(), Numbers({10, 20, 30}), Numbers({0, 0, 0.5f})});
  ASSERT_NE(Loaded(), nullptr);
  // Position (10, 20, 30) plus the rotated (1, 0, 0) gives (10.5, 19, 30).
  Support::ExpectNear3(FirstRoom(Loaded()).position, P(10.5f, 19, 30));
}

TEST_F(PathModuleTest, AFourEntryRotationTurnsTheGraph) {
  WriteGraph(Support::NavFile(OneRoom()));
  // Four entries are taken as x, y, z and w of a rotation; sqrt(0.5) in y and in w is a quarter
  // turn about y.
  const float half = std::sqrt(0.5f);
  // A quarter turn about y: (1, 0, 0) goes to (0, 0, 1).
  LoadWith({Scene(), Numbers({0, 0, 0}), Numbers({0, half, 0, half})});
  ASSERT_NE(Loaded(), nullptr);
  Support::ExpectNear3(FirstRoom(Loaded()).position, P(0, 0, 1));
}

// A position without a rotation array leaves the identity transform, so the reference point stays
// at (1, 0, 0).
TEST_F(PathModuleTest, WithoutARotationArrayThePositionIsNotUsed) {
  WriteGraph(Support::NavFile(OneRoom()));
  LoadWith({Scene(), Numbers({10, 20, 30})});
  ASSERT_NE(Loaded(), nullptr);
  Support::ExpectNear3(FirstRoom(Loaded()).position, P(1, 0, 0));
}

// A scene that is not a string, or no arguments at all, is ignored quietly: nothing is raised and
// nothing is loaded.
TEST_F(PathModuleTest, ASceneNameThatIsNoStringLoadsNothing) {
  WriteGraph(Support::NavFile(OneRoom()));
  LoadWith({NativeCall::Int(5), Numbers({0, 0, 0}), Numbers({0, 0, 0})});
  LoadWith({});
  EXPECT_FALSE(call_->Raised());
  EXPECT_EQ(Loaded(), nullptr);
}

// Calling the native after Shutdown neither raises nor loads; once a new manager is set up, the
// same native loads through it.
TEST_F(PathModuleTest, TheInstallerOutlivesTheManagerAndServesTheNextOne) {
  WriteGraph(Support::NavFile(OneRoom()));
  Path::Manager::Shutdown();
  LoadWith({Scene()});
  EXPECT_FALSE(call_->Raised());
  ASSERT_TRUE(Path::Manager::Setup());
  LoadWith({Scene()});
  EXPECT_NE(Loaded(), nullptr);
}

}  // namespace
}  // namespace ObjTest
