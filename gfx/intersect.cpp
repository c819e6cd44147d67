#include "gfx/intersect.h"

#include <cmath>


namespace Gfx {

namespace {

// Bounds the parallel tests, widens sphere radii and lets barycentric coordinates dip slightly
// below zero.
constexpr float kEpsilon = 1e-6f;
// Barycentric coordinates may overshoot 1 by this little before a point counts as outside.
constexpr float kBarycentricLimit = 1.0f + 0x1p-20f;

Math::Vector unit(const Math::Vector& v) {
  Math::Vector u = v;
  u.Normalize();
  return u;
}

// w is 0 so the normal behaves as a direction under the vector arithmetic.
Math::Vector normal_of(const ColFace& face) {
  return Math::Vector(face.normal.x, face.normal.y, face.normal.z, 0.0f);
}

// Writes x, y and z, leaving the w of the output as it was.
void set_xyz(Math::Vector& out, float x, float y, float z) {
  out.x = x;
  out.y = y;
  out.z = z;
}

// origin + dir * t into x, y and z of the output.
void set_along(Math::Vector& out, const Math::Vector& origin, const Math::Vector& dir, float t) {
  set_xyz(out, origin.x + dir.x * t, origin.y + dir.y * t, origin.z + dir.z * t);
}

Math::Vector point_along(const Math::Vector& origin, const Math::Vector& dir, float t) {
  // Points built here always have w 1, since set_along leaves w alone.
  Math::Vector p(0.0f, 0.0f, 0.0f, 1.0f);
  set_along(p, origin, dir, t);
  return p;
}

bool sphere_intersects_plane(const Math::Vector& plane_point, const Math::Vector& normal,
                             const Math::Vector& center, float radius, Math::Vector& point, float& distance) {
  // This is a true distance only when the normal has unit length; its sign tells the side.
  const float signed_distance = Math::DotProduct(center - plane_point, normal);
  distance = std::fabs(signed_distance);
  // A sphere that just touches the plane, distance equal to radius, does not count.
  if (distance >= radius) return false;
  // Projects the centre onto the plane: for example a centre 3 above the plane moves 3 against the
  // normal.
  point = Math::Vector(center.x - normal.x * signed_distance, center.y - normal.y * signed_distance,
                       center.z - normal.z * signed_distance, 1.0f);
  return true;
}

bool line_intersects_sphere(const Line& line, const Sphere& sphere, Math::Vector* point) {
  // along is used as a distance from the start, its square being compared with the segment's
  // squared length.
  const Math::Vector dir = line.GetDir();
  const Math::Vector to_center = sphere.center - line.start;
  const float along = Math::DotProduct(to_center, dir);
  const float center_squared = to_center.LengthSquared();
  const float widened = sphere.GetRadius() + kEpsilon;
  const float reach_squared = widened * widened;

  if (along < 0.0f) {
    // The centre lies behind the start: only a start inside the sphere touches it.
    if (center_squared > reach_squared) return false;
    if (point != nullptr) *point = line.start;
    return true;
  }
  // By Pythagoras this is the squared distance from the centre to the line; for example centre
  // distance 5 and along 4 give 9, which a radius of 2 cannot reach.
  if (center_squared - along * along > reach_squared) return false;
  // The foot of the perpendicular lies on the segment, so it is the nearest point.
  if (along * along <= (line.start - line.end).LengthSquared()) {
    if (point != nullptr) set_along(*point, line.start, dir, along);
    return true;
  }
  // The foot lies past the end, so only the end itself can be within reach.
  if ((sphere.center - line.end).LengthSquared() > reach_squared) return false;
  if (point != nullptr) *point = line.end;
  return true;
}

// The map into the box's own frame: the inverse of its orientation, a rigid motion.
Math::Matrix box_frame(const OBbox& box) {
  // The 3x3 part is transposed and the translation is undone against the transposed rows, which
  // inverts the orientation only when its rotation part is orthonormal.
  const Math::Matrix& o = box.orientation;
  Math::Matrix frame(true);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) frame[row][column] = o[column][row];
    frame[row][3] = 0.0f;
  }
  for (int column = 0; column < 3; ++column)
    frame[3][column] = -(o[3].x * frame[0][column] + o[3].y * frame[1][column] + o[3].z * frame[2][column]);
  frame[3][3] = 1.0f;
  return frame;
}

Bbox box_in_frame(const OBbox& box, const Math::Matrix& frame) {
  Math::Vector corners[OBbox::kCornerCount];
  box.GetCorners(corners);
  Bbox local = Bbox::Empty();
  // In the box's own frame its corners line up with the axes, so the box enclosing them is the box
  // itself as an axis-aligned box.
  for (const Math::Vector& corner : corners) local.Enclose(corner * frame);
  return local;
}

