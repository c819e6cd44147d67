// The 3D manager's cameras, viewports and conversions between world and screen.

#include <cmath>
#include <numbers>

#include "gfx/camera.h"
#include "gfx/gfx3d.h"

namespace Gfx {

namespace {

constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;
// Used by the screen-to-world conversions while there is no camera.
constexpr float kDefaultFOV = 45.0f;
// This is half of kDefaultFOV in radians, used by ScreenToWorld while there is no camera.
constexpr float kDefaultHalfFOVRadians = 0.39269909f;
constexpr float kDefaultRayFar = 10000.0f;

// Example: a 90 degree field of view gives tan 45° = 1.
float half_angle_tangent(float fov_degrees) { return std::tan(0.5f * fov_degrees * kDegreesToRadians); }

// Depth 0 at the near plane and 1 at the far plane after the division by w.
Math::Matrix projection(float f, float aspect, float near_clip, float far_clip) {
  // With row vectors, view z = −near maps to depth 0 and z = −far to depth·(near−far) = far over w
  // = far, which is 1. Example: near 1, far 101 gives depth −1.01.
  const float depth = far_clip / (near_clip - far_clip);
  return Math::Matrix(Math::Vector(f / aspect, 0.0f, 0.0f, 0.0f), Math::Vector(0.0f, f, 0.0f, 0.0f),
                      Math::Vector(0.0f, 0.0f, depth, -1.0f), Math::Vector(0.0f, 0.0f, near_clip * depth, 0.0f));
}

// Normalised device x and y to pixels, y downward from the top left.
Math::Matrix screen(const Math::Vector& size) {
  const float half_width = size.x * 0.5f, half_height = size.y * 0.5f;
  // x becomes half_width·(x+1) and y becomes half_height·(1−y). Example: at 640×480, device (0,0)
  // maps to (320,240) and (−1,1) to (0,0).
  return Math::Matrix(Math::Vector(half_width, 0.0f, 0.0f, 0.0f), Math::Vector(0.0f, -half_height, 0.0f, 0.0f),
                      Math::Vector(0.0f, 0.0f, 1.0f, 0.0f), Math::Vector(half_width, half_height, 0.0f, 1.0f));
}

}  // namespace

// Cameras.

void Manager3D::AddCamera(Camera* camera) { cameras_.Append(&camera->link_); }

void Manager3D::RemoveCamera(Camera* camera) {
  // The current camera is cleared so it never refers to a camera that has been removed.
  if (camera == current_camera_) current_camera_ = nullptr;
  camera->link_.Remove();
}

Camera* Manager3D::GetCamera(checksum32 name) const {
  // The first camera with the name wins.
  for (Camera* camera : cameras_)
    if (camera->GetName() == name) return camera;
  return nullptr;
}

void Manager3D::UseCamera(Camera* camera) {
  // A null camera is ignored and the current camera is kept.
  if (camera == nullptr) return;
  frustum_.Build(*camera, aspect_);
  current_camera_ = camera;
}

// Viewports.

void Manager3D::SetViewport(int slot, Viewport viewport) {
  if (slot >= 0 && slot < kViewportCount) viewports_[slot] = viewport;
}

Viewport* Manager3D::GetViewport(int slot) {
  return slot >= 0 && slot < kViewportCount ? &viewports_[slot] : nullptr;
}

void Manager3D::UseViewport(int slot) {
  // An out-of-range slot does nothing.
  if (Viewport* viewport = GetViewport(slot)) UseViewportImmediate(viewport);
}

// Conversions.

Math::Vector Manager3D::WorldToScreen(const Math::Vector& point, const Math::Vector& screen_size) const {
  const Camera* camera = current_camera_;
  if (camera == nullptr) return Math::Vector(0.0f, 0.0f, 0.0f, 0.0f);
  const float f = 1.0f / half_angle_tangent(camera->GetFOV());
  // Points are row vectors: the camera's render matrix comes first, then the projection, then the
  // screen mapping. The division by w follows.
  const Math::Matrix to_screen = camera->GetRenderMatrix() *
                                 projection(f, aspect_, camera->GetNearClip(), camera->GetFarClip()) *
                                 screen(screen_size);
  const Math::Vector q = point * to_screen;
  // A w this close to 0 gives (0,0,0,1) instead of dividing. With no camera the result is all
  // zeros.
  if (q.w > -0.001f && q.w < 0.001f) return Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
  return Math::Vector(q.x / q.w, q.y / q.w, q.z / q.w, q.w);
}

Line Manager3D::ScreenToWorld(const Math::Vector& screen_point) {
  const float width = static_cast<float>(GetScreenWidth());
  const float height = static_cast<float>(GetScreenHeight());
  const Camera* camera = current_camera_;
  // With no camera the ray uses the default half angle and runs from the view origin (near 0) to
  // 10000 units.
  const float t = camera != nullptr ? half_angle_tangent(camera->GetFOV()) : std::tan(kDefaultHalfFOVRadians);
  const float near_clip = camera != nullptr ? camera->GetNearClip() : 0.0f;
  const float far_clip = camera != nullptr ? camera->GetFarClip() : kDefaultRayFar;
  // Pixels map to −1..1. Example: at width 640, x 0 gives −1, x 320 gives 0 and x 640 gives 1. y
  // is flipped so that the top is +1.
  const float sx = screen_point.x / (width * 0.5f) - 1.0f;
  const float sy = 1.0f - screen_point.y / (height * 0.5f);
  const float dx = t * sx * aspect_, dy = t * sy;
  Math::Matrix view_to_world = GetMatrix(MatrixType::View);
  view_to_world.Invert();
  // Both ends are view-space points at −near and −far, taken to world space by the inverse of the
  // view matrix.
  return Line{Math::Vector(dx * near_clip, dy * near_clip, -near_clip, 1.0f) * view_to_world,
              Math::Vector(dx * far_clip, dy * far_clip, -far_clip, 1.0f) * view_to_world};
}

Math::Vector Manager3D::ScreenDepthToWorld(const Math::Vector& screen_point, float depth,
                                           const Math::Vector& screen_size) const {
  const float t = half_angle_tangent(current_camera_ != nullptr ? current_camera_->GetFOV() : kDefaultFOV);
  const float sx = screen_point.x / (screen_size.x * 0.5f) - 1.0f;
  const float sy = 1.0f - screen_point.y / (screen_size.y * 0.5f);
  Math::Matrix view_to_world = GetMatrix(MatrixType::View);
  view_to_world.Invert();
  // depth is the distance along the view axis, not along the ray through the pixel.
  return Math::Vector(t * sx * aspect_ * depth, t * sy * depth, -depth, 1.0f) * view_to_world;
}

}  // namespace Gfx
