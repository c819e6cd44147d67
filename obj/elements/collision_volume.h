#pragma once
// A collision volume: the simple shape of an object's collision bounds, placed in the
// world by the object's world matrix. The bounds collision element owns one; the collision
// manager's bounds queries test query spheres against it, and the partition system files
// it under its partition box, the world box that encloses it.

#include "core/math.h"
#include "core/mem.h"
#include "gfx/shapes.h"

namespace Obj {

class CollisionVolume : public Mem::Allocated {
 public:
  CollisionVolume() = default;
  virtual ~CollisionVolume() = default;
  CollisionVolume(const CollisionVolume&) = delete;
  CollisionVolume& operator=(const CollisionVolume&) = delete;

  // True when the sphere touches the volume, with how deep it reaches into it and the
  // contact point.
  virtual bool SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) = 0;

  // Empty until the volume's shape and matrix place it.
  Gfx::Bbox& GetPartitionBox() { return partition_box_; }

 private:
  Gfx::Bbox partition_box_ = Gfx::Bbox::Empty();
};

}  // namespace Obj