struct CapsuleAxis {
  Math::Vector unit;
  float length_squared;
};

// Each precomputed value replaces its own computation independently of the other, so a caller may
// pass either one.
CapsuleAxis capsule_axis(const Capsule& capsule, const Math::Vector* unit_axis, const float* length_squared) {
  const Math::Vector span = capsule.end - capsule.start;
  return CapsuleAxis{unit_axis != nullptr ? *unit_axis : unit(span),
                     length_squared != nullptr ? *length_squared : span.LengthSquared()};
}

}  // namespace

bool SphereIntersectsSphere(const Math::Vector& center_a, float radius_a, const Math::Vector& center_b,
                            float radius_b, float* depth) {
  const float distance = (center_b - center_a).FastLength();
  const float reach = radius_a + radius_b;
  // Touching spheres, reach equal to distance, count as contact, so depth is never negative.
  if (reach < distance) return false;
  if (depth != nullptr) *depth = reach - distance;
  return true;
}

bool SphereIntersectsPlane2(const ColFace& face, const Math::Vector& center, float radius,
                            Math::Vector& point, float& distance) {
  return sphere_intersects_plane(face.vertex[0], normal_of(face), center, radius, point, distance);
}

bool PointInTriangle(const ColFace& face, const Math::Vector& p) {
  // Each corner with the neighbours that bound its angle: the point must lie no further
  // from the first neighbour's direction than the second neighbour does.
  static constexpr int kCorners[3][3] = {{1, 0, 2}, {2, 1, 0}, {0, 2, 1}};
  for (const auto& corner : kCorners) {
    const Math::Vector& k = face.vertex[corner[0]];
    const Math::Vector to_a = unit(face.vertex[corner[1]] - k);
    const Math::Vector to_b = unit(face.vertex[corner[2]] - k);
    const Math::Vector to_p = unit(p - k);
    // Comparing cosines: the angle from the first neighbour to the point must not exceed the
    // corner's angle, otherwise the point lies outside on that side.
    if (Math::DotProduct(to_a, to_p) < Math::DotProduct(to_a, to_b)) return false;
  }
  return true;
}

bool LineIntersectsTriangle(const ColFace& face, const Line& line, Math::Vector& point, float& distance) {
  const Math::Vector dir = line.GetDir();
  const Math::Vector edge1 = face.vertex[1] - face.vertex[0];
  const Math::Vector edge2 = face.vertex[2] - face.vertex[0];
  // Möller–Trumbore: u and v are barycentric coordinates of the crossing and t the distance along
  // the direction.
  const Math::Vector p = Math::CrossProduct(dir, edge2);
  const float det = Math::DotProduct(edge1, p);
  // A determinant near zero means the segment runs parallel to the triangle's plane.
  if (det > -kEpsilon && det < kEpsilon) return false;

  const float inv = 1.0f / det;
  const Math::Vector s = line.start - face.vertex[0];
  const float u = inv * Math::DotProduct(s, p);
  if (u < -kEpsilon || u > kBarycentricLimit) return false;
  const Math::Vector q = Math::CrossProduct(s, edge1);
  const float v = inv * Math::DotProduct(dir, q);
  if (v < -kEpsilon || u + v > kBarycentricLimit) return false;

  const float t = inv * Math::DotProduct(edge2, q);
  distance = t;
  // t is compared in squares with the segment's length, so crossings behind the start or beyond
  // the end are rejected after distance has already been written.
  if (t < 0.0f || t * t > (line.start - line.end).LengthSquared()) return false;
  set_along(point, line.start, dir, t);
  return true;
}

bool LineIntersectsSphere(const Line& line, const Sphere& sphere) {
  return line_intersects_sphere(line, sphere, nullptr);
}

bool LineIntersectsSphere(const Line& line, const Sphere& sphere, Math::Vector& point) {
  return line_intersects_sphere(line, sphere, &point);
}

