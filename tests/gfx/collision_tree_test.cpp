/*
 * Tests the BSP-tree collision object: how Pip reads its node stream, how each shape's walk
 * gathers candidate faces into the shared scratch Gfx::s_collidable_faces, and whether its queries
 * agree with a plain face list. A walk takes a node's own faces only when the shape reaches that
 * node's plane. It visits the right child (below the split) before the left (above) and records
 * each face once, starting from an empty scratch every time. Gathered() reads that scratch, so
 * each check must directly follow its own gather. The last tests compare both forms under
 * exclusion masks and over random terrain, where the tree must find the same hits while gathering
 * far fewer faces.
 */
#include "gfx/collision_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "tests/support/math_expect.h"
#include "tests/support/collision_writer.h"

namespace {

using Gfx::ColFace;
using Gfx::ColObjectBspTree;
using Support::P;
using Math::Vector;
using Support::CollisionLeaf;
using Support::CollisionSplit;

constexpr float kTolerance = 1e-4f;
const Vector kUntouched(-99, -99, -99, -99);

// A face of z = height over [x, x + 4] x [0, 4], facing +z; its user word is `user`.
ColFace Floor(float height, uint16_t user, float x = 0, int16_t flags = 0) {
  return Support::CollisionFace(P(x, 0, height), P(x + 4, 0, height), P(x, 4, height), flags, user);
}

Support::CollisionBlock TreeBlock(std::vector<ColFace> faces, std::vector<Support::CollisionNode> nodes,
                                  int fill_words = 0) {
  Support::CollisionBlock block;
  // The nodes follow the faces in the block, and fill_words adds that many 4-byte words after the
  // node stream.
  block.type = Gfx::ColObject::kBspTree;
  block.faces = std::move(faces);
  block.nodes = std::move(nodes);
  block.fill_words = fill_words;
  return block;
}

Support::LoadedColObject LoadTree(const Support::CollisionBlock& block) {
  Support::LoadedColObject loaded = Support::LoadCollisionBlock(block);
  EXPECT_NE(loaded.object, nullptr);
  return loaded;
}

ColObjectBspTree& Tree(const Support::LoadedColObject& loaded) {
  // Valid only for kBspTree blocks, which is what every caller here loads.
  return static_cast<ColObjectBspTree&>(*loaded.object);
}

std::vector<int> Gathered() {
  // A copy of the scratch as the latest walk left it; any later gather or query overwrites it.
  return std::vector<int>(Gfx::s_collidable_faces, Gfx::s_collidable_faces + Gfx::s_num_collidable_faces);
}

TEST(GfxColObjectBspTree, PipPadsOddIndexListsAndSkipsFillWords) {
  const std::vector<ColFace> faces = {Floor(0, 0), Floor(1, 1), Floor(2, 2)};
  // Records of 32 + 6 + 2 padding, 32 + 2 + 2 and 32 + 4 bytes.
  const std::vector<Support::CollisionNode> nodes = {CollisionSplit(0, 1.5f, true, true, {0, 1, 2}),
                                                     CollisionLeaf({0}), CollisionLeaf({1, 2})};
  // An 80-byte header and three 64-byte faces, then the three node records: 272 + 40 + 36 + 36 =
  // 384 bytes.
  const size_t stream_end = 80 + 3 * 64 + 40 + 36 + 36;
  for (int fill_words : {0, 3}) {
    const std::vector<uint8_t> bytes =
        Support::CollisionWriter::BlockBytes(TreeBlock(faces, nodes, fill_words));
    ASSERT_EQ(bytes.size(), stream_end + 4 * static_cast<size_t>(fill_words));
    ColObjectBspTree tree;
    // Pip must step over the fill words too, ending at the buffer's end in both cases.
    EXPECT_EQ(tree.Pip(bytes.data(), bytes.data() + bytes.size()), bytes.data() + bytes.size()) << fill_words;
    EXPECT_EQ(tree.GetFaceRecords(), bytes.data() + 80);
    ASSERT_EQ(tree.GetNumNodes(), 3);
    const Gfx::BspNode* root = tree.GetRoot();
    EXPECT_EQ(root->GetAxis(), 0);
    EXPECT_EQ(root->GetSplit(), 1.5f);
    EXPECT_EQ(root->GetNumFaces(), 3);
    // Index lists keep their written order, so the root's third index is 2.
    EXPECT_EQ(root->GetFaceIndex(2), 2);
    ASSERT_NE(root->GetLeft(), nullptr);
    ASSERT_NE(root->GetRight(), nullptr);
    EXPECT_TRUE(root->GetLeft()->IsLeaf());
    EXPECT_EQ(root->GetLeft()->GetFaceIndex(0), 0);
    EXPECT_EQ(root->GetRight()->GetNumFaces(), 2);
    // Nodes are read in pre-order, so the left leaf comes before the right leaf in the stream.
    EXPECT_EQ(root->GetRight()->GetFaceIndex(1), 2);
  }
}

TEST(GfxColObjectBspTree, TheSplitAxisComesFromTheFlagsWithXWinning) {
  const struct {
    uint8_t axis_flags;
    int axis;
    float split;
  } cases[] = {{4 | 8, 0, 1.0f}, {4, 0, 1.0f}, {8, 1, 2.0f}, {0, 2, 3.0f}};
  // Flag 4 picks x and flag 8 picks y, with x taking precedence; with neither flag set the split
  // is on z. Each axis stores a different split value, so the split read back shows which axis was
  // chosen.
  for (const auto& c : cases) {
    Support::CollisionNode root = CollisionLeaf({});
    // Only a left child follows, so the stream holds two nodes.
    root.flags = static_cast<uint8_t>(c.axis_flags | Gfx::BspNode::kHasLeft);
    root.split[0] = 1.0f;
    root.split[1] = 2.0f;
    root.split[2] = 3.0f;
    Support::LoadedColObject loaded = LoadTree(TreeBlock({Floor(0, 0)}, {root, CollisionLeaf({0})}));
    EXPECT_EQ(Tree(loaded).GetRoot()->GetAxis(), c.axis) << int(c.axis_flags);
    EXPECT_EQ(Tree(loaded).GetRoot()->GetSplit(), c.split);
  }

  // Split on x at 1 (not on y at -100): a segment above x = 1 and below y = -100 goes left.
  Support::CollisionNode root = CollisionSplit(0, 1.0f, true, true);
  // The y flag is set as well; the x flag from CollisionSplit must still win.
  root.flags |= Gfx::BspNode::kSplitY;
  root.split[1] = -100.0f;
  Support::LoadedColObject loaded =
      LoadTree(TreeBlock({Floor(0, 0), Floor(0, 1)}, {root, CollisionLeaf({0}), CollisionLeaf({1})}));
  // From x 2 to 3 the segment lies wholly above x = 1, so only the left leaf's face 0 is gathered.
  // The root's empty list adds nothing.
  EXPECT_EQ(Tree(loaded).GatherLineCandidates({P(2, -200, 0), P(3, -200, 0)}), 1);
  EXPECT_EQ(Gathered(), std::vector<int>{0});
}

// Root splits x at 0: left (above) holds {0, 1, 3}, right (below) is itself split on y at
// 0 with leaves {1, 2} above and {4} below; the root lists {5}.
Support::CollisionBlock WalkOrderBlock() {
  std::vector<ColFace> faces;
  // Every face is the same floor and only the user words differ, so these tests look at gathering,
  // not geometry.
  for (uint16_t i = 0; i < 6; ++i) faces.push_back(Floor(0, i));
  return TreeBlock(faces, {CollisionSplit(0, 0.0f, true, true, {5}), CollisionLeaf({0, 1, 3}),
                           CollisionSplit(1, 0.0f, true, true), CollisionLeaf({1, 2}), CollisionLeaf({4})});
}

TEST(GfxColObjectBspTree, TheWalkVisitsRightBeforeLeftAndGathersAFaceOnce) {
  Support::LoadedColObject loaded = LoadTree(WalkOrderBlock());
  ColObjectBspTree& tree = Tree(loaded);
  // Crossing both planes: root faces, then right's right {4}, right's left {1, 2}, left.
  EXPECT_EQ(tree.GatherLineCandidates({P(-1, -1, 0), P(1, 1, 0)}), 6);
  EXPECT_EQ(Gathered(), (std::vector<int>{5, 4, 1, 2, 0, 3}));
  // A new walk starts from an empty scratch.
  EXPECT_EQ(tree.GatherLineCandidates({P(-2, 1, 0), P(-1, 2, 0)}), 2);
  EXPECT_EQ(Gathered(), (std::vector<int>{1, 2}));
}

TEST(GfxColObjectBspTree, TheLineWalkChoosesSidesByTheSegmentsEnds) {
  Support::LoadedColObject loaded = LoadTree(WalkOrderBlock());
  ColObjectBspTree& tree = Tree(loaded);
  const struct {
    float x0, x1;
    std::vector<int> gathered;
  } cases[] = {
      {-2, -1, {1, 2}},          // below the root's plane (y above the inner one)
      {1, 2, {0, 1, 3}},         // above it
      {-1, 1, {5, 1, 2, 0, 3}},  // across
      {0, 0, {5, 1, 2, 0, 3}},   // in the plane: its straddling faces are gathered too
      {5e-7f, 5e-7f, {5, 1, 2, 0, 3}},
      {-5e-7f, 3, {5, 1, 2, 0, 3}},  // within the tolerance at one end
  };
  // y runs from 1 to 2, above the inner plane, so the inner right leaf {4} never appears and only
  // x decides the outer side. Ends 5e-7 from x = 0 count as lying on the plane.
  for (const auto& c : cases) {
    tree.GatherLineCandidates({P(c.x0, 1, 0), P(c.x1, 2, 0)});
    EXPECT_EQ(Gathered(), c.gathered) << c.x0 << " " << c.x1;
  }
}

TEST(GfxColObjectBspTree, TheSphereWalkChoosesSidesByTheCentreAndRadius) {
  Support::LoadedColObject loaded = LoadTree(WalkOrderBlock());
  ColObjectBspTree& tree = Tree(loaded);
  const struct {
    float x;
    float radius;
    std::vector<int> gathered;
  } cases[] = {
      {-2, 1, {1, 2}},
      {2, 1, {0, 1, 3}},
      {-1, 1, {5, 1, 2, 0, 3}},  // reaching the plane
      {0, 0, {5, 1, 2, 0, 3}},
  };
  for (const auto& c : cases) {
    // The sphere spans x - radius to x + radius. At x = -1 with radius 1 it just reaches x = 0,
    // and a zero-radius sphere on the plane still takes both sides.
    tree.GatherSphereCandidates({Vector(c.x, 2, 0, c.radius)});
    EXPECT_EQ(Gathered(), c.gathered) << c.x << " " << c.radius;
  }
}

TEST(GfxColObjectBspTree, TheCapsuleWalkWidensTheSegmentByTheRadius) {
  Support::LoadedColObject loaded = LoadTree(WalkOrderBlock());
  ColObjectBspTree& tree = Tree(loaded);
  const struct {
    float x0, x1;
    float radius;
    std::vector<int> gathered;
  } cases[] = {
      {-3, -2, 1, {1, 2}},              // below the root's plane, radius and all
      {2, 3, 1, {0, 1, 3}},             // above it
      {-3, -0.5f, 1, {5, 1, 2, 0, 3}},  // the end sphere reaches across
      {3, 0.5f, 1, {5, 1, 2, 0, 3}},    // from the other side, the segment reversed
      {-1, 1, 0, {5, 1, 2, 0, 3}},      // the segment itself crosses
  };
  for (const auto& c : cases) {
    // y from 2 to 3 stays above the inner plane. At x = -0.5 with radius 1 the end sphere reaches
    // 0.5, past the root's plane; the reversed segment from 3 to 0.5 reaches -0.5 in the same way.
    tree.GatherCapsuleCandidates({P(c.x0, 2, 0), P(c.x1, 3, 0), c.radius});
    EXPECT_EQ(Gathered(), c.gathered) << c.x0 << " " << c.x1 << " " << c.radius;
  }
}

TEST(GfxColObjectBspTree, ACapsuleTouchesAFaceAcrossASplitPlane) {
  // Split z at 0: the floor at z = -0.05 lies right (below), a face far above lies left.
  // The capsule's segment runs at z = 0.05, above the plane and 0.1 from the floor.
  const std::vector<ColFace> faces = {Floor(-0.05f, 1), Floor(5, 2)};
  Support::CollisionBlock list;
  list.faces = faces;
  // The same faces as a plain face list and as a tree whose right (below) leaf holds the floor.
  Support::LoadedColObject forms[] = {Support::LoadCollisionBlock(list),
                                      LoadTree(TreeBlock(faces, {CollisionSplit(2, 0.0f, true, true),
                                                                 CollisionLeaf({1}), CollisionLeaf({0})}))};
  // Radius 0.5 from z = 0.05 reaches down to -0.45, across the plane, to the floor 0.1 below.
  const Gfx::Capsule capsule{P(1, 1, 0.05f), P(3, 1, 0.05f), 0.5f};
  float distances[2] = {FLT_MAX, FLT_MAX};
  ColFace touched[2] = {};
  for (int k = 0; k < 2; ++k) {
    ASSERT_NE(forms[k].object, nullptr);
    Vector point = kUntouched;
    EXPECT_EQ(forms[k].object->CylinderIntersectsApprox(capsule, point, distances[k], touched[k], 0, nullptr,
                                                        nullptr, true),
              Gfx::kColHit)
        << "type " << forms[k].object->GetType();
  }
  EXPECT_NEAR(distances[0], 0.1f, kTolerance);
  // The tree must give exactly the face list's distance.
  EXPECT_EQ(distances[1], distances[0]);
  EXPECT_EQ(touched[1].user, 1);
  EXPECT_EQ(touched[0].user, 1);
}

TEST(GfxColObjectBspTree, ASegmentInASplitPlaneHitsTheFacesAcrossIt) {
  // The root splits z at 0 and lists only the upright face at x = 1; the children hold
  // faces far above and below.
  const std::vector<ColFace> faces = {Support::CollisionFace(P(1, -1, -1), P(1, 1, -1), P(1, 0, 1), 0, 7),
                                      Floor(5, 1), Floor(-5, 2)};
  Support::LoadedColObject loaded = LoadTree(
      TreeBlock(faces, {CollisionSplit(2, 0.0f, true, true, {0}), CollisionLeaf({1}), CollisionLeaf({2})}));
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  EXPECT_EQ(loaded.object->LineIntersects({P(0, 0, 0), P(2, 0, 0)}, distance, point, face, false, 0),
            Gfx::kColHit);
  // From the origin along +x, the upright face at x = 1 is one unit away.
  EXPECT_NEAR(distance, 1.0f, kTolerance);
  EXPECT_EQ(face.user, 7);
}

TEST(GfxColObjectBspTree, StopAtFirstHitAnswersTheFirstGatheredHitThoughANearerOneFollows) {
  // Split z at -1: the near face (z = 0) lies left, the far one (z = -2) right, which the
  // walk visits first.
  Support::LoadedColObject loaded =
      LoadTree(TreeBlock({Floor(0, 0), Floor(-2, 1)},
                         {CollisionSplit(2, -1.0f, true, true), CollisionLeaf({0}), CollisionLeaf({1})}));
  const Gfx::Line line{P(1, 1, 3), P(1, 1, -3)};
  // With stopping, the right leaf's far face (z = -2, 3 + 2 = 5 away) comes first. Without
  // stopping, the nearer face at z = 0, 3 away, wins.
  for (bool stop : {true, false}) {
    float distance = FLT_MAX;
    Vector point = kUntouched;
    ColFace face{};
    EXPECT_EQ(loaded.object->LineIntersects(line, distance, point, face, stop, 0), Gfx::kColHit);
    EXPECT_NEAR(distance, stop ? 5.0f : 3.0f, kTolerance);
    EXPECT_EQ(face.user, stop ? 1 : 0);
  }
}

TEST(GfxColObjectBspTree, AnEmptyGatherMissesALineButIsBehindForSpheresAndCapsules) {
  // Only a left child: nothing lies below x = 0. The box is wide so the bound lets all in.
  Support::CollisionBlock block =
      TreeBlock({Floor(0, 0, 1)}, {CollisionSplit(0, 0.0f, true, false), CollisionLeaf({0})});
  // The box is wide enough that the bound admits shapes below x = 0, so the walk itself is what
  // finds nothing.
  block.box = Gfx::Bbox{P(-10, -10, -10), P(10, 10, 10)};
  Support::LoadedColObject loaded = LoadTree(block);
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  // After an empty gather the line reports a miss, while the sphere, multi-contact and capsule
  // queries below report behind.
  EXPECT_EQ(loaded.object->LineIntersects({P(-5, 0, 1), P(-4, 1, -1)}, distance, point, face, false, 0),
            Gfx::kColMiss);
  EXPECT_EQ(loaded.object->SphereIntersects({Vector(-5, 0, 0, 1)}, point, distance, face, 0),
            Gfx::kColBehind);
  int count = 2;
  Vector points[2];
  float distances[2];
  ColFace faces[2];
  EXPECT_EQ(
      loaded.object->SphereIntersects({Vector(-5, 0, 0, 1)}, points, distances, faces, count, nullptr, 0),
      Gfx::kColBehind);
  // Unlike a miss outside the bound, an empty gather sets the count to zero.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(loaded.object->CylinderIntersectsApprox({P(-5, 0, 0), P(-5, 1, 0), 0.5f}, point, distance, face,
                                                    0, nullptr, nullptr, true),
            Gfx::kColBehind);
  // None of the queries wrote the distance or the point.
  EXPECT_EQ(distance, FLT_MAX);
  EXPECT_EQ(point.x, kUntouched.x);
}

