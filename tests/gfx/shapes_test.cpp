/*
 * Tests the bounding shapes Bbox, Sphere, Capsule, Line and OBbox: containment, overlap, clipping,
 * bounds of one shape by another, and how each shape is carried through matrices. Expected corners
 * and radii are worked by hand for simple rotations and scales. Rotation builds an axis-angle
 * matrix from degrees, and Scale builds a diagonal matrix. The GfxDrawExtents fixture makes queue_
 * the debug-line target in SetUp and clears the target in TearDown. DrawExtents calls in its tests
 * therefore land in queue_, which holds at most kCapacity lines.
 */
#include "gfx/shapes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

#include "gfx/debug_lines.h"
#include "tests/support/math_expect.h"

namespace {

using Gfx::Bbox;
using Gfx::Capsule;
using Gfx::OBbox;
using Gfx::Sphere;
using Support::ExpectNear3;
using Support::P;
using Math::Matrix;
using Math::Vector;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTolerance = 1e-5f;

// Degrees are turned into radians because this constructor is given radians.
Matrix Rotation(const Vector& axis, float degrees) { return Matrix(axis, degrees * kPi / 180.0f); }

// Scales x, y and z by the given factors and leaves w alone.
Matrix Scale(float x, float y, float z) {
  return Matrix({x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1});
}

const Bbox kUnitBox{P(0, 0, 0), P(1, 1, 1)};

// Points on the faces count as inside, while 0.0001 past a face is outside.
TEST(GfxBbox, ContainmentAndOverlapCountTheBoundaryAsInside) {
  EXPECT_TRUE(kUnitBox.EncompassesPoint(P(1, 0.5f, 0)));
  EXPECT_FALSE(kUnitBox.EncompassesPoint(P(1.0001f, 0.5f, 0.5f)));
  EXPECT_FALSE(kUnitBox.EncompassesPoint(P(0.5f, 0.5f, -0.0001f)));

  struct Case {
    const char* name;
    Bbox other;
    bool intersects;
    bool encompassed;
  };
  const Case cases[] = {
      {"itself", kUnitBox, true, true},
      {"inner", {P(0.25f, 0.25f, 0.25f), P(0.75f, 0.75f, 0.75f)}, true, true},
      {"shares a face", {P(1, 0, 0), P(2, 1, 1)}, true, false},
      {"overlaps", {P(0.5f, 0.5f, 0.5f), P(2, 2, 2)}, true, false},
      {"apart on x", {P(1.5f, 0, 0), P(2, 1, 1)}, false, false},
      {"apart on y", {P(0, -2, 0), P(1, -1, 1)}, false, false},
      {"apart on z", {P(0, 0, 3), P(1, 1, 4)}, false, false},
      {"encloses", {P(-1, -1, -1), P(2, 2, 2)}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kUnitBox.IntersectsBox(c.other), c.intersects);
    // Both argument orders are checked, so IntersectsBox must agree either way. A box sharing only
    // a face counts as overlapping.
    EXPECT_EQ(c.other.IntersectsBox(kUnitBox), c.intersects);
    EXPECT_EQ(kUnitBox.EncompassesBox(c.other), c.encompassed);
  }
}

TEST(GfxBbox, ClipMovesOnlyTheCoordinatesOutsideAndSetCenterKeepsTheSize) {
  Vector inside = P(0.5f, 0.25f, 0.75f);
  kUnitBox.Clip(inside);
  ExpectNear3(inside, P(0.5f, 0.25f, 0.75f), 0.0f);

  Vector outside = P(-3, 0.5f, 7);
  // Each coordinate is clamped on its own: −3 becomes 0, 7 becomes 1, and 0.5 already lies within
  // range.
  kUnitBox.Clip(outside);
  ExpectNear3(outside, P(0, 0.5f, 1), 0.0f);

  Bbox moved{P(1, 2, 3), P(3, 6, 4)};
  // The size (2, 4, 1) is kept around the new centre, giving ±(1, 2, 0.5).
  moved.SetCenter(P(0, 0, 0));
  ExpectNear3(moved.min, P(-1, -2, -0.5f));
  ExpectNear3(moved.max, P(1, 2, 0.5f));
}

TEST(GfxBbox, TransformBoundsTheMovedCornersWithUnitW) {
  // The w values 7 and 9 must not carry through: both result corners get w = 1.
  Bbox box{Vector(-1, -2, -3, 7), Vector(1, 2, 3, 9)};
  const Bbox same = box * Matrix();
  ExpectNear3(same.min, P(-1, -2, -3), 0.0f);
  ExpectNear3(same.max, P(1, 2, 3), 0.0f);
  EXPECT_EQ(same.min.w, 1.0f);
  EXPECT_EQ(same.max.w, 1.0f);

  const Bbox turned = kUnitBox * Rotation(Math::g_vUnitY, 45);
  const float r = std::sqrt(2.0f);
  // The corners (1, y, 0) and (0, y, 1) turn onto the x axis at ±√2/2, (1, y, 1) onto z.
  const float half = r / 2;
  EXPECT_NEAR(turned.max.x - turned.min.x, r, kTolerance);
  EXPECT_NEAR(turned.max.z - turned.min.z, r, kTolerance);
  EXPECT_NEAR(turned.max.y - turned.min.y, 1, kTolerance);
  EXPECT_NEAR(std::fabs(turned.min.x), half, kTolerance);
  EXPECT_NEAR(std::fabs(turned.max.x), half, kTolerance);
}

TEST(GfxBbox, BoundsOfSpheresAndOrientedBoxes) {
  Bbox box;
  // The sphere's radius rides in w. Centre (1, 2, 3) with radius 0.5 bounds to ±0.5 on each axis.
  box.BoundSphere(Sphere{Vector(1, 2, 3, 0.5f)});
  ExpectNear3(box.min, P(0.5f, 1.5f, 2.5f), 0.0f);
  ExpectNear3(box.max, P(1.5f, 2.5f, 3.5f), 0.0f);
  EXPECT_EQ(box.min.w, 1.0f);
  EXPECT_EQ(box.max.w, 1.0f);

  const OBbox oriented{P(5, 0, 0), Vector(1, 1, 1, 0), Rotation(Math::g_vUnitZ, 45)};
  // The result ignores the earlier sphere bounds, so BoundOBox replaces the box rather than
  // growing it. Half extents of 1 turned 45° about z reach cos 45 + sin 45 = √2 on x and y, and 1
  // on z.
  box.BoundOBox(oriented);
  const float r = std::sqrt(2.0f);
  ExpectNear3(box.min, P(5 - r, -r, -1));
  ExpectNear3(box.max, P(5 + r, r, 1));
}

TEST(GfxSphere, BoundBoxUsesHalfTheDiagonal) {
  Sphere sphere;
  sphere.BoundBox(Bbox{P(0, 0, 0), P(2, 2, 2)});
  ExpectNear3(sphere.center, P(1, 1, 1), 0.0f);
  // One Newton step after an exact estimate is good to a few float steps.
  EXPECT_NEAR(sphere.GetRadius(), std::sqrt(3.0f), 4 * FLT_EPSILON);

  // A box shrunk to a single point must give a radius of exactly 0.
  sphere.BoundBox(Bbox{P(4, 5, 6), P(4, 5, 6)});
  ExpectNear3(sphere.center, P(4, 5, 6), 0.0f);
  EXPECT_EQ(sphere.GetRadius(), 0.0f);
}

TEST(GfxSphere, TransformScalesTheRadiusByTheLargestAxisScale) {
  const Sphere sphere{Vector(1, 0, 0, 2)};

  // The centre (1, 0, 0) scales to (2, 0, 0). The radius 2 takes the largest factor, 3, to give 6.
  const Sphere scaled = sphere * Scale(2, 3, 1);
  ExpectNear3(scaled.center, P(2, 0, 0));
  EXPECT_FLOAT_EQ(scaled.GetRadius(), 6);

  Matrix placed = Rotation(Math::g_vUnitZ, 90);
  placed[3] = P(10, 20, 30);
  // A rotation keeps the radius. The quarter turn about z sends (1, 0, 0) to (0, −1, 0) before the
  // translation.
  const Sphere turned = sphere * placed;
  ExpectNear3(turned.center, P(10, 19, 30));
  EXPECT_NEAR(turned.GetRadius(), 2, kTolerance);
}

TEST(GfxCapsule, TransformMovesTheEndsAndTakesTheLargestComponentSum) {
  const Capsule capsule{P(1, 0, 0), P(0, 0, 2), 1.5f};
  const Matrix turn45 = Rotation(Math::g_vUnitY, 45);
  // After a 45° turn about y the magnitudes along one axis add to cos 45 + sin 45 = √2, so the
  // radius becomes 1.5·√2. A quarter turn adds to 1 and keeps 1.5.
  const Capsule turned = capsule * turn45;
  ExpectNear3(turned.start, capsule.start * turn45);
  ExpectNear3(turned.end, capsule.end * turn45);
  EXPECT_EQ(turned.start.w, 1.0f);
  EXPECT_NEAR(turned.radius, 1.5f * std::sqrt(2.0f), kTolerance);

  const Capsule quarter = capsule * Rotation(Math::g_vUnitY, 90);
  ExpectNear3(quarter.end, P(-2, 0, 0));
  EXPECT_NEAR(quarter.radius, 1.5f, kTolerance);

  const Capsule scaled = capsule * Scale(2, 2, 2);
  EXPECT_NEAR(scaled.radius, 3, kTolerance);
}

TEST(GfxCapsule, NoRotationShrinksOrNegatesTheRadius) {
  struct Case {
    const char* name;
    Vector axis;
    float degrees;
  };
  // 180 degrees about (1, -1, 0) makes every signed component sum -r.
  const Case cases[] = {
      {"half turn about (1, -1, 0)", Vector(1, -1, 0, 0), 180},
      {"135 about y", Math::g_vUnitY, 135},
      {"200 about x", Math::g_vUnitX, 200},
      {"30 about (1, 2, 3)", Vector(1, 2, 3, 0), 30},
      {"half turn about z", Math::g_vUnitZ, 180},
  };
  // Whatever the turn, the transformed radius must not drop below the original 2 beyond the
  // tolerance.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Capsule moved = Capsule{P(0, 0, 0), P(0, 1, 0), 2} * Rotation(c.axis, c.degrees);
    EXPECT_GE(moved.radius, 2 - kTolerance);
  }
}

