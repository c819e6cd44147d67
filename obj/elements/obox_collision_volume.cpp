/*
 * Builds the oriented box's world form from its local extents and offset and the object's matrix,
 * and answers the sphere, line and point tests against that form. The partition box is refitted
 * around the world box at construction and whenever update_partition_box runs. Fitting to an
 * instance instead copies the instance's world box and rebuilds the extents and the offset from
 * it.
 */
#include "obj/elements/obox_collision_volume.h"

#include "gfx/instance.h"
#include "gfx/intersect.h"

namespace Obj {

OBoxCollisionVolume::OBoxCollisionVolume(const Math::Vector& extents, const Math::Vector& offset)
    : offset_(offset), extents_(extents) {
  update_partition_box();
}

CollisionVolume* OBoxCollisionVolume::Clone() const {
  auto* copy = new OBoxCollisionVolume(extents_, offset_);
  if (copy != nullptr) copy_matrix_to(*copy);
  return copy;
}

Gfx::OBbox OBoxCollisionVolume::GetOBbox() const {
  Gfx::OBbox world;
  world.center = offset_ * GetMatrix();
  world.extents = extents_;
  world.orientation = GetMatrix();
  return world;
}

bool OBoxCollisionVolume::SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) {
  const Gfx::OBbox world = GetOBbox();
  float squared = 0.0f;
  const bool touched = Gfx::SphereIntersectsOBox(world, sphere, &squared);
  return box_contact(touched, squared, sphere, world.center, depth, point);
}

bool OBoxCollisionVolume::LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) {
  Math::Vector hit;
  const bool touched = Gfx::LineIntersectsOBox(GetOBbox(), line, hit);
  return line_hit(touched, line, hit, distance, point);
}

void OBoxCollisionVolume::InitializeFromInstance(Gfx::Instance* instance) {
  if (instance == nullptr) return;
  const Gfx::Bbox& bounds = instance->GetBoundingBox();
  GetPartitionBox() = bounds;
  const Math::Vector center = center_of(bounds);
  // The extents are the half sizes: a box from (0,0,0) to (4,2,2) has centre (2,1,1) and extents
  // (2,1,1), with w 0.
  extents_ = Math::Vector(bounds.max.x - center.x, bounds.max.y - center.y, bounds.max.z - center.z, 0.0f);
  Math::Matrix to_local = GetMatrix();
  to_local.Invert();
  // The inverse matrix takes the world centre into the object's frame; w is then set to 1 to mark
  // a point.
  offset_ = center * to_local;
  offset_.w = 1.0f;
}

bool OBoxCollisionVolume::ContainsPoint(const Math::Vector& point) { return GetOBbox().EncompassesPoint(point); }

void OBoxCollisionVolume::update_partition_box() { GetPartitionBox().BoundOBox(GetOBbox()); }

}  // namespace Obj