TEST(GfxColObjectBspTree, ShapesOutsideTheBoundMissWithOutputsAndCountUntouched) {
  Support::LoadedColObject loaded = LoadTree(TreeBlock({Floor(0, 0)}, {CollisionLeaf({0})}));
  const Gfx::Sphere far{Vector(50, 50, 50, 1)};
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  face.user = 9;
  // The sphere at (50, 50, 50) lies far outside the single floor's bound, so it fails the bound
  // check.
  EXPECT_EQ(loaded.object->SphereIntersects(far, point, distance, face, 0), Gfx::kColMiss);
  EXPECT_EQ(loaded.object->CylinderIntersectsApprox({P(50, 50, 50), P(51, 50, 50), 1}, point, distance, face,
                                                    0, nullptr, nullptr, true),
            Gfx::kColMiss);
  int count = 3;
  Vector points[3] = {kUntouched, kUntouched, kUntouched};
  float distances[3] = {-1, -1, -1};
  ColFace faces[3] = {};
  EXPECT_EQ(loaded.object->SphereIntersects(far, points, distances, faces, count, nullptr, 0), Gfx::kColMiss);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(distances[0], -1);
  EXPECT_EQ(distance, FLT_MAX);
  EXPECT_EQ(point.x, kUntouched.x);
  EXPECT_EQ(face.user, 9);
}

