/*
 * Runs TransformVertex on a hand-set State and Vertex and checks the resulting ClipVertex: the
 * position through the matrix slot its index names, and texture coordinates from a normal, a
 * colour or a vertex coordinate through texture and post matrices. The fixture gives each test a
 * default State and Vertex; a test sets only the fields its path needs, and Transform writes the
 * result into a fresh ClipVertex.
 */
#include "platform/gx_transform.h"

#include <gtest/gtest.h>

#include "platform/gx.h"
#include "platform/gx_state.h"
#include "platform/mtx.h"

namespace {

namespace Gx = Plat::Gx;

class GxTransformTest : public ::testing::Test {
 protected:
  Gx::ClipVertex Transform() {
    Gx::ClipVertex out;
    Gx::TransformVertex(state_, vertex_, out);
    return out;
  }

  Gx::State state_;
  Gx::Vertex vertex_;
};

TEST_F(GxTransformTest, PositionGoesThroughTheMatrixItsIndexNames) {
  // With the index attribute direct, the vertex's own matrix_index picks the position matrix.
  state_.vtx_desc[static_cast<int>(Gx::Attr::PnMtxIdx)] = Gx::AttrType::Direct;
  // Translating (1, 0, 0) by (5, 6, 7) gives (6, 6, 7) with w = 1.
  Plat::Mtx::Trans(state_.pos_matrices[2], 5.0f, 6.0f, 7.0f);
  vertex_.matrix_index = 2;
  vertex_.position[0] = 1.0f;
  const Gx::ClipVertex out = Transform();  // the identity projection
  EXPECT_FLOAT_EQ(out.clip[0], 6.0f);
  EXPECT_FLOAT_EQ(out.clip[1], 6.0f);
  EXPECT_FLOAT_EQ(out.clip[2], 7.0f);
  EXPECT_FLOAT_EQ(out.clip[3], 1.0f);
  // The threadsafe style makes the child re-run the test binary instead of continuing from a
  // forked copy of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Index 10 lies past the matrix slots, so the process must end with the quoted message.
  vertex_.matrix_index = 10;
  EXPECT_DEATH(Transform(), "matrix index 10 names no matrix slot");
}

// The environment mapping: the normal through a 3 x 4 matrix, made unit length, then the post
// matrix 0.5 + 0.5 n.
TEST_F(GxTransformTest, NormalisedCoordinatesGoThroughThePostMatrix) {
  state_.num_tex_gens = 1;
  // Matrix 0 with normalisation on and post matrix 1; the normal (1.2, 1.6, 0) has length 2, so it
  // becomes (0.6, 0.8, 0).
  state_.tex_gens[0] = {Gx::TexGenType::Mtx3x4, Gx::TexGenSrc::Normal, 0, true, 1};
  Plat::Mtx::Matrix34 translate;
  Plat::Mtx::Matrix34 scale;
  Plat::Mtx::Trans(translate, 0.5f, 0.5f, 1.0f);
  Plat::Mtx::Scale(scale, 0.5f, 0.5f, 0.0f);
  // Concat applies scale first: (0.6, 0.8, 0) scales to (0.3, 0.4, 0), then translates to (0.8,
  // 0.9, 1).
  Plat::Mtx::Concat(translate, scale, state_.post_matrices[1]);
  vertex_.normal[0] = 1.2f;
  vertex_.normal[1] = 1.6f;
  const Gx::ClipVertex out = Transform();
  EXPECT_NEAR(out.tex[0][0], 0.8f, 1e-6f);
  EXPECT_NEAR(out.tex[0][1], 0.9f, 1e-6f);
  EXPECT_NEAR(out.tex[0][2], 1.0f, 1e-6f);
}

TEST_F(GxTransformTest, CoordinatesFromAColourTakeItsRedAndGreen) {
  state_.num_chans = 1;
  state_.channels[0].lighting = false;
  state_.channels[0].material_source = Gx::ColorSrc::Register;
  // Lighting off with a register material makes colour 0 this material, which generator 1 turns
  // into texture coordinates.
  state_.material[0] = {64, 192, 0, 255};
  state_.num_tex_gens = 2;
  state_.tex_gens[1] = {Gx::TexGenType::FromColor, Gx::TexGenSrc::Color0, Gx::kIdentityTexMtx,
                        false, Gx::kIdentityPostTexMtx};
  const Gx::ClipVertex out = Transform();
  // Red and green become s and t, each divided by 255.
  EXPECT_FLOAT_EQ(out.tex[1][0], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(out.tex[1][1], 192.0f / 255.0f);
}

TEST_F(GxTransformTest, TwoByFourMatrixMovesTextureCoordinates) {
  state_.num_tex_gens = 1;
  state_.tex_gens[0].matrix = 3;
  // Translating (0.5, 0.5) by (0.25, -0.5) gives (0.75, 0); the third component comes out as 1.
  Plat::Mtx::Trans(state_.tex_matrices[3], 0.25f, -0.5f, 0.0f);
  vertex_.tex_coord[0][0] = 0.5f;
  vertex_.tex_coord[0][1] = 0.5f;
  const Gx::ClipVertex out = Transform();
  EXPECT_FLOAT_EQ(out.tex[0][0], 0.75f);
  EXPECT_FLOAT_EQ(out.tex[0][1], 0.0f);
  EXPECT_FLOAT_EQ(out.tex[0][2], 1.0f);
}

}  // namespace
