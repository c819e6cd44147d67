/*
 * Tests the 3D manager's view frustum, depth ratio, sphere and box culling, camera list and
 * screen/world projection, using a recording manager. Each test installs that manager as the
 * global, sets a 4:3 aspect and adds one camera at the origin. The camera is not current until
 * use_camera runs. use_camera mirrors the back end: it first sets the camera's render matrix as
 * the view matrix and then makes the camera current. Every frustum query reads the state left by
 * the last use_camera call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "tests/support/math_expect.h"
#include "tests/support/recording_manager3d.h"

namespace {

using Gfx::Bbox;
using Gfx::Sphere;
using Math::Vector;
using Support::ExpectNear3;
using Support::P;

// The clip distances the tests expect of a default camera. The depth ratio maps the first to 0 and
// the second to 1.
constexpr float kNear = 0.0254f;
constexpr float kFar = 1016.0f;
// The 640 by 448 screen passed to WorldToScreen and ScreenDepthToWorld, so its centre is (320,
// 224).
const Vector kScreen(640, 448, 0, 0);

// A sphere of the radius whose centre lies at the distance, the angle (degrees) off the
// view axis towards world +x.
Sphere off_axis(float degrees, float distance, float radius) {
  // The centre sits at (distance·sin, 0, distance·cos), so it stays `distance` from the origin at
  // any angle. For example, off_axis(30, 100, r) puts it at (50, 0, 86.6).
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  // The radius travels in the vector's w component.
  return Sphere{Vector(distance * std::sin(radians), 0, distance * std::cos(radians), radius)};
}

// The camera at the origin with the identity matrix looks along world +z.
class FrustumTest : public testing::Test {
 protected:
  void SetUp() override {
    // The code under test reaches the manager through this global, so TearDown must clear it
    // before the fixture's manager is destroyed.
    Gfx::g_Manager3D = &manager;
    manager.SetAspectRatio(4.0f / 3.0f);
    // The camera is only listed here. Until use_camera runs, the depth ratio answers 0, as the
    // first test shows.
    manager.AddCamera(&camera);
  }
  void TearDown() override { Gfx::g_Manager3D = nullptr; }

  // As the back end does it: the camera's render matrix becomes the view matrix.
  void use_camera() {
    // Tests call this again after every camera change; each call carries the frustum to the
    // camera's new place and settings.
    manager.SetMatrix(Gfx::MatrixType::View, camera.GetRenderMatrix(), true);
    manager.UseCamera(&camera);
  }

  Support::RecordingManager3D manager;
  Gfx::Camera camera;
};

TEST_F(FrustumTest, DepthRatioRunsFromTheNearPlaneToTheFarPlane) {
  EXPECT_EQ(manager.GetDepthFromCameraRatio(P(0, 0, 10)), 0.0f);  // no camera used yet
  use_camera();
  // The ratio is (depth − near) / (far − near): (10 − 0.0254) / (1016 − 0.0254) = 9.9746 /
  // 1015.9746 ≈ 0.009818, the value the next line pins.
  EXPECT_NEAR(manager.GetDepthFromCameraRatio(P(0, 0, 10)), (10 - kNear) / (kFar - kNear), 1e-6f);
  EXPECT_NEAR(manager.GetDepthFromCameraRatio(P(0, 0, 10)), 0.009818f, 1e-6f);
  EXPECT_NEAR(manager.GetDepthFromCameraRatio(P(0, 0, kFar)), 1.0f, 1e-5f);
  // Points behind the camera give a negative ratio; it is not clamped to 0.
  EXPECT_LT(manager.GetDepthFromCameraRatio(P(0, 0, -1)), 0.0f);
  // The eye point lies on the near plane, not at the camera's origin.
  ExpectNear3(manager.GetFrustum().GetEyePoint(), P(0, 0, kNear));
  EXPECT_NEAR(manager.GetFrustum().GetBox().min.z, kNear, 1e-6f);
  EXPECT_NEAR(manager.GetFrustum().GetBox().max.z, kFar, 1e-3f);
}

TEST_F(FrustumTest, AFrustumWithoutDepthAnswersRatioZero) {
  // With near equal to far the depth range is zero, and the ratio answers 0 instead of dividing by
  // it.
  camera.SetNearFarClip(5.0f, 5.0f);
  use_camera();
  EXPECT_EQ(manager.GetFrustum().GetDepthRange(), 0.0f);
  EXPECT_EQ(manager.GetDepthFromCameraRatio(P(0, 0, 10)), 0.0f);
}

TEST_F(FrustumTest, TheHorizontalHalfAngleIsTheAspectTimesTheVerticalOne) {
  use_camera();
  // 4/3 x 22.5 = 30 degrees, wider than atan(4/3 x tan 22.5) = 28.9 degrees.
  EXPECT_TRUE(manager.IsVisibleFromCurrentCamera(off_axis(29.5f, 100, 0.01f)));
  EXPECT_FALSE(manager.IsVisibleFromCurrentCamera(off_axis(30.5f, 100, 0.01f)));
  EXPECT_FALSE(manager.IsVisibleFromCurrentCamera(off_axis(-30.5f, 100, 0.01f)));
}

TEST_F(FrustumTest, SpheresAreVisibleWithinTheirRadiusOfEachPlane) {
  use_camera();
  struct Case {
    const char* name;
    Sphere sphere;
    bool visible;
  };
  // 31 degrees at distance 100 lies about 1.75 outside the side plane.
  const Case cases[] = {
      {"on the axis", Sphere{Vector(0, 0, 50, 1)}, true},
      {"side, within radius", off_axis(31, 100, 2.0f), true},
      {"side, beyond radius", off_axis(31, 100, 1.0f), false},
      {"behind near, within radius", Sphere{Vector(0, 0, kNear - 0.5f, 0.6f)}, true},
      {"behind near, beyond radius", Sphere{Vector(0, 0, kNear - 0.5f, 0.4f)}, false},
      {"past far, within radius", Sphere{Vector(0, 0, kFar + 5, 6)}, true},
      {"past far, beyond radius", Sphere{Vector(0, 0, kFar + 5, 4)}, false},
      {"above the top", Sphere{Vector(0, 100, 100, 1)}, false},
  };
  // A sphere counts as visible while its centre lies no farther outside any plane than its radius.
  // For example, the centre 0.5 before the near plane passes with radius 0.6 and fails with 0.4.
  // The case name is streamed so a failure identifies the case.
  for (const Case& c : cases) EXPECT_EQ(manager.IsVisibleFromCurrentCamera(c.sphere), c.visible) << c.name;
}

TEST_F(FrustumTest, BoxesAreVisibleUnlessWhollyOutsideOnePlane) {
  use_camera();
  EXPECT_TRUE(manager.IsVisibleFromCurrentCamera(Bbox{P(-0.1f, -0.1f, -1), P(0.1f, 0.1f, 1)}));  // straddles near
  EXPECT_FALSE(manager.IsVisibleFromCurrentCamera(Bbox{P(-1, -1, -3), P(1, 1, -1)}));                 // behind
  EXPECT_FALSE(manager.IsVisibleFromCurrentCamera(Bbox{P(-1, -1, kFar + 1), P(1, 1, kFar + 3)}));
  // The corners fall outside both side planes, but on opposite sides, so no single plane has the
  // whole box outside it.
  EXPECT_TRUE(manager.IsVisibleFromCurrentCamera(Bbox{P(-500, -1, 10), P(500, 1, 12)}));  // wider than the view
}

TEST_F(FrustumTest, EveryUseCarriesTheFrustumToTheCamerasNewPlace) {
  use_camera();
  camera.SetPosition(P(0, 0, 100));
  use_camera();
  // The eye moves with the camera: 100 plus the near distance along +z.
  ExpectNear3(manager.GetFrustum().GetEyePoint(), P(0, 0, 100 + kNear), 1e-4f);
  // z = 10 is now behind the camera, so its ratio goes negative and a sphere there is culled.
  EXPECT_LT(manager.GetDepthFromCameraRatio(P(0, 0, 10)), 0.0f);
  EXPECT_FALSE(manager.IsVisibleFromCurrentCamera(Sphere{Vector(0, 0, 10, 1)}));

  // Changed clips and field of view rebuild the camera-space frustum.
  camera.SetFOV(90.0f);
  use_camera();
  // With a 90-degree field of view the half angle is 45, and tan 45 = 1, so the near-plane
  // corner's y equals the near distance.
  EXPECT_NEAR(manager.GetFrustum().GetCameraCorner(1).y, kNear, 1e-6f);
  manager.SetAspectRatio(1.0f);
  use_camera();
  // At aspect 1 the horizontal half angle is 1 × 45, so the corner's x also equals the near
  // distance.
  EXPECT_NEAR(manager.GetFrustum().GetCameraCorner(2).x, kNear, 1e-6f);
}

TEST_F(FrustumTest, SideNormalsAreCrossesOfUnitEdgesShorterThanOne) {
  use_camera();
  const Gfx::Frustum& frustum = manager.GetFrustum();
  // Normal 0 belongs to the near plane and faces −z; normal 1 belongs to the far plane and faces
  // +z.
  EXPECT_NEAR(frustum.GetCameraNormal(0).z, -1.0f, 1e-6f);
  EXPECT_NEAR(frustum.GetCameraNormal(1).z, 1.0f, 1e-6f);
  const Vector left = frustum.GetCameraNormal(2);
  EXPECT_GT(left.x, 0.0f);
  EXPECT_LT(left.Length(), 1.0f);
  // z/x = −tan 30 makes this normal perpendicular to a side plane 30 degrees off the axis. It is
  // shorter than one because the crossed edges are not perpendicular.
  EXPECT_NEAR(left.z / left.x, -std::tan(30.0f * std::numbers::pi_v<float> / 180.0f), 1e-4f);
  // The right and bottom normals mirror the left and top ones exactly, component for component.
  EXPECT_EQ(frustum.GetCameraNormal(3).x, -left.x);
  EXPECT_LT(frustum.GetCameraNormal(4).y, 0.0f);
  EXPECT_EQ(frustum.GetCameraNormal(5).y, -frustum.GetCameraNormal(4).y);
}

TEST_F(FrustumTest, GetCameraAnswersTheFirstCameraAddedWithTheName) {
  Gfx::Camera second, third;
  // Two cameras share name 5, so the lookup order decides which one answers.
  camera.SetName(5);
  second.SetName(5);
  third.SetName(6);
  manager.AddCamera(&second);
  manager.AddCamera(&third);
  manager.AddCamera(&camera);  // added again: moves to the end, listed once
  // Re-adding moved `camera` behind `second`, so `second` now answers for name 5.
  EXPECT_EQ(manager.GetCamera(5), &second);
  EXPECT_EQ(manager.GetCamera(6), &third);
  EXPECT_EQ(manager.GetCamera(7), nullptr);
  manager.RemoveCamera(&second);
  // With `second` gone, the only remaining camera named 5 answers.
  EXPECT_EQ(manager.GetCamera(5), &camera);
}

TEST_F(FrustumTest, RemovingTheCurrentCameraLeavesNoCurrentCamera) {
  use_camera();
  manager.RemoveCamera(&camera);
  // Removing the current camera also clears the current-camera pointer, not only the list entry.
  EXPECT_EQ(manager.GetCurrentCamera(), nullptr);
  EXPECT_EQ(manager.GetCamera(0), nullptr);
}

TEST_F(FrustumTest, WorldToScreenProjectsThroughTheCurrentCamera) {
  // Without a current camera the projection answers a zero vector.
  const Vector none = manager.WorldToScreen(P(0, 0, 10), kScreen);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.w, 0.0f);
  use_camera();
  const Vector centre = manager.WorldToScreen(P(0, 0, 10), kScreen);
  // z = far/(far − near) · (1 − near/depth), and w carries the camera-space depth, here 10.
  ExpectNear3(centre, Vector(320, 224, (kFar / (kFar - kNear)) * (1 - kNear / 10), 0), 1e-4f);
  EXPECT_NEAR(centre.w, 10.0f, 1e-5f);
  EXPECT_NEAR(manager.WorldToScreen(P(0, 0, kNear), kScreen).z, 0.0f, 1e-5f);
  EXPECT_NEAR(manager.WorldToScreen(P(0, 0, kFar), kScreen).z, 1.0f, 1e-5f);

  // World +x is the camera's left; up is up the screen.
  const Vector left_up = manager.WorldToScreen(P(1, 1, 10), kScreen);
  EXPECT_LT(left_up.x, 320.0f);
  EXPECT_LT(left_up.y, 224.0f);
  // A point on the camera plane.
  const Vector plane = manager.WorldToScreen(P(5, 0, 0), kScreen);
  EXPECT_EQ(plane.x, 0.0f);
  EXPECT_EQ(plane.w, 1.0f);
}

TEST_F(FrustumTest, ScreenToWorldGivesTheRayUnderAScreenPoint) {
  // No camera: 45 degrees, from 0 to 10,000, through the identity view matrix.
  const float t = std::tan(0.39269909f) * 10000.0f;
  const float aspect = manager.GetAspectRatio();
  Gfx::Line ray = manager.ScreenToWorld(Vector(0, 0, 0, 0));
  ExpectNear3(ray.start, P(0, 0, 0));
  // With no camera, the identity view sends the ray along −z. Screen (0, 0) maps to x = −t·aspect
  // and y = +t at the far end.
  ExpectNear3(ray.end, P(-t * aspect, t, -10000), 0.05f);

  use_camera();
  ray = manager.ScreenToWorld(Vector(320, 240, 0, 0));  // the centre of the 640 x 480 screen
  ExpectNear3(ray.start, P(0, 0, kNear));
  ExpectNear3(ray.end, P(0, 0, kFar), 1e-3f);

  // ScreenDepthToWorld takes the screen size; the centre of kScreen at depth 10 gives the point on
  // the axis.
  ExpectNear3(manager.ScreenDepthToWorld(Vector(320, 224, 0, 0), 10, kScreen), P(0, 0, 10));
  const Vector point = manager.WorldToScreen(P(2, -1, 10), kScreen);
  // Projecting and then unprojecting at the same depth should return the original point, within
  // 1e-3.
  ExpectNear3(manager.ScreenDepthToWorld(point, 10, kScreen), P(2, -1, 10), 1e-3f);
}

}  // namespace
