#pragma once
// The collision manager of this game: geometry queries against the first render instance of
// each instance element in the shape's box, bounds sphere queries against the volumes of
// bounds collision elements; the bounds line, box and oriented-box queries report no hits.

#include "core/process_list.h"
#include "obj/collision_manager.h"

namespace Obj {
class Element;
}

namespace Collision {

class SimpleManager : public Manager {
 public:
  // checksum32 of the partition classes searched.
  static constexpr uint32_t kGeometryClass = 0xBDCF4E21;  // "instance"
  static constexpr uint32_t kBoundsClass = 0x988518A6;    // "bounds_collision"

  CollisionData* CollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) override;
  CollisionData* GeomCollideLine(Gfx::Line& line, int index, int& count, ProcessData& data) override;
  CollisionData* GeomCollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) override;
  CollisionData* GeomCollideCapsuleApprox(Gfx::Capsule& capsule, int index, int& count,
                                          ProcessData& data) override;
  CollisionData* BoundsCollideLine(Gfx::Line& line, int index, int& count, ProcessData& data) override;
  CollisionData* BoundsCollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) override;
  CollisionData* BoundsCollideAABox(Gfx::Bbox& box, int index, int& count, ProcessData& data) override;
  CollisionData* CollideOrientedBox(const Gfx::OBbox& box, int index, int& count, ProcessData& data) override;
  CollisionData* CollideOrientedBox(Math::Vector& a, Math::Vector& b, Math::Matrix& m, int index, int& count,
                                    ProcessData& data) override;

 private:
  using Callback = Tsk::ProcessFuncResult (*)(Obj::Element* element, void* data);

  // The records of the previous query zeroed, the running state set.
  void begin(const void* shape, ProcessData& data);
  static void walk(const Gfx::Bbox& region, Callback callback, ProcessData& data, uint32_t partition_class);
  CollisionData* finish(int& count, const ProcessData& data);
  // What the queries that find nothing return.
  CollisionData* empty(int& count);
};

}  // namespace Collision