TEST(GfxLine, DirectionIsUnitOrZeroAndTransformMovesBothPoints) {
  const Gfx::Line line{P(1, 1, 1), P(1, 4, 5)};
  const Vector dir = line.GetDir();
  // The offset (0, 3, 4) has length 5, giving (0, 0.6, 0.8).
  ExpectNear3(dir, Vector(0, 0.6f, 0.8f, 0));

  // A line of zero length must give the zero vector, not a division by zero.
  const Vector none = Gfx::Line{P(2, 3, 4), P(2, 3, 4)}.GetDir();
  ExpectNear3(none, Vector(0, 0, 0, 0), 0.0f);

  Matrix placed;
  placed[3] = P(0, 0, -1);
  const Gfx::Line moved = line * placed;
  ExpectNear3(moved.start, P(1, 1, 0));
  ExpectNear3(moved.end, P(1, 4, 4));
  EXPECT_EQ(moved.end.w, 1.0f);
}

TEST(GfxOBbox, CornersFollowTheAxesInOrder) {
  // Centre, half extents (1, 2, 3), then orientation.
  const OBbox box{P(10, 0, 0), Vector(1, 2, 3, 0), Matrix()};
  Vector corners[OBbox::kCornerCount];
  box.GetCorners(corners);
  // The −z ring comes first, then the +z ring. Each ring runs (−x, −y), (+x, −y), (+x, +y), (−x,
  // +y).
  const Vector expected[OBbox::kCornerCount] = {
      P(9, -2, -3), P(11, -2, -3), P(11, 2, -3), P(9, 2, -3),
      P(9, -2, 3),  P(11, -2, 3),  P(11, 2, 3),  P(9, 2, 3),
  };
  for (int i = 0; i < OBbox::kCornerCount; ++i) {
    SCOPED_TRACE(i);
    ExpectNear3(corners[i], expected[i], 0.0f);
  }
}

