#pragma once
// Elementary intersection tests of segments, spheres and capsules against triangles, boxes,
// spheres and planes.
//
// Each answers true on contact and writes its outputs only on the paths its comment names.
// Lengths and unit vectors use the fast reciprocal square root; ε below is 1e-6.

#include "core/math.h"
#include "gfx/shapes.h"

namespace Gfx {

// Touching spheres intersect. On contact, depth (when not null) receives the penetration,
// the sum of the radii less the distance between the centres.
bool SphereIntersectsSphere(const Math::Vector& center_a, float radius_a, const Math::Vector& center_b,
                            float radius_b, float* depth);

// Whether the sphere cuts the face's plane, from either side. The distance from the plane
// is always written; on contact the point receives the centre projected onto the plane.
bool SphereIntersectsPlane2(const ColFace& face, const Math::Vector& center, float radius,
                            Math::Vector& point, float& distance);

// Whether a point of the face's plane lies inside the triangle; edges count as inside. A
// point exactly on a vertex with an acute corner is outside.
bool PointInTriangle(const ColFace& face, const Math::Vector& p);

// Whether the segment crosses the triangle, from either side. distance receives the
// distance along the segment from its start to the plane whenever the segment is not
// parallel and passes within the triangle's edges; the point only on a hit.
bool LineIntersectsTriangle(const ColFace& face, const Line& line, Math::Vector& point, float& distance);

// Whether the segment comes within the radius (widened by ε) of the centre.
bool LineIntersectsSphere(const Line& line, const Sphere& sphere);
// As above; on contact the point receives the segment's point nearest the centre, or the
// start when the start is inside with the centre behind it, or the end.
bool LineIntersectsSphere(const Line& line, const Sphere& sphere, Math::Vector& point);

// For a sphere whose centre projects onto the face's plane at the point, outside the
// triangle: whether the sphere reaches the nearest edge or vertex. On contact the point
// receives the contact and distance its distance from the centre.
bool SphereIntersectsEdge(const ColFace& face, Math::Vector& point, float& distance,
                          const Math::Vector& center, float radius);

// The unbounded line through the point along the direction (any length) against the plane;
// false when they are parallel (within ε), else the intersection is written.
bool LinePlaneIntersectionPoint(Math::Vector& out, const Math::Vector& line_point,
                                const Math::Vector& line_dir, const Math::Vector& plane_point,
                                const Math::Vector& plane_normal);

// The ray from the segment's start through its end against the box: the end only sets the
// direction. A start inside the box is the entry point. The point is written as it is
// computed, so it is meaningful only on a hit.
bool LineIntersectsAABox(const Bbox& box, const Line& line, Math::Vector& point);
bool LineIntersectsOBox(const OBbox& box, const Line& line, Math::Vector& point);

// On contact, squared_distance (when not null) receives the squared distance from the
// centre to the box, 0 for a centre inside.
bool SphereIntersectsAABox(const Bbox& box, const Sphere& sphere, float* squared_distance);
bool SphereIntersectsOBox(const OBbox& box, const Sphere& sphere, float* squared_distance);

// The capsule stands in for one sphere of its radius: on its axis at the foot of the face's
// centroid, or with caps at the nearer end when the centroid lies beyond one. The sphere is
// then tested as the collision queries do. unit_axis and length_squared, when not null,
// give the capsule's axis (end - start, normalised) and |end - start|^2 precomputed.
bool CylinderIntersectsTriangleApprox(const ColFace& face, const Capsule& capsule, Math::Vector& point,
                                      float& distance, const Math::Vector* unit_axis,
                                      const float* length_squared, bool caps);

// The point of the segment's line nearest p, and its distance. A nearest point beyond either
// end is false without clamp (nothing written) and that end with clamp. A segment of zero
// length answers its start.
bool DistanceBetweenPointAndLine(const Math::Vector& p, const Line& line, float& distance,
                                 Math::Vector& closest, bool clamp);

// Exact for a capsule, a segment swept by a sphere. unit_axis and length_squared as for
// CylinderIntersectsTriangleApprox.
bool SphereIntersectsCapsule(const Sphere& sphere, const Capsule& capsule, const Math::Vector* unit_axis,
                             const float* length_squared);

}  // namespace Gfx
