/*
 * Checks the collision queries of gfx/intersect against hand-worked cases: sphere against sphere,
 * plane, box, oriented box and capsule; a line segment against triangle, sphere and boxes;
 * point-in-triangle; and point-to-segment distance. Most tests share the right triangle from
 * Triangle() and the box kBox. The table-driven tests run each case under SCOPED_TRACE so a
 * failure names it. Output arguments start as kUntouched or -1, so a test can tell whether a miss
 * left them alone and whether a hit wrote the w component.
 */
#include "gfx/intersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/math_expect.h"

namespace {

using Gfx::Bbox;
using Gfx::Capsule;
using Gfx::ColFace;
using Gfx::Line;
using Gfx::OBbox;
using Gfx::Sphere;
using Support::ExpectNear3;
using Support::P;
using Math::Matrix;
using Math::Vector;

constexpr float kPi = std::numbers::pi_v<float>;
// Default tolerance for results that pass through a square root or a division.
constexpr float kTolerance = 1e-5f;
// A sentinel that no expected result equals: comparing an output's x or w with it shows whether
// the call wrote that component.
const Vector kUntouched(-99, -99, -99, -99);

// The right triangle (0, 0, 0), (4, 0, 0), (0, 4, 0) in the plane z = 0, facing +z: the
// corners at (4, 0, 0) and (0, 4, 0) are acute.
ColFace Triangle() { return ColFace{{P(0, 0, 0), P(4, 0, 0), P(0, 4, 0)}, {0, 0, 1}, 0, 0}; }

// Centres 3 apart with radii 1 + 2 touch exactly, giving depth 3 - 3 = 0. Centres 2 apart give
// depth 3 - 2 = 1. Two zero-radius spheres at one point still meet, and a null depth pointer is
// accepted.
TEST(GfxSphereIntersectsSphere, TouchingSpheresMeetWithDepthZero) {
  float depth = -1;
  EXPECT_TRUE(Gfx::SphereIntersectsSphere(P(0, 0, 0), 1, P(3, 0, 0), 2, &depth));
  EXPECT_FLOAT_EQ(depth, 0);
  EXPECT_TRUE(Gfx::SphereIntersectsSphere(P(0, 0, 0), 1, P(0, 2, 0), 2, &depth));
  EXPECT_NEAR(depth, 1, kTolerance);
  EXPECT_TRUE(Gfx::SphereIntersectsSphere(P(1, 1, 1), 0, P(1, 1, 1), 0, nullptr));

  depth = -1;
  // At 3.01 apart the sum of radii falls short, so depth keeps its -1.
  EXPECT_FALSE(Gfx::SphereIntersectsSphere(P(0, 0, 0), 1, P(0, 0, 3.01f), 2, &depth));
  EXPECT_EQ(depth, -1);
}

TEST(GfxSphereIntersectsPlane2, IsTwoSidedAndProjectsTheCentre) {
  const ColFace face = Triangle();
  Vector point = kUntouched;
  float distance = -1;
  // The centre lies 0.5 behind the +z face yet hits, so the test is two-sided. The distance is
  // unsigned, and the point is the centre dropped onto the plane, with w set to 1, even though (7,
  // 8) lies outside the triangle.
  EXPECT_TRUE(Gfx::SphereIntersectsPlane2(face, P(7, 8, -0.5f), 1, point, distance));
  EXPECT_FLOAT_EQ(distance, 0.5f);
  ExpectNear3(point, P(7, 8, 0), 0.0f);
  EXPECT_EQ(point.w, 1.0f);

  point = kUntouched;
  // A distance equal to the radius is a miss here, unlike the touching spheres above; the distance
  // is still written, but the point is not.
  EXPECT_FALSE(Gfx::SphereIntersectsPlane2(face, P(1, 1, 2), 2, point, distance));
  EXPECT_FLOAT_EQ(distance, 2);
  EXPECT_EQ(point.x, kUntouched.x);
}

TEST(GfxPointInTriangle, EdgesAreInsideAndAnAcuteVertexIsNot) {
  const ColFace face = Triangle();
  struct Case {
    const char* name;
    Vector p;
    bool inside;
  };
  // Points exactly on any edge count as inside, yet the two acute corners are outside although
  // edges run through them. The long edge is x + y = 4, so (2.1, 2), summing to 4.1, lies past it.
  const Case cases[] = {
      {"inside", P(1, 1, 0), true},
      {"on the long edge", P(2, 2, 0), true},
      {"on a short edge", P(2, 0, 0), true},
      {"beyond the long edge", P(2.1f, 2, 0), false},
      {"below the x edge", P(1, -0.1f, 0), false},
      {"left of the y edge", P(-0.1f, 1, 0), false},
      {"on the acute vertex (4, 0, 0)", P(4, 0, 0), false},
      {"on the acute vertex (0, 4, 0)", P(0, 4, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gfx::PointInTriangle(face, c.p), c.inside);
  }
}

TEST(GfxLineIntersectsTriangle, HitsFromEitherSideOnlyWithinTheSegment) {
  const ColFace face = Triangle();
  struct Case {
    const char* name;
    Line line;
    bool hit;
  };
  // The segment is bounded at both ends and hits from either side. "stops short" ends at z = 0.1,
  // "triangle behind the start" moves away from z = 0, and a segment lying in the face's plane or
  // of zero length never hits.
  const Case cases[] = {
      {"from the front", {P(1, 1, 3), P(1, 1, -1)}, true},
      {"from behind", {P(1, 1, -2), P(1, 1, 2)}, true},
      {"slanted", {P(0, 0, 2), P(2, 2, -2)}, true},
      {"parallel", {P(1, 1, 0.5f), P(3, 0.5f, 0.5f)}, false},
      {"in the plane", {P(-1, 1, 0), P(3, 1, 0)}, false},
      {"stops short", {P(1, 1, 3), P(1, 1, 0.1f)}, false},
      {"triangle behind the start", {P(1, 1, 1), P(1, 1, 5)}, false},
      {"passes beside", {P(3, 3, 1), P(3, 3, -1)}, false},
      {"zero length", {P(1, 1, 0), P(1, 1, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector point = kUntouched;
    float distance = -1;
    EXPECT_EQ(Gfx::LineIntersectsTriangle(face, c.line, point, distance), c.hit);
    // A miss must leave the point unwritten.
    if (!c.hit) {
      EXPECT_EQ(point.x, kUntouched.x);
    }
  }

  Vector point = kUntouched;
  float distance = -1;
  // From (0, 0, 2) to (2, 2, -2) the segment crosses z = 0 halfway, at (1, 1, 0), which is sqrt(1
  // + 1 + 4) = sqrt(6) from the start; the point's w is not written.
  ASSERT_TRUE(Gfx::LineIntersectsTriangle(face, Line{P(0, 0, 2), P(2, 2, -2)}, point, distance));
  ExpectNear3(point, P(1, 1, 0));
  EXPECT_NEAR(distance, std::sqrt(6.0f), kTolerance);
  EXPECT_EQ(point.w, kUntouched.w);
}

TEST(GfxLineIntersectsSphere, ReportsTheNearestPointOfTheSegment) {
  // The w component of the sphere's vector is its radius, so this is a unit sphere at the origin.
  const Sphere sphere{Vector(0, 0, 0, 1)};
  struct Case {
    const char* name;
    Line line;
    bool hit;
    Vector point;
  };
  // The hit point is the point of the segment nearest the centre. That is the foot of the
  // perpendicular when it falls inside the segment, otherwise the start or end that lies inside
  // the sphere. Segments whose nearest point is a start at distance 2, or an end at x = -2, miss.
  const Case cases[] = {
      {"through, the foot of the perpendicular", {P(-3, 0.5f, 0), P(3, 0.5f, 0)}, true, P(0, 0.5f, 0)},
      {"start inside, centre behind", {P(0.5f, 0, 0), P(4, 0, 0)}, true, P(0.5f, 0, 0)},
      {"ends inside before the foot", {P(-3, 0, 0.5f), P(-0.5f, 0, 0.5f)}, true, P(-0.5f, 0, 0.5f)},
      {"too far from the centre", {P(-3, 1.1f, 0), P(3, 1.1f, 0)}, false, kUntouched},
      {"centre behind, start outside", {P(2, 0, 0), P(5, 0, 0)}, false, kUntouched},
      {"stops before the sphere", {P(-5, 0, 0), P(-2, 0, 0)}, false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector point = kUntouched;
    EXPECT_EQ(Gfx::LineIntersectsSphere(c.line, sphere, point), c.hit);
    // The overload without a point must give the same answer.
    EXPECT_EQ(Gfx::LineIntersectsSphere(c.line, sphere), c.hit);
    // On a miss the expected point is kUntouched, so this also checks that the point is left
    // alone.
    ExpectNear3(point, c.point);
  }
}

TEST(GfxSphereIntersectsEdge, ReachesTheNearestEdgeOrVertex) {
  const ColFace face = Triangle();
  struct Case {
    const char* name;
    Vector projected;
    Vector center;
    float radius;
    bool hit;
    Vector contact;
    float distance;
  };
  // SphereIntersectsEdge replaces the centre's projection in point with the nearest point on the
  // triangle's edges or corners and reports that point's distance from the centre. Below the x
  // edge, (2, 0, 0) is sqrt(0.25 + 0.25) = sqrt(0.5) from (2, -0.5, 0.5), inside radius 1. Beyond
  // the corner, (4, 0, 0) is sqrt(1 + 1) ≈ 1.414 from the centre: radius 1.5 reaches it, but 1.4
  // does not.
  const Case cases[] = {
      {"below the x edge", P(2, -0.5f, 0), P(2, -0.5f, 0.5f), 1, true, P(2, 0, 0), std::sqrt(0.5f)},
      {"beyond the long edge", P(3, 3, 0), P(3, 3, 0), 2, true, P(2, 2, 0), std::sqrt(2.0f)},
      {"beyond the corner (4, 0, 0)", P(5, -1, 0), P(5, -1, 0), 1.5f, true, P(4, 0, 0), std::sqrt(2.0f)},
      {"out of reach of the edge", P(2, -1.5f, 0), P(2, -1.5f, 0), 1, false, kUntouched, -1},
      {"out of reach of the corner", P(5, -1, 0), P(5, -1, 0), 1.4f, false, kUntouched, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector point = c.projected;
    float distance = -1;
    EXPECT_EQ(Gfx::SphereIntersectsEdge(face, point, distance, c.center, c.radius), c.hit);
    // A miss is checked only by its return value.
    if (!c.hit) continue;
    ExpectNear3(point, c.contact);
    EXPECT_NEAR(distance, c.distance, kTolerance);
  }
}

TEST(GfxLinePlaneIntersectionPoint, TheLineIsUnboundedAndParallelMisses) {
  const Vector normal(0, 1, 0, 0);
  Vector out = kUntouched;
  // The line from (1, 5, 1) along (0, 2, 1) reaches y = 1 at parameter (1 - 5) / 2 = -2, giving
  // (1, 1, -1). A negative parameter is accepted, so the line runs both ways, and w is left as it
  // was.
  EXPECT_TRUE(Gfx::LinePlaneIntersectionPoint(out, P(1, 5, 1), Vector(0, 2, 1, 0), P(0, 1, 0), normal));
  ExpectNear3(out, P(1, 1, -1));
  EXPECT_EQ(out.w, kUntouched.w);

  out = kUntouched;
  // A direction along x is parallel to a plane with normal y, so the call fails without writing
  // out.
  EXPECT_FALSE(Gfx::LinePlaneIntersectionPoint(out, P(1, 5, 1), Vector(1, 0, 0, 0), P(0, 1, 0), normal));
  EXPECT_EQ(out.x, kUntouched.x);
}

// Axis-aligned box spanning 1 to 3 on every axis, shared by the box tests.
const Bbox kBox{P(1, 1, 1), P(3, 3, 3)};

TEST(GfxLineIntersectsAABox, TheRayEntersThroughTheFaceReachedLast) {
  struct Case {
    const char* name;
    Line line;
    bool hit;
    Vector entry;
  };
  // The line is a ray from start through end, so a box beyond the end is still hit; the entry is
  // where the ray has crossed into all three slabs. Slanted case: from (2, 0, 1.5) along (0.5,
  // 0.5, 0.5), the y slab is entered at t = 2 and the x slab left at t = 2, so entry and exit meet
  // at (3, 1, 2.5) and grazing the edge counts. Past an edge, the x slab spans t 1 to 3 but the y
  // slab starts only at t 5.
  const Case cases[] = {
      {"start inside", {P(2, 2, 2), P(9, 9, 9)}, true, P(2, 2, 2)},
      {"head on along x", {P(0, 2, 2), P(0.5f, 2, 2)}, true, P(1, 2, 2)},
      {"box beyond the end", {P(2, 2, -5), P(2, 2, -4)}, true, P(2, 2, 1)},
      {"slanted through the y face", {P(2, 0, 1.5f), P(2.5f, 0.5f, 2)}, true, P(3, 1, 2.5f)},
      {"pointing away", {P(0, 2, 2), P(-1, 2, 2)}, false, kUntouched},
      {"misses past an edge", {P(0, 0, 2), P(1, 0.2f, 2)}, false, kUntouched},
      {"zero length outside", {P(0, 2, 2), P(0, 2, 2)}, false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector point = kUntouched;
    EXPECT_EQ(Gfx::LineIntersectsAABox(kBox, c.line, point), c.hit);
    // The entry point is checked only for hits.
    if (c.hit) {
      ExpectNear3(point, c.entry);
    }
  }
}

// The box of half size (2, 0.5, 0.5) centred on (10, 0, 0), turned 90 degrees about z so
// that its long axis runs along y. Row 3 of the orientation matters only as a common
// offset.
OBbox TurnedBox(const Vector& translation) {
  // A quarter turn about z maps the local x half size 2 onto world y, so the box spans y from -2
  // to 2 but x only from 9.5 to 10.5.
  Matrix orientation(Math::g_vUnitZ, kPi / 2);
  orientation[3] = translation;
  return OBbox{P(10, 0, 0), Vector(2, 0.5f, 0.5f, 0), orientation};
}

TEST(GfxLineIntersectsOBox, WorksInTheBoxsFrameAndReturnsAWorldPoint) {
  // Running with a zero and a non-zero translation row checks that the row does not move the
  // result.
  for (const Vector& translation : {P(0, 0, 0), P(3, -7, 1)}) {
    // Labels each pass by the translation's x, 0 or 3.
    SCOPED_TRACE(translation.x);
    const OBbox box = TurnedBox(translation);
    Vector point = kUntouched;
    // Coming down from y = 5 at x = 10, the segment meets the turned box's end at y = 2; the
    // result is a world point with w = 1.
    ASSERT_TRUE(Gfx::LineIntersectsOBox(box, Line{P(10, 5, 0), P(10, 4, 0)}, point));
    ExpectNear3(point, P(10, 2, 0), 1e-4f);
    EXPECT_NEAR(point.w, 1, kTolerance);

    // Inside the unturned box's reach along x, but the turned box is thin there.
    point = kUntouched;
    EXPECT_FALSE(Gfx::LineIntersectsOBox(box, Line{P(11.5f, 5, 0), P(11.5f, 4, 0)}, point));
    EXPECT_EQ(point.x, kUntouched.x);
  }
}

// The squared distance is from the sphere's centre to the nearest point of the box, 0 for a centre
// inside. For (4, 4, 2) the nearest point is (3, 3, 2), giving 1 + 1 = 2, within 1.5² = 2.25. For
// (0, 2, 2) the distance 1 equals the radius, so touching counts.
TEST(GfxSphereIntersectsAABox, GivesTheSquaredDistanceToTheBox) {
  float squared = -1;
  EXPECT_TRUE(Gfx::SphereIntersectsAABox(kBox, Sphere{Vector(2, 2, 2, 0.1f)}, &squared));
  EXPECT_EQ(squared, 0);
  EXPECT_TRUE(Gfx::SphereIntersectsAABox(kBox, Sphere{Vector(4, 4, 2, 1.5f)}, &squared));
  EXPECT_FLOAT_EQ(squared, 2);
  EXPECT_TRUE(Gfx::SphereIntersectsAABox(kBox, Sphere{Vector(0, 2, 2, 1)}, nullptr));

  squared = -1;
  // (4, 4, 4) lies 3 squared from (3, 3, 3), more than 1.7² = 2.89, so it misses and squared stays
  // -1.
  EXPECT_FALSE(Gfx::SphereIntersectsAABox(kBox, Sphere{Vector(4, 4, 4, 1.7f)}, &squared));
  EXPECT_EQ(squared, -1);
}

TEST(GfxSphereIntersectsOBox, WorksInTheBoxsFrame) {
  const OBbox box = TurnedBox(P(3, -7, 1));
  float squared = -1;
  // The centre at y = 2.5 is 0.5 past the box's end at y = 2: squared 0.25, within 0.6² = 0.36.
  EXPECT_TRUE(Gfx::SphereIntersectsOBox(box, Sphere{Vector(10, 2.5f, 0, 0.6f)}, &squared));
  EXPECT_NEAR(squared, 0.25f, kTolerance);
  // At x = 11.5 the centre is 1 from the box's face at 10.5, beyond radius 0.9.
  EXPECT_FALSE(Gfx::SphereIntersectsOBox(box, Sphere{Vector(11.5f, 0, 0, 0.9f)}, nullptr));
}

TEST(GfxSphereIntersectsCapsule, IsExactForASweptSphere) {
  const Capsule capsule{P(0, 0, 0), P(0, 4, 0), 1};
  struct Case {
    const char* name;
    Sphere sphere;
    bool hit;
  };
  // The capsule is the segment (0, 0, 0) to (0, 4, 0) with radius 1, so a sphere of radius r hits
  // when its centre lies within 1 + r of the segment. (1.2, -0.8) is sqrt(1.44 + 0.64) ≈ 1.442
  // from the start, more than 1.4, although each coordinate alone is within reach. (0.9, 4.9) is
  // about 1.273 from (0, 4, 0), more than 1.25.
  const Case cases[] = {
      {"beside the axis", {Vector(1.4f, 2, 0, 0.5f)}, true},
      {"too far beside", {Vector(1.6f, 2, 0, 0.5f)}, false},
      {"below the start cap", {Vector(0, -1.4f, 0, 0.5f)}, true},
      {"off the start cap's rim", {Vector(1.2f, -0.8f, 0, 0.4f)}, false},
      {"above the end cap", {Vector(0, 5.4f, 0, 0.5f)}, true},
      {"off the end cap's rim", {Vector(0.9f, 4.9f, 0, 0.25f)}, false},
      {"centre on the axis", {Vector(0, 1, 0, 0.1f)}, true},
  };
  const Vector axis(0, 1, 0, 0);
  // The optional axis and squared length (4² = 16) passed on the second call must not change any
  // answer.
  const float length_squared = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Gfx::SphereIntersectsCapsule(c.sphere, capsule, nullptr, nullptr), c.hit);
    EXPECT_EQ(Gfx::SphereIntersectsCapsule(c.sphere, capsule, &axis, &length_squared), c.hit);
  }
}

TEST(GfxCylinderIntersectsTriangleApprox, OneSphereStandsInForTheCapsule) {
  const ColFace face = Triangle();  // centroid about (1.332, 1.332, 0)
  Vector point = kUntouched;
  float distance = -1;

  // Lying over the face: the sphere at the centroid's foot touches it inside.
  const Capsule across{P(-5, 1.332f, 0.5f), P(5, 1.332f, 0.5f), 1};
  EXPECT_TRUE(Gfx::CylinderIntersectsTriangleApprox(face, across, point, distance, nullptr, nullptr, false));
  ExpectNear3(point, P(1.332f, 1.332f, 0), 1e-3f);
  // The distance is the capsule's height of 0.5 above the face.
  EXPECT_NEAR(distance, 0.5f, kTolerance);

  // Standing on the face, ending above it: only the end cap can reach it.
  const Capsule standing{P(1.3f, 1.3f, 3), P(1.3f, 1.3f, 0.5f), 1};
  EXPECT_FALSE(
      Gfx::CylinderIntersectsTriangleApprox(face, standing, point, distance, nullptr, nullptr, false));
  // With the last argument true, the same capsule reaches the face through its end 0.5 above it.
  EXPECT_TRUE(Gfx::CylinderIntersectsTriangleApprox(face, standing, point, distance, nullptr, nullptr, true));
  EXPECT_NEAR(distance, 0.5f, kTolerance);

  // The same capsule turned around: the start cap.
  const Capsule hanging{standing.end, standing.start, 1};
  EXPECT_FALSE(
      Gfx::CylinderIntersectsTriangleApprox(face, hanging, point, distance, nullptr, nullptr, false));
  EXPECT_TRUE(Gfx::CylinderIntersectsTriangleApprox(face, hanging, point, distance, nullptr, nullptr, true));

  // Beside the face: the edge decides.
  const Capsule beside{P(-5, -0.5f, 0.5f), P(5, -0.5f, 0.5f), 1};
  EXPECT_TRUE(Gfx::CylinderIntersectsTriangleApprox(face, beside, point, distance, nullptr, nullptr, false));
  // The capsule runs outside the triangle at y = -0.5, z = 0.5, so the contact is on the x edge
  // below the centroid, sqrt(0.25 + 0.25) = sqrt(0.5) away.
  ExpectNear3(point, P(1.332f, 0, 0), 1e-3f);
  EXPECT_NEAR(distance, std::sqrt(0.5f), 1e-4f);
}

TEST(GfxDistanceBetweenPointAndLine, ClampsOrRefusesBeyondTheEnds) {
  const Line line{P(0, 0, 0), P(4, 0, 0)};
  float distance = -1;
  Vector closest = kUntouched;
  // (1, 3) projects onto the segment at (1, 0), distance 3; the w of closest is not written.
  EXPECT_TRUE(Gfx::DistanceBetweenPointAndLine(P(1, 3, 0), line, distance, closest, false));
  ExpectNear3(closest, P(1, 0, 0));
  EXPECT_NEAR(distance, 3, kTolerance);
  EXPECT_EQ(closest.w, kUntouched.w);

  closest = kUntouched;
  distance = -1;
  // (7, 4) and (-1, 4) project past the end and the start. Without clamping both are refused, and
  // neither output is written.
  EXPECT_FALSE(Gfx::DistanceBetweenPointAndLine(P(7, 4, 0), line, distance, closest, false));
  EXPECT_FALSE(Gfx::DistanceBetweenPointAndLine(P(-1, 4, 0), line, distance, closest, false));
  EXPECT_EQ(closest.x, kUntouched.x);
  EXPECT_EQ(distance, -1);

  // With clamping, (7, 4) takes the end (4, 0, 0): distance sqrt(3² + 4²) = 5.
  EXPECT_TRUE(Gfx::DistanceBetweenPointAndLine(P(7, 4, 0), line, distance, closest, true));
  ExpectNear3(closest, P(4, 0, 0));
  EXPECT_NEAR(distance, 5, kTolerance);
}

TEST(GfxDistanceBetweenPointAndLine, AZeroLengthSegmentAnswersItsStart) {
  for (const bool clamp : {false, true}) {
    float distance = -1;
    Vector closest = kUntouched;
    // A zero-length segment at (0, 0, 2) answers with its start in both modes: distance sqrt(3² +
    // 4² + 0²) = 5.
    EXPECT_TRUE(
        Gfx::DistanceBetweenPointAndLine(P(3, 4, 2), Line{P(0, 0, 2), P(0, 0, 2)}, distance, closest, clamp));
    ExpectNear3(closest, P(0, 0, 2), 0.0f);
    EXPECT_NEAR(distance, 5, kTolerance);
  }
}

}  // namespace
