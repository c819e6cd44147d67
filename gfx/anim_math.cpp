/*
 * Implements the quaternion and matrix conversions with the rotation in rows 0 to 2 and the
 * translation in row 3. NormalizeQuat zeroes quaternions that are too short to scale, MatrixToQuat
 * picks a branch whose divisor stays large, and RigidInverse transposes the rotation instead of
 * inverting a general matrix.
 */
#include "gfx/anim_math.h"

#include <cmath>

namespace Gfx {

namespace {

// Below this, 1 + the trace of a rotation is too small to divide by.
constexpr float kMinTrace = 0.00001f;

}  // namespace

void NormalizeQuat(Math::Quat& q) {
  const float length_squared = QuatDot(q, q);
  // Written as a negated >= so that a NaN length also zeroes the quaternion.
  if (!(length_squared >= kQuatMinLengthSquared)) {
    q = Math::Quat(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  // (0, 0, 0, 2) has squared length 4 and a scale of about 0.5, which gives about (0, 0, 0, 1).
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

Math::Quat MatrixToQuat(const Math::Matrix& m) {
  // Near a half turn the trace gives no precision: the largest diagonal element's axis is
  // taken instead.
  const float trace = 1.0f + m[0][0] + m[1][1] + m[2][2];
  if (trace > kMinTrace) {
    // w = 0.25 / s = sqrt(trace) / 2. The identity gives trace 4, s 0.25, w 1 and x, y, z 0.
    const float s = 0.5f / std::sqrt(trace);
    return Math::Quat(s * (m[2][1] - m[1][2]), s * (m[0][2] - m[2][0]), s * (m[1][0] - m[0][1]), 0.25f / s);
  }
  // Each fallback branch builds s from the largest diagonal element, which keeps the square root's
  // argument and s well above 0.
  if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
    return Math::Quat(0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s);
  }
  if (m[1][1] > m[2][2]) {
    const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
    return Math::Quat((m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s);
  }
  const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
  return Math::Quat((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[1][0] - m[0][1]) / s);
}

Math::Matrix RigidInverse(const Math::Matrix& m) {
  const Math::Vector& t = m[3];
  Math::Matrix inverse(true);
  for (int row = 0; row < 3; ++row) {
    // Row i of the inverse is column i of m, which is the transpose of the rotation.
    inverse[row] = Math::Vector(m[0][row], m[1][row], m[2][row], 0.0f);
  }
  // Each component is -t dotted with one rotation row, which equals -t * R^T.
  inverse[3] = Math::Vector(-Math::DotProduct(t, m[0]), -Math::DotProduct(t, m[1]),
                            -Math::DotProduct(t, m[2]), 1.0f);
  return inverse;
}

}  // namespace Gfx