TEST(GfxColObjectBspTree, TheCodeSaysWhetherTheCentreIsBehindEveryMissedFace) {
  const std::vector<ColFace> cube = Support::CollisionCube(1.0f);
  Support::LoadedColObject loaded = LoadTree(TreeBlock(cube, Support::BuildCollisionTree(cube, 1)));
  // More than one node, so the codes come from a real walk over split planes.
  ASSERT_GT(Tree(loaded).GetNumNodes(), 1);
  const struct {
    Vector center;
    int code;
  } cases[] = {
      {Vector(0, 0, 0, 0.9f), Gfx::kColBehind},
      {Vector(0, 0, 1.9f, 0.5f), Gfx::kColMiss},
      {Vector(0, 0, 0.8f, 0.5f), Gfx::kColHit},
  };
  for (const auto& c : cases) {
    float distance = FLT_MAX;
    Vector point = kUntouched;
    ColFace face{};
    EXPECT_EQ(loaded.object->SphereIntersects({c.center}, point, distance, face, 0), c.code) << c.center.z;
    // A capsule 0.01 long with the same centre and radius must give the same code as the sphere.
    const Gfx::Capsule capsule{c.center, c.center + Vector(0.01f, 0, 0, 0), c.center.w};
    EXPECT_EQ(
        loaded.object->CylinderIntersectsApprox(capsule, point, distance, face, 0, nullptr, nullptr, true),
        c.code)
        << c.center.z;
  }
}

