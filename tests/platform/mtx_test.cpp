/*
 * Checks the matrix helpers against hand-worked points: Perspective and Ortho through project,
 * which multiplies by (x, y, z, 1) and divides by w, then Concat's order, including writing into
 * one of its own inputs, and InvXpose's result and its refusal of a singular block.
 */
#include "platform/mtx.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace Mtx = Plat::Mtx;

// Clip-space (x, y, z, w) of a view-space point, and its divided x, y, depth.
struct Projected {
  float x, y, depth;
};

// The matrix is indexed [row][column] and multiplies a column vector; there is no guard for w = 0,
// which the points used here never produce.
Projected project(const Mtx::Matrix44 m, float x, float y, float z) {
  float clip[4];
  for (int row = 0; row < 4; ++row) {
    clip[row] = m[row][0] * x + m[row][1] * y + m[row][2] * z + m[row][3];
  }
  return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TEST(Mtx, PerspectiveMapsTheFrustumToTheUnitBoxWithDepthZeroToOne) {
  Mtx::Matrix44 m;
  // Near 1 and far 100 on the negative z axis must map to depths 0 and 1, not to -1 and 1.
  Mtx::Perspective(m, 90.0f, 2.0f, 1.0f, 100.0f);
  const Projected near = project(m, 0.0f, 0.0f, -1.0f);
  const Projected far = project(m, 0.0f, 0.0f, -100.0f);
  EXPECT_NEAR(near.depth, 0.0f, 1e-6f);
  EXPECT_NEAR(far.depth, 1.0f, 1e-6f);
  // At 90 degrees the top edge at distance d is y = d; the aspect widens x.
  const Projected corner = project(m, 20.0f, 10.0f, -10.0f);
  EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
  EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
}

TEST(Mtx, OrthoMapsItsBoxToTheUnitBox) {
  Mtx::Matrix44 m;
  // The expectations show 0 as the top and 448 as the bottom, so y grows downward on screen but
  // maps to +1 at the top.
  Mtx::Ortho(m, 0.0f, 448.0f, 0.0f, 640.0f, 0.0f, 10.0f);
  const Projected top_left = project(m, 0.0f, 0.0f, 0.0f);
  const Projected bottom_right = project(m, 640.0f, 448.0f, -10.0f);
  EXPECT_NEAR(top_left.x, -1.0f, 1e-6f);
  EXPECT_NEAR(top_left.y, 1.0f, 1e-6f);
  EXPECT_NEAR(top_left.depth, 0.0f, 1e-6f);
  EXPECT_NEAR(bottom_right.x, 1.0f, 1e-6f);
  EXPECT_NEAR(bottom_right.y, -1.0f, 1e-6f);
  EXPECT_NEAR(bottom_right.depth, 1.0f, 1e-6f);
}

TEST(Mtx, ConcatAppliesTheRightHandMatrixFirst) {
  Mtx::Matrix34 scale, move, both;
  Mtx::Scale(scale, 2.0f, 3.0f, 4.0f);
  Mtx::Trans(move, 1.0f, 1.0f, 1.0f);
  // Move then scale: (1, 2, 3) + 1 = (2, 3, 4), scaled to (4, 9, 16).
  Mtx::Concat(scale, move, both);  // move, then scale
  const float p[3] = {1.0f, 2.0f, 3.0f};
  float out[3];
  Mtx::MultVec(both, p, out);
  EXPECT_FLOAT_EQ(out[0], 4.0f);
  EXPECT_FLOAT_EQ(out[1], 9.0f);
  EXPECT_FLOAT_EQ(out[2], 16.0f);
  // The output aliases the right-hand input: (2, 6, 12) + 1 = (3, 7, 13), so Concat must read
  // scale before overwriting it.
  Mtx::Concat(move, scale, scale);  // in place: scale, then move
  Mtx::MultVec(scale, p, out);
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_FLOAT_EQ(out[1], 7.0f);
  EXPECT_FLOAT_EQ(out[2], 13.0f);
}

TEST(Mtx, InverseTransposeUndoesScaleForNormalsAndRefusesSingularBlocks) {
  Mtx::Matrix34 m, normal;
  Mtx::Scale(m, 2.0f, 4.0f, 0.5f);
  m[0][3] = 7.0f;
  // The inverse transpose of diag(2, 4, 0.5) is diag(0.5, 0.25, 2); the translation column is
  // dropped to 0.
  ASSERT_EQ(Mtx::InvXpose(m, normal), 1u);
  EXPECT_FLOAT_EQ(normal[0][0], 0.5f);
  EXPECT_FLOAT_EQ(normal[1][1], 0.25f);
  EXPECT_FLOAT_EQ(normal[2][2], 2.0f);
  EXPECT_FLOAT_EQ(normal[0][3], 0.0f);

  // A rotation is its own inverse transpose.
  Mtx::Matrix34 rotation = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
  // An orthonormal block's inverse equals its transpose, so its inverse transpose is itself.
  ASSERT_EQ(Mtx::InvXpose(rotation, normal), 1u);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_FLOAT_EQ(normal[row][column], rotation[row][column]);
    }
  }

  Mtx::Matrix34 flat;
  Mtx::Scale(flat, 1.0f, 0.0f, 1.0f);
  // Seeding with the identity shows that a refused call returns 0 and leaves the output untouched.
  Mtx::Identity(normal);
  EXPECT_EQ(Mtx::InvXpose(flat, normal), 0u);
  EXPECT_FLOAT_EQ(normal[1][1], 1.0f);
}

}  // namespace
