/*
 * Implements a collision sphere stored as a local offset with the radius in its w component. Every
 * query first builds the world sphere by transforming the offset with the current matrix and
 * reattaching the radius. It then hands that sphere to the shared intersection helpers or to the
 * collision manager. The partition box is refreshed from the world sphere on construction and
 * whenever update_partition_box runs.
 */
#include "obj/elements/spherical_collision_volume.h"

#include "gfx/instance.h"
#include "gfx/intersect.h"
#include "obj/collision_manager.h"

namespace Obj {

SphericalCollisionVolume::SphericalCollisionVolume(const Math::Vector& offset, float radius)
    : sphere_{Math::Vector(offset.x, offset.y, offset.z, radius)} {
  update_partition_box();
}

CollisionVolume* SphericalCollisionVolume::Clone() const {
  auto* copy = new SphericalCollisionVolume(GetOffset(), sphere_.GetRadius());
  if (copy != nullptr) copy_matrix_to(*copy);
  return copy;
}

Gfx::Sphere SphericalCollisionVolume::GetSphere() const {
  Gfx::Sphere world{GetOffset() * GetMatrix()};
  world.SetRadius(sphere_.GetRadius());
  return world;
}

bool SphericalCollisionVolume::SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) {
  const Gfx::Sphere world = GetSphere();
  const float radius = world.GetRadius();
  if (!Gfx::SphereIntersectsSphere(world.center, radius, sphere.center, sphere.GetRadius(), &depth)) return false;
  // The contact point lies on this sphere's surface, in the direction of the other sphere's
  // centre. Its w is then set to 1, so the result is a point rather than carrying the radius that
  // the centre holds in w.
  point = world.center + unit_direction(sphere.center - world.center) * radius;
  point.w = 1.0f;
  return true;
}

bool SphericalCollisionVolume::LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) {
  Math::Vector hit;
  const bool touched = Gfx::LineIntersectsSphere(line, GetSphere(), hit);
  return line_hit(touched, line, hit, distance, point);
}

void SphericalCollisionVolume::InitializeFromInstance(Gfx::Instance* instance) {
  if (instance == nullptr) return;
  const Gfx::Sphere& bounds = instance->GetBoundingSphere();
  // Row 3 of the matrix holds its translation; subtracting it turns the instance's centre into an
  // offset from the object's position.
  const Math::Vector& position = GetMatrix()[3];
  sphere_.center = Math::Vector(bounds.center.x - position.x, bounds.center.y - position.y,
                                bounds.center.z - position.z, bounds.GetRadius());
  // The partition box is rebuilt because both the offset and the radius may have changed.
  update_partition_box();
}

bool SphericalCollisionVolume::ContainsPoint(const Math::Vector& point) {
  const Gfx::Sphere world = GetSphere();
  // w is 0, so Length measures only the xyz distance. A point exactly on the surface counts as
  // inside.
  const Math::Vector to_point(point.x - world.center.x, point.y - world.center.y, point.z - world.center.z, 0.0f);
  return to_point.Length() <= world.GetRadius();
}

Math::Vector SphericalCollisionVolume::GetOffset() const {
  return Math::Vector(sphere_.center.x, sphere_.center.y, sphere_.center.z, 1.0f);
}

void SphericalCollisionVolume::SetOffset(const Math::Vector& offset) {
  // The partition box is not refreshed here.
  sphere_.center = Math::Vector(offset.x, offset.y, offset.z, sphere_.GetRadius());
}

void SphericalCollisionVolume::update_partition_box() { GetPartitionBox().BoundSphere(GetSphere()); }

Collision::CollisionData* SphericalCollisionVolume::collide(int index, int& count, Collision::ProcessData& data) {
  // count is zeroed first, so callers see no hits when the manager is missing and null is
  // returned.
  count = 0;
  if (Collision::g_Manager == nullptr) return nullptr;
  Gfx::Sphere world = GetSphere();
  return Collision::g_Manager->CollideSphere(world, index, count, data);
}

}  // namespace Obj
