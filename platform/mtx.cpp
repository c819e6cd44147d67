/*
 * Builds 3 x 4 affine matrices and 4 x 4 projections in the column-vector convention, combines
 * them, derives the matrix that carries normals, and applies a 3 x 4 matrix to a point. Identity,
 * Trans, Scale, Perspective and Ortho each write every entry of their output, so none needs
 * clearing first.
 */
#include "platform/mtx.h"

#include <cmath>
#include <numbers>

namespace Plat::Mtx {

void Identity(Matrix34 m) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) m[row][column] = row == column ? 1.0f : 0.0f;
  }
}

void Copy(const Matrix34 source, Matrix34 destination) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) destination[row][column] = source[row][column];
  }
}

void Concat(const Matrix34 a, const Matrix34 b, Matrix34 ab) {
  // Writing into a temporary first lets ab alias a or b without reading entries that are already
  // overwritten.
  Matrix34 product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      // Each matrix acts as a 4 x 4 one with last row (0, 0, 0, 1), so column 3 adds a's own
      // translation once: a = Trans(1, 0, 0) and b = Trans(0, 2, 0) give a translation of (1, 2,
      // 0).
      float sum = column == 3 ? a[row][3] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += a[row][k] * b[k][column];
      product[row][column] = sum;
    }
  }
  Copy(product, ab);
}

void Trans(Matrix34 m, float x, float y, float z) {
  Identity(m);
  m[0][3] = x;
  m[1][3] = y;
  m[2][3] = z;
}

void Scale(Matrix34 m, float x, float y, float z) {
  Identity(m);
  m[0][0] = x;
  m[1][1] = y;
  m[2][2] = z;
}

uint32_t InvXpose(const Matrix34 source, Matrix34 destination) {
  const auto s = source;
  // Cofactors of the 3 x 3 block; the inverse transpose is the cofactor matrix / det.
  float cofactor[3][3];
  for (int row = 0; row < 3; ++row) {
    const int r1 = (row + 1) % 3;
    const int r2 = (row + 2) % 3;
    for (int column = 0; column < 3; ++column) {
      const int c1 = (column + 1) % 3;
      const int c2 = (column + 2) % 3;
      // Taking the other rows and columns cyclically gives each 2 x 2 determinant its cofactor
      // sign without a checkerboard of signs.
      cofactor[row][column] = s[r1][c1] * s[r2][c2] - s[r1][c2] * s[r2][c1];
    }
  }
  const float det = s[0][0] * cofactor[0][0] + s[0][1] * cofactor[0][1] + s[0][2] * cofactor[0][2];
  if (det == 0.0f) return 0;
  const float inverse_det = 1.0f / det;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      destination[row][column] = cofactor[row][column] * inverse_det;
    }
    destination[row][3] = 0.0f;
  }
  return 1;
}

void Perspective(Matrix44 m, float fovy_degrees, float aspect, float near, float far) {
  const float half_angle = fovy_degrees * 0.5f * std::numbers::pi_v<float> / 180.0f;
  const float cotangent = 1.0f / std::tan(half_angle);
  const float depth = far - near;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) m[row][column] = 0.0f;
  }
  m[0][0] = cotangent / aspect;
  m[1][1] = cotangent;
  // At z = -near, clip z = far·near/depth - far·near/depth = 0; at z = -far it is far, which the
  // divide by w = far makes 1.
  m[2][2] = -far / depth;
  m[2][3] = -far * near / depth;
  m[3][2] = -1.0f;
}

void Ortho(Matrix44 m, float top, float bottom, float left, float right, float near, float far) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) m[row][column] = 0.0f;
  }
  m[0][0] = 2.0f / (right - left);
  m[0][3] = -(right + left) / (right - left);
  m[1][1] = 2.0f / (top - bottom);
  m[1][3] = -(top + bottom) / (top - bottom);
  m[2][2] = -1.0f / (far - near);
  m[2][3] = -near / (far - near);
  m[3][3] = 1.0f;
}

void MultVec(const Matrix34 m, const float p[3], float out[3]) {
  float result[3];
  for (int row = 0; row < 3; ++row) {
    result[row] = m[row][0] * p[0] + m[row][1] * p[1] + m[row][2] * p[2] + m[row][3];
  }
  for (int row = 0; row < 3; ++row) out[row] = result[row];
}

}  // namespace Plat::Mtx