bool SphereIntersectsEdge(const ColFace& face, Math::Vector& point, float& distance,
                          const Math::Vector& center, float radius) {
  const Math::Vector normal = normal_of(face);
  // Looks for an edge whose outer side the projected point lies on and whose two ends it lies
  // between.
  for (int i = 0; i < 3; ++i) {
    const Math::Vector& from = face.vertex[i];
    const Math::Vector& to = face.vertex[(i + 1) % 3];
    const Math::Vector along = unit(to - from);
    // Perpendicular to the edge within the face's plane, pointing away from the triangle for the
    // winding the normal implies.
    const Math::Vector outward = Math::CrossProduct(along, normal);
    const Math::Vector from_start = unit(point - from);
    const bool beside_edge = Math::DotProduct(outward, from_start) >= 0.0f &&
                             Math::DotProduct(along, from_start) >= 0.0f &&
                             Math::DotProduct(along, unit(point - to)) <= 0.0f;
    if (!beside_edge) continue;

    Math::Vector on_edge;
    float edge_distance;
    // Uses the outward plane through the edge to drop the projected point onto the edge, failing
    // when the point lies a radius or more from it.
    if (!sphere_intersects_plane(from, outward, point, radius, on_edge, edge_distance)) return false;
    point = on_edge;
    // The distance is measured from the real centre, not from the projected point, and must be
    // within the radius.
    distance = (point - center).FastLength();
    return distance <= radius;
  }

  // Beyond a corner: the nearest vertex decides, the lowest index on a tie.
  int nearest = 0;
  float nearest_distance = (face.vertex[0] - center).FastLength();
  for (int i = 1; i < 3; ++i) {
    const float d = (face.vertex[i] - center).FastLength();
    if (d < nearest_distance) {
      nearest = i;
      nearest_distance = d;
    }
  }
  if (nearest_distance > radius) return false;
  point = face.vertex[nearest];
  distance = nearest_distance;
  return true;
}

bool LinePlaneIntersectionPoint(Math::Vector& out, const Math::Vector& line_point,
                                const Math::Vector& line_dir, const Math::Vector& plane_point,
                                const Math::Vector& plane_normal) {
  const float den = Math::DotProduct(plane_normal, line_dir);
  // A direction nearly parallel to the plane leaves out untouched.
  if (den > -kEpsilon && den < kEpsilon) return false;
  const float t = -Math::DotProduct(plane_normal, line_point - plane_point) / den;
  set_along(out, line_point, line_dir, t);
  return true;
}

bool LineIntersectsAABox(const Bbox& box, const Line& line, Math::Vector& point) {
  // Each axis is classified by where the start lies against the box's slab on that axis.
  enum Side { kBelow, kAbove, kBetween };
  const Math::Vector& origin = line.start;
  const Math::Vector dir = line.end - line.start;

  Side side[3];
  float plane[3] = {0.0f, 0.0f, 0.0f};
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    if (origin[axis] < box.min[axis]) {
      side[axis] = kBelow;
      plane[axis] = box.min[axis];
      inside = false;
    } else if (origin[axis] > box.max[axis]) {
      side[axis] = kAbove;
      plane[axis] = box.max[axis];
      inside = false;
    } else {
      side[axis] = kBetween;
    }
  }
  // A start inside the box, on all three axes, is its own entry point.
  if (inside) {
    point = origin;
    return true;
  }

  // The entry plane is the candidate reached last along the ray.
  float reach[3];
  for (int axis = 0; axis < 3; ++axis)
    reach[axis] =
        side[axis] != kBetween && dir[axis] != 0.0f ? (plane[axis] - origin[axis]) / dir[axis] : -1.0f;
  int entry = 0;
  for (int axis = 1; axis < 3; ++axis)
    if (reach[entry] < reach[axis]) entry = axis;
  // The latest candidate lying behind the start means the box is behind the ray.
  if (reach[entry] < 0.0f) return false;

  for (int axis = 0; axis < 3; ++axis) {
    if (axis == entry) {
      point[axis] = plane[axis];
      continue;
    }
    point[axis] = origin[axis] + reach[entry] * dir[axis];
    // For example box [0,1]^3 with start (-1,0.5,0.5) and end (0,0.5,0.5): x wins with reach 1 and
    // the point (0,0.5,0.5) lies inside on y and z.
    if (point[axis] < box.min[axis] || point[axis] > box.max[axis]) return false;
  }
  return true;
}

bool LineIntersectsOBox(const OBbox& box, const Line& line, Math::Vector& point) {
  const Math::Matrix frame = box_frame(box);
  Math::Vector local_point = Math::g_vZero;
  if (!LineIntersectsAABox(box_in_frame(box, frame), line * frame, local_point)) return false;
  // The local hit is mapped back to world space by the orientation itself.
  point = local_point * box.orientation;
  return true;
}

