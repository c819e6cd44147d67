/*
 * Checks the sphere, axis-aligned box and oriented box collision volumes against geometry worked
 * by hand. Each volume is built in local space, placed by SetMatrix, then queried for its
 * partition box, point containment, sphere and line intersection, sizing from a scripted instance
 * and cloning. The tests fix an order of calls: SetOffset and InitializeFromInstance change the
 * shape, but a sphere's world partition box is only recomputed by the next SetMatrix. Shared
 * helpers build a matrix turned 45 degrees about y, spheres and boxes, and compare boxes within a
 * tolerance. The last tests loop over every kind for the queries that no kind answers.
 */
#include "obj/elements/collision_volume.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/collision_manager.h"
#include "obj/elements/box_collision_volume.h"
#include "obj/elements/obox_collision_volume.h"
#include "obj/elements/spherical_collision_volume.h"
#include "tests/support/math_expect.h"
#include "tests/support/scripted_instance.h"

namespace ObjTest {
namespace {

using Support::ExpectNear3;
using Support::P;
using Support::Translation;

// A unit-extent square turned 45 degrees puts its corner (1, 1) at sqrt(1*1 + 1*1) ≈ 1.41421 from
// the centre, so the oriented box reaches that far along x and z.
constexpr float kHalfDiagonal = 1.41421f;

// Turned 45 degrees about y, then moved to the point.
Math::Matrix TurnedAt(float x, float y, float z) {
  // The rotation is pi/4 radians about y, and the axis has w zero because it is a direction.
  Math::Matrix matrix(Math::Vector(0.0f, 1.0f, 0.0f, 0.0f), 0.785398163f);
  // Row 3 holds the translation, so writing it leaves the rotation part as built.
  matrix[3] = P(x, y, z);
  return matrix;
}

Gfx::Sphere Sphere(const Math::Vector& center, float radius) {
  // A Gfx::Sphere is brace-built from its centre alone, so the radius is set afterwards.
  Gfx::Sphere sphere{center};
  sphere.SetRadius(radius);
  return sphere;
}

Gfx::Bbox Box(const Math::Vector& min, const Math::Vector& max) { return Gfx::Bbox{min, max}; }

// Both corners are compared within the tolerance; the turned boxes pass a looser tolerance to
// absorb the rounding in sqrt 2.
void ExpectBox(const Gfx::Bbox& actual, const Math::Vector& min, const Math::Vector& max, float tolerance = 1e-5f) {
  ExpectNear3(actual.min, min, tolerance);
  ExpectNear3(actual.max, max, tolerance);
}

const Math::Vector kOrigin = P(0, 0, 0);
// The w of zero marks a direction; used as box half-extents it gives a box from -1 to 1 on each
// axis.
const Math::Vector kUnit = Math::Vector(1, 1, 1, 0);

// ---- Spheres ----------------------------------------------------------------------------

struct SphereQuery {
  // This is the centre x of a radius-one query sphere on the x axis; the other fields are what the
  // volume at x = 10 should answer, and depth and contact are only checked on a hit.
  float x;
  bool hit;
  float depth;
  float contact_x;
};

class UnitSphereAtTen : public testing::TestWithParam<SphereQuery> {};

TEST_P(UnitSphereAtTen, AnswersAQuerySphereOfRadiusOne) {
  Obj::SphericalCollisionVolume volume(kOrigin, 1.0f);
  volume.SetMatrix(Translation(10, 0, 0));
  float depth = -1.0f;
  Math::Vector contact;
  // ASSERT ends the test on a wrong hit flag, so the depth checks never run against a miss.
  ASSERT_EQ(volume.SphereIntersects(Sphere(P(GetParam().x, 0, 0), 1.0f), depth, contact), GetParam().hit);
  if (!GetParam().hit) return;
  EXPECT_NEAR(depth, GetParam().depth, 1e-5f);
  ExpectNear3(contact, P(GetParam().contact_x, 0, 0));
}

// At x = 11.5 the centres are 1.5 apart and the radii sum to 2, so depth is 0.5 and contact is the
// volume's surface at x = 11. At x = 12 the spheres just touch with depth 0, and x = 12.5 misses.
// A concentric query gives depth 2 with contact at the centre.
INSTANTIATE_TEST_SUITE_P(Queries, UnitSphereAtTen,
                         testing::Values(SphereQuery{11.5f, true, 0.5f, 11.0f}, SphereQuery{12.5f, false, 0, 0},
                                         SphereQuery{12.0f, true, 0.0f, 11.0f},
                                         SphereQuery{10.0f, true, 2.0f, 10.0f}));

TEST(SphericalCollisionVolume, ItsPartitionBoxBoundsTheWorldSphereAndFollowsOnlyTheMatrix) {
  Obj::SphericalCollisionVolume volume(P(1, 2, 3), 0.5f);
  // At identity the world sphere is the local one: centre (1, 2, 3) ± 0.5.
  ExpectBox(volume.GetPartitionBox(), P(0.5f, 1.5f, 2.5f), P(1.5f, 2.5f, 3.5f));  // at identity
  Obj::SphericalCollisionVolume unit(kOrigin, 1.0f);
  unit.SetMatrix(Translation(10, 0, 0));
  ExpectBox(unit.GetPartitionBox(), P(9, -1, -1), P(11, 1, 1));
  // SetOffset moves the local centre, but the partition box keeps the old one until the next
  // SetMatrix.
  unit.SetOffset(P(0, 5, 0));
  EXPECT_FLOAT_EQ(unit.GetRadius(), 1.0f);
  ExpectNear3(unit.GetOffset(), P(0, 5, 0));
  ExpectBox(unit.GetPartitionBox(), P(9, -1, -1), P(11, 1, 1));
  unit.SetMatrix(Translation(10, 0, 0));
  // The new matrix places the offset centre (0, 5, 0) at (10, 5, 0), so y spans 4 to 6.
  ExpectBox(unit.GetPartitionBox(), P(9, 4, -1), P(11, 6, 1));
}

TEST(SphericalCollisionVolume, ContainsItsSurfaceAndHitsLinesThroughIt) {
  Obj::SphericalCollisionVolume volume(kOrigin, 1.0f);
  volume.SetMatrix(Translation(10, 0, 0));
  // Points on the surface count as contained, while a point 0.01 beyond does not.
  EXPECT_TRUE(volume.ContainsPoint(P(11, 0, 0)));
  EXPECT_TRUE(volume.ContainsPoint(P(10, -1, 0)));
  EXPECT_FALSE(volume.ContainsPoint(P(11.01f, 0, 0)));
  float distance = -1.0f;
  Math::Vector hit;
  const Gfx::Line through{P(10, -5, 0), P(10, 5, 0)};
  ASSERT_TRUE(volume.LineIntersects(through, distance, hit));
  // The reported distance is measured from the line's start to the hit point.
  EXPECT_NEAR(distance, (through.start - hit).Length(), 1e-5f);
  // This line passes 2 from the centre, outside the radius of 1.
  const Gfx::Line past{P(12, -5, 0), P(12, 5, 0)};
  EXPECT_FALSE(volume.LineIntersects(past, distance, hit));
}

TEST(SphericalCollisionVolume, SizesItselfFromTheInstancesSphereAndClonesItsShapeAndMatrix) {
  Obj::SphericalCollisionVolume volume(kOrigin, 1.0f);
  volume.SetMatrix(Translation(10, 0, 0));
  Support::ScriptedInstance instance;
  instance.Bound(Box(P(10, -1, -2), P(14, 3, 2)), Sphere(P(12, 1, 0), 2.0f));
  volume.InitializeFromInstance(&instance);
  // The offset is the instance sphere's centre (12, 1, 0) less the translation (10, 0, 0), and the
  // radius is taken from that sphere. The partition box matches that centre ± 2.
  ExpectNear3(volume.GetOffset(), P(2, 1, 0));
  EXPECT_FLOAT_EQ(volume.GetRadius(), 2.0f);
  ExpectBox(volume.GetPartitionBox(), P(10, -1, -2), P(14, 3, 2));

  std::unique_ptr<Obj::CollisionVolume> copy(volume.Clone());
  // Clone returns the base type, and the cast relies on the copy keeping the spherical kind.
  auto& sphere = static_cast<Obj::SphericalCollisionVolume&>(*copy);
  // The clone's sphere is given in world terms: the offset (2, 1, 0) placed by the copied
  // translation gives (12, 1, 0). Its partition box is still the offset ± 2 about the origin.
  ExpectNear3(sphere.GetSphere().center, P(12, 1, 0));
  EXPECT_FLOAT_EQ(sphere.GetSphere().GetRadius(), 2.0f);
  // Its partition box waits for the next matrix.
  ExpectBox(sphere.GetPartitionBox(), P(0, -1, -2), P(4, 3, 2));
}

// ---- Boxes ------------------------------------------------------------------------------

TEST(BoxCollisionVolume, OnlyItsCentreFollowsTheMatrix) {
  // The box volume takes centre then half-extents, which is the reverse of the oriented box's
  // argument order.
  Obj::BoxCollisionVolume volume(kOrigin, kUnit);
  ExpectBox(volume.GetPartitionBox(), P(-1, -1, -1), P(1, 1, 1));
  // The turn is ignored and only the centre moves, to (5, 0, 0), giving x from 4 to 6.
  volume.SetMatrix(TurnedAt(5, 0, 0));
  ExpectBox(volume.GetBbox(), P(4, -1, -1), P(6, 1, 1));
  ExpectBox(volume.GetPartitionBox(), P(4, -1, -1), P(6, 1, 1));
  // x = 6.3 is outside the unturned box, although the turned oriented box below contains it; the
  // corner (6, 1, 1) counts as inside.
  EXPECT_FALSE(volume.ContainsPoint(P(6.3f, 0, 0)));
  EXPECT_TRUE(volume.ContainsPoint(P(6, 1, 1)));
}

TEST(BoxCollisionVolume, AQueryCentredInsideReachesItsRadiusDeepAtItsCentre) {
  Obj::BoxCollisionVolume volume(kOrigin, kUnit);
  volume.SetMatrix(TurnedAt(5, 0, 0));
  float depth = 0.0f;
  Math::Vector contact;
  // A query centred inside the box reports its own radius as depth and its centre as contact.
  ASSERT_TRUE(volume.SphereIntersects(Sphere(P(5.5f, 0.2f, 0), 0.3f), depth, contact));
  EXPECT_FLOAT_EQ(depth, 0.3f);
  ExpectNear3(contact, P(5.5f, 0.2f, 0));
  // From outside: the nearest face's distance, towards the box's centre.
  ASSERT_TRUE(volume.SphereIntersects(Sphere(P(7.5f, 0, 0), 2.0f), depth, contact));
  // The centre at 7.5 is 1.5 from the face at x = 6, so a radius of 2 reaches 0.5 inside.
  EXPECT_NEAR(depth, 0.5f, 1e-5f);
  ExpectNear3(contact, P(6, 0, 0));
  // A radius of 1 stops 0.5 short of that face.
  EXPECT_FALSE(volume.SphereIntersects(Sphere(P(7.5f, 0, 0), 1.0f), depth, contact));
}

TEST(BoxCollisionVolume, SizesItselfAroundTheObjectFromTheInstancesBox) {
  Obj::BoxCollisionVolume volume(P(3, 3, 3), kUnit);
  Support::ScriptedInstance instance;
  instance.Bound(Box(P(3, 0, 0), P(7, 2, 4)), Sphere(kOrigin, 1.0f));
  volume.InitializeFromInstance(&instance);
  // The partition box becomes the instance box itself, and the centre (3, 3, 3) given to the
  // constructor is not kept.
  ExpectBox(volume.GetPartitionBox(), P(3, 0, 0), P(7, 2, 4));
  // The local box takes the instance box's half-sizes (2, 1, 2) about the origin, with a zero
  // offset.
  ExpectBox(volume.GetLocalBox(), P(-2, -1, -2), P(2, 1, 2));
  ExpectNear3(volume.GetOffset(), kOrigin);
  volume.SetOffset(P(1, 0, 0));
  // The offset shifts the local box, so x now runs from -1 to 3.
  ExpectBox(volume.GetLocalBox(), P(-1, -1, -2), P(3, 1, 2));

  std::unique_ptr<Obj::CollisionVolume> copy(volume.Clone());
  // The clone carries both the partition box and the shifted local box.
  ExpectBox(copy->GetPartitionBox(), P(3, 0, 0), P(7, 2, 4));
  ExpectBox(static_cast<Obj::BoxCollisionVolume&>(*copy).GetLocalBox(), P(-1, -1, -2), P(3, 1, 2));
}

// ---- Oriented boxes ---------------------------------------------------------------------

TEST(OBoxCollisionVolume, TurnsWithTheMatrix) {
  // The oriented box takes extents first, then offset.
  Obj::OBoxCollisionVolume volume(kUnit, kOrigin);
  volume.SetMatrix(TurnedAt(5, 0, 0));
  // Turned 45 degrees, the box reaches about 1.414 from its centre along x, so 6.3 is inside and
  // 6.5 outside.
  EXPECT_TRUE(volume.ContainsPoint(P(6.3f, 0, 0)));
  EXPECT_FALSE(volume.ContainsPoint(P(6.5f, 0, 0)));
  // The partition box bounds the turned corners, at ±1.414 on x and z, while y stays at ±1.
  ExpectBox(volume.GetPartitionBox(), P(5 - kHalfDiagonal, -1, -kHalfDiagonal), P(5 + kHalfDiagonal, 1, kHalfDiagonal),
            1e-4f);
  float depth = 0.0f;
  Math::Vector contact;
  // Towards a corner: the corner is the nearest point.
  ASSERT_TRUE(volume.SphereIntersects(Sphere(P(7, 0, 0), 1.0f), depth, contact));
  // The corner at x ≈ 6.414 lies 0.586 from the query centre at 7. A radius-one sphere therefore
  // reaches 1 - 0.586 ≈ 0.414 into it, which equals kHalfDiagonal - 1.
  EXPECT_NEAR(depth, kHalfDiagonal - 1.0f, 1e-4f);
  ExpectNear3(contact, P(5 + kHalfDiagonal, 0, 0), 1e-4f);
}

TEST(OBoxCollisionVolume, SizesItselfToEncloseTheInstancesBoxInTheObjectsFrame) {
  // Extents and offset both start at zero and both come from the instance.
  Obj::OBoxCollisionVolume volume(kOrigin, kOrigin);
  volume.SetMatrix(TurnedAt(5, 0, 0));
  Support::ScriptedInstance instance;
  instance.Bound(Box(P(5, -1, -2), P(7, 1, 2)), Sphere(kOrigin, 1.0f));
  volume.InitializeFromInstance(&instance);
  ExpectBox(volume.GetPartitionBox(), P(5, -1, -2), P(7, 1, 2));
  // The extents are the instance box's half-sizes, and its world centre (6, 0, 0) is kept in the
  // oriented box.
  ExpectNear3(volume.GetExtents(), Math::Vector(1, 1, 2, 0));
  ExpectNear3(volume.GetOBbox().center, P(6, 0, 0), 1e-5f);
  EXPECT_NEAR(volume.GetOffset().Length(), 1.0f, 1e-5f);  // (6, 0, 0) in the turned frame

  std::unique_ptr<Obj::CollisionVolume> copy(volume.Clone());
  auto& obox = static_cast<Obj::OBoxCollisionVolume&>(*copy);
  // The clone keeps the world centre and the extents.
  ExpectNear3(obox.GetOBbox().center, P(6, 0, 0), 1e-5f);
  ExpectNear3(obox.GetExtents(), Math::Vector(1, 1, 2, 0));
}

// ---- Every kind -------------------------------------------------------------------------

std::vector<std::unique_ptr<Obj::CollisionVolume>> EveryKind() {
  // The vector owns one volume of each kind, each at its default placement.
  std::vector<std::unique_ptr<Obj::CollisionVolume>> volumes;
  volumes.emplace_back(new Obj::SphericalCollisionVolume(kOrigin, 1.0f));
  volumes.emplace_back(new Obj::BoxCollisionVolume(kOrigin, kUnit));
  volumes.emplace_back(new Obj::OBoxCollisionVolume(kUnit, kOrigin));
  return volumes;
}

TEST(CollisionVolumes, NoKindAnswersBoxQueriesOrChangesWithoutAnInstance) {
  for (const auto& volume : EveryKind()) {
    const Gfx::Bbox box = Box(P(-1, -1, -1), P(1, 1, 1));
    Gfx::OBbox obox{kOrigin, kUnit, Math::Matrix()};
    // These are sentinels that a query returning false must leave untouched.
    float depth = 7.0f;
    Math::Vector point = P(7, 7, 7);
    Math::Vector normal = P(7, 7, 7);
    EXPECT_FALSE(volume->AABoxIntersects(box, depth, point, normal));
    EXPECT_FALSE(volume->OBoxIntersects(obox, depth, point, normal));
    EXPECT_EQ(depth, 7.0f);
    ExpectNear3(point, P(7, 7, 7));
    const Gfx::Bbox before = volume->GetPartitionBox();
    // A null instance leaves the partition box as it was.
    volume->InitializeFromInstance(nullptr);
    ExpectBox(volume->GetPartitionBox(), before.min, before.max);
  }
}

TEST(CollisionVolumes, BoxesRunNoQueriesOfTheirOwn) {
  Obj::BoxCollisionVolume box(kOrigin, kUnit);
  Obj::OBoxCollisionVolume obox(kUnit, kOrigin);
  // Each box kind is called through the base pointer, so its own collide override runs.
  for (Obj::CollisionVolume* volume : {static_cast<Obj::CollisionVolume*>(&box), static_cast<Obj::CollisionVolume*>(&obox)}) {
    int count = 5;
    Collision::ProcessData data;
    // The count starts at 5, and collide zeroes it and returns null.
    EXPECT_EQ(volume->collide(0, count, data), nullptr);
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
}  // namespace ObjTest
