#include "gfx/x_render_states.h"

#include <gtest/gtest.h>

#include "gfx/camera.h"
#include "gfx/x_gfx3d.h"
#include "platform/gx_record.h"
#include "tests/support/x_gfx3d_fixture.h"

namespace {

using Gfx::MatrixType;
using Plat::Gx::State;

class RasterStateTest : public Support::WiiManager3DTest {
 protected:
  void SetUp() override {
    WiiManager3DTest::SetUp();
    Start({Plat::Vi::kTvFormatNtsc, false}, {});
    m = Gfx::g_WiiManager3D;
    // Reset after Start so that no state cached by an earlier test makes a setter skip its send.
    Gfx::g_RenderStates = Gfx::RenderStates();
  }

  // The GP's position matrix 0 is the transpose of the row-vector model-view.
  static void expect_model_view(const Math::Matrix& model_view) {
    // Only three rows are compared because the GP position matrix is 3x4. GP row r, column c
    // equals the engine's [c][r], so the engine's translation row becomes the GP's fourth column.
    const State state = Plat::Test::GetGxState();
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        EXPECT_FLOAT_EQ(state.pos_matrices[0][row][column], model_view[column][row]) << row << "," << column;
      }
    }
  }

  Gfx::WiiManager3D* m = nullptr;
};

// A default matrix whose fourth row is set to (x, y, z, 1).
Math::Matrix translation(float x, float y, float z) {
  Math::Matrix matrix;
  matrix[3] = Math::Vector(x, y, z, 1.0f);
  return matrix;
}

TEST_F(RasterStateTest, ViewThenWorldLoadsWorldTimesViewEachTime) {
  Math::Matrix view = translation(0.0f, 0.0f, -10.0f);
  view[0] = Math::Vector(0.0f, 1.0f, 0.0f, 0.0f);
  view[1] = Math::Vector(-1.0f, 0.0f, 0.0f, 0.0f);
  const Math::Matrix world = translation(1.0f, 2.0f, 3.0f);
  m->SetMatrix(MatrixType::View, view, false);
  // Before any world matrix is set, the world counts as a default matrix, so the load is just the
  // view.
  expect_model_view(Math::Matrix() * view);
  m->SetMatrix(MatrixType::World, world, false);
  expect_model_view(world * view);

  // The same world object again, unforced: nothing is sent.
  const uint32_t before = FifoWriteOffset();
  // SetMatrix returns false when it sent nothing.
  EXPECT_FALSE(m->SetMatrix(MatrixType::World, world, false));
  EXPECT_EQ(FifoWriteOffset(), before);
}

TEST_F(RasterStateTest, CullModesAndAnUnchangedModeSendsNothing) {
  EXPECT_EQ(Plat::Test::GetGxState().cull_mode, Plat::Gx::CullMode::Front);  // from start-up
  // Cast from a number outside the named cull modes; the state read shows it lands on back-face
  // culling. Setting Back right after then matches and sends nothing.
  m->SetCullMode(static_cast<Gfx::CullMode>(5));
  EXPECT_EQ(Plat::Test::GetGxState().cull_mode, Plat::Gx::CullMode::Back);
  const uint32_t before = FifoWriteOffset();
  m->SetCullMode(Gfx::CullMode::Back);
  EXPECT_EQ(FifoWriteOffset(), before);
  m->SetCullMode(Gfx::CullMode::None);
  EXPECT_EQ(Plat::Test::GetGxState().cull_mode, Plat::Gx::CullMode::None);
}

TEST_F(RasterStateTest, FogFollowsTheStoredFlag) {
  m->SetBackgroundColor({0.5f, 0.25f, 1.0f, 0.0f});
  // Channels are truncated: 0.5 * 255 = 127.5 gives 127, and 0.25 * 255 = 63.75 gives 63. The
  // alpha is kept as 0 here, but it reads 255 once fog is turned on.
  EXPECT_EQ(Plat::Test::GetGxState().fog.color, (Plat::Gx::Color{127, 63, 255, 0}));
  m->EnableFog(true, false);
  EXPECT_EQ(Plat::Test::GetGxState().fog.type, Plat::Gx::FogType::None);

  m->SetProjection(45.0f, 640.0f, 448.0f, 10.0f, 110.0f);
  m->SetFogDepths(0.5f, 0.25f);  // put in order
  m->EnableFog(true, true);
  const Plat::Gx::FogState fog = Plat::Test::GetGxState().fog;
  EXPECT_EQ(fog.type, Plat::Gx::FogType::PerspectiveLinear);
  // With near 10 and far 110 the range is 100. The depths, sorted to (0.25, 0.5), give a start of
  // 10 + 25 = 35 and an end of 10 + 50 = 60.
  EXPECT_FLOAT_EQ(fog.start, 35.0f);
  EXPECT_FLOAT_EQ(fog.end, 60.0f);
  EXPECT_EQ(fog.color, (Plat::Gx::Color{127, 63, 255, 255}));

  m->EnableFog(false, false);
  EXPECT_EQ(Plat::Test::GetGxState().fog.type, Plat::Gx::FogType::None);
  // The GP fog is off again, yet IsFogEnabled still reports true.
  EXPECT_TRUE(m->IsFogEnabled());
}