TEST(GfxOBbox, EncompassesPointInTheBoxsOwnFrame) {
  // A unit cube turned 45 degrees about z: (1.3, 0, 0) lies within its reach along x
  // (√2), (0.9, 0.9, 0) within its axis-aligned bounds but outside the box.
  const OBbox box{P(0, 0, 0), Vector(1, 1, 1, 0), Rotation(Math::g_vUnitZ, 45)};
  EXPECT_TRUE(box.EncompassesPoint(P(1.3f, 0, 0)));
  EXPECT_TRUE(box.EncompassesPoint(P(0, 0, 1)));
  // In the box's own frame (0.9, 0.9, 0) lies at x ≈ 0.9·√2 ≈ 1.27, past the half extent of 1.
  EXPECT_FALSE(box.EncompassesPoint(P(0.9f, 0.9f, 0)));
  // z is not turned, so 1.01 exceeds the half extent of 1.
  EXPECT_FALSE(box.EncompassesPoint(P(0, 0, 1.01f)));
}

TEST(GfxColoredShapes, StartWhiteAndTheSphereAtTheOriginWithUnitRadius) {
  // A default line is white and opaque.
  const Gfx::ColorLine line;
  EXPECT_EQ(line.GetColor().r, 1.0f);
  EXPECT_EQ(line.GetColor().a, 1.0f);

  Gfx::ColorSphere sphere;
  ExpectNear3(sphere.center, P(0, 0, 0), 0.0f);
  EXPECT_EQ(sphere.GetRadius(), 1.0f);
  // SetColor keeps alpha 0 exactly as given.
  sphere.SetColor({0.25f, 0.5f, 0.75f, 0});
  EXPECT_EQ(sphere.GetColor().b, 0.75f);
  EXPECT_EQ(sphere.GetColor().a, 0.0f);
}

