#pragma once
// Points and translations, and vectors and matrices compared within a tolerance.

#include <gtest/gtest.h>

#include "core/math.h"

namespace Support {

// The point (x, y, z).
inline Math::Vector P(float x, float y, float z) { return Math::Vector(x, y, z, 1.0f); }

// The identity moved to (x, y, z).
inline Math::Matrix Translation(float x, float y, float z) {
  Math::Matrix m;
  m[3] = P(x, y, z);
  return m;
}

// x, y and z within the tolerance; w is not compared.
inline void ExpectNear3(const Math::Vector& actual, const Math::Vector& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectMatrixNear(const Math::Matrix& actual, const Math::Matrix& expected, float tolerance = 1e-5f) {
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_NEAR(actual[row][column], expected[row][column], tolerance) << "row " << row << " column " << column;
}

}  // namespace Support
