#pragma once
// A collision volume: the simple shape of an object's collision bounds (a sphere, an
// axis-aligned box or an oriented box), described in the object's local frame and placed
// in the world by the object's world matrix. The bounds collision element owns one; the
// collision manager's bounds queries test query spheres against it, and the partition
// system files it under its partition box, the world box that encloses it, which every
// new matrix recomputes.

#include "core/math.h"
#include "core/mem.h"
#include "gfx/shapes.h"

namespace Collision {
struct CollisionData;
struct ProcessData;
}  // namespace Collision

namespace Gfx {
class Instance;
}

namespace Obj {

class CollisionVolume : public Mem::Allocated {
 public:
  CollisionVolume() = default;
  virtual ~CollisionVolume() = default;
  CollisionVolume(const CollisionVolume&) = delete;
  CollisionVolume& operator=(const CollisionVolume&) = delete;

  // A new volume of the same kind with the same shape and matrix; null without memory.
  virtual CollisionVolume* Clone() const = 0;
  // True when the query sphere touches the volume, with how deep it reaches into it and
  // the contact point.
  virtual bool SphereIntersects(const Gfx::Sphere& sphere, float& depth, Math::Vector& point) = 0;
  // True when the segment hits the volume, with the hit point and its distance from the
  // segment's start.
  virtual bool LineIntersects(const Gfx::Line& line, float& distance, Math::Vector& point) = 0;
  // No kind of volume answers box queries: false, nothing written.
  virtual bool AABoxIntersects(const Gfx::Bbox& box, float& depth, Math::Vector& point, Math::Vector& normal);
  virtual bool OBoxIntersects(const Gfx::OBbox& box, float& depth, Math::Vector& point, Math::Vector& normal);
  // Sizes the volume from the instance's world bounds; a null instance changes nothing.
  virtual void InitializeFromInstance(Gfx::Instance* instance) = 0;
  // Inside or on the volume.
  virtual bool ContainsPoint(const Math::Vector& point) = 0;
  // The volume's centre in the object's local frame.
  virtual Math::Vector GetOffset() const = 0;
  // Moves the centre in the local frame; the partition box follows at the next matrix.
  virtual void SetOffset(const Math::Vector& offset) = 0;
  virtual void update_partition_box() = 0;
  // Runs the volume as a query against the world: the collision manager's records, with
  // their number in count. Only spheres run queries: here null, count 0.
  virtual Collision::CollisionData* collide(int index, int& count, Collision::ProcessData& data);

  // The owner's world matrix; the partition box is recomputed from it.
  void SetMatrix(const Math::Matrix& matrix);
  const Math::Matrix& GetMatrix() const { return matrix_; }
  // Empty until the volume's shape and matrix place it.
  Gfx::Bbox& GetPartitionBox() { return partition_box_; }
  const Gfx::Bbox& GetPartitionBox() const { return partition_box_; }

 protected:
  // The matrix alone, for copies that keep their partition box until the next SetMatrix.
  void copy_matrix_to(CollisionVolume& copy) const { copy.matrix_ = matrix_; }
  // A box query's answer from the squared distance q between the query centre s and the
  // box: depth r - sqrt(q), and the contact that far from s towards the box's centre.
  static bool box_contact(bool hit, float squared_distance, const Gfx::Sphere& query, const Math::Vector& center,
                          float& depth, Math::Vector& point);
  // The centre of a box, w 1.
  static Math::Vector center_of(const Gfx::Bbox& box);
  // The unit vector along v (zero stays zero), as a direction (w 0).
  static Math::Vector unit_direction(const Math::Vector& v);
  // A line test's answer: the hit point and its distance from the segment's start.
  static bool line_hit(bool hit, const Gfx::Line& line, const Math::Vector& hit_point, float& distance,
                       Math::Vector& point);

 private:
  Gfx::Bbox partition_box_ = Gfx::Bbox::Empty();
  Math::Matrix matrix_;
};

}  // namespace Obj
