/*
 * Checks the path search on small nav graphs that the fixture loads: node paths inside a room,
 * room paths across rooms, reachability, room exits, the closest visible node, the debug drawings
 * and the sizes of the mark sets. SightBlocker replaces the global collision manager, so a test
 * can choose which line-of-sight checks hit and can read back each one. LineRecorder captures
 * debug lines together with their colours. TearDown clears both globals before the fixture's own
 * teardown. PathIn also checks that each search has given back all of its node states.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gfx/debug_lines.h"
#include "obj/collision_manager.h"
#include "obj/path_search.h"
#include "tests/obj/path_fixture.h"
#include "tests/support/math_expect.h"

namespace ObjTest {
namespace {

using Support::NavGraph;
using Support::NavNodeLink;
using Support::NavRoomLink;
using Support::P;

// Lines that start at a blocked point hit something; every line asked is kept.
class SightBlocker : public Collision::Manager {
 public:
  // One line query as it was received: the line, the index argument and the flags from the
  // ProcessData.
  struct Asked {
    Gfx::Line line;
    int index;
    uint16_t flags;
  };

  // Sets count to 1 when the line's start equals a blocked point in all three components exactly,
  // and to 0 otherwise. It returns the base's results_ in both cases, so callers can tell a hit
  // only from count.
  Collision::CollisionData* GeomCollideLine(Gfx::Line& line, int index, int& count,
                                            Collision::ProcessData& data) override {
    asked.push_back({line, index, data.flags});
    count = 0;
    for (const Math::Vector& point : blocked) {
      if (point.x == line.start.x && point.y == line.start.y && point.z == line.start.z) count = 1;
    }
    return results_;
  }
  // Every other query reports no hit, so only GeomCollideLine can block anything.
  Collision::CollisionData* CollideSphere(Gfx::Sphere&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* GeomCollideSphere(Gfx::Sphere&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* GeomCollideCapsuleApprox(Gfx::Capsule&, int, int& count,
                                                     Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* BoundsCollideLine(Gfx::Line&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* BoundsCollideSphere(Gfx::Sphere&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* BoundsCollideAABox(Gfx::Bbox&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* CollideOrientedBox(const Gfx::OBbox&, int, int& count, Collision::ProcessData&) override {
    return none(count);
  }
  Collision::CollisionData* CollideOrientedBox(Math::Vector&, Math::Vector&, Math::Matrix&, int, int& count,
                                               Collision::ProcessData&) override {
    return none(count);
  }

  // Points from which a line counts as hitting. They must match the start the search uses exactly,
  // with no tolerance.
  std::vector<Math::Vector> blocked;
  // Every GeomCollideLine call, in the order the calls arrive.
  std::vector<Asked> asked;

 private:
  Collision::CollisionData* none(int& count) {
    count = 0;
    return results_;
  }
};

class LineRecorder : public Gfx::DebugLines {
 public:
  struct Line {
    Math::Vector start;
    Math::Vector end;
    Gfx::Color color;
  };
  // Keeps each line in the order it is drawn, so tests can check positions by index.
  void DrawLine(const Math::Vector& start, const Math::Vector& end, const Gfx::Color& color) override {
    lines.push_back({start, end, color});
  }
  // Counts lines whose colour matches all four components exactly.
  int CountOf(const Gfx::Color& color) const {
    int count = 0;
    for (const Line& line : lines) {
      if (line.color.r == color.r && line.color.g == color.g && line.color.b == color.b && line.color.a == color.a) {
        ++count;
      }
    }
    return count;
  }
  std::vector<Line> lines;
};

class PathSearchTest : public PathFixture {
 protected:
  // The blocker and the recorder are locals of single tests, so the globals must not keep pointing
  // at them after a test ends.
  void TearDown() override {
    Collision::g_Manager = nullptr;
    Gfx::SetDebugLines(nullptr);
    PathFixture::TearDown();
  }

  void Use(const NavGraph& graph) {
    graph_ = Load(graph);
    ASSERT_NE(graph_, nullptr);
  }
  Path::Room* RoomAt(int room) const { return graph_->GetRoomByIndex(room); }
  // Indexes the room's nodes array directly.
  Path::Node* NodeAt(int room, int node) const { return &RoomAt(room)->nodes[node]; }
  // The node path's node indices in room 0; empty when there is none.
  std::vector<int> PathIn(int from, int to, int capacity = 16) const {
    // Sized to the capacity, so a path longer than the capacity makes GetPathInRoom return 0.
    std::vector<Path::Node*> out(static_cast<size_t>(capacity), nullptr);
    const int count = graph_->GetPathInRoom(NodeAt(0, from), NodeAt(0, to), out.data(), capacity);
    std::vector<int> indices;
    // Subtracting the base of room 0's nodes array from each written pointer gives the node index.
    for (int i = 0; i < count; ++i) indices.push_back(static_cast<int>(out[static_cast<size_t>(i)] - RoomAt(0)->nodes));
    // Every search, whether or not it finds a path, must release every node state it took from the
    // pool.
    EXPECT_EQ(Paths().GetNodeStatesUsed(), 0u);
    return indices;
  }

  Path::Graph* graph_ = nullptr;
};

// A single box from -50 to 50 on each axis holds all the nodes. Each link is written as {target
// index, cost}.
NavGraph OneRoomOf(std::vector<Support::NavNode> nodes) {
  NavGraph graph;
  graph.rooms.push_back(NavBox(-50, -50, -50, 50, 50, 50, std::move(nodes)));
  return graph;
}

TEST_F(PathSearchTest, ATargetIsMarkedWhenFirstReachedSoTheCheaperRouteNeverEntersIt) {
  // a -> b (1), b -> c (1), a -> c (5).
  Use(OneRoomOf({NavAt(0, 0, 0, {{1, 1}, {2, 5}}), NavAt(1, 0, 0, {{2, 1}}), NavAt(2, 0, 0)}));
  // The route through b costs 1 + 1 = 2, yet the direct link costing 5 wins. This shows c is
  // closed as soon as a first reaches it, so b's link to c is never used.
  EXPECT_EQ(PathIn(0, 2), (std::vector<int>{0, 2}));
}

TEST_F(PathSearchTest, OfTwoOpenStatesWithEqualKeysTheLaterIsTakenFirst) {
  // b and c lie 5 from d, both reached for 1: equal keys of 6.
  Use(OneRoomOf({NavAt(0, 0, 0, {{1, 1}, {2, 1}}), NavAt(-3, 0, 4, {{3, 1}}), NavAt(3, 0, 4, {{3, 1}}),
                 NavAt(0, 0, 8)}));
  // Node 2 (c) was pushed after node 1 (b). With the keys tied at 6, the later entry is taken
  // first and the path runs through node 2.
  EXPECT_EQ(PathIn(0, 3), (std::vector<int>{0, 2, 3}));
}

TEST_F(PathSearchTest, ANodeFirstReachedByADearLinkKeepsIt) {
  // a -> b (10), a -> c (1), c -> b (1), b -> t (1).
  Use(OneRoomOf({NavAt(0, 0, 0, {{2, 10}, {1, 1}}), NavAt(1, 0, 0, {{2, 1}}), NavAt(2, 0, 0, {{3, 1}}),
                 NavAt(3, 0, 0)}));
  // Node 2 is first reached over the link costing 10. The route 0 -> 1 -> 2 would cost only 2, but
  // node 2 keeps the link it was first reached by.
  EXPECT_EQ(PathIn(0, 3), (std::vector<int>{0, 2, 3}));
}

TEST_F(PathSearchTest, APathFromANodeToItselfIsThatNodeAndReachingFollowsTheLinks) {
  NavGraph graph = OneRoomOf({NavAt(0, 0, 0, {{1, 1}}), NavAt(1, 0, 0), NavAt(2, 0, 0)});
  // A second room beside the first, so the cross-room calls below have a node in another room to
  // test against.
  graph.rooms.push_back(NavBox(60, 0, 0, 70, 10, 10, {NavAt(65, 0, 5)}));
  Use(graph);
  EXPECT_EQ(PathIn(1, 1), (std::vector<int>{1}));
  const Path::Room& room = *RoomAt(0);
  // A node always reaches itself, even when it has no links.
  EXPECT_TRUE(room.NodeCanReachNode(NodeAt(0, 2), NodeAt(0, 2)));
  EXPECT_TRUE(room.NodeCanReachNode(NodeAt(0, 0), NodeAt(0, 1)));
  // Links point one way: 0 -> 1 exists, but nothing leads back.
  EXPECT_FALSE(room.NodeCanReachNode(NodeAt(0, 1), NodeAt(0, 0)));
  EXPECT_FALSE(room.NodeCanReachNode(NodeAt(0, 0), NodeAt(0, 2)));
  EXPECT_FALSE(room.NodeCanReachNode(NodeAt(0, 0), NodeAt(1, 0)));
  EXPECT_FALSE(RoomAt(1)->NodeCanReachNode(NodeAt(1, 0), NodeAt(0, 0)));
  // Node 2 has no incoming link, so the search finds no path and writes no indices.
  EXPECT_TRUE(PathIn(0, 2).empty());
}

TEST_F(PathSearchTest, APathLongerThanTheCapacityWritesNothing) {
  Use(OneRoomOf({NavAt(0, 0, 0, {{1, 1}}), NavAt(1, 0, 0, {{2, 1}}), NavAt(2, 0, 0)}));
  Path::Node* out[3] = {nullptr, nullptr, nullptr};
  // The path 0, 1, 2 needs three slots; with capacity 2 the call returns 0 and leaves out
  // untouched.
  EXPECT_EQ(graph_->GetPathInRoom(NodeAt(0, 0), NodeAt(0, 2), out, 2), 0);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(graph_->GetPathInRoom(NodeAt(0, 0), NodeAt(0, 2), out, 3), 3);
  // Slots are filled from the start node to the target.
  EXPECT_EQ(out[0], NodeAt(0, 0));
  EXPECT_EQ(out[2], NodeAt(0, 2));
}

// The cost of a -> b; a -> c costs 1; both lead on to t.
struct KeyCase {
  float dear_cost;
  int through;
};

// Node 1 lies 1 from the target and node 2 lies 3 from it, so the key through node 2 is 1 + 3 = 4
// and the key through node 1 is dear_cost + 1.
class PathSearchKeys : public PathSearchTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(PathSearchKeys, KeysOutOfRangeSaturate) {
  Use(OneRoomOf({NavAt(0, 0, 0, {{1, GetParam().dear_cost}, {2, 1}}), NavAt(0, 0, 1, {{3, 1}}),
                 NavAt(0, 0, -1, {{3, 1}}), NavAt(0, 0, 2)}));
  // 1e30 and +infinity give keys above 4, so the path goes through node 2. -100, -infinity and NaN
  // all give keys below 4, so the path goes through node 1.
  EXPECT_EQ(PathIn(0, 3), (std::vector<int>{0, GetParam().through, 3}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PathSearchKeys,
                         testing::Values(KeyCase{std::numeric_limits<float>::quiet_NaN(), 1}, KeyCase{-100.0f, 1},
                                         KeyCase{-std::numeric_limits<float>::infinity(), 1},
                                         KeyCase{1e30f, 2}, KeyCase{std::numeric_limits<float>::infinity(), 2}));

TEST_F(PathSearchTest, ASearchThatWouldPassThePoolOrTheMarksFailsCleanly) {
  NavGraph graph;
  std::vector<Support::NavNode> chain;
  // Each node links to the next index at cost 1, forming a chain of 502 nodes. The last node's
  // link is cleared below.
  for (int i = 0; i < 502; ++i) chain.push_back(NavAt(static_cast<float>(i), 0, 0, {{static_cast<uint16_t>(i + 1), 1}}));
  chain.back().links.clear();
  graph.rooms.push_back(NavBox(0, 0, 0, 600, 10, 10, chain));
  // 521 nodes, and node 0 links only to node 520.
  std::vector<Support::NavNode> wide(521, NavAt(0, 0, 0));
  wide[0].links = {{520, 1}};
  graph.rooms.push_back(NavBox(0, 20, 0, 10, 30, 10, wide));
  Use(graph);

  std::vector<Path::Node*> out(512, nullptr);
  // The start and 499 reached: the whole pool.
  EXPECT_EQ(graph_->GetPathInRoom(NodeAt(0, 0), NodeAt(0, 499), out.data(), 512), 500);
  // Reaching node 500 would need one more state than the pool holds, so the search fails with 0.
  EXPECT_EQ(graph_->GetPathInRoom(NodeAt(0, 0), NodeAt(0, 500), out.data(), 512), 0);
  // Index 520 lies beyond the 512 marks, so the search cannot mark it and reports the node as
  // unreachable.
  EXPECT_FALSE(RoomAt(1)->NodeCanReachNode(NodeAt(1, 0), NodeAt(1, 520)));
  EXPECT_EQ(Paths().GetNodeStatesUsed(), 0u);
}

TEST_F(PathSearchTest, ARoomSearchThatWouldPassItsPoolFailsCleanly) {
  NavGraph graph;
  for (int i = 0; i < 201; ++i) {
    const float x = static_cast<float>(i) * 10.0f;
    // 201 rooms, each 10 wide along x, each linking to the next room. The last room's link is
    // cleared below.
    graph.rooms.push_back(NavBox(x, 0, 0, x + 10, 10, 10, {NavAt(x + 5, 0, 5)},
                                 {NavRoomLink{static_cast<uint16_t>(i + 1), 1, 0, 0}}));
  }
  graph.rooms.back().room_links.clear();
  Use(graph);
  std::vector<Path::Room*> out(256, nullptr);
  // x = 1995 lies in room 199, so the path holds 200 rooms, which is exactly the room pool.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(1995, 5, 5), out.data(), 256), 200);
  EXPECT_EQ(out[199], RoomAt(199));
  // x = 2005 lies in room 200, so a 201st room state would be needed and the search fails.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(2005, 5, 5), out.data(), 256), 0);
  EXPECT_EQ(Paths().GetRoomStatesUsed(), 0u);
}

// Three touching rooms along x. Room 0: node 0 reaches node 1, nodes 2 and 3 reach nothing;
// its first exit into room 1 leaves from node 2, its second from node 1. Room 1 leaves for
// room 2 from its node 1.
NavGraph ThreeRooms() {
  NavGraph graph;
  graph.rooms.push_back(NavBox(0, 0, 0, 10, 10, 10, {NavAt(1, 0, 5, {{1, 1}}), NavAt(9, 0, 5), NavAt(5, 0, 9), NavAt(5, 0, 1)},
                               {NavRoomLink{1, 1, 2, 0}, NavRoomLink{1, 1, 1, 0}}));
  graph.rooms.push_back(NavBox(10, 0, 0, 20, 10, 10, {NavAt(11, 0, 5, {{1, 1}}), NavAt(19, 0, 5)},
                               {NavRoomLink{2, 1, 1, 0}}));
  graph.rooms.push_back(NavBox(20, 0, 0, 30, 10, 10, {NavAt(21, 0, 5)}));
  return graph;
}

TEST_F(PathSearchTest, TheRoomPathRunsFromTheStartRoomToThePointsRoom) {
  Use(ThreeRooms());
  Path::Room* out[4] = {};
  // The start room and the point's room are both included, written in travel order.
  ASSERT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(25, 5, 5), out, 4), 3);
  EXPECT_EQ(out[0], RoomAt(0));
  EXPECT_EQ(out[1], RoomAt(1));
  EXPECT_EQ(out[2], RoomAt(2));
  // The path holds three rooms, so capacity 2 gives 0.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(25, 5, 5), out, 2), 0) << "longer than the capacity";
  EXPECT_EQ(Paths().GetRoomStatesUsed(), 0u);
  EXPECT_EQ(Paths().GetNodeStatesUsed(), 0u);
}

TEST_F(PathSearchTest, NoRoomPathForAPointInTheStartRoomInNoRoomOrFromANodeThatReachesNoExit) {
  Use(ThreeRooms());
  Path::Room* out[4] = {};
  // A point inside the start room gives no room path.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(5, 5, 5), out, 4), 0);
  // x = 50 lies outside every room.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 0), P(50, 5, 5), out, 4), 0);
  // Node 3 has no links and is the source of neither exit.
  EXPECT_EQ(graph_->GetRoomPath(NodeAt(0, 3), P(25, 5, 5), out, 4), 0);
  // None of the failed calls wrote into out.
  EXPECT_EQ(out[0], nullptr);
}

TEST_F(PathSearchTest, APointOnASharedFaceBelongsToTheLowerRoom) {
  Use(ThreeRooms());
  // x = 10 lies on both room 0's box and room 1's box; the point goes to room 0.
  EXPECT_EQ(graph_->GetRoomFromPoint(P(10, 5, 5)), RoomAt(0));
  EXPECT_EQ(graph_->GetRoomFromPoint(P(10.5f, 5, 5)), RoomAt(1));
  Path::Node* out[4] = {};
  // The point belongs to room 0, so no path is found from a node of room 1.
  EXPECT_EQ(graph_->GetPathInRoom(NodeAt(1, 0), P(10, 5, 5), out, 4), 0);
  ASSERT_EQ(graph_->GetPathInRoom(NodeAt(1, 0), P(19, 0, 5), out, 4), 2);
  EXPECT_EQ(out[1], NodeAt(1, 1));
}

TEST_F(PathSearchTest, TheExitTowardsARoomIsTheNearestThatTheNodeReaches) {
  Use(ThreeRooms());
  Path::Node* here = nullptr;
  Path::Node* there = nullptr;
  // Node 0 reaches only node 1, the source of the second exit. The answer is that exit's node in
  // room 0 and the node it enters in room 1.
  ASSERT_TRUE(RoomAt(0)->LinksToRoomFromNode(RoomAt(1), NodeAt(0, 0), &here, &there));
  EXPECT_EQ(here, NodeAt(0, 1));
  EXPECT_EQ(there, NodeAt(1, 0));
  // Node 2 is the first exit's source, and a node reaches itself. Null output pointers are
  // accepted here.
  EXPECT_TRUE(RoomAt(0)->LinksToRoomFromNode(RoomAt(1), NodeAt(0, 2), nullptr, nullptr));
  EXPECT_FALSE(RoomAt(0)->LinksToRoomFromNode(RoomAt(1), NodeAt(0, 3), &here, &there));
  // Room 0 has no exit that enters room 2 directly.
  EXPECT_FALSE(RoomAt(0)->LinksToRoomFromNode(RoomAt(2), NodeAt(0, 0), &here, &there));
}

TEST_F(PathSearchTest, TheClosestVisibleNodeSkipsABlockedNearerOneAndKeepsTheEarlierOfEqualOnes) {
  SightBlocker blocker;
  Collision::g_Manager = &blocker;
  // The point (0,0,0) lies 2 from node 0, 1 from node 1 and 2 from node 2.
  Use(OneRoomOf({NavAt(2, 0, 0), NavAt(1, 0, 0), NavAt(0, 0, 2)}));
  const Path::Room& room = *RoomAt(0);
  EXPECT_EQ(room.GetClosestVisibleNode(P(0, 0, 0)), NodeAt(0, 1));
  blocker.asked.clear();
  blocker.blocked = {NodeAt(0, 1)->position};
  EXPECT_EQ(room.GetClosestVisibleNode(P(0, 0, 0)), NodeAt(0, 0));
  // The search makes two line checks. The second one runs from node 1 at (1,1,0) to the point
  // raised to (0,1,0), with index 0 and flags 0x06.
  ASSERT_EQ(blocker.asked.size(), 2u);
  const SightBlocker::Asked& asked = blocker.asked[1];
  Support::ExpectNear3(asked.line.start, P(1, 1, 0));
  Support::ExpectNear3(asked.line.end, P(0, 1, 0));
  EXPECT_EQ(asked.index, 0);
  EXPECT_EQ(asked.flags, 0x06);
  blocker.blocked.push_back(NodeAt(0, 0)->position);
  // With nodes 0 and 1 both blocked, node 2 is the only one left.
  EXPECT_EQ(room.GetClosestVisibleNode(P(0, 0, 0)), NodeAt(0, 2));
  blocker.blocked.push_back(NodeAt(0, 2)->position);
  EXPECT_EQ(room.GetClosestVisibleNode(P(0, 0, 0)), nullptr);
}

TEST_F(PathSearchTest, TheDrawingsShowBoundsNodesLinksAndRoomLinksInTheirColours) {
  Use(ThreeRooms());
  LineRecorder lines;
  Gfx::SetDebugLines(&lines);
  RoomAt(0)->DisplayGraph();
  // 12 lines of colour {1,0,0,1} for the box edges, 8 of {1,1,1,1} for two-line crosses on the
  // four nodes, and 1 of {0,1,0,1} for node 0's single link.
  EXPECT_EQ(lines.CountOf({1, 0, 0, 1}), 12);
  EXPECT_EQ(lines.CountOf({1, 1, 1, 1}), 8);
  EXPECT_EQ(lines.CountOf({0, 1, 0, 1}), 1);
  ASSERT_EQ(lines.lines.size(), 21u);
  // Node 0's cross, then its link.
  Support::ExpectNear3(lines.lines[12].start, P(0.9f, 1, 5));
  Support::ExpectNear3(lines.lines[12].end, P(1.1f, 1, 5));
  Support::ExpectNear3(lines.lines[13].start, P(1, 1, 4.9f));
  Support::ExpectNear3(lines.lines[13].end, P(1, 1, 5.1f));
  Support::ExpectNear3(lines.lines[14].end, P(9, 1, 5));

  lines.lines.clear();
  graph_->DisplayRoomGraph(RoomAt(0));
  ASSERT_EQ(lines.lines.size(), 23u);
  // DisplayRoomGraph adds two lines of {0,0,1,1}, one per room link of room 0, in link order. The
  // first starts at node 2 and the second runs from node 1 to room 1's node 0.
  EXPECT_EQ(lines.CountOf({0, 0, 1, 1}), 2);
  Support::ExpectNear3(lines.lines[21].start, P(5, 1, 9));
  Support::ExpectNear3(lines.lines[22].start, P(9, 1, 5));
  Support::ExpectNear3(lines.lines[22].end, P(11, 1, 5));
}

TEST(PathMarks, HoldFiveHundredAndTwelveIndices) {
  // 512 bits in each set; this limit is why index 520 above cannot be marked.
  EXPECT_EQ(Path::s_used_nodes.GetNumBits(), 512u);
  EXPECT_EQ(Path::s_used_rooms.GetNumBits(), 512u);
}

}  // namespace
}  // namespace ObjTest