TEST_F(RasterStateTest, BrightAmbientSumsSaturateAtWhite) {
  m->SetSceneAmbientColor({0.75f, 0.5f, 0.2f, 1.0f});
  m->SetMeshAmbientColor({0.75f, 0.25f, 0.2f, 1.0f});
  m->SetCurrentTint(0xFFFF80FF);
  m->UpdateLightingConstants();
  // Red 0.75 + 0.75 saturates at 255. Green 0.75 * 255 gives 191. Blue 0.4 gives 102, and the
  // tint's 0x80 blue byte scales it to 102 * 128 / 255 = 51.
  const Plat::Gx::Color expected{255, 191, 51, 255};
  EXPECT_EQ(Plat::Test::GetGxState().ambient[0], expected);
  EXPECT_EQ(Gfx::g_RenderStates.ambient_color, expected);
}

TEST_F(RasterStateTest, AlphaCutoffAndZFlags) {
  m->SetAlphaCutoff(0x1FF);
  const Plat::Gx::AlphaTest alpha = Plat::Test::GetGxState().alpha_test;
  EXPECT_EQ(alpha.compare0, Plat::Gx::Compare::GreaterEqual);
  // A cutoff above 0xFF is clamped to 0xFF.
  EXPECT_EQ(alpha.reference0, 0xFF);
  EXPECT_EQ(alpha.compare1, Plat::Gx::Compare::Always);
  m->EnableZWrite(false);
  m->EnableZTest(false);
  m->EnableZTest(true);
  const Plat::Gx::ZMode z = Plat::Test::GetGxState().z_mode;
  EXPECT_TRUE(z.compare);
  // Turning the Z test off and on again leaves Z writes disabled.
  EXPECT_FALSE(z.update);
}

TEST_F(RasterStateTest, AWideScreenViewportStretchesTheAspect) {
  Stop();
  Start({Plat::Vi::kTvFormatNtsc, false}, {.aspect_ratio = Plat::Sc::kAspectRatio16x9});
  Gfx::Viewport viewport{0, 0, 640, 448, 0.0f, 1.0f};
  Gfx::g_WiiManager3D->UseViewportImmediate(&viewport);
  // In 16:9 the viewport's 640/448 is stretched by 4/3, which gives about 1.905.
  EXPECT_FLOAT_EQ(Gfx::g_WiiManager3D->GetAspectRatio(), 640.0f / 448.0f * 4.0f / 3.0f);
  EXPECT_EQ(Plat::Test::GetGxState().scissor, (Plat::Gx::Rect{0, 0, 640, 448}));
}

TEST_F(RasterStateTest, DebugLinesNeedLinesAndACamera) {
  Gfx::Camera camera;
  const uint32_t before = FifoWriteOffset();
  m->render_lines();
  m->UseCamera(&camera);
  const uint32_t with_camera = FifoWriteOffset();
  EXPECT_NE(with_camera, before);
  // With a camera in use but no lines queued, render_lines sends nothing.
  m->render_lines();  // no lines
  EXPECT_EQ(FifoWriteOffset(), with_camera);

  m->DrawLine(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), Math::Vector(1.0f, 2.0f, 3.0f, 1.0f), {1.0f, 0.5f, 0.0f, 1.0f});
  // Empties the record so that only the draw made by render_lines is counted.
  Plat::Test::TakeGxRecord();
  m->render_lines();
  Plat::Gx::DisableBreakPt();
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  EXPECT_EQ(record.draws[0].primitive, Plat::Gx::Primitive::Lines);
  EXPECT_EQ(record.draws[0].vertex_count, 2);
}

}  // namespace