class GfxDrawExtents : public testing::Test {
 protected:
  void SetUp() override { Gfx::SetDebugLines(&queue_); }
  // Clearing the target keeps a later test from writing into this fixture's queue after it is
  // gone.
  void TearDown() override { Gfx::SetDebugLines(nullptr); }

  Gfx::DebugLineQueue queue_;
};

TEST_F(GfxDrawExtents, QueuesTheTwelveEdgesTopRingBottomRingThenUprights) {
  const Gfx::Color red{1, 0, 0, 1};
  Bbox{P(0, 0, 0), P(1, 2, 3)}.DrawExtents(red);

  // The y = 2 ring is listed first, then the y = 0 ring, each in the same x, z order.
  const Vector c[8] = {P(0, 2, 0), P(1, 2, 0), P(1, 2, 3), P(0, 2, 3),
                       P(0, 0, 0), P(1, 0, 0), P(1, 0, 3), P(0, 0, 3)};
  // The four top-ring edges come first, then the four bottom-ring edges, then the four uprights
  // joining corner i to corner i + 4.
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  ASSERT_EQ(queue_.GetCount(), 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const Gfx::ColorLine& line = queue_.GetLine(i);
    ExpectNear3(line.start, c[edges[i][0]], 0.0f);
    ExpectNear3(line.end, c[edges[i][1]], 0.0f);
    EXPECT_EQ(line.start.w, 1.0f);
    EXPECT_EQ(line.GetColor().r, 1.0f);
    EXPECT_EQ(line.GetColor().g, 0.0f);
  }
}

TEST_F(GfxDrawExtents, AFrameKeepsThirtyTwoLinesAndDropsTheRest) {
  const Gfx::Color green{0, 1, 0, 1};
  const Gfx::Color blue{0, 0, 1, 1};
  kUnitBox.DrawExtents(green);
  kUnitBox.DrawExtents(green);
  // Only the first eight edges of the third box fit: its uprights are lost.
  Bbox{P(5, 5, 5), P(6, 6, 6)}.DrawExtents(blue);
  ASSERT_EQ(queue_.GetCount(), Gfx::DebugLineQueue::kCapacity);
  EXPECT_EQ(queue_.GetLine(31).GetColor().b, 1.0f);
  ExpectNear3(queue_.GetLine(31).start, P(5, 5, 6), 0.0f);
  ExpectNear3(queue_.GetLine(31).end, P(5, 5, 5), 0.0f);

  // Clear empties the queue, so a fresh box fits all 12 of its edges again.
  queue_.Clear();
  kUnitBox.DrawExtents(blue);
  EXPECT_EQ(queue_.GetCount(), 12);

  Gfx::SetDebugLines(nullptr);
  // With no target set, DrawExtents queues nothing, so the count stays at 12.
  kUnitBox.DrawExtents(blue);
  EXPECT_EQ(queue_.GetCount(), 12);
}

}  // namespace