TEST(GfxColObjectBspTree, PipRefusesInconsistentTrees) {
  const std::vector<ColFace> two = {Floor(0, 0), Floor(1, 1)};
  struct Case {
    const char* what;
    Support::CollisionBlock block;
    size_t cut;  // bytes taken off the end
  };
  std::vector<Case> cases = {
      {"a face index beyond the faces", TreeBlock(two, {CollisionLeaf({0, 2})}), 0},
      {"a child the stream lacks", TreeBlock(two, {CollisionSplit(0, 0, true, true), CollisionLeaf({0})}), 0},
      {"a stream cut inside an index list", TreeBlock(two, {CollisionLeaf({0, 1, 0})}), 4},
      {"no node at all", TreeBlock(two, {}), 0},
  };
  // One face over kMaxCollidableFaces is refused, even though the leaf references only face 0.
  std::vector<ColFace> many(Gfx::kMaxCollidableFaces + 1, Floor(0, 0));
  cases.push_back({"more faces than the scratch holds", TreeBlock(many, {CollisionLeaf({0})}), 0});
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Support::CollisionWriter::BlockBytes(c.block);
    // A three-index leaf holds 6 index bytes and 2 padding bytes, so cutting 4 ends the stream
    // inside its list.
    bytes.resize(bytes.size() - c.cut);
    ColObjectBspTree tree;
    // Each inconsistency must make Pip return null.
    EXPECT_EQ(tree.Pip(bytes.data(), bytes.data() + bytes.size()), nullptr) << c.what;
  }
}

