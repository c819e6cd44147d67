/*
 * Out-of-line vector, matrix and quaternion operations on the row-vector convention of the header,
 * where a point is multiplied on the left and row 3 of a matrix is the translation. Invert is
 * built from Determinant and Adjoint, and both expand 3 x 3 minors. Matrix(Quat, Vector) and
 * Quat(Matrix) convert between the two rotation forms with matching sign conventions, so a pure
 * rotation goes round the pair and comes back. Normalisations use FastRSqRt, so their unit lengths
 * are approximate.
 */
#include "core/math.h"

namespace Math {

namespace {

// Below this squared length a quaternion is no rotation at all.
constexpr float kQuatMinLengthSquared = 0.00001f;
// Below this, 1 + the trace of a rotation is too small to divide by.
constexpr float kMinTrace = 0.00001f;

}  // namespace

Vector3 Lerp3(const Vector3& a, const Vector3& b, float t) {
  return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}

// A zero vector is skipped because FastRSqRt(0) is not finite and would turn x, y and z into NaN.
void Vector::Normalize() {
  const float length_squared = LengthSquared();
  if (length_squared > 0.0f) *this *= FastRSqRt(length_squared);
}

Vector CrossProduct(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

// Each row is the image of one axis. For axis (0, 0, 1) at 90 degrees, c = 0, s = 1 and t = 1, so
// row 0 is (0, -1, 0): x goes to -y, as the header states.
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

// The rows are orthonormal only for a unit quaternion. The identity quaternion (0, 0, 0, 1) gives
// the identity rows.
Matrix::Matrix(const Quat& rotation, const Vector& translation) {
  const float x = rotation.x;
  const float y = rotation.y;
  const float z = rotation.z;
  const float w = rotation.w;
  rows_[0] = Vector(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w), 0.0f);
  rows_[1] = Vector(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w), 0.0f);
  rows_[2] = Vector(2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f);
  rows_[3] = Vector(translation.x, translation.y, translation.z, 1.0f);
}

// r and c hold the three indices that survive; for example, row 1 gives r = {0, 2, 3}. The 3 x 3
// determinant is expanded along the first surviving row.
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

// The result is built in a separate matrix and assigned at the end, so Adjoint(*this) reads m
// unchanged while it fills. Invert relies on this.
void Matrix::Adjoint(const Matrix& m) {
  Matrix adjugate(true);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      const float cofactor = m.minor(row, column);
      // The cofactor is written at [column][row] because the adjugate is the transpose of the
      // cofactor matrix.
      adjugate[column][row] = (row + column) % 2 == 0 ? cofactor : -cofactor;
    }
  *this = adjugate;
}

// Laplace expansion along row 0, with alternating signs.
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
  // Each component is scaled through operator[], because Vector::operator*= would leave column 3
  // unscaled.
  for (Vector& row : rows_)
    for (int column = 0; column < 4; ++column) row[column] *= scale;
}

void Matrix::Transpose() {
  // The copy is needed because transposing in place would overwrite elements that are still to be
  // read.
  const Matrix m = *this;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) rows_[row][column] = m[column][row];
}

// The product goes into a temporary before it is assigned, so m may be *this.
Matrix& Matrix::operator*=(const Matrix& m) { return *this = *this * m; }

Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix product(true);
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      product[row][column] = a[row].x * b[0][column] + a[row].y * b[1][column] +
                             a[row].z * b[2][column] + a[row].w * b[3][column];
  return product;
}

// v.w is not read and is taken as 1, so row 3 of m is added in full. Column 3 gives the w of the
// result.
Vector operator*(const Vector& v, const Matrix& m) {
  Vector result;
  for (int column = 0; column < 4; ++column)
    result[column] = v.x * m[0][column] + v.y * m[1][column] + v.z * m[2][column] + m[3][column];
  return result;
}

// v.w is not read and is taken as 0, so row 3 of m plays no part.
Vector TransformDirection(const Vector& v, const Matrix& m) {
  Vector result;
  for (int column = 0; column < 4; ++column)
    result[column] = v.x * m[0][column] + v.y * m[1][column] + v.z * m[2][column];
  return result;
}

Matrix RigidInverse(const Matrix& m) {
  const Vector& t = m[3];
  Matrix inverse(true);
  for (int row = 0; row < 3; ++row) inverse[row] = Vector(m[0][row], m[1][row], m[2][row], 0.0f);
  // Component i is -t dotted with row i, which is column i of the transposed rotation. For a
  // rotation part of identity and t = (1, 2, 3), this gives (-1, -2, -3).
  inverse[3] = Vector(-DotProduct(t, m[0]), -DotProduct(t, m[1]), -DotProduct(t, m[2]), 1.0f);
  return inverse;
}

Quat::Quat(const Matrix& m) {
  // Near a half turn the trace gives no precision: the largest diagonal element's axis is
  // taken instead.
  const float trace = 1.0f + m[0][0] + m[1][1] + m[2][2];
  // For a unit quaternion the trace is 4w², so s = 1 / (4w) and w = 0.25 / s. The identity gives a
  // trace of 4, s = 0.25 and w = 1.
  if (trace > kMinTrace) {
    const float s = 0.5f / std::sqrt(trace);
    *this = Quat(s * (m[2][1] - m[1][2]), s * (m[0][2] - m[2][0]), s * (m[1][0] - m[0][1]), 0.25f / s);
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    // Here s = 4x, and the other components are divided by it.
    const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
    *this = Quat(0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s);
  } else if (m[1][1] > m[2][2]) {
    const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
    *this = Quat((m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s);
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
    *this = Quat((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[1][0] - m[0][1]) / s);
  }
}

Quat& Quat::operator*=(const Quat& r) {
  // The copy is needed because x is overwritten before the lines below read q.x.
  const Quat q = *this;
  // The vector part is q.w * r + r.w * q + q × r.
  x = q.w * r.x + r.w * q.x + (q.y * r.z - q.z * r.y);
  y = q.w * r.y + r.w * q.y + (q.z * r.x - q.x * r.z);
  z = q.w * r.z + r.w * q.z + (q.x * r.y - q.y * r.x);
  w = q.w * r.w - (q.x * r.x + q.y * r.y + q.z * r.z);
  return *this;
}

void Quat::Normalize() {
  const float length_squared = DotProduct(*this, *this);
  // The negated comparison also sends a NaN length to the zero quaternion.
  if (!(length_squared >= kQuatMinLengthSquared)) {
    *this = Quat(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  const float scale = FastRSqRt(length_squared);
  x *= scale;
  y *= scale;
  z *= scale;
  w *= scale;
}

Quat Nlerp(const Quat& from, Quat to, float t) {
  // q and -q are the same rotation. Negating when the dot product is negative keeps the
  // interpolation on the shorter arc.
  if (DotProduct(to, from) < 0.0f) to = Quat(-to.x, -to.y, -to.z, -to.w);
  Quat q(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
         from.w + (to.w - from.w) * t);
  q.Normalize();
  return q;
}

}  // namespace Math
