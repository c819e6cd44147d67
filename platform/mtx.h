#pragma once
// Stand-in for the console's matrix library: the few matrix builders the engine asks of it.
//
// Convention (shared with Plat::Gx): matrices act on column vectors, p' = M p. A 3 x 4
// matrix is a rotation/scale block in columns 0 to 2 with the translation in column 3; a
// 4 x 4 matrix is a projection. Cameras look down their -z axis. A projection maps a view
// space point to clip space (x, y, z, w); after the divide by w, x and y run from -1 to 1
// (y up) and z from 0 at the near plane to 1 at the far plane.

#include <cstdint>

namespace Plat::Mtx {

using Matrix34 = float[3][4];
using Matrix44 = float[4][4];

void Identity(Matrix34 m);
void Copy(const Matrix34 source, Matrix34 destination);
// ab = a b: b is applied first. ab may be a or b.
void Concat(const Matrix34 a, const Matrix34 b, Matrix34 ab);
void Trans(Matrix34 m, float x, float y, float z);
void Scale(Matrix34 m, float x, float y, float z);
// The inverse transpose of the 3 x 3 block, translation 0: what carries normals. Returns 0
// (destination untouched) when the block is singular, else 1. destination may be source.
uint32_t InvXpose(const Matrix34 source, Matrix34 destination);

// A perspective projection: vertical field of view in degrees, width / height aspect,
// distances of the near and far planes (both positive). w = -z.
void Perspective(Matrix44 m, float fovy_degrees, float aspect, float near, float far);
// An orthographic projection of the box top, bottom, left, right (view-space y and x) and
// near, far (distances along -z). w = 1.
void Ortho(Matrix44 m, float top, float bottom, float left, float right, float near, float far);

// The point p transformed by m (translation included).
void MultVec(const Matrix34 m, const float p[3], float out[3]);

}  // namespace Plat::Mtx