TEST(GfxColObjectBspTree, AFullTreeGathersEveryFaceUpToTheLimit) {
  std::vector<ColFace> faces;
  std::vector<uint16_t> indices;
  for (int i = 0; i < Gfx::kMaxCollidableFaces; ++i) {
    faces.push_back(Floor(0, static_cast<uint16_t>(i)));
    // The indices run in reverse, so the first gathered face shows that the list order is kept.
    indices.push_back(static_cast<uint16_t>(Gfx::kMaxCollidableFaces - 1 - i));
  }
  // Every face twice over: once in the root's own list, once in its leaf.
  Support::LoadedColObject loaded =
      LoadTree(TreeBlock(faces, {CollisionSplit(2, 0.0f, true, false, indices), CollisionLeaf(indices)}));
  // The sphere at z = 0 reaches the plane z = 0, so both the root's list and its left leaf are
  // taken. Because each face is kept once, the total is exactly the limit.
  EXPECT_EQ(Tree(loaded).GatherSphereCandidates({Vector(1, 1, 0, 1)}), Gfx::kMaxCollidableFaces);
  EXPECT_EQ(Gfx::s_collidable_faces[0], Gfx::kMaxCollidableFaces - 1);
}

// Each slot of each form, with the face's flags 0x0110.
int QuerySlot(Gfx::ColObject& object, int slot, short mask, float& distance, ColFace& face) {
  Vector point = kUntouched;
  switch (slot) {
    case 0:
      return object.LineIntersects({P(1, 1, 2), P(1, 1, -2)}, distance, point, face, false, mask);
    case 1:
      return object.SphereIntersects({Vector(1, 1, 0.5f, 1)}, point, distance, face, mask);
    case 2: {
      int count = 1;
      const int code =
          object.SphereIntersects({Vector(1, 1, 0.5f, 1)}, &point, &distance, &face, count, nullptr, mask);
      // Returns -1 for an inconsistent count: after a hit the count must be 1, otherwise 0.
      return count == (code == Gfx::kColHit ? 1 : 0) ? code : -1;
    }
    default:
      return object.CylinderIntersectsApprox({P(0.5f, 1, 0.4f), P(1.5f, 1, 0.4f), 0.5f}, point, distance,
                                             face, mask, nullptr, nullptr, true);
  }
}

