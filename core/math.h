#pragma once
// The engine's vector, matrix and quaternion types and a few scalar functions.
//
// Vectors are rows: a point (x, y, z, 1) is multiplied on the left of a matrix, rows 0 to 2
// of a matrix are the images of the x, y and z axes and row 3 is the translation, and the
// product A * B applies A first, then B.
//
// The types are plain values. Their default constructors leave them uninitialised (except
// Matrix, whose default is the identity), so temporaries that are filled at once cost
// nothing.

#include <cassert>
#include <cmath>

namespace Math {

// Scalar functions: computed in double precision by the C library and rounded to float.
inline float SqRt(float value) { return static_cast<float>(std::sqrt(static_cast<double>(value))); }
inline float RSqRt(float value) { return 1.0f / SqRt(value); }
inline float Sin(float radians) { return static_cast<float>(std::sin(static_cast<double>(radians))); }
inline float Cos(float radians) { return static_cast<float>(std::cos(static_cast<double>(radians))); }

// The reciprocal square root used by the frequent normalisations: a first estimate refined
// by one Newton-Raphson step, so the result is of unit length only approximately. The
// estimate is 1 / sqrt(value) so the result is the same on every host.
inline float FastRSqRt(float value) {
  const float estimate = 1.0f / std::sqrt(value);
  return estimate * (3.0f - value * estimate * estimate) * 0.5f;
}

struct Vector3 {
  Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float x, y, z;
};

Vector3 Lerp3(const Vector3& a, const Vector3& b, float t);

// Four components; transforms use x, y and z with an implied w of 1. Operations that leave
// w alone say so.
struct Vector {
  Vector() = default;
  constexpr Vector(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  float& operator[](int i) {
    assert(i >= 0 && i < 4);
    switch (i) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: return w;
    }
  }
  float operator[](int i) const { return const_cast<Vector&>(*this)[i]; }

  void Clear() { *this = Vector(0.0f, 0.0f, 0.0f, 1.0f); }

  // Scales x, y and z; w is unchanged.
  Vector& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  Vector& operator+=(const Vector& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    w += v.w;
    return *this;
  }
  Vector& operator-=(const Vector& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    w -= v.w;
    return *this;
  }

  // Scales x, y and z to about unit length (see FastRSqRt); a zero vector is left as it is
  // and w is unchanged.
  void Normalize();

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return SqRt(LengthSquared()); }
  // The length by the estimate Normalize uses (see FastRSqRt), so a length and a unit
  // vector taken from one vector agree; 0 for a zero vector.
  float FastLength() const {
    const float length_squared = LengthSquared();
    return length_squared != 0.0f ? length_squared * FastRSqRt(length_squared) : 0.0f;
  }

  float x, y, z, w;
};

static_assert(sizeof(Vector) == 16);

// Component-wise on all four, so a point minus a point is a direction (w 0) and a point
// plus a direction is a point (w 1).
inline Vector operator+(const Vector& a, const Vector& b) { return Vector(a) += b; }
inline Vector operator-(const Vector& a, const Vector& b) { return Vector(a) -= b; }
// x, y and z negated; w unchanged.
inline Vector operator-(const Vector& v) { return Vector(-v.x, -v.y, -v.z, v.w); }
// x, y and z scaled; w unchanged.
inline Vector operator*(const Vector& v, float s) { return Vector(v) *= s; }
inline Vector operator*(float s, const Vector& v) { return Vector(v) *= s; }

