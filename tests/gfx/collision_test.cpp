/*
 * Tests one collision block at a time: parsing a face-list block with Pip, then the line, sphere,
 * multi-contact sphere and capsule queries against single floors and a cube. Each query returns
 * kColHit, kColMiss or kColBehind and writes its distance, point and face only on a hit. Most
 * cases therefore start the outputs at FLT_MAX or kUntouched and check that these survive a
 * non-hit. Blocks are written to bytes by the test writer and loaded back through the support
 * loader.
 */
#include "gfx/collision.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/support/math_expect.h"
#include "tests/support/collision_writer.h"

namespace {

using Gfx::ColFace;
using Gfx::ColObject;
using Support::ExpectNear3;
using Support::P;
using Math::Vector;

constexpr float kTolerance = 1e-4f;
// A sentinel far from every face here, showing when a point was left unwritten.
const Vector kUntouched(-99, -99, -99, -99);

Support::LoadedColObject FaceList(std::vector<ColFace> faces) {
  Support::CollisionBlock block;
  block.faces = std::move(faces);
  Support::LoadedColObject loaded = Support::LoadCollisionBlock(block);
  // A null object fails the calling test but is still returned.
  EXPECT_NE(loaded.object, nullptr);
  return loaded;
}

// A face of z = height over [0, 4] x [0, 4] (right angle at the origin), facing +z.
ColFace Floor(float height, int16_t flags = 0, uint16_t user = 0) {
  return Support::CollisionFace(P(0, 0, height), P(4, 0, height), P(0, 4, height), flags, user);
}

TEST(GfxColObjectFaceList, PipPlacesTheFacesAndAnswersTheNextBlock) {
  Support::CollisionBlock block;
  block.name = 0xC0FFEE01;
  block.faces = {Floor(0), Floor(1, -2, 0xBEEF), Floor(2)};
  block.box = Gfx::Bbox{P(-1, -2, -3), P(3, 2, 1)};
  block.stored_sphere = Vector(50, 50, 50, 1);  // stale: recomputed from the box
  const std::vector<uint8_t> bytes = Support::CollisionWriter::BlockBytes(block);
  // An 80-byte block header, then one 64-byte record per face.
  ASSERT_EQ(bytes.size(), 80u + 3 * 64);

  Gfx::ColObjectFaceList object;
  // Pip returns the first byte after this block, where a following block would start.
  EXPECT_EQ(object.Pip(bytes.data(), bytes.data() + bytes.size()), bytes.data() + 80 + 3 * 64);
  EXPECT_EQ(object.GetFaceRecords(), bytes.data() + 80);
  EXPECT_EQ(object.GetChecksum(), 0xC0FFEE01u);
  EXPECT_EQ(object.GetType(), ColObject::kFaceList);
  EXPECT_EQ(object.GetNumFaces(), 3);
  ExpectNear3(object.GetBoundingBox().min, P(-1, -2, -3), kTolerance);
  // The sphere comes from the box. Its centre (1, 0, -1) lies midway between the corners, and its
  // radius is half the diagonal of the 4 x 4 x 4 box, sqrt(4 + 4 + 4) = sqrt(12).
  ExpectNear3(object.GetBoundingSphere().center, P(1, 0, -1), kTolerance);
  EXPECT_NEAR(object.GetBoundingSphere().GetRadius(), std::sqrt(12.0f), kTolerance);

  const ColFace face = object.GetFace(1);
  ExpectNear3(face.vertex[1], P(4, 0, 1), kTolerance);
  // The winding from (0, 0) to (4, 0) to (0, 4) is counterclockwise seen from above, which gives
  // +z.
  EXPECT_FLOAT_EQ(face.normal.z, 1.0f);
  // Flags are signed 16-bit and the user word is unsigned; both are read back exactly.
  EXPECT_EQ(face.flags, -2);
  EXPECT_EQ(face.user, 0xBEEF);
}

TEST(GfxColObjectFaceList, PipRefusesABlockCutShortOrWithANegativeCount) {
  Support::CollisionBlock block;
  block.faces = {Floor(0), Floor(1)};
  std::vector<uint8_t> bytes = Support::CollisionWriter::BlockBytes(block);
  // No bytes, one byte short of the header, a header without its faces, and one byte short of the
  // last face.
  for (size_t size : {size_t{0}, size_t{79}, size_t{80}, bytes.size() - 1}) {
    Gfx::ColObjectFaceList object;
    EXPECT_EQ(object.Pip(bytes.data(), bytes.data() + size), nullptr) << size;
  }
  // Offset 64 within the header is the face count, and 0x80000000 reads as negative.
  Bytes::StoreBE32(bytes.data() + 64, 0x80000000);
  Gfx::ColObjectFaceList object;
  EXPECT_EQ(object.Pip(bytes.data(), bytes.data() + bytes.size()), nullptr);
}

TEST(GfxColObjectFaceList, ANoFaceObjectFindsNothing) {
  Support::LoadedColObject empty = FaceList({});
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  // An object with no faces reports behind, not a miss, and leaves the distance alone.
  EXPECT_EQ(empty.object->LineIntersects({P(0, 0, 5), P(0, 0, -5)}, distance, point, face, false, 0),
            Gfx::kColBehind);
  EXPECT_EQ(distance, FLT_MAX);
}

TEST(GfxColObjectFaceList, TheLineFindsTheNearestFaceAndKeepsTheFirstOfEqualOnes) {
  // Visited far, near, and an equal copy of the near one.
  Support::LoadedColObject floors = FaceList({Floor(-2, 0, 1), Floor(0, 0, 2), Floor(0, 0, 3)});
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  // From z = 3 the faces at -2 and 0 lie 5 and 3 away. The copy at distance 3 does not replace the
  // first face found at that distance, so user 2 wins.
  EXPECT_EQ(floors.object->LineIntersects({P(1, 1, 3), P(1, 1, -3)}, distance, point, face, false, 0),
            Gfx::kColHit);
  EXPECT_NEAR(distance, 3.0f, kTolerance);
  ExpectNear3(point, P(1, 1, 0), kTolerance);
  EXPECT_EQ(face.user, 2);
}

TEST(GfxColObjectFaceList, StopAtFirstHitAnswersTheFirstFaceVisitedEvenIfFarther) {
  Support::LoadedColObject floors = FaceList({Floor(-2, 0, 1), Floor(0, 0, 2)});
  const Gfx::Line line{P(1, 1, 3), P(1, 1, -3)};
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  // Stopping takes the first face in stored order, at z = -2, so the distance is 3 + 2 = 5.
  EXPECT_EQ(floors.object->LineIntersects(line, distance, point, face, true, 0), Gfx::kColHit);
  EXPECT_NEAR(distance, 5.0f, kTolerance);
  EXPECT_EQ(face.user, 1);

  // A first hit farther than the distance passed still ends the query, outputs unchanged.
  distance = 4.0f;
  point = kUntouched;
  face.user = 77;
  EXPECT_EQ(floors.object->LineIntersects(line, distance, point, face, true, 0), Gfx::kColHit);
  EXPECT_EQ(distance, 4.0f);
  EXPECT_EQ(point.x, kUntouched.x);
  EXPECT_EQ(face.user, 77);
}

TEST(GfxColObjectFaceList, TheLineCodeSaysWhetherTheStartLiesInFrontOfAMissedFace) {
  Support::LoadedColObject cube = FaceList(Support::CollisionCube(1.0f));
  const struct {
    Gfx::Line line;
    int code;
  } cases[] = {
      {{P(0, 0, 0), P(0.5f, 0.2f, 0.1f)}, Gfx::kColBehind},  // inside, reaching no face
      {{P(0, 0, 3), P(0, 0.5f, 2)}, Gfx::kColMiss},          // outside, short of the cube
      {{P(3, 3, 3), P(4, 4, 4)}, Gfx::kColMiss},             // in front of several
      {{P(0, 0, 0), P(0, 0, 5)}, Gfx::kColHit},              // out through the top
  };
  for (const auto& c : cases) {
    float distance = FLT_MAX;
    Vector point = kUntouched;
    ColFace face{};
    EXPECT_EQ(cube.object->LineIntersects(c.line, distance, point, face, false, 0), c.code)
        << c.line.end.x << " " << c.line.end.z;
    // A non-hit must leave the distance at FLT_MAX, whatever the code.
    if (c.code != Gfx::kColHit) {
      EXPECT_EQ(distance, FLT_MAX);
    }
  }
}

TEST(GfxColObjectFaceList, TheSphereTouchesAFaceInsideOrAtAnEdge) {
  Support::LoadedColObject floor = FaceList({Floor(0, 0, 5)});
  float distance = FLT_MAX;
  Vector point = kUntouched;
  ColFace face{};
  // Straight above the face, the contact is the foot of the perpendicular, 0.5 below the centre.
  EXPECT_EQ(floor.object->SphereIntersects({Vector(1, 1, 0.5f, 1)}, point, distance, face, 0), Gfx::kColHit);
  ExpectNear3(point, P(1, 1, 0), kTolerance);
  EXPECT_NEAR(distance, 0.5f, kTolerance);
  EXPECT_EQ(face.user, 5);

  // Beside the edge y = 0: the contact is on the edge.
  distance = FLT_MAX;
  EXPECT_EQ(floor.object->SphereIntersects({Vector(2, -0.3f, 0.4f, 1)}, point, distance, face, 0),
            Gfx::kColHit);
  ExpectNear3(point, P(2, 0, 0), kTolerance);
  // The nearest edge point is (2, 0, 0), at sqrt(0.3 squared + 0.4 squared) = 0.5 from the centre.
  EXPECT_NEAR(distance, 0.5f, kTolerance);
}

TEST(GfxColObjectFaceList, TheSphereCodeSaysWhereTheCentreLies) {
  Support::LoadedColObject cube = FaceList(Support::CollisionCube(1.0f));
  const struct {
    Vector sphere;
    int code;
  } cases[] = {
      {Vector(0, 0, 0, 0.5f), Gfx::kColBehind},
      {Vector(0, 0, 0.8f, 0.5f), Gfx::kColHit},
      {Vector(0, 0, 1.9f, 0.5f), Gfx::kColMiss},  // near enough for the bound, not for a face
      {Vector(10, 0, 0, 0.5f), Gfx::kColMiss},    // beyond the bound
  };
  for (const auto& c : cases) {
    float distance = FLT_MAX;
    Vector point = kUntouched;
    ColFace face{};
    face.user = 9;
    // At z = 1.9 the top face at z = 1 is 0.9 away, more than the radius 0.5, so no face is
    // touched.
    EXPECT_EQ(cube.object->SphereIntersects({c.sphere}, point, distance, face, 0), c.code) << c.sphere.z;
    if (c.code != Gfx::kColHit) {
      EXPECT_EQ(distance, FLT_MAX);
      EXPECT_EQ(point.x, kUntouched.x);
      EXPECT_EQ(face.user, 9);
    }
  }
}

TEST(GfxColObjectFaceList, ManyContactsRecordsUpToTheCapacityInVisitingOrder) {
  std::vector<ColFace> faces;
  for (int i = 0; i < 5; ++i)
    faces.push_back(Floor(0.1f * static_cast<float>(i), 0, static_cast<uint16_t>(i)));
  Support::LoadedColObject floors = FaceList(faces);
  // Radius 1 around z = 0.15 reaches all five floors, at heights 0 to 0.4.
  const Gfx::Sphere sphere{Vector(1, 1, 0.15f, 1)};

  Vector points[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  float distances[4] = {-1, -1, -1, -1};
  ColFace hit[4] = {};
  float facings[4] = {-5, -5, -5, -5};
  int count = 3;
  // The capacity is three, so faces 3 and 4 are not recorded and slot 3 keeps its sentinels.
  EXPECT_EQ(floors.object->SphereIntersects(sphere, points, distances, hit, count, facings, 0), Gfx::kColHit);
  ASSERT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hit[i].user, i);
    // The distances are 0.15, 0.05 and 0.05: the vertical gap from z = 0.15 to each floor's
    // height.
    EXPECT_NEAR(distances[i], std::fabs(0.15f - 0.1f * static_cast<float>(i)), kTolerance);
    ExpectNear3(points[i], P(1, 1, 0.1f * static_cast<float>(i)), kTolerance);
  }
  // The centre lies above faces 0 and 1, below face 2.
  EXPECT_GT(facings[0], 0.0f);
  EXPECT_LT(facings[2], 0.0f);
  EXPECT_EQ(distances[3], -1);
  EXPECT_EQ(facings[3], -5);

