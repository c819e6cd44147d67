/*
 * Keeps a box in the local frame and builds the world box by moving the box's centre by the
 * matrix, with the size unchanged. The sphere and line tests, point containment and the partition
 * box all use that world box.
 */
#include "obj/elements/box_collision_volume.h"

#include "gfx/instance.h"
#include "gfx/intersect.h"

namespace Obj {

BoxCollisionVolume::BoxCollisionVolume(const Math::Vector& offset, const Math::Vector& extents) {
  // Example: offset (1,0,0) and extents (2,1,1) give min (-1,-1,-1) and max (3,1,1).
  box_.min = Math::Vector(offset.x - extents.x, offset.y - extents.y, offset.z - extents.z, 1.0f);
  box_.max = Math::Vector(offset.x + extents.x, offset.y + extents.y, offset.z + extents.z, 1.0f);
  update_partition_box();
}

CollisionVolume* BoxCollisionVolume::Clone() const {
  auto* copy = new BoxCollisionVolume(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), Math::Vector(0.0f, 0.0f, 0.0f, 0.0f));
  if (copy == nullptr) return nullptr;
  copy->box_ = box_;
  // The partition box is copied as it is, and the matrix is copied without SetMatrix, so the
  // copy's partition box is not recomputed.
  copy->GetPartitionBox() = GetPartitionBox();
  copy_matrix_to(*copy);
  return copy;
}

Gfx::Bbox BoxCollisionVolume::GetBbox() const {
  Gfx::Bbox world = box_;
  // Only the centre is transformed; min and max keep their local distance from it.
  world.SetCenter(center_of(box_) * GetMatrix());
  return world;
}

bool BoxCollisionVolume::SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) {
  const Gfx::Bbox world = GetBbox();
  float squared = 0.0f;
  const bool touched = Gfx::SphereIntersectsAABox(world, sphere, &squared);
  return box_contact(touched, squared, sphere, center_of(world), depth, point);
}

bool BoxCollisionVolume::LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) {
  Math::Vector hit;
  const bool touched = Gfx::LineIntersectsAABox(GetBbox(), line, hit);
  return line_hit(touched, line, hit, distance, point);
}

void BoxCollisionVolume::InitializeFromInstance(Gfx::Instance* instance) {
  if (instance == nullptr) return;
  const Gfx::Bbox& bounds = instance->GetBoundingBox();
  GetPartitionBox() = bounds;
  // The instance's box becomes half sizes around the origin; for example, min (0,0,0) and max
  // (4,2,2) give a local box from (-2,-1,-1) to (2,1,1).
  const Math::Vector half = bounds.max - center_of(bounds);
  box_.min = Math::Vector(-half.x, -half.y, -half.z, 1.0f);
  box_.max = Math::Vector(half.x, half.y, half.z, 1.0f);
}

bool BoxCollisionVolume::ContainsPoint(const Math::Vector& point) { return GetBbox().EncompassesPoint(point); }

Math::Vector BoxCollisionVolume::GetOffset() const { return center_of(box_); }

void BoxCollisionVolume::SetOffset(const Math::Vector& offset) { box_.SetCenter(offset); }

void BoxCollisionVolume::update_partition_box() { GetPartitionBox() = GetBbox(); }

}  // namespace Obj