// Of x, y and z only.
inline float DotProduct(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Of x, y and z; w of the result is 0.
Vector CrossProduct(const Vector& a, const Vector& b);

struct Quat;

class Matrix {
 public:
  // The identity.
  constexpr Matrix()
      : rows_{{1.0f, 0.0f, 0.0f, 0.0f},
              {0.0f, 1.0f, 0.0f, 0.0f},
              {0.0f, 0.0f, 1.0f, 0.0f},
              {0.0f, 0.0f, 0.0f, 1.0f}} {}
  // Uninitialised, for temporaries that are filled at once.
  explicit Matrix(bool) {}
  constexpr Matrix(const Vector& x_axis, const Vector& y_axis, const Vector& z_axis, const Vector& translation)
      : rows_{x_axis, y_axis, z_axis, translation} {}
  // The rotation by the angle (radians) about the axis, which is normalised first as by
  // Vector::Normalize. Seen from the tip of the axis a point turns clockwise: about
  // (0, 0, 1) by 90 degrees, (1, 0, 0) becomes (0, -1, 0).
  Matrix(const Vector& axis, float radians);
  // The rotation of q (used as given, not normalised) in rows 0 to 2 and the translation's
  // x, y and z in row 3.
  Matrix(const Quat& rotation, const Vector& translation);

  Vector& operator[](int row) {
    assert(row >= 0 && row < 4);
    return rows_[row];
  }
  const Vector& operator[](int row) const {
    assert(row >= 0 && row < 4);
    return rows_[row];
  }

  // Replaces this matrix with the classical adjugate of m, so Adjoint(m) * m = det(m) * I.
  void Adjoint(const Matrix& m);
  float Determinant() const;
  // In place. A matrix whose determinant lies within -0.000001..0.000001 becomes the
  // identity.
  void Invert();
  void Transpose();

  // this = this * m: this transform first, then m.
  Matrix& operator*=(const Matrix& m);

 private:
  // The determinant of the 3 x 3 matrix left when the row and the column are struck out.
  float minor(int row, int column) const;

  Vector rows_[4];
};

// a first, then b.
Matrix operator*(const Matrix& a, const Matrix& b);

// The point (v.x, v.y, v.z, 1) times m: translated. All four components of the product are
// given; an affine m gives w = 1.
Vector operator*(const Vector& v, const Matrix& m);
// The direction (v.x, v.y, v.z, 0) times m: rows 0 to 2 only, no translation.
Vector TransformDirection(const Vector& v, const Matrix& m);

// The inverse of a matrix whose rows 0 to 2 are a rotation: that part transposed and the
// translation row -t * R^T. Column 3 is (0, 0, 0, 1).
Matrix RigidInverse(const Matrix& m);

struct Quat {
  Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  // The rotation in rows 0 to 2 of m (the inverse of Matrix(q, t) for a pure rotation); row
  // 3 is not read.
  explicit Quat(const Matrix& m);

  float& operator[](int i) {
    assert(i >= 0 && i < 4);
    switch (i) {
      case 0: return x;
      case 1: return y;
      case 2: return z;
      default: return w;
    }
  }
  float operator[](int i) const { return const_cast<Quat&>(*this)[i]; }

  // this = this * r, the Hamilton product with this on the left.
  Quat& operator*=(const Quat& r);

  // Scales all four components to about unit length (see FastRSqRt); a quaternion whose
  // squared length is below 0.00001 is taken as no rotation at all and becomes (0, 0, 0, 0).
  void Normalize();

  float x, y, z, w;  // w is the scalar part
};

inline Quat operator*(const Quat& q, const Quat& r) { return Quat(q) *= r; }

// Of all four components.
inline float DotProduct(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// From `from` towards `to` by t, component by component along the shorter arc (`to` is
// negated when the two point apart), then normalised.
Quat Nlerp(const Quat& from, Quat to, float t);

inline constexpr Vector g_vZero(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr Vector g_vAllZero(0.0f, 0.0f, 0.0f, 0.0f);
inline constexpr Vector g_vUnitX(1.0f, 0.0f, 0.0f, 1.0f);
inline constexpr Vector g_vUnitY(0.0f, 1.0f, 0.0f, 1.0f);
inline constexpr Vector g_vUnitZ(0.0f, 0.0f, 1.0f, 1.0f);
inline constexpr Vector g_vAllOne(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr Matrix g_IdentityMatrix;

}  // namespace Math
