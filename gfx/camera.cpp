/*
 * Builds the world-to-view matrix from the camera's stored axes and position, and on destruction
 * takes the camera off the 3D manager and out of its list.
 */
#include "gfx/camera.h"

#include "gfx/gfx3d.h"

namespace Gfx {

Camera::~Camera() {
  if (g_Manager3D != nullptr) g_Manager3D->RemoveCamera(this);
  link_.Remove();
}

void Camera::SetPosition(const Math::Vector& position) {
  // w is forced to 1 whatever the caller passes, so the position always acts as a point.
  position_ = Math::Vector(position.x, position.y, position.z, 1.0f);
}

Math::Matrix Camera::GetRenderMatrix() const {
  const Math::Vector forward = -Math::Vector(matrix_[2].x, matrix_[2].y, matrix_[2].z, 0.0f);
  const Math::Vector up(matrix_[1].x, matrix_[1].y, matrix_[1].z, 0.0f);
  Math::Vector right = Math::CrossProduct(up, forward);
  const float length_squared = right.LengthSquared();
  // When up and forward are parallel the side axis has zero length and is left as it is.
  if (length_squared > 0.0f) right *= Math::FastRSqRt(length_squared);
  const Math::Vector up2 = Math::CrossProduct(forward, right);
  const Math::Vector& p = position_;
  return Math::Matrix(Math::Vector(right.x, up2.x, forward.x, 0.0f), Math::Vector(right.y, up2.y, forward.y, 0.0f),
                      Math::Vector(right.z, up2.z, forward.z, 0.0f),
                      Math::Vector(-Math::DotProduct(right, p), -Math::DotProduct(up2, p),
                                   -Math::DotProduct(forward, p), 1.0f));
}

}  // namespace Gfx
