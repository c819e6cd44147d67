/*
 * Supplies the shared parts of a volume. Box tests and collide answer nothing by default, and
 * SetMatrix stores the matrix and has the concrete kind recompute its partition box. The helpers
 * turn intersection results into depths, contact points and distances.
 */
#include "obj/elements/collision_volume.h"

namespace Obj {

bool CollisionVolume::AABoxIntersects(const Gfx::Bbox&, float&, Math::Vector&, Math::Vector&) { return false; }

bool CollisionVolume::OBoxIntersects(const Gfx::OBbox&, float&, Math::Vector&, Math::Vector&) { return false; }

Collision::CollisionData* CollisionVolume::collide(int, int& count, Collision::ProcessData&) {
  count = 0;
  return nullptr;
}

void CollisionVolume::SetMatrix(const Math::Matrix& matrix) {
  matrix_ = matrix;
  // Every matrix change recomputes the partition box, so per-frame placement keeps it current.
  update_partition_box();
}

bool CollisionVolume::box_contact(bool hit, float squared_distance, const Gfx::Sphere& query,
                                  const Math::Vector& center, float& depth, Math::Vector& point) {
  if (!hit) return false;
  const float distance = Math::SqRt(squared_distance);
  depth = query.GetRadius() - distance;
  // Example: a query of radius 3 at the origin with squared distance 4 to a box centred on (5,0,0)
  // gives depth 1 and a contact at (2,0,0).
  point = query.center + unit_direction(center - query.center) * distance;
  point.w = 1.0f;
  return true;
}

bool CollisionVolume::line_hit(bool hit, const Gfx::Line& line, const Math::Vector& hit_point, float& distance,
                               Math::Vector& point) {
  if (!hit) return false;
  point = hit_point;
  distance = (line.start - hit_point).Length();
  return true;
}

Math::Vector CollisionVolume::center_of(const Gfx::Bbox& box) {
  return Math::Vector((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
                      1.0f);
}

Math::Vector CollisionVolume::unit_direction(const Math::Vector& v) {
  // w is cleared before normalizing so it does not enter the length.
  Math::Vector unit(v.x, v.y, v.z, 0.0f);
  unit.Normalize();
  return unit;
}

}  // namespace Obj