bool SphereIntersectsAABox(const Bbox& box, const Sphere& sphere, float* squared_distance) {
  float sum = 0.0f;
  // Sums the squared distances by which the centre lies outside each slab; axes inside add
  // nothing.
  for (int axis = 0; axis < 3; ++axis) {
    const float c = sphere.center[axis];
    if (c < box.min[axis])
      sum += (c - box.min[axis]) * (c - box.min[axis]);
    else if (c > box.max[axis])
      sum += (c - box.max[axis]) * (c - box.max[axis]);
  }
  // Touching counts: a centre at (3,0,0) with radius 2 against box [0,1]^3 gives sum 4, equal to
  // 4, a contact.
  if (sum > sphere.GetRadius() * sphere.GetRadius()) return false;
  if (squared_distance != nullptr) *squared_distance = sum;
  return true;
}

bool SphereIntersectsOBox(const OBbox& box, const Sphere& sphere, float* squared_distance) {
  const Math::Matrix frame = box_frame(box);
  // The frame is rigid, so the sphere keeps its radius in the box's frame.
  return SphereIntersectsAABox(box_in_frame(box, frame), sphere * frame, squared_distance);
}

bool CylinderIntersectsTriangleApprox(const ColFace& face, const Capsule& capsule, Math::Vector& point,
                                      float& distance, const Math::Vector* unit_axis,
                                      const float* length_squared, bool caps) {
  const CapsuleAxis axis = capsule_axis(capsule, unit_axis, length_squared);
  const Math::Vector& v0 = face.vertex[0];
  const Math::Vector& v1 = face.vertex[1];
  const Math::Vector& v2 = face.vertex[2];
  // 0.333 falls slightly short of a third, pulling the centroid a little toward the origin.
  const Math::Vector centroid(0.333f * (v0.x + v1.x + v2.x), 0.333f * (v0.y + v1.y + v2.y),
                              0.333f * (v0.z + v1.z + v2.z), 1.0f);
  // Projects the centroid onto the capsule's axis, measured from the start.
  const float along = Math::DotProduct(axis.unit, centroid - capsule.start);

  Math::Vector center;
  if (along > 0.0f) {
    const Math::Vector foot = point_along(capsule.start, axis.unit, along);
    // With a unit axis this squared length is along squared, so the foot is kept while along is
    // shorter than the axis.
    if ((foot - capsule.start).LengthSquared() < axis.length_squared)
      center = foot;
    else if (caps)
      center = capsule.end;
    else
      return false;
  } else if (caps) {
    center = capsule.start;
  } else {
    return false;
  }

  if (!SphereIntersectsPlane2(face, center, capsule.radius, point, distance)) return false;
  if (PointInTriangle(face, point)) return true;
  return SphereIntersectsEdge(face, point, distance, center, capsule.radius);
}

bool DistanceBetweenPointAndLine(const Math::Vector& p, const Line& line, float& distance,
                                 Math::Vector& closest, bool clamp) {
  const Math::Vector span = line.end - line.start;
  const float length_squared = span.LengthSquared();
  // t is in units of the span, 0 at the start and 1 at the end; for example the segment
  // (0,0,0)-(2,0,0) and p (3,1,0) give t 1.5, clamped to the end, distance √2.
  float t = length_squared != 0.0f ? Math::DotProduct(p - line.start, span) / length_squared : 0.0f;
  if (t < 0.0f) {
    if (!clamp) return false;
    t = 0.0f;
  }
  if (t > 1.0f) {
    if (!clamp) return false;
    t = 1.0f;
  }
  // Only x, y and z of closest are written; its w stays as the caller left it.
  set_along(closest, line.start, span, t);
  distance = (p - closest).FastLength();
  return true;
}

bool SphereIntersectsCapsule(const Sphere& sphere, const Capsule& capsule, const Math::Vector* unit_axis,
                             const float* length_squared) {
  const CapsuleAxis axis = capsule_axis(capsule, unit_axis, length_squared);
  const Math::Vector& c = sphere.center;
  const float along = Math::DotProduct(axis.unit, c - capsule.start);
  // A centre at or behind the start plane can only meet the start's hemisphere.
  if (along <= 0.0f)
    return SphereIntersectsSphere(capsule.start, capsule.radius, c, sphere.GetRadius(), nullptr);

  const Math::Vector foot = point_along(capsule.start, axis.unit, along);
  // Unlike the sphere tests, exact touching of the side counts as no contact here.
  if ((c - foot).FastLength() >= capsule.radius + sphere.GetRadius()) return false;
  if ((foot - capsule.start).LengthSquared() <= axis.length_squared) return true;
  // Past the end of the axis, only the end's hemisphere remains.
  return SphereIntersectsSphere(capsule.end, capsule.radius, c, sphere.GetRadius(), nullptr);
}

}  // namespace Gfx
