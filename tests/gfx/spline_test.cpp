/*
 * Checks Spline, a path of cubic Bezier segments whose neighbours share end points: segment
 * counts, lengths, PointAtLength, NearestPoint and placement by SetMatrix. Bezier and
 * ReferenceLength compute reference values on their own, independent of Spline, by sampling each
 * segment finely. NearestPoint is checked to agree with PointAtLength on both the point and the
 * length along the path.
 */
#include "gfx/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/math_expect.h"

namespace {

using Gfx::Spline;
using Support::ExpectNear3;
using Support::P;
using Math::Matrix;
using Math::Vector;

// Tolerance for points and lengths in cases whose geometry is exact.
constexpr float kTolerance = 1e-5f;
// How close the nearest point comes to a point on the path.
constexpr float kSnap = 1e-4f;

// Two curved segments in space.
const std::vector<Vector> kCurve = {P(0, 0, 0),  P(1, 2, 0),  P(3, 2, 0), P(4, 0, 0),
                                    P(5, -2, 0), P(7, -2, 1), P(8, 0, 1)};
// Three straight unit steps along x, for a total length of 3.
const std::vector<Vector> kStraight = {P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)};

Spline Make(const std::vector<Vector>& points) {
  return Spline(static_cast<int>(points.size()), points.data());
}

// Evaluates one cubic segment from four control points with the Bernstein weights; at t = 0.5 the
// weights are 1/8, 3/8, 3/8 and 1/8. w stays 1, so the result is a point.
Vector Bezier(const Vector* p, float t) {
  const float s = 1 - t;
  const float b[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
  Vector v(0, 0, 0, 1);
  for (int i = 0; i < 4; ++i) {
    v.x += b[i] * p[i].x;
    v.y += b[i] * p[i].y;
    v.z += b[i] * p[i].z;
  }
  return v;
}

// The arc length by a fine polyline of the curve itself.
float ReferenceLength(const std::vector<Vector>& points) {
  // Sums 20000 chords per segment in double. Segments start every third point because neighbours
  // share an end, so seven points give two segments.
  double length = 0;
  for (size_t first = 0; first + 3 < points.size(); first += 3) {
    Vector previous = points[first];
    for (int i = 1; i <= 20000; ++i) {
      const Vector next = Bezier(&points[first], i / 20000.0f);
      length += (next - previous).Length();
      previous = next;
    }
  }
  return static_cast<float>(length);
}

// A segment needs four points and each further segment three more: 4 to 6 points give one, 7 give
// two and 10 give three, while fewer than four or a negative count give none. All the points are
// equal, so every length is 0.
TEST(GfxSpline, SegmentsNeedFourPointsAndShareTheirEnds) {
  const std::vector<Vector> many(10, P(1, 2, 3));
  struct Case {
    int count;
    int segments;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, 0}, Case{3, 0}, Case{4, 1}, Case{5, 1}, Case{6, 1}, Case{7, 2}, Case{10, 3}}) {
    SCOPED_TRACE(c.count);
    const Spline spline(c.count, many.data());
    EXPECT_EQ(spline.GetNumSegments(), c.segments);
    EXPECT_EQ(spline.GetLength(), 0.0f);
  }
  EXPECT_EQ(Spline(-5, many.data()).GetNumSegments(), 0);
}

TEST(GfxSpline, StraightSegmentsMeasureTheirChordExactly) {
  // The length is compared exactly: a straight segment measures as its chord, with no sampling
  // error.
  EXPECT_EQ(Make(kStraight).GetLength(), 3.0f);
  // Inner points anywhere along the chord still make it straight.
  EXPECT_EQ(Make({P(0, 0, 0), P(0, 0.2f, 0), P(0, 2.9f, 0), P(0, 4, 0)}).GetLength(), 4.0f);
  // A loop back to the start counts as straight however far it reaches.
  EXPECT_EQ(Make({P(1, 1, 1), P(9, 1, 1), P(9, 9, 1), P(1, 1, 1)}).GetLength(), 0.0f);
}