  count = 4;
  // A miss beyond the bound leaves the count as it was passed.
  EXPECT_EQ(
      floors.object->SphereIntersects({Vector(40, 40, 40, 1)}, points, distances, hit, count, nullptr, 0),
      Gfx::kColMiss);
  EXPECT_EQ(count, 4);
}

TEST(GfxColObjectFaceList, TheCapsuleTouchesAndItsCodeSaysWhereItStarts) {
  Support::LoadedColObject cube = FaceList(Support::CollisionCube(1.0f));
  const struct {
    Gfx::Capsule capsule;
    int code;
  } cases[] = {
      {{P(0, 0, 0), P(0, 0.2f, 0), 0.2f}, Gfx::kColBehind},
      {{P(-0.5f, 0, 1.2f), P(0.5f, 0, 1.2f), 0.3f}, Gfx::kColHit},
      {{P(-3, 0, 1.6f), P(3, 0, 1.6f), 0.3f}, Gfx::kColMiss},
      {{P(-3, 9, 9), P(3, 9, 9), 0.3f}, Gfx::kColMiss},
  };
  // Starting inside the cube gives behind. At z = 1.6 the segment is 0.6 above the top face,
  // beyond the radius 0.3, so that case misses.
  for (const auto& c : cases) {
    float distance = FLT_MAX;
    Vector point = kUntouched;
    ColFace face{};
    EXPECT_EQ(
        cube.object->CylinderIntersectsApprox(c.capsule, point, distance, face, 0, nullptr, nullptr, true),
        c.code)
        << c.capsule.start.z;
    // The segment at z = 1.2 is 0.2 above the top face, within the radius 0.3. The reported
    // distance is that 0.2, not the gap left after subtracting the radius.
    if (c.code == Gfx::kColHit) {
      EXPECT_NEAR(point.z, 1.0f, kTolerance);
      EXPECT_NEAR(distance, 0.2f, kTolerance);
    } else {
      EXPECT_EQ(distance, FLT_MAX);
    }
  }
}

}  // namespace
