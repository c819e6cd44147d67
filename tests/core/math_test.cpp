/*
 * Checks core/math.h against hand-worked values. Matrix uses row vectors, so a point is multiplied
 * on the left, rows 0 to 2 hold the images of the axes, row 3 holds the translation, and a product
 * applies its left factor first. Quat products, conversions to and from matrices, normalisation
 * and Nlerp are traced through the same conventions, along with the Vector helpers and the scalar
 * roots and trigonometry. ExpectNear compares all four components within kTolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/math.h"

namespace {

using Math::Matrix;
using Math::Quat;
using Math::Vector;

constexpr float kPi = std::numbers::pi_v<float>;
// Absolute tolerance used by ExpectNear and most float checks; tighter ones are written inline
// where a result should be nearly exact.
constexpr float kTolerance = 1e-5f;

void ExpectNear(const Vector& actual, const Vector& expected) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], kTolerance) << "component " << i;
}

// Compares row by row, tagging any failure with its row.
void ExpectNear(const Matrix& actual, const Matrix& expected) {
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    ExpectNear(actual[row], expected[row]);
  }
}

// Scales the three axes uniformly; the diagonal's w stays 1, so w is kept.
Matrix Scale(float s) {
  return Matrix({s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1});
}

// The translation goes in row 3, matching the row-vector convention.
Matrix Translation(float x, float y, float z) {
  return Matrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1});
}

TEST(MathMatrix, InvertGivesTheInverseOrTheIdentityForANearSingularMatrix) {
  struct Case {
    const char* name;
    Matrix input;
    Matrix expected;
  };
  // Determinant 0.0000005: inside the tolerance, so the result is the identity.
  const Matrix near_singular({0.005f, 0, 0, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.01f, 0}, {7, 8, 9, 1});
  // In the singular case row 1 is twice row 0, so the determinant is 0 and the result is the
  // identity; scale 2 inverts to 0.5, and a translation inverts to its negation.
  const Case cases[] = {
      {"identity", Matrix(), Matrix()},
      {"near singular", near_singular, Matrix()},
      {"singular", Matrix({1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), Matrix()},
      {"scale 2", Scale(2), Scale(0.5f)},
      {"translation", Translation(1, -2, 3), Translation(-1, 2, -3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix m = c.input;
    m.Invert();
    ExpectNear(m, c.expected);
  }
  // The matrix is lower triangular, so its determinant is the diagonal product 0.005 * 0.01 * 0.01
  // * 1 = 0.0000005.
  EXPECT_NEAR(near_singular.Determinant(), 0.0000005f, 1e-12f);
}

TEST(MathMatrix, InvertOfAGeneralMatrixTimesItselfIsTheIdentity) {
  const Matrix m({2, 1, 0, 0.5f}, {0, 3, 1, 0}, {1, 0, 4, 0}, {5, -6, 7, 1});
  Matrix inverse = m;
  inverse.Invert();
  ExpectNear(m * inverse, Matrix());
  ExpectNear(inverse * m, Matrix());
}

TEST(MathMatrix, AdjointTimesMatrixIsDeterminantTimesIdentity) {
  const Matrix m({1, 2, 0, 1}, {0, 1, 3, 0}, {2, 0, 1, 1}, {1, 1, 1, 2});
  Matrix adjugate(true);
  adjugate.Adjoint(m);
  const float det = m.Determinant();
  EXPECT_NEAR(det, 17.0f, kTolerance);
  // The adjugate times the matrix is det times the identity, with det 17 for this matrix.
  ExpectNear(adjugate * m, Matrix({det, 0, 0, 0}, {0, det, 0, 0}, {0, 0, det, 0}, {0, 0, 0, det}));
}

TEST(MathMatrix, AxisAngleTurnsClockwiseSeenFromTheAxisTip) {
  const Matrix about_z(Math::g_vUnitZ, kPi / 2);
  // A quarter turn about +z sends +x to -y, which is clockwise when looking down from the tip of
  // the axis.
  ExpectNear(Math::g_vUnitX * about_z, Vector(0, -1, 0, 1));
  // The axis need not be of unit length.
  const Matrix about_long_z(Vector(0, 0, 5, 0), kPi / 2);
  ExpectNear(Math::g_vUnitX * about_long_z, Vector(0, -1, 0, 1));
  // A zero axis stays zero: what is left is c times the identity.
  const Matrix about_nothing(Math::g_vAllZero, kPi / 2);
  // (1, 2, 3) is scaled by cos(pi/2) = 0, while w stays 1.
  ExpectNear(Vector(1, 2, 3, 1) * about_nothing, Vector(0, 0, 0, 1));
}

TEST(MathMatrix, RowVectorsAndAProductAppliesTheLeftMatrixFirst) {
  // Rows 0 to 2 are the images of the axes, row 3 the translation.
  const Matrix m({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1});
  // +x picks row 0, (0, 1, 0), plus the translation (10, 20, 30), giving (10, 21, 30); +y picks
  // row 1, (-1, 0, 0), giving (9, 20, 30); TransformDirection drops the translation.
  ExpectNear(Math::g_vUnitX * m, Vector(10, 21, 30, 1));
  ExpectNear(Math::g_vUnitY * m, Vector(9, 20, 30, 1));
  ExpectNear(Math::TransformDirection(Math::g_vUnitX, m), Vector(0, 1, 0, 0));

  // Turn first, then move: the point turns about the origin and then moves.
  const Matrix turn(Math::g_vUnitZ, kPi / 2);
  const Matrix move = Translation(5, 0, 0);
  // turn * move turns +x to (0, -1, 0) and then moves it to (5, -1, 0); move * turn moves +x to
  // (6, 0, 0) and then turns it to (0, -6, 0).
  ExpectNear(Math::g_vUnitX * (turn * move), Vector(5, -1, 0, 1));
  ExpectNear(Math::g_vUnitX * (move * turn), Vector(0, -6, 0, 1));
  Matrix combined = turn;
  combined *= move;
  ExpectNear(combined, turn * move);

  Matrix transposed = m;
  transposed.Transpose();
  // Transpose swaps row 3 and column 3, so the 10 moves to [0][3] and [3][0] takes the 0 from
  // [0][3].
  EXPECT_EQ(transposed[0][3], 10.0f);
  EXPECT_EQ(transposed[3][0], 0.0f);
}

TEST(MathQuat, ProductsComposeRotations) {
  const float h = Math::Sin(kPi / 4);
  // Components are x, y, z, w; a quarter turn about z is (0, 0, sin 45°, cos 45°), and squaring it
  // gives the half turn (0, 0, 1, 0).
  const Quat quarter_z(0, 0, h, h);
  Quat half_z = quarter_z;
  half_z *= quarter_z;
  EXPECT_NEAR(half_z.x, 0.0f, kTolerance);
  EXPECT_NEAR(half_z.y, 0.0f, kTolerance);
  EXPECT_NEAR(half_z.z, 1.0f, kTolerance);
  EXPECT_NEAR(half_z.w, 0.0f, kTolerance);

  // The Hamilton product of basis units: i j = k, j i = -k, and the left operand comes first.
  const Quat i(1, 0, 0, 0), j(0, 1, 0, 0);
  const Quat ij = i * j, ji = j * i;
  EXPECT_EQ(ij[2], 1.0f);
  EXPECT_EQ(ji[2], -1.0f);
  EXPECT_EQ(ij[3], 0.0f);
  const Quat ii = i * i;
  EXPECT_EQ(ii[3], -1.0f);

  // A general product against the expanded formula.
  const Quat q(1, 2, 3, 4), r(5, 6, 7, 8);
  const Quat qr = q * r;
  // Each vector part is w1 v2 + w2 v1 plus the cross product, and w is w1 w2 minus the dot
  // product; here x = 20 + 8 + (14 - 18) = 24.
  EXPECT_FLOAT_EQ(qr.x, 4 * 5 + 8 * 1 + (2 * 7 - 3 * 6));
  EXPECT_FLOAT_EQ(qr.y, 4 * 6 + 8 * 2 + (3 * 5 - 1 * 7));
  EXPECT_FLOAT_EQ(qr.z, 4 * 7 + 8 * 3 + (1 * 6 - 2 * 5));
  EXPECT_FLOAT_EQ(qr.w, 4 * 8 - (1 * 5 + 2 * 6 + 3 * 7));
}

TEST(MathQuat, TheQuaternionOfARotationMatrixUndoesItOnEveryBranch) {
  const float h = std::sqrt(0.5f);
  const Quat cases[] = {
      {0, 0, 0, 1},  // by the trace
      {0, 0, h, h},  // a quarter about z
      {0.5f, 0.5f, 0.5f, 0.5f},
      {1, 0, 0, 0},  // half turns: by the largest diagonal element
      {0, 1, 0, 0},
      {0, 0, 1, 0},
      {0, h, h, 0},
  };
  for (const Quat& q : cases) {
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    const Quat back(Matrix(q, Math::g_vZero));
    // q and -q are the same rotation, so the result is compared after flipping it to q's sign.
    const float sign = Math::DotProduct(back, q) < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i] * sign, q[i], 1e-6f);
  }
}

TEST(MathQuat, TheMatrixOfAQuaternionTurnsLikeTheAxisAngleOneAndTakesTheTranslation) {
  const float h = std::sqrt(0.5f);
  // The w of 7 is not copied: row 3 gets w = 1.
  const Matrix from_quat(Quat(0, 0, h, h), Vector(1, 2, 3, 7));
  Matrix expected(Math::g_vUnitZ, kPi / 2);
  expected[3] = Vector(1, 2, 3, 1);
  ExpectNear(from_quat, expected);
  // Used as given, not normalised.
  const Matrix doubled(Quat(0, 0, 0, 2), Math::g_vZero);
  // The diagonal uses terms of the form 1 - 2(y² + z²), so w = 2 alone still gives the identity,
  // and x = 2 gives 1 - 2 * 4 = -7 at [1][1].
  ExpectNear(doubled, Scale(1));
  const Matrix long_x(Quat(2, 0, 0, 0), Math::g_vZero);
  EXPECT_EQ(long_x[1][1], -7.0f);
}

TEST(MathQuat, NormalizeScalesAllFourOrZeroesAQuaternionTooShortToTurn) {
  Quat q(0, 3, 0, 4);
  // (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0, 0.8).
  q.Normalize();
  EXPECT_NEAR(q.y, 0.6f, kTolerance);
  EXPECT_NEAR(q.w, 0.8f, kTolerance);

  const float threshold = 0.00001f;
  const float at = std::sqrt(threshold);
  // at puts the squared length at or above the threshold, as the ASSERT confirms, and such a
  // quaternion is still normalised.
  Quat kept(at, 0, 0, 0);
  ASSERT_GE(Math::DotProduct(kept, kept), threshold);
  kept.Normalize();
  EXPECT_NEAR(kept.x, 1.0f, 1e-3f);

  // 0.002² + 0.001² = 0.000005 is below the threshold, and a zero or NaN quaternion is also set to
  // all zeros.
  for (Quat short_q : {Quat(0.002f, 0, 0, 0.001f), Quat(0, 0, 0, 0), Quat(std::nanf(""), 0, 0, 1)}) {
    short_q.Normalize();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(short_q[i], 0.0f) << "component " << i;
  }
}

TEST(MathQuat, NlerpTakesTheShorterArcAndNormalises) {
  const float h = std::sqrt(0.5f);
  const Quat identity(0, 0, 0, 1);
  // A quarter turn about z written with the opposite sign: the same rotation.
  const Quat quarter_negated(0, 0, -h, -h);
  // The dot product of identity and the negated quarter is -h, so the second is flipped before
  // blending: halfway is (0, 0, sin π/8, cos π/8), and t = 1 ends at the flipped (0, 0, h, h).
  const Quat halfway = Math::Nlerp(identity, quarter_negated, 0.5f);
  EXPECT_NEAR(halfway.z, Math::Sin(kPi / 8), kTolerance);
  EXPECT_NEAR(halfway.w, Math::Cos(kPi / 8), kTolerance);
  const Quat end = Math::Nlerp(identity, quarter_negated, 1.0f);
  EXPECT_NEAR(end.z, h, kTolerance);
  EXPECT_NEAR(end.w, h, kTolerance);
  // Between x and y, the blend (0.5, 0.5, 0, 0) is normalised to (h, h, 0, 0).
  const Quat between = Math::Nlerp(Quat(1, 0, 0, 0), Quat(0, 1, 0, 0), 0.5f);
  EXPECT_NEAR(between.x, h, kTolerance);
  EXPECT_NEAR(between.y, h, kTolerance);
}

TEST(MathMatrix, RigidInverseUndoesARotationAndTranslation) {
  // The axis (1, 2, 2) has length 3; the inverse keeps column 3 as (0, 0, 0, 1).
  Matrix m(Vector(1, 2, 2, 0), 1.1f);
  m[3] = Vector(4, -5, 6, 1);
  const Matrix inverse = Math::RigidInverse(m);
  ExpectNear(m * inverse, Matrix());
  ExpectNear(inverse * m, Matrix());
  EXPECT_EQ(inverse[0][3], 0.0f);
  EXPECT_EQ(inverse[3][3], 1.0f);
}

TEST(MathVector, NormalizeScalesXyzAndLeavesWAndZeroVectorsAlone) {
  Vector v(3, 4, 0, 7);
  // Only x, y and z are scaled: (3, 4, 0) has length 5 while w stays 7, and a zero xyz is left as
  // it is, w included.
  v.Normalize();
  ExpectNear(v, Vector(0.6f, 0.8f, 0, 7));
  Vector zero(0, 0, 0, 5);
  zero.Normalize();
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.w, 5.0f);
}

TEST(MathVector, FastLengthIsTheLengthOfXyzAndZeroForAZeroVector) {
  // w is ignored: (3, 4, 12) has length 13.
  EXPECT_NEAR(Vector(3, 4, 12, 9).FastLength(), 13.0f, kTolerance);
  EXPECT_EQ(Vector(0, 0, 0, 1).FastLength(), 0.0f);
}

TEST(MathVector, ConstantsClearCrossProductAndLerp) {
  ExpectNear(Math::CrossProduct(Math::g_vUnitX, Math::g_vUnitY), Vector(0, 0, 1, 0));
  ExpectNear(Math::CrossProduct(Math::g_vUnitY, Math::g_vUnitX), Vector(0, 0, -1, 0));
  // g_vZero is the origin as a point, with w = 1, while g_vAllZero has w = 0; Clear resets a
  // vector to that origin point.
  EXPECT_EQ(Math::g_vZero.w, 1.0f);
  EXPECT_EQ(Math::g_vAllZero.w, 0.0f);
  ExpectNear(Math::g_vAllOne, Vector(1, 1, 1, 1));

  Vector v(5, 6, 7, 0);
  v.Clear();
  ExpectNear(v, Vector(0, 0, 0, 1));

  // Scalar multiplication leaves w alone.
  Vector scaled = Vector(1, 2, 3, 9) * 2.0f;
  ExpectNear(scaled, Vector(2, 4, 6, 9));

  const Math::Vector3 a(1, 2, 3), b(3, 6, -1);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    const Math::Vector3 l = Math::Lerp3(a, b, t);
    EXPECT_FLOAT_EQ(l.x, a.x + (b.x - a.x) * t);
    EXPECT_FLOAT_EQ(l.y, a.y + (b.y - a.y) * t);
    EXPECT_FLOAT_EQ(l.z, a.z + (b.z - a.z) * t);
  }
  // At t = 1 the formula a + (b - a) t gives 3 + (-4) * 1 = -1 exactly.
  EXPECT_EQ(Math::Lerp3(a, b, 1.0f).z, -1.0f);
}

TEST(MathScalar, SquareRootsAreExactAndTheFastOneIsClose) {
  // SqRt and RSqRt must be exact on perfect squares, while FastRSqRt need only be within 1e-6.
  EXPECT_EQ(Math::SqRt(16.0f), 4.0f);
  EXPECT_EQ(Math::RSqRt(4.0f), 0.5f);
  EXPECT_NEAR(Math::FastRSqRt(2.0f), 0.70710678f, 1e-6f);
  EXPECT_NEAR(Math::Sin(kPi / 2), 1.0f, kTolerance);
  EXPECT_NEAR(Math::Cos(kPi), -1.0f, kTolerance);
}

}  // namespace
