#pragma once
// A sphere volume: an offset in the object's local frame and a radius. Its world sphere is
// the offset placed by the matrix, with the radius as stored (the matrix's scale does not
// reach it). Its sphere queries go through the collision manager.

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/elements/collision_volume.h"

namespace Obj {

class SphericalCollisionVolume : public CollisionVolume {
 public:
  SphericalCollisionVolume(const Math::Vector& offset, float radius);

  // Keeps the partition box computed at construction until the next SetMatrix.
  CollisionVolume* Clone() const override;
  bool SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) override;
  bool LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) override;
  // Offset: the instance's sphere centre less the matrix's position; radius: its radius.
  void InitializeFromInstance(Gfx::Instance* instance) override;
  bool ContainsPoint(const Math::Vector& point) override;
  Math::Vector GetOffset() const override;
  // The radius stays.
  void SetOffset(const Math::Vector& offset) override;
  void update_partition_box() override;
  Collision::CollisionData* collide(int index, int& count, Collision::ProcessData& data) override;

  // In world space.
  Gfx::Sphere GetSphere() const;
  float GetRadius() const { return sphere_.GetRadius(); }

 private:
  Gfx::Sphere sphere_;  // the offset, and the radius in w
};

}  // namespace Obj
