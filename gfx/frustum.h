#pragma once
// The view frustum of the current camera, in camera space and in world space: visibility of
// spheres and boxes, and each point's depth ratio (0 on the near plane, 1 on the far plane).
//
// Planes are kept in the order near, far, left, right, top, bottom, each as a corner that
// lies on it (s_vertIndex) and an inward normal. The side normals are crosses of unit edge
// directions and are not normalised again, so they are a little shorter than 1 and the
// tests are slightly generous near the sides.

#include "core/math.h"
#include "gfx/shapes.h"

namespace Gfx {

class Camera;

// For each plane, the index of a world-space corner on it.
extern const int s_vertIndex[6];

class Frustum {
 public:
  static constexpr int kCornerCount = 8;
  static constexpr int kPlaneCount = 6;

  // The camera-space part is rebuilt only when the camera's near, far or field of view, or
  // the aspect ratio, differ from the last build; the world-space part every time.
  void Build(const Camera& camera, float aspect);

  // Conservative: something near an edge may be reported visible.
  bool IsVisible(const Sphere& sphere) const;
  bool IsVisible(const Bbox& box) const;
  // Negative behind the near plane. 0 when the frustum has no depth (also before the
  // first build), rather than a division by zero.
  float GetDepthRatio(const Math::Vector& point) const;

  const Math::Vector& GetCameraCorner(int i) const { return camera_corners_[i]; }
  const Math::Vector& GetCameraNormal(int i) const { return camera_normals_[i]; }
  const Math::Vector& GetWorldCorner(int i) const { return world_corners_[i]; }
  const Math::Vector& GetWorldNormal(int i) const { return world_normals_[i]; }
  // The axis-aligned box around the world-space corners.
  const Bbox& GetBox() const { return box_; }
  // The world-space centre of the near plane.
  const Math::Vector& GetEyePoint() const { return eye_; }
  // From the eye point to the centre of the far plane.
  float GetDepthRange() const { return depth_range_; }

 private:
  void build_camera_space(float near_clip, float far_clip, float fov, float aspect);
  void build_world_space(const Math::Matrix& camera_to_world);

  Math::Vector camera_corners_[kCornerCount]{};
  Math::Vector camera_normals_[kPlaneCount]{};
  Math::Vector world_corners_[kCornerCount]{};
  Math::Vector world_normals_[kPlaneCount]{};
  Bbox box_{};
  Math::Vector eye_{};
  float depth_range_ = 0.0f;
  // What the camera-space part was built from; an aspect of 0 makes the first build run.
  float near_ = 0.0f;
  float far_ = 0.0f;
  float fov_ = 0.0f;
  float aspect_ = 0.0f;
};

}  // namespace Gfx
