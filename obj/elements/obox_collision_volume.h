#pragma once
// An oriented box volume: half sizes (extents) about an offset in the object's local frame.
// Its world box turns with the matrix: the centre is the offset placed by the matrix and
// the axes are the matrix's rows. Like the axis-aligned box it runs no queries of its own.

#include "core/math.h"
#include "gfx/shapes.h"
#include "obj/elements/collision_volume.h"

namespace Obj {

class OBoxCollisionVolume : public CollisionVolume {
 public:
  OBoxCollisionVolume(const Math::Vector& extents, const Math::Vector& offset);

  // Keeps the partition box computed at construction until the next SetMatrix.
  CollisionVolume* Clone() const override;
  bool SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) override;
  bool LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) override;
  // The instance's world box becomes the partition box; the extents take its half sizes
  // and the offset its centre, taken into the object's frame by the inverse matrix.
  void InitializeFromInstance(Gfx::Instance* instance) override;
  bool ContainsPoint(const Math::Vector& point) override;
  Math::Vector GetOffset() const override { return offset_; }
  void SetOffset(const Math::Vector& offset) override { offset_ = offset; }
  void update_partition_box() override;

  // In world space.
  Gfx::OBbox GetOBbox() const;
  const Math::Vector& GetExtents() const { return extents_; }

 private:
  Math::Vector offset_;
  Math::Vector extents_;
};

}  // namespace Obj
