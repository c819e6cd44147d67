/*
 * Loads navigation graphs made by the test writer through the manager, and checks how rooms, nodes
 * and links come out, how the load transform applies, and that damaged or truncated files are
 * refused. The byte offsets below locate fields in the big-endian file of TwoRooms(), so that
 * single counts and indices can be overwritten. The fuzz tests then flip bits throughout the file,
 * run every search on whatever still loads, and check that the manager's search pools end empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/bytes.h"
#include "tests/obj/path_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

using Support::NavFile;
using Support::NavGraph;
using Support::NavNodeLink;
using Support::NavRoomLink;
using Support::P;

// Room 0: node 0 links to node 1 (2.5), node 1 has none, one exit into room 1 from node 1
// to room 1's node 0. Room 1: one node, no exits.
NavGraph TwoRooms() {
  NavGraph graph;
  graph.header = 0xABCD0123;
  // Room 0 spans 0..10 in x, 0..4 in y and 0..10 in z, so its reference point is (5, 2, 5); its
  // exit leads from node 1 to room 1's node 0.
  graph.rooms.push_back(NavBox(0, 0, 0, 10, 4, 10, {NavAt(1, 0, 2, {{1, 2.5f}}), NavAt(9, 0, 5)},
                               {NavRoomLink{1, 3.0f, 1, 0}}));
  graph.rooms.push_back(NavBox(10, 0, 0, 20, 4, 10, {NavAt(11, 0, 5)}));
  return graph;
}

using PathGraphRead = PathFixture;

// An empty graph still loads but has no rooms, so index 0 and any point find nothing.
TEST_F(PathGraphRead, AFileOfNoRoomsLoadsAsAGraphWithoutRooms) {
  Path::Graph* graph = Load(NavGraph{});
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->GetRoomCount(), 0u);
  EXPECT_EQ(graph->GetRoomByIndex(0), nullptr);
  EXPECT_EQ(graph->GetRoomFromPoint(P(0, 0, 0)), nullptr);
}

TEST_F(PathGraphRead, RoomsNodesAndLinksComeOutAsWrittenWithLinkArraysOnlyWhereThereAreLinks) {
  Path::Graph* graph = Load(TwoRooms());
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->GetRoomCount(), 2u);
  EXPECT_EQ(graph->GetName(), Path::Graph::kDefaultName);

  const Path::Room& first = *graph->GetRoomByIndex(0);
  EXPECT_EQ(first.index, 0);
  Support::ExpectNear3(first.position, P(5, 2, 5));
  Support::ExpectNear3(first.bounds.min, P(0, 0, 0));
  Support::ExpectNear3(first.bounds.max, P(10, 4, 10));
  ASSERT_EQ(first.node_count, 2u);
  Support::ExpectNear3(first.nodes[0].position, P(1, 1, 2));  // raised by 1.0
  EXPECT_FLOAT_EQ(first.nodes[0].position.w, 1.0f);
  EXPECT_EQ(first.nodes[1].room_index, 0);
  ASSERT_EQ(first.nodes[0].link_count, 1u);
  EXPECT_EQ(first.nodes[0].links[0].target, 1);
  EXPECT_FLOAT_EQ(first.nodes[0].links[0].cost, 2.5f);
  EXPECT_EQ(first.nodes[1].link_count, 0u);
  EXPECT_EQ(first.nodes[1].links, nullptr);
  ASSERT_EQ(first.room_link_count, 1u);
  const Path::RoomLink& exit = first.room_links[0];
  EXPECT_EQ(exit.target_room, 1);
  EXPECT_FLOAT_EQ(exit.cost, 3.0f);
  EXPECT_EQ(exit.node_here, 1);
  EXPECT_EQ(exit.node_there, 0);

  const Path::Room& second = *graph->GetRoomByIndex(1);
  EXPECT_EQ(second.index, 1);
  EXPECT_EQ(second.nodes[0].room_index, 1);
  EXPECT_EQ(second.room_link_count, 0u);
  EXPECT_EQ(second.room_links, nullptr);

  // Indices outside 0 to count - 1, negative ones included, give null.
  EXPECT_EQ(graph->GetRoomByIndex(-1), nullptr);
  EXPECT_EQ(graph->GetRoomByIndex(2), nullptr);
}

// The translation (100, 20, -30) moves bounds and reference points as they are, but nodes also get
// the loader's extra 1 in y: node (1, 0, 2) becomes (101, 21, -28).
TEST_F(PathGraphRead, ATranslationRaisesOnlyTheNodesByTheExtraOne) {
  Math::Matrix transform;
  transform[3] = Math::Vector(100, 20, -30, 1);
  Path::Graph* graph = Load(TwoRooms(), transform);
  ASSERT_NE(graph, nullptr);
  const Path::Room& first = *graph->GetRoomByIndex(0);
  Support::ExpectNear3(first.position, P(105, 22, -25));
  Support::ExpectNear3(first.bounds.min, P(100, 20, -30));
  Support::ExpectNear3(first.bounds.max, P(110, 24, -20));
  Support::ExpectNear3(first.nodes[0].position, P(101, 21, -28));
  Support::ExpectNear3(first.nodes[1].position, P(109, 21, -25));
  EXPECT_EQ(graph->GetRoomFromPoint(P(105, 22, -25)), &first);
}

// Negating x sends the min corner to (0, 0, 0) and the max corner to (-10, 4, 10) without swapping
// them, so min.x > max.x and the containment test fails on either side.
TEST_F(PathGraphRead, AMirroringTransformKeepsTheCornersAsTheyComeSoNoPointLiesInTheRoom) {
  Math::Matrix mirror;
  mirror[0] = Math::Vector(-1, 0, 0, 0);
  Path::Graph* graph = Load(TwoRooms(), mirror);
  ASSERT_NE(graph, nullptr);
  const Path::Room& first = *graph->GetRoomByIndex(0);
  Support::ExpectNear3(first.bounds.min, P(0, 0, 0));
  Support::ExpectNear3(first.bounds.max, P(-10, 4, 10));
  EXPECT_GT(first.bounds.min.x, first.bounds.max.x);
  EXPECT_EQ(graph->GetRoomFromPoint(P(-5, 2, 5)), nullptr);
  EXPECT_EQ(graph->GetRoomFromPoint(P(5, 2, 5)), nullptr);
}

// Offsets in the bytes of TwoRooms().
constexpr size_t kRoomCount = 4;
// After the 4-byte header and the 4-byte room count come room 0's 36 bytes, and then its node
// count.
constexpr size_t kFirstNodeCount = 8 + 36;
// Two 12-byte node positions follow, then node 0's link count; each link is 6 bytes and starts
// with a 16-bit target.
constexpr size_t kFirstLinkCount = kFirstNodeCount + 4 + 2 * 12;
constexpr size_t kFirstLinkTarget = kFirstLinkCount + 4;
// Past node 0's one link and node 1's empty link count, room 1 begins.
constexpr size_t kSecondRoom = kFirstLinkCount + 4 + 6 + 4;
// Room 1's 36 bytes and node count (40), its one node (12) and its link count (4) come before room
// 0's room-link count, so the room links follow all the rooms.
constexpr size_t kFirstRoomLinks = kSecondRoom + 40 + 12 + 4;
// Each exit is 10 bytes: a 16-bit target room at +0, the cost at +2, the node here at +6 and the
// node there at +8. Room 1's room-link count ends the file, which gives the size kExit + 10 + 4.
constexpr size_t kExit = kFirstRoomLinks + 4;

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { Bytes::StoreBE32(bytes.data() + offset, value); }
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) { Bytes::StoreBE16(bytes.data() + offset, value); }

class PathGraphDamage : public PathFixture, public testing::WithParamInterface<Damage> {};

TEST_P(PathGraphDamage, IsRefusedAndAddsNoGraph) {
  std::vector<uint8_t> bytes = NavFile(TwoRooms());
  // Guards the offsets: if the writer's layout changes, this fails before any damage lands in the
  // wrong field.
  ASSERT_EQ(bytes.size(), kExit + 10 + 4);
  GetParam().apply(bytes);
  EXPECT_EQ(Load(bytes), nullptr) << GetParam().what;
  EXPECT_EQ(Paths().GetNavPath(Path::Graph::kDefaultName), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathGraphDamage,
    testing::Values(
        Damage{"empty file", [](auto& b) { b.clear(); }},
        Damage{"room count beyond the bytes", [](auto& b) { Put32(b, kRoomCount, 3); }},
        Damage{"huge room count", [](auto& b) { Put32(b, kRoomCount, 0xFFFFFFFF); }},
        Damage{"node count beyond the bytes", [](auto& b) { Put32(b, kFirstNodeCount, 0x10000000); }},
        Damage{"link count beyond the bytes", [](auto& b) { Put32(b, kFirstLinkCount, 0x40000000); }},
        Damage{"room link count beyond the bytes", [](auto& b) { Put32(b, kFirstRoomLinks, 2); }},
        Damage{"node link past its room's nodes", [](auto& b) { Put16(b, kFirstLinkTarget, 2); }},
        Damage{"room link to a room past the rooms", [](auto& b) { Put16(b, kExit, 2); }},
        Damage{"room link from a node past this room's", [](auto& b) { Put16(b, kExit + 6, 2); }},
        Damage{"room link to a node past the target's", [](auto& b) { Put16(b, kExit + 8, 1); }},
        Damage{"last room-link count cut short", [](auto& b) { b.pop_back(); }}));

// Whatever loads is searched and drawn once, so damage that passes the reader shows too.
void UseEverything(const Path::Graph& graph) {
  // Paths are capped at 8 entries; (15, 2, 5) lies inside room 1, so searches toward it from room
  // 0 have to cross the exit.
  Path::Node* nodes[8];
  Path::Room* rooms[8];
  for (uint32_t r = 0; r < graph.GetRoomCount(); ++r) {
    const Path::Room* room = graph.GetRoomByIndex(static_cast<int>(r));
    graph.DisplayRoomGraph(room);
    for (uint32_t n = 0; n < room->node_count; ++n) {
      Path::Node* node = &room->nodes[n];
      graph.GetPathInRoom(node, &room->nodes[0], nodes, 8);
      graph.GetPathInRoom(node, P(15, 2, 5), nodes, 8);
      graph.GetRoomPath(node, P(15, 2, 5), rooms, 8);
      room->LinksToRoomFromNode(graph.GetRoomByIndex(1), node, nullptr, nullptr);
    }
  }
}

using PathGraphFuzz = PathFixture;

TEST_F(PathGraphFuzz, EveryTruncationIsRefused) {
  const std::vector<uint8_t> good = NavFile(TwoRooms());
  // Every prefix, down to zero bytes, must fail, while the full file must load.
  for (size_t size = 0; size < good.size(); ++size) {
    EXPECT_EQ(Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))), nullptr)
        << size;
  }
  EXPECT_NE(Load(good), nullptr);
}

TEST_F(PathGraphFuzz, BitFlipsNeverBreakTheLoaderOrTheSearches) {
  const std::vector<uint8_t> good = NavFile(TwoRooms());
  int loaded = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    // Two different bits per byte, picked by position, so that all eight bit positions get flipped
    // somewhere in the file.
    for (unsigned bit : {at % 8, (at + 5) % 8}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << bit));
      if (Path::Graph* graph = Load(bytes)) {
        ++loaded;
        UseEverything(*graph);
      }
      // Destroying the graphs after each try must leave no node or room search state in use, even
      // after searches on damaged graphs.
      Paths().DestroyAllNavPaths();
      EXPECT_EQ(Paths().GetNodeStatesUsed(), 0u);
      EXPECT_EQ(Paths().GetRoomStatesUsed(), 0u);
    }
  }
  // Most flips land in floats and the header, which load.
  EXPECT_GT(loaded, static_cast<int>(good.size()));
}

}  // namespace
}  // namespace ObjTest
