#include "gfx/anim_math.h"

namespace Gfx {

void NormalizeQuat(Math::Quat& q) {
  const float length_squared = QuatDot(q, q);
  if (!(length_squared >= kQuatMinLengthSquared)) {
    q = Math::Quat(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  const float scale = Math::FastRSqRt(length_squared);
  q.x *= scale;
  q.y *= scale;
  q.z *= scale;
  q.w *= scale;
}

Math::Matrix QuatToMatrix(const Math::Quat& q, const Math::Vector& translation) {
  const float x = q.x;
  const float y = q.y;
  const float z = q.z;
  const float w = q.w;
  return Math::Matrix(
      Math::Vector(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f),
      Math::Vector(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f),
      Math::Vector(2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f),
      Math::Vector(translation.x, translation.y, translation.z, 1.0f));
}

Math::Matrix RigidInverse(const Math::Matrix& m) {
  const Math::Vector& t = m[3];
  Math::Matrix inverse(true);
  for (int row = 0; row < 3; ++row) {
    inverse[row] = Math::Vector(m[0][row], m[1][row], m[2][row], 0.0f);
  }
  inverse[3] = Math::Vector(-Math::DotProduct(t, m[0]), -Math::DotProduct(t, m[1]),
                            -Math::DotProduct(t, m[2]), 1.0f);
  return inverse;
}

}  // namespace Gfx
