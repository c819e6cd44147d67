/*
 * Implements the geometric value types: segment direction and transforms, the bounding sphere of a
 * box and its transform, and box growth, tests, clamping and recentring. It also builds the
 * corners of oriented boxes and transforms capsules. Box builders start from Empty and Enclose
 * every corner, so transforming a box, bounding an oriented box and testing an oriented box all
 * run through the same corner loop.
 */
#include "gfx/shapes.h"

#include <cfloat>
#include <cmath>

#include "gfx/debug_lines.h"

namespace Gfx {

namespace {

// Every point built here has w = 1.
Math::Vector point(float x, float y, float z) { return Math::Vector(x, y, z, 1.0f); }

}  // namespace

Math::Vector Line::GetDir() const {
  Math::Vector dir(end.x - start.x, end.y - start.y, end.z - start.z, 0.0f);
  dir.Normalize();
  return dir;
}

Line Line::operator*(const Math::Matrix& m) const { return Line{start * m, end * m}; }

void Sphere::BoundBox(const Bbox& box) {
  const Math::Vector middle =
      point((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f);
  // The radius is the length from the middle to the min corner, half the diagonal. For the box (0,
  // 0, 0) to (2, 2, 2) the centre is (1, 1, 1) and the radius about 1.73.
  center = Math::Vector(middle.x, middle.y, middle.z, (middle - box.min).FastLength());
}

Sphere Sphere::operator*(const Math::Matrix& m) const {
  // Each squared row length is the squared scale of that axis. The largest is kept so that the
  // sphere still covers a stretched shape: with axis scales 2, 1 and 3 the radius triples.
  const float s0 = m[0].LengthSquared();
  const float s1 = m[1].LengthSquared();
  const float s2 = m[2].LengthSquared();
  float largest;
  if (s0 > s1)
    largest = s0 > s2 ? s0 : s2;
  else
    largest = s1 > s2 ? s1 : s2;
  const Math::Vector moved = center * m;
  // The w of the transformed centre is replaced by the scaled radius.
  return Sphere{Math::Vector(moved.x, moved.y, moved.z, GetRadius() * std::sqrt(largest))};
}

// Because min starts above max, the first Enclose sets both corners to that point.
Bbox Bbox::Empty() { return Bbox{point(FLT_MAX, FLT_MAX, FLT_MAX), point(-FLT_MAX, -FLT_MAX, -FLT_MAX)}; }

// The maxima are raised first, then the minima lowered.
void Bbox::Enclose(const Math::Vector& p) {
  for (int axis = 0; axis < 3; ++axis)
    if (p[axis] > max[axis]) max[axis] = p[axis];
  for (int axis = 0; axis < 3; ++axis)
    if (p[axis] < min[axis]) min[axis] = p[axis];
}

bool Bbox::EncompassesPoint(const Math::Vector& p) const {
  // An Empty box contains no point, since its min exceeds its max on every axis.
  return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

bool Bbox::IntersectsBox(const Bbox& other) const {
  for (int axis = 0; axis < 3; ++axis)
    if (min[axis] > other.max[axis] || other.min[axis] > max[axis]) return false;
  return true;
}

bool Bbox::EncompassesBox(const Bbox& other) const {
  for (int axis = 0; axis < 3; ++axis)
    if (other.min[axis] < min[axis] || other.max[axis] > max[axis]) return false;
  return true;
}

void Bbox::Clip(Math::Vector& p) const {
  for (int axis = 0; axis < 3; ++axis) {
    // The else matters only for a valid box; in an inverted one, a coordinate below min is moved
    // to min.
    if (p[axis] < min[axis])
      p[axis] = min[axis];
    else if (p[axis] > max[axis])
      p[axis] = max[axis];
  }
}

void Bbox::SetCenter(const Math::Vector& p) {
  for (int axis = 0; axis < 3; ++axis) {
    // With x from 0 to 4 and p.x = 10, the shift is 8 and the box becomes 8 to 12.
    const float shift = p[axis] - (min[axis] + max[axis]) * 0.5f;
    min[axis] += shift;
    max[axis] += shift;
  }
}

Bbox Bbox::operator*(const Math::Matrix& m) const {
  Bbox bounds = Empty();
  // Bits 0, 1 and 2 of the corner number pick max on x, y and z, which covers all eight
  // combinations.
  for (int corner = 0; corner < 8; ++corner) {
    const Math::Vector p =
        point(corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z);
    bounds.Enclose(p * m);
  }
  return bounds;
}

void Bbox::BoundOBox(const OBbox& box) {
  Math::Vector corners[OBbox::kCornerCount];
  box.GetCorners(corners);
  *this = Empty();
  for (const Math::Vector& corner : corners) Enclose(corner);
}

void Bbox::BoundSphere(const Sphere& sphere) {
  const Math::Vector& c = sphere.center;
  const float r = sphere.GetRadius();
  // A cube of side 2r centred on the sphere, which also clears any earlier extents.
  min = point(c.x - r, c.y - r, c.z - r);
  max = point(c.x + r, c.y + r, c.z + r);
}

void Bbox::DrawExtents(const Color& color) const {
  // The first four corners lie at max y and the last four at min y, with the same x and z in the
  // same order. So corners[i] and corners[4 + i] form each upright.
  const Math::Vector corners[8] = {
      point(min.x, max.y, min.z), point(max.x, max.y, min.z), point(max.x, max.y, max.z),
      point(min.x, max.y, max.z), point(min.x, min.y, min.z), point(max.x, min.y, min.z),
      point(max.x, min.y, max.z), point(min.x, min.y, max.z),
  };
  for (int i = 0; i < 4; ++i) DrawDebugLine(corners[i], corners[(i + 1) % 4], color);
  for (int i = 0; i < 4; ++i) DrawDebugLine(corners[4 + i], corners[4 + (i + 1) % 4], color);
  for (int i = 0; i < 4; ++i) DrawDebugLine(corners[i], corners[4 + i], color);
}

void OBbox::GetCorners(Math::Vector* corners) const {
  const Math::Vector a = orientation[0] * extents.x;
  const Math::Vector b = orientation[1] * extents.y;
  const Math::Vector c = orientation[2] * extents.z;
  for (int i = 0; i < kCornerCount; ++i) {
    // Corners 1 and 2 (and 5, 6) take +A, corners 2 and 3 (and 6, 7) +B, the last four +C.
    const float sa = (i & 3) == 1 || (i & 3) == 2 ? 1.0f : -1.0f;
    const float sb = (i & 2) != 0 ? 1.0f : -1.0f;
    const float sc = (i & 4) != 0 ? 1.0f : -1.0f;
    corners[i] = point(center.x + sa * a.x + sb * b.x + sc * c.x, center.y + sa * a.y + sb * b.y + sc * c.y,
                       center.z + sa * a.z + sb * b.z + sc * c.z);
  }
}

bool OBbox::EncompassesPoint(const Math::Vector& p) const {
  // Projections onto the three axes: the box becomes axis-aligned in that frame.
  const auto project = [this](const Math::Vector& v) {
    return point(Math::DotProduct(v, orientation[0]), Math::DotProduct(v, orientation[1]),
                 Math::DotProduct(v, orientation[2]));
  };
  Math::Vector corners[kCornerCount];
  GetCorners(corners);
  Bbox local = Bbox::Empty();
  for (const Math::Vector& corner : corners) local.Enclose(project(corner));
  return local.EncompassesPoint(project(p));
}

Capsule Capsule::operator*(const Math::Matrix& m) const {
  // The radius vector (r, r, r) carried by the matrix; its largest component, by size, is
  // the new radius. Taking sizes keeps a rotation from turning the radius negative.
  const Math::Vector spread = Math::TransformDirection(Math::Vector(radius, radius, radius, 0.0f), m);
  // The vector (r, r, r) has length r·√3. After a pure rotation, at least one component therefore
  // keeps a size of r or more, so the radius may grow but not shrink.
  const float largest = std::fmax(std::fabs(spread.x), std::fmax(std::fabs(spread.y), std::fabs(spread.z)));
  return Capsule{start * m, end * m, largest};
}

}  // namespace Gfx
