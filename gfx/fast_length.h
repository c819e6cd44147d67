#pragma once
// The length of a vector by the same reciprocal-square-root estimate that normalisation
// uses, so that a length and a unit vector taken from one vector agree.

#include "core/math.h"

namespace Gfx {

// |v| of x, y and z; 0 for a zero vector.
inline float FastLength(const Math::Vector& v) {
  const float length_squared = v.LengthSquared();
  return length_squared != 0.0f ? length_squared * Math::FastRSqRt(length_squared) : 0.0f;
}

}  // namespace Gfx