// The measured length must stay within 0.2% of the polyline reference and never exceed it.
TEST(GfxSpline, CurvedSegmentsMeasureCloseToTheirArcLength) {
  const Spline spline = Make(kCurve);
  const float reference = ReferenceLength(kCurve);
  EXPECT_NEAR(spline.GetLength(), reference, reference * 0.002f);
  EXPECT_LE(spline.GetLength(), reference);
}

TEST(GfxSpline, PointAtLengthRunsFromTheFirstToTheLastControlPoint) {
  const Spline spline = Make(kCurve);
  Vector dir(0, 0, 0, 0);
  // Length 0 gives exactly the first control point with a unit direction, and the full length
  // gives the last one.
  ExpectNear3(spline.PointAtLength(0, &dir), kCurve.front(), 0.0f);
  EXPECT_NEAR(std::hypot(dir.x, dir.y, dir.z), 1, 1e-4f);
  ExpectNear3(spline.PointAtLength(spline.GetLength(), nullptr), kCurve.back(), 1e-4f);

  // Past the end: the last control point, the direction left alone.
  dir = Vector(7, 7, 7, 7);
  ExpectNear3(spline.PointAtLength(spline.GetLength() + 1, &dir), kCurve.back(), 0.0f);
  EXPECT_EQ(dir.x, 7);

  const Spline straight = Make(kStraight);
  // On a straight spline the direction is the unit x axis; only x, y and z are written, so w keeps
  // its 7.
  ExpectNear3(straight.PointAtLength(1.25f, &dir), P(1.25f, 0, 0));
  ExpectNear3(dir, Vector(1, 0, 0, 0));
  EXPECT_EQ(dir.w, 7);
  // Before the start the straight piece extrapolates.
  ExpectNear3(straight.PointAtLength(-1, nullptr), P(-1, 0, 0));
}

TEST(GfxSpline, ALengthJustPastAPieceSnapsToItsEnd) {
  // The first half of this segment is straight, the second is not: the first piece runs
  // from the origin to the curve's midpoint (0.875, 0.0625, 0).
  const Spline spline = Make({P(0, 0, 0), P(1, 0, 0), P(1, 0, 0), P(1, 0.5f, 0)});
  const Vector middle = P(0.875f, 0.0625f, 0);
  const float piece = (middle - P(0, 0, 0)).Length();
  ASSERT_GT(spline.GetLength(), piece + 0.01f);

  // A length 0.00005 past the piece lands exactly on its end. One 0.00005 short stays that far
  // before the end, and 0.0002 past moves on into the next piece.
  ExpectNear3(spline.PointAtLength(piece + 0.00005f, nullptr), middle, 0.0f);
  const Vector short_of_end = spline.PointAtLength(piece - 0.00005f, nullptr);
  EXPECT_LT(short_of_end.x, middle.x);
  EXPECT_NEAR((short_of_end - middle).Length(), 0.00005f, 1e-6f);
  EXPECT_GT(spline.PointAtLength(piece + 0.0002f, nullptr).x, middle.x);
}

// At several fractions of the length, NearestPoint returns the point PointAtLength gave, its
// length along the path and a direction parallel to the first, each within kSnap.
TEST(GfxSpline, NearestPointAgreesWithPointAtLength) {
  const Spline spline = Make(kCurve);
  for (const float fraction : {0.0f, 0.1f, 0.37f, 0.5f, 0.81f, 1.0f}) {
    SCOPED_TRACE(fraction);
    const float length = spline.GetLength() * fraction;
    Vector along_dir(0, 0, 0, 0);
    const Vector on_path = spline.PointAtLength(length, &along_dir);

    float found_length = -1;
    Vector dir(0, 0, 0, 0);
    const Vector nearest = spline.NearestPoint(on_path, &found_length, &dir);
    ExpectNear3(nearest, on_path, kSnap);
    EXPECT_NEAR(found_length, length, kSnap);
    EXPECT_NEAR(Math::DotProduct(dir, along_dir), 1, 1e-3f);
  }
}