TEST(GfxColObjectQueries, TheExclusionMaskHidesFacesSharingABitInEveryQuery) {
  // One floor with flags 0x0110 and user 3, loaded in both forms.
  const std::vector<ColFace> faces = {Floor(0, 3, 0, 0x0110)};
  Support::CollisionBlock list;
  list.faces = faces;
  Support::LoadedColObject forms[] = {Support::LoadCollisionBlock(list),
                                      LoadTree(TreeBlock(faces, {CollisionLeaf({0})}))};
  const struct {
    short mask;
    bool hidden;
  } masks[] = {{0, false}, {0x0001, false}, {0x0100, true}, {0x0011, true}, {-1, true}};
  // A face is hidden when the mask shares any bit with 0x0110: 0x0001 shares none, 0x0011 shares
  // 0x0010, and -1 shares all of them.
  for (Support::LoadedColObject& form : forms) {
    ASSERT_NE(form.object, nullptr);
    for (int slot = 0; slot < 4; ++slot) {
      for (const auto& m : masks) {
        float distance = FLT_MAX;
        ColFace face{};
        const int code = QuerySlot(*form.object, slot, m.mask, distance, face);
        EXPECT_EQ(code, m.hidden ? Gfx::kColMiss : Gfx::kColHit)
            << "type " << form.object->GetType() << " slot " << slot << " mask " << m.mask;
        // A hidden face leaves the zeroed face output untouched in every slot.
        EXPECT_EQ(face.user, m.hidden ? 0 : 3);
      }
    }
  }
}

