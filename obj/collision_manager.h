#pragma once
// The collision manager: what a shape in the game world touches. It keeps no world of its
// own: the partition system hands it the elements of one class inside the shape's box, and
// it tests the render instances of instance elements (geometry queries) or the volumes of
// bounds collision elements (bounds queries). Hits come back in the manager's own array of
// 32 records, which every query overwrites. On the way a query can notify the trigger
// elements whose trigger faces or trigger volumes it touched, instead of reporting them.
//
// Main thread only. Queries share the records: none may start from inside another (from a
// trigger's message handler, say) while the outer one's results are still needed. No query
// allocates.

#include <cstdint>

#include "core/math.h"
#include "core/mem.h"
#include "gfx/shapes.h"

namespace Obj {
class Object;
}

namespace Collision {

// One hit.
struct CollisionData {
  Math::Vector point;   // world space
  Math::Vector normal;  // world space, x, y, z of unit length
  // How far the shape reaches past the contact; the sort key.
  float depth;
  // The owner of the element hit.
  Obj::Object* object;
  // Geometry hits only: the triangle in world space and its normal.
  Math::Vector vertex[3];
  Math::Vector3 face_normal;
  int16_t face_flags;
};

// The parameters of one query and its running state.
struct ProcessData {
  // Flag bits.
  static constexpr uint16_t kNotifyTriggers = 0x01;
  static constexpr uint16_t kFirstHitOnly = 0x02;
  // Line and bounds hits are counted, their records left as they are.
  static constexpr uint16_t kCountOnly = 0x04;
  static constexpr uint16_t kSkipGeometry = 0x08;  // CollideSphere's geometry pass
  static constexpr uint16_t kSkipBounds = 0x10;    // CollideSphere's bounds pass

  // Accepts every object.
  static constexpr uint32_t kAnyGroup = 0xFFFFFFFF;

  // Set by the query.
  CollisionData* results = nullptr;
  int count = 0;
  const void* shape = nullptr;
  // The querying object: its elements are never tested; trigger messages carry it.
  Obj::Object* self = nullptr;
  uint16_t flags = 0;
  // Handed to the instances' queries unchanged.
  int16_t face_mask = 0;
  // Other than kAnyGroup: only objects sharing a group bit with its low 8 bits.
  uint32_t include_mask = kAnyGroup;
  // Objects sharing a group bit with its low 8 bits are left out.
  uint32_t exclude_mask = 0;
  // Set by the capsule query: the squared length of its axis and its unit direction.
  float axis_length_squared = 0.0f;
  Math::Vector axis_direction = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
  // Not read by the manager.
  uint32_t user_word = 0;
};

// Each query takes a shape, an integer it ignores, the int that receives the number of hits
// and the query's parameters, and returns the manager's records.
class Manager : public Mem::Allocated {
 public:
  static constexpr int kMaxCollisions = 32;

  // Creates g_Manager as a simple manager (null without memory). Always true.
  static bool Setup();
  // Deletes g_Manager, if any. Always true.
  static bool Shutdown();

  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  virtual ~Manager() = default;

  // Bounds, then geometry, into one count and the one limit of 32.
  virtual CollisionData* CollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* GeomCollideLine(Gfx::Line& line, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* GeomCollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* GeomCollideCapsuleApprox(Gfx::Capsule& capsule, int index, int& count,
                                                  ProcessData& data) = 0;
  virtual CollisionData* BoundsCollideLine(Gfx::Line& line, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* BoundsCollideSphere(Gfx::Sphere& sphere, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* BoundsCollideAABox(Gfx::Bbox& box, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* CollideOrientedBox(const Gfx::OBbox& box, int index, int& count, ProcessData& data) = 0;
  virtual CollisionData* CollideOrientedBox(Math::Vector& a, Math::Vector& b, Math::Matrix& m, int index,
                                            int& count, ProcessData& data) = 0;

  CollisionData* GetResults() { return results_; }

 protected:
  CollisionData results_[kMaxCollisions] = {};
};

extern Manager* g_Manager;
// The count the latest query returned.
extern int s_last_collision_count;

// Zeroes as many records from the first as the latest query reported.
void clear(CollisionData* first);
// Points order[0 .. count-1] at the records and sorts them by decreasing depth, records of
// equal depth in record order. Returns order.
CollisionData** SortCollisions(CollisionData** order, CollisionData* first, int count);

}  // namespace Collision
