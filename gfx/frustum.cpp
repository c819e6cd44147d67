/*
 * Builds the eight corners and six inward plane normals of the view volume in camera space, with
 * the camera at the origin looking down negative z, and carries them into world space through the
 * inverse of the render matrix. The culling and depth queries read only the world-space set, so
 * Build must run first.
 */
#include "gfx/frustum.h"

#include <cmath>
#include <numbers>

#include "gfx/camera.h"

namespace Gfx {

// Corners are stored as 4 x plane + {0 bottom left, 1 top left, 2 top right, 3 bottom right}, with
// plane 0 near and 1 far. So 0 is the near bottom left, 5 the far top left (shared by far, left
// and top), 6 the far top right and 3 the near bottom right.
const int s_vertIndex[6] = {0, 5, 5, 6, 5, 3};

namespace {

constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

Math::Vector unit(const Math::Vector& v) {
  Math::Vector result(v.x, v.y, v.z, 0.0f);
  result.Normalize();
  return result;
}

Math::Vector midpoint(const Math::Vector& a, const Math::Vector& b) {
  return Math::Vector((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f);
}

}  // namespace

void Frustum::Build(const Camera& camera, float aspect) {
  const float near_clip = camera.GetNearClip();
  const float far_clip = camera.GetFarClip();
  const float fov = camera.GetFOV();
  if (near_clip != near_ || far_clip != far_ || fov != fov_ || aspect != aspect_) {
    near_ = near_clip;
    far_ = far_clip;
    fov_ = fov;
    aspect_ = aspect;
    build_camera_space(near_clip, far_clip, fov, aspect);
  }
  // The world-space part is redone on every call because the camera can move while its lens
  // settings stay the same.
  build_world_space(Math::RigidInverse(camera.GetRenderMatrix()));
}

// The horizontal half-angle is the aspect times the vertical one, taken as an angle.
void Frustum::build_camera_space(float near_clip, float far_clip, float fov, float aspect) {
  // Example: fov 60 and aspect 1.5 give half = 30 degrees, tan_y = 0.577 and tan_x = tan(45
  // degrees) = 1, so at near 1 the near rectangle is 2 wide and 1.155 high.
  const float half = 0.5f * fov * kDegreesToRadians;
  const float tan_y = std::tan(half);
  const float tan_x = std::tan(aspect * half);
  const float nh = near_clip * tan_y, nw = near_clip * tan_x;
  const float fh = far_clip * tan_y, fw = far_clip * tan_x;
  const float widths[2] = {nw, fw}, heights[2] = {nh, fh}, depths[2] = {near_clip, far_clip};
  for (int plane = 0; plane < 2; ++plane) {
    const float w = widths[plane], h = heights[plane], z = -depths[plane];
    Math::Vector* c = &camera_corners_[4 * plane];
    c[0] = Math::Vector(-w, -h, z, 1.0f);
    c[1] = Math::Vector(-w, h, z, 1.0f);
    c[2] = Math::Vector(w, h, z, 1.0f);
    c[3] = Math::Vector(w, -h, z, 1.0f);
  }
  const Math::Vector* c = camera_corners_;
  const Math::Vector left = Math::CrossProduct(unit(c[1] - c[5]), unit(c[4] - c[5]));
  const Math::Vector top = Math::CrossProduct(unit(c[5] - c[1]), unit(c[2] - c[1]));
  camera_normals_[0] = Math::Vector(0.0f, 0.0f, -1.0f, 0.0f);
  camera_normals_[1] = Math::Vector(0.0f, 0.0f, 1.0f, 0.0f);
  camera_normals_[2] = left;
  // The frustum is symmetric about x = 0 and y = 0, so the right normal mirrors the left one's x
  // and the bottom normal mirrors the top one's y.
  camera_normals_[3] = Math::Vector(-left.x, left.y, left.z, 0.0f);
  camera_normals_[4] = top;
  camera_normals_[5] = Math::Vector(top.x, -top.y, top.z, 0.0f);
}

void Frustum::build_world_space(const Math::Matrix& camera_to_world) {
  box_ = Bbox::Empty();
  for (int i = 0; i < kCornerCount; ++i) {
    world_corners_[i] = camera_corners_[i] * camera_to_world;
    box_.Enclose(world_corners_[i]);
  }
  for (int i = 0; i < kPlaneCount; ++i) {
    world_normals_[i] = Math::TransformDirection(camera_normals_[i], camera_to_world);
  }
  // Corners 0 and 2 are opposite corners of the near rectangle, and 5 and 7 of the far one, so
  // these midpoints are the two plane centres.
  eye_ = midpoint(world_corners_[0], world_corners_[2]);
  const Math::Vector far_centre = midpoint(world_corners_[5], world_corners_[7]);
  depth_range_ = (far_centre - eye_).Length();
}

bool Frustum::IsVisible(const Sphere& sphere) const {
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    const Math::Vector offset = sphere.center - world_corners_[s_vertIndex[plane]];
    // The dot is the signed distance to the inward side, scaled by the normal's length. A sphere
    // is culled only when its centre lies more than its radius outside a single plane.
    if (-Math::DotProduct(offset, world_normals_[plane]) > sphere.GetRadius()) return false;
  }
  return true;
}

bool Frustum::IsVisible(const Bbox& box) const {
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    const Math::Vector& on_plane = world_corners_[s_vertIndex[plane]];
    bool inside = false;
    for (int j = 0; j < 8 && !inside; ++j) {
      const Math::Vector corner(j & 1 ? box.max.x : box.min.x, j & 2 ? box.max.y : box.min.y,
                                j & 4 ? box.max.z : box.min.z, 1.0f);
      inside = Math::DotProduct(corner - on_plane, world_normals_[plane]) > 0.0f;
    }
    // A corner lying exactly on the plane does not count as inside, so a box must reach strictly
    // inward of every plane.
    if (!inside) return false;
  }
  return true;
}

float Frustum::GetDepthRatio(const Math::Vector& point) const {
  if (depth_range_ == 0.0f) return 0.0f;
  // Example: near 1 and far 101 give a depth range of 100, and a point 50 past the near plane
  // along the view gives 0.5.
  return Math::DotProduct(point - eye_, world_normals_[0]) / depth_range_;
}

}  // namespace Gfx