// A bumpy height field of 2 x 12 x 12 faces over [0, 12]^2, each face's user word its index.
std::vector<ColFace> Terrain(std::mt19937& random) {
  std::uniform_real_distribution<float> height(-1.0f, 1.0f);
  // 13 x 13 heights give 12 x 12 cells, each split along its a-c diagonal into two triangles, 288
  // faces in all.
  float h[13][13];
  for (auto& row : h) {
    for (float& value : row) value = height(random);
  }
  std::vector<ColFace> faces;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 12; ++j) {
      const float x = float(i), y = float(j);
      const Vector a = P(x, y, h[i][j]), b = P(x + 1, y, h[i + 1][j]);
      const Vector c = P(x + 1, y + 1, h[i + 1][j + 1]), d = P(x, y + 1, h[i][j + 1]);
      faces.push_back(Support::CollisionFace(a, b, c, 0, static_cast<uint16_t>(faces.size())));
      faces.push_back(Support::CollisionFace(a, c, d, 0, static_cast<uint16_t>(faces.size())));
    }
  }
  return faces;
}

TEST(GfxColObjectQueries, TheTreeFindsWhatTheFaceListFinds) {
  // A fixed seed keeps the terrain and the queries the same from run to run.
  std::mt19937 random(20240613);
  const std::vector<ColFace> faces = Terrain(random);
  Support::CollisionBlock list;
  list.faces = faces;
  Support::LoadedColObject reference = Support::LoadCollisionBlock(list);
  Support::LoadedColObject loaded = LoadTree(TreeBlock(faces, Support::BuildCollisionTree(faces)));
  ColObjectBspTree& tree = Tree(loaded);
  // Enough nodes that the walk has planes to prune by.
  ASSERT_GT(tree.GetNumNodes(), 30);

  std::uniform_real_distribution<float> across(-1.0f, 13.0f), up(-2.0f, 2.0f), step(-1.5f, 1.5f),
      size(0.05f, 1.0f);
  int hits = 0;
  int gathered = 0;
  for (int i = 0; i < 400; ++i) {
    const Vector a = P(across(random), across(random), up(random));
    // Each step coordinate is at most 1.5, so segments often cross several cells.
    const Vector b = a + Vector(step(random), step(random), step(random), 0);
    const float radius = size(random);
    struct Answer {
      int code;
      float distance = FLT_MAX;
      ColFace face{};
    };
    auto ask = [&](Gfx::ColObject& object, int query) {
      Answer answer;
      Vector point;
      switch (query) {
        case 0:
          answer.code = object.LineIntersects({a, b}, answer.distance, point, answer.face, false, 0);
          break;
        case 1:
          answer.code = object.SphereIntersects({Vector(a.x, a.y, a.z, radius)}, point, answer.distance,
                                                answer.face, 0);
          break;
        default:
          answer.code = object.CylinderIntersectsApprox({a, b, radius}, point, answer.distance, answer.face,
                                                        0, nullptr, nullptr, true);
      }
      return answer;
    };
    for (int query = 0; query < 3; ++query) {
      const Answer expected = ask(*reference.object, query);
      const Answer actual = ask(tree, query);
      // The tree is asked second, so the scratch holds its gather; 400 cases of 3 queries sum over
      // 1200 walks.
      gathered += Gfx::s_num_collidable_faces;
      ASSERT_EQ(actual.code == Gfx::kColHit, expected.code == Gfx::kColHit)
          << "query " << query << " case " << i;
      if (expected.code != Gfx::kColHit) continue;
      ++hits;
      // Distances must match exactly, not just within a tolerance.
      EXPECT_EQ(actual.distance, expected.distance) << "query " << query << " case " << i;
      // Spheres often touch at a corner shared by several faces, equally near.
      if (query == 0) {
        EXPECT_EQ(actual.face.user, expected.face.user) << "case " << i;
      }
    }

    // All contacts of the sphere: the same faces, in the tree's own order.
    Vector points[64];
    float distances[64];
    ColFace contacts[2][64];
    int counts[2] = {64, 64};
    const Gfx::Sphere sphere{Vector(a.x, a.y, a.z, radius)};
    // A radius of at most 1 touches faces in at most a 3 x 3 block of cells, 18 faces, so 64 slots
    // never cut either list short.
    const int codes[2] = {
        reference.object->SphereIntersects(sphere, points, distances, contacts[0], counts[0], nullptr, 0),
        tree.SphereIntersects(sphere, points, distances, contacts[1], counts[1], nullptr, 0)};
    // Sets are used, since the two forms visit faces in different orders.
    std::set<int> found[2];
    for (int k = 0; k < 2; ++k) {
      if (codes[k] != Gfx::kColHit) continue;  // the count is read only after a contact
      for (int c = 0; c < counts[k]; ++c) found[k].insert(contacts[k][c].user);
    }
    EXPECT_EQ(found[1], found[0]) << "case " << i;
  }
  EXPECT_GT(hits, 200);
  // The walk prunes: on average a query gathers a small part of the faces.
  EXPECT_LT(gathered / 1200, static_cast<int>(faces.size()) / 8);
}

}  // namespace
