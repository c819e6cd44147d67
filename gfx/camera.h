#pragma once
// The render camera: a world transform (matrix and position, kept apart), a vertical field
// of view and the near and far clip distances. Cameras are registered with the 3D manager
// by name and made current with Manager3D::UseCamera.

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"

namespace Gfx {

class Manager3D;

class Camera : public Mem::Allocated {
 public:
  Camera() = default;
  // Leaves the camera list, and stops being the 3D manager's current camera, so nothing
  // keeps using a camera that is gone.
  virtual ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  checksum32 GetName() const { return name_; }
  void SetName(checksum32 name) { name_ = name; }

  // Degrees, vertical.
  float GetFOV() const { return fov_; }
  void SetFOV(float degrees) { fov_ = degrees; }
  float GetNearClip() const { return near_; }
  float GetFarClip() const { return far_; }
  void SetNearFarClip(float near_clip, float far_clip) {
    near_ = near_clip;
    far_ = far_clip;
  }

  // The position and the matrix are independent: neither setter changes the other.
  void SetPosition(const Math::Vector& position);
  const Math::Vector* GetPosition() const { return &position_; }
  void SetMatrix(const Math::Matrix& matrix) { matrix_ = matrix; }
  const Math::Matrix* GetMatrix() const { return &matrix_; }

  // The world-to-view matrix: view x is minus the camera's row-0 axis, y its row-1 axis and
  // z minus its row-2 axis, so the camera looks along its row-2 axis, down view -z. Only
  // the side axis is normalised.
  Math::Matrix GetRenderMatrix() const;

 private:
  friend class Manager3D;

  Link::Node<Camera> link_{this};
  checksum32 name_ = 0;
  Math::Matrix matrix_;
  Math::Vector position_{0.0f, 0.0f, 0.0f, 1.0f};
  float fov_ = 45.0f;
  float near_ = 0.0254f;
  float far_ = 1016.0f;
};

}  // namespace Gfx
