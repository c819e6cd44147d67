#pragma once
// Quaternion and rigid-matrix helpers of the skeletal animation code: the normalisation
// that sampling and blending share, the rotation matrix of a quaternion and back, and the
// inverse of a rotation-plus-translation matrix.

#include "core/math.h"

namespace Gfx {

// Below this squared length a quaternion is taken as no rotation at all and becomes
// (0, 0, 0, 0).
inline constexpr float kQuatMinLengthSquared = 0.00001f;

// Scales q to about unit length (see Math::FastRSqRt), or zeroes it when its squared length
// is below kQuatMinLengthSquared.
void NormalizeQuat(Math::Quat& q);

// Four-component dot product.
inline float QuatDot(const Math::Quat& a, const Math::Quat& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The rotation of q (used as given, not normalised) in rows 0 to 2 and the translation's
// x, y and z in row 3.
Math::Matrix QuatToMatrix(const Math::Quat& q, const Math::Vector& translation);

// The quaternion of the rotation in rows 0 to 2 (the inverse of QuatToMatrix for a pure
// rotation); the translation row is not read.
Math::Quat MatrixToQuat(const Math::Matrix& m);

// The inverse of a matrix whose upper 3 x 3 part is a rotation: that part transposed and
// the translation row -t * R^T. Column 3 is (0, 0, 0, 1).
Math::Matrix RigidInverse(const Math::Matrix& m);

}  // namespace Gfx