// A point off a straight path projects onto it: (1.2, 3, -4) goes to (1.2, 0, 0) at length 1.2.
// Past the end, the nearest point is the last one at the full length, and the direction pointer
// may be null.
TEST(GfxSpline, NearestPointOfAPointOffThePath) {
  const Spline straight = Make(kStraight);
  float length = -1;
  Vector dir(0, 0, 0, 0);
  ExpectNear3(straight.NearestPoint(P(1.2f, 3, -4), &length, &dir), P(1.2f, 0, 0));
  EXPECT_NEAR(length, 1.2f, kTolerance);
  ExpectNear3(dir, Vector(1, 0, 0, 0));
  ExpectNear3(straight.NearestPoint(P(5, 1, 0), &length, nullptr), P(3, 0, 0));
  EXPECT_NEAR(length, 3, kTolerance);
}

// A segment collapsed to a single point has length 0, yet NearestPoint still returns that point,
// at length 0.
TEST(GfxSpline, APieceOfZeroLengthIsStillNearest) {
  const Spline spline = Make({P(2, 3, 4), P(2, 3, 4), P(2, 3, 4), P(2, 3, 4)});
  float length = -1;
  const Vector nearest = spline.NearestPoint(P(5, 7, 4), &length, nullptr);
  ExpectNear3(nearest, P(2, 3, 4), 0.0f);
  EXPECT_EQ(length, 0);
}

TEST(GfxSpline, CoordinatesTooCoarseToLookStraightStillFinish) {
  // Around 1e8 a float step is 8: rounding keeps some halves of this segment from ever
  // looking straight, so halving has to stop on its own.
  const std::vector<Vector> coarse = {P(0x1.7d780ap+26f, 0x1.7d7846p+26f, 0x1.e7720cp+24f),
                                      P(0x1.7d78b6p+26f, 0x1.7d783cp+26f, 0x1.1785a2p+25f),
                                      P(0x1.7d77e2p+26f, 0x1.7d7854p+26f, 0x1.0acbb8p+26f),
                                      P(0x1.7d7806p+26f, 0x1.7d7852p+26f, 0x1.b28e64p+24f)};
  const Spline spline = Make(coarse);
  const float reference = ReferenceLength(coarse);
  // Only that measuring finishes and stays within 1% of the reference is checked, for both the
  // length and the nearest point.
  EXPECT_NEAR(spline.GetLength(), reference, reference * 0.01f);
  const Vector middle = spline.PointAtLength(spline.GetLength() / 2, nullptr);
  float length = -1;
  spline.NearestPoint(middle, &length, nullptr);
  EXPECT_NEAR(length, spline.GetLength() / 2, reference * 0.01f);
}

// SetMatrix places the points: a translation keeps the length and shifts control points and
// queried positions by (10, -20, 5), and spline[1] reads a placed control point.
TEST(GfxSpline, ATranslationKeepsTheLengthsAndMovesThePoints) {
  Spline spline = Make(kCurve);
  const float length = spline.GetLength();
  const Vector mid = spline.PointAtLength(length * 0.4f, nullptr);

  Matrix placement;
  placement[3] = P(10, -20, 5);
  spline.SetMatrix(placement);
  EXPECT_NEAR(spline.GetLength(), length, length * 1e-5f);
  ExpectNear3(spline[1], P(11, -18, 5), 0.0f);
  ExpectNear3(spline.PointAtLength(length * 0.4f, nullptr), mid + Vector(10, -20, 5, 0), 1e-4f);
  float found = -1;
  spline.NearestPoint(mid + Vector(10, -20, 5, 0), &found, nullptr);
  EXPECT_NEAR(found, length * 0.4f, kSnap);

  // A scale is measured too.
  spline.SetMatrix(Matrix({2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
  // Placing with a uniform scale of 2 doubles the measured length.
  EXPECT_NEAR(spline.GetLength(), 2 * length, length * 1e-3f);
}

// With no points, the length is 0 and both queries return the origin; null output pointers are
// accepted.
TEST(GfxSpline, WithoutPointsQueriesAnswerTheOrigin) {
  const Spline empty(0, nullptr);
  EXPECT_EQ(empty.GetLength(), 0.0f);
  ExpectNear3(empty.PointAtLength(1, nullptr), P(0, 0, 0), 0.0f);
  ExpectNear3(empty.NearestPoint(P(1, 2, 3), nullptr, nullptr), P(0, 0, 0), 0.0f);
}

}  // namespace
