#include "core/math.h"

namespace Math {

Vector3 Lerp3(const Vector3& a, const Vector3& b, float t) {
  return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

void Vector::Normalize() {
  const float length_squared = LengthSquared();
  if (length_squared > 0.0f) *this *= FastRSqRt(length_squared);
}

Vector CrossProduct(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

Matrix::Matrix(const Vector& axis, float radians) {
  Vector u = axis;
  u.Normalize();
  const float c = Cos(radians);
  const float s = Sin(radians);
  const float t = 1.0f - c;
  rows_[0] = Vector(c + t * u.x * u.x, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y, 0.0f);
  rows_[1] = Vector(t * u.x * u.y + s * u.z, c + t * u.y * u.y, t * u.y * u.z - s * u.x, 0.0f);
  rows_[2] = Vector(t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, c + t * u.z * u.z, 0.0f);
  rows_[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
}

float Matrix::minor(int row, int column) const {
  int r[3];
  int c[3];
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != row) r[n++] = i;
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != column) c[n++] = i;
  const Matrix& m = *this;
  return m[r[0]][c[0]] * (m[r[1]][c[1]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[1]]) -
         m[r[0]][c[1]] * (m[r[1]][c[0]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[0]]) +
         m[r[0]][c[2]] * (m[r[1]][c[0]] * m[r[2]][c[1]] - m[r[1]][c[1]] * m[r[2]][c[0]]);
}

void Matrix::Adjoint(const Matrix& m) {
  Matrix adjugate(true);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      const float cofactor = m.minor(row, column);
      adjugate[column][row] = (row + column) % 2 == 0 ? cofactor : -cofactor;
    }
  *this = adjugate;
}

float Matrix::Determinant() const {
  return rows_[0].x * minor(0, 0) - rows_[0].y * minor(0, 1) + rows_[0].z * minor(0, 2) -
         rows_[0].w * minor(0, 3);
}

void Matrix::Invert() {
  const float determinant = Determinant();
  if (determinant >= -0.000001f && determinant <= 0.000001f) {
    *this = Matrix();
    return;
  }
  Adjoint(*this);
  const float scale = 1.0f / determinant;
  for (Vector& row : rows_)
    for (int column = 0; column < 4; ++column) row[column] *= scale;
}

void Matrix::Transpose() {
  const Matrix m = *this;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) rows_[row][column] = m[column][row];
}

Matrix& Matrix::operator*=(const Matrix& m) { return *this = *this * m; }

Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix product(true);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      product[row][column] = a[row].x * b[0][column] + a[row].y * b[1][column] +
                             a[row].z * b[2][column] + a[row].w * b[3][column];
  return product;
}

Vector operator*(const Vector& v, const Matrix& m) {
  Vector result;
  for (int column = 0; column < 4; ++column)
    result[column] = v.x * m[0][column] + v.y * m[1][column] + v.z * m[2][column] + m[3][column];
  return result;
}

Vector TransformDirection(const Vector& v, const Matrix& m) {
  Vector result;
  for (int column = 0; column < 4; ++column)
    result[column] = v.x * m[0][column] + v.y * m[1][column] + v.z * m[2][column];
  return result;
}

Quat& Quat::operator*=(const Quat& r) {
  const Quat q = *this;
  x = q.w * r.x + r.w * q.x + (q.y * r.z - q.z * r.y);
  y = q.w * r.y + r.w * q.y + (q.z * r.x - q.x * r.z);
  z = q.w * r.z + r.w * q.z + (q.x * r.y - q.y * r.x);
  w = q.w * r.w - (q.x * r.x + q.y * r.y + q.z * r.z);
  return *this;
}

}  // namespace Math
