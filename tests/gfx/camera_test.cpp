/*
 * Checks Gfx::Camera's defaults, how its position and matrix feed the render matrix, and that
 * destroying a camera removes it from the global 3D manager. Each test reads the render matrix
 * after the setters, so the expectations show the derivation: the side and forward rows come out
 * negated, and the position lands in the translation row.
 */
#include "gfx/camera.h"

#include <gtest/gtest.h>

#include "gfx/gfx3d.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Math::Matrix;
using Math::Vector;
using Support::ExpectMatrixNear;
using Support::P;

TEST(GfxCamera, StartsAtTheOriginLookingAlongItsZAxisWithDefaultClips) {
  Gfx::Camera camera;
  EXPECT_EQ(camera.GetName(), 0u);
  EXPECT_EQ(camera.GetFOV(), 45.0f);
  EXPECT_EQ(camera.GetNearClip(), 0.0254f);
  EXPECT_EQ(camera.GetFarClip(), 1016.0f);
  // The identity matrix yields negated first and third rows and an unchanged up row.
  ExpectMatrixNear(camera.GetRenderMatrix(), Matrix({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}));
}

TEST(GfxCamera, ThePositionSetsTheTranslationRowAndAlwaysHasWOne) {
  Gfx::Camera camera;
  // A w of 0 is passed to show that the camera stores the position with w forced to 1.
  camera.SetPosition(Vector(0, 0, 10, 0));
  EXPECT_EQ(camera.GetPosition()->w, 1.0f);
  ExpectMatrixNear(camera.GetRenderMatrix(), Matrix({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 10, 1}));
  // The matrix does not move the position.
  camera.SetMatrix(Matrix(Vector(0, 1, 0, 0), 1.0f));
  EXPECT_EQ(camera.GetPosition()->z, 10.0f);
}

TEST(GfxCamera, OnlyTheSideAxisIsNormalised) {
  Gfx::Camera camera;
  camera.SetMatrix(Matrix({2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
  const Matrix m = camera.GetRenderMatrix();
  EXPECT_NEAR(m[0].x, -1.0f, 1e-4f);
  EXPECT_NEAR(m[1].y, 2.0f, 1e-4f);   // U2 = F x R keeps F's length
  EXPECT_NEAR(m[2].z, -2.0f, 1e-6f);  // F is minus row 2 as stored
}

TEST(GfxCamera, ParallelUpAndForwardLeaveTheSideColumnZero) {
  Gfx::Camera camera;
  // Rows 1 and 2 are equal, so up and forward are parallel and the side axis derived from them is
  // zero.
  camera.SetMatrix(Matrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}));
  camera.SetPosition(P(3, 4, 5));
  const Matrix m = camera.GetRenderMatrix();
  // Even the translation row's x is zero, despite the position (3, 4, 5).
  for (int row = 0; row < 4; ++row) EXPECT_EQ(m[row].x, 0.0f) << row;
}

TEST(GfxCamera, ADestroyedCameraIsNoLongerCurrentNorListed) {
  Support::RecordingManager3D manager;
  // Installed before the camera is created and cleared at the end, so no later test sees this
  // stack object.
  Gfx::g_Manager3D = &manager;
  auto* camera = new Gfx::Camera;
  camera->SetName(7);
  manager.AddCamera(camera);
  manager.UseCamera(camera);
  ASSERT_EQ(manager.GetCurrentCamera(), camera);
  delete camera;
  EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
  EXPECT_EQ(manager.GetCamera(7), nullptr);
  // With no current camera the projection gives w = 0.
  const Vector screen = manager.WorldToScreen(P(0, 0, 10), Vector(640, 448, 0, 0));
  EXPECT_EQ(screen.w, 0.0f);
  Gfx::g_Manager3D = nullptr;
}

}  // namespace
