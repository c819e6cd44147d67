#pragma once
// An axis-aligned box volume: a box in the object's local frame of which only the centre
// follows the matrix, so the world box keeps its local size and never turns. Boxes answer
// the bounds queries but run no queries of their own.

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/elements/collision_volume.h"

namespace Obj {

class BoxCollisionVolume : public CollisionVolume {
 public:
  // The box offset ± extents.
  BoxCollisionVolume(const Math::Vector& offset, const Math::Vector& extents);

  CollisionVolume* Clone() const override;
  bool SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) override;
  bool LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) override;
  // The instance's world box becomes the partition box; the local box takes its half
  // sizes, centred on the object's origin.
  void InitializeFromInstance(Gfx::Instance* instance) override;
  bool ContainsPoint(const Math::Vector& point) override;
  Math::Vector GetOffset() const override;
  // The local box moves, its size kept.
  void SetOffset(const Math::Vector& offset) override;
  void update_partition_box() override;

  // In world space.
  Gfx::Bbox GetBbox() const;
  const Gfx::Bbox& GetLocalBox() const { return box_; }

 private:
  Gfx::Bbox box_ = Gfx::Bbox::Empty();
};

}  // namespace Obj
