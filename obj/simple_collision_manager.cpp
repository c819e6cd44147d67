/*
 * Answers collision queries by walking the partition system's elements inside the query shape's
 * box and testing each with a callback for that shape, which appends records to the manager's
 * shared array. Each public query calls begin to clear the records and set the shape, walks one or
 * two partition classes, then calls finish to report the count. The callbacks share the
 * ProcessData passed through the walk: they read its shape, flags and group masks, and stop the
 * walk once the array is full or only one hit was asked for. Trigger faces and trigger volumes
 * never become records; when the query asks, they send a collision-trigger message to the trigger
 * element paired with what was touched.
 */
#include "obj/simple_collision_manager.h"

#include <cfloat>

#include "obj/element.h"
#include "obj/elements/bounds_collision_element.h"
#include "obj/elements/instance_element.h"
#include "obj/elements/trigger_element.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "obj/partition.h"

namespace Collision {

namespace {

using Result = Tsk::ProcessFuncResult;

// Face flag bit for a trigger face: such a face is only reported to its trigger, never recorded as
// a hit.
constexpr int16_t kTriggerFace = 0x80;
// How far past the trigger face's plane a sphere centre may lie and still count as inside.
constexpr float kInsideTolerance = 0.001f;
// A line's box is this thick on an axis where its end points agree.
constexpr float kFlatLineThickness = 0.001f;

// The kind of touch, each with its own acceptance rule in trigger_accepts.
enum class TriggerCase { kLine, kSphere, kCapsule, kInside, kVolume };

bool has(const ProcessData& data, uint16_t flag) { return (data.flags & flag) != 0; }

bool passes_masks(const Obj::Object& owner, const ProcessData& data) {
  const uint32_t groups = owner.GetGroupMask();
  // Only the low eight bits of the masks count, and the include test is skipped for kAnyGroup; for
  // example groups 0x3 with include 0x2 passes, but an exclude of 0x1 then rejects it.
  if (data.include_mask != ProcessData::kAnyGroup && (groups & data.include_mask & 0xFF) == 0) return false;
  return (groups & data.exclude_mask & 0xFF) == 0;
}

// Stop after this record when the query asked for one only, or the array is full.
Result after_record(const ProcessData& data) {
  // Callbacks that record check this after each record, so the next write never goes past
  // kMaxCollisions.
  return has(data, ProcessData::kFirstHitOnly) || data.count >= Manager::kMaxCollisions ? Result::Stop
                                                                                        : Result::Continue;
}

// ---- Triggers ---------------------------------------------------------------------------

Obj::TriggerElement* trigger_of(const Obj::Element& touched) {
  Obj::Object* owner = touched.GetOwner();
  if (owner == nullptr) return nullptr;
  // The trigger is found on the touched element's owner by the touched element's instance id, so
  // geometry and its trigger are paired through that id.
  return static_cast<Obj::TriggerElement*>(owner->GetElement(Obj::TriggerElement::kType, touched.GetInstanceId()));
}

// Whether the trigger's flags let the touch through: `side` is the face's side value, and
// `outward` the dot product that tells a sphere centre inside the face's plane.
bool trigger_accepts(const Obj::TriggerElement& trigger, TriggerCase touch, float side, float outward) {
  const uint32_t flags = trigger.GetTriggerFlags();
  // A one-sided trigger refuses touches from the back, a side value of zero or less.
  const bool one_sided_back = (flags & Obj::TriggerElement::kOneSided) != 0 && side <= 0.0f;
  const bool inside = (flags & Obj::TriggerElement::kInsideTrigger) != 0;
  switch (touch) {
    case TriggerCase::kLine: return !one_sided_back && !inside;
    // For an inside trigger, outward is the cosine between the contact-to-centre direction and the
    // face normal; up to 0.001 means the centre is not on the normal's side of the face.
    case TriggerCase::kSphere: return !one_sided_back && (!inside || outward <= kInsideTolerance);
    case TriggerCase::kCapsule: return !inside;
    case TriggerCase::kInside: return inside;
    case TriggerCase::kVolume: return true;
  }
  // Reached only for a value outside the enum.
  return false;
}

void notify_trigger(const Obj::Element& touched, const ProcessData& data, TriggerCase touch, float side = 0.0f,
                    float outward = 0.0f) {
  // Queries without kNotifyTriggers never look up triggers.
  if (!has(data, ProcessData::kNotifyTriggers)) return;
  Obj::TriggerElement* trigger = trigger_of(touched);
  if (trigger == nullptr || !trigger_accepts(*trigger, touch, side, outward)) return;
  // The message carries the querying object as its payload.
  Obj::GenericGameMessage message(Obj::TriggerElement::kCollisionTrigger, static_cast<void*>(data.self));
  trigger->HandleMessage(message);
}

// ---- Geometry ---------------------------------------------------------------------------

// The element's first render instance when the query may test it; null otherwise (an
// instance element that shows nothing is skipped too).
Gfx::Instance* testable_instance(Obj::Element* element, const ProcessData& data) {
  // Only elements whose base name is the base instance element's are geometry.
  if (element->GetBaseName() != Obj::BaseInstanceElement::kBaseName) return nullptr;
  Obj::Object* owner = element->GetOwner();
  // The querying object never collides with itself.
  if (owner == nullptr || owner == data.self || !passes_masks(*owner, data)) return nullptr;
  // Only the first render instance is tested.
  Gfx::Instance* instance = static_cast<Obj::BaseInstanceElement*>(element)->GetInstance(0);
  if (instance == nullptr || (instance->GetFlags() & Gfx::Instance::kNotCollidable) != 0) return nullptr;
  return instance;
}

Math::Vector unit(Math::Vector v) {
  v.Normalize();
  return v;
}

// The next record, filled from a model-space contact of the instance.
void record_geometry(Gfx::Instance& instance, const Obj::Element& element, const Math::Vector& point,
                     const Gfx::ColFace& face, float depth, ProcessData& data) {
  const Math::Matrix& world = instance.GetMatrix();
  // Every caller has checked count against kMaxCollisions, so this slot is inside the array.
  CollisionData& record = data.results[data.count++];
  // The contact is in model space; the instance matrix moves point, normal and face vertices to
  // world space.
  record.point = point * world;
  // w is zero so the matrix's translation leaves the normal alone; it is normalized again because
  // the matrix may scale.
  const Math::Vector normal(face.normal.x, face.normal.y, face.normal.z, 0.0f);
  record.normal = unit(Math::TransformDirection(normal, world));
  record.depth = depth;
  record.object = element.GetOwner();
  for (int i = 0; i < 3; ++i) record.vertex[i] = face.vertex[i] * world;
  // face_normal holds the world normal just computed, not the model one.
  record.face_normal = Math::Vector3(record.normal.x, record.normal.y, record.normal.z);
  record.face_flags = face.flags;
}

Result s_geo_collide_line(Obj::Element* element, void* context) {
  auto& data = *static_cast<ProcessData*>(context);
  if (data.count >= Manager::kMaxCollisions) return Result::Stop;
  Gfx::Instance* instance = testable_instance(element, data);
  if (instance == nullptr) return Result::Continue;
  const auto& line = *static_cast<const Gfx::Line*>(data.shape);
  float distance = FLT_MAX;
  float scale = 1.0f;
  float side = 0.0f;
  Math::Vector point;
  Gfx::ColFace face;
  // A result of 6 only tells inside triggers; any nonzero result records nothing.
  const int code = instance->LineIntersects(line, distance, point, face, scale,
                                            has(data, ProcessData::kFirstHitOnly), side, data.face_mask);
  if (code == 6) notify_trigger(*element, data, TriggerCase::kInside);
  if (code != 0) return Result::Continue;
  if ((face.flags & kTriggerFace) != 0) {
    notify_trigger(*element, data, TriggerCase::kLine, side);
    return Result::Continue;
  }
  // Count-only queries take no slot and write nothing.
  if (has(data, ProcessData::kCountOnly)) {
    ++data.count;
  } else {
    const float length = (line.end - line.start).Length();
    // Depth is the part of the line past the hit: a line of length 10 hit at distance 4 with scale
    // 1 gives 6.
    record_geometry(*instance, *element, point, face, length - distance * scale, data);
  }
  return after_record(data);
}

// Whether the sphere centre lies within the tolerance of the inner side of the face.
float outward(const Math::Vector& centre, const Math::Vector& world_point, const Gfx::ColFace& face,
              const Math::Matrix& world) {
  // The result is the cosine between the direction from the world contact to the centre and the
  // world face normal.
  const Math::Vector to_centre = unit(centre - world_point);
  const Math::Vector normal =
      unit(Math::TransformDirection(Math::Vector(face.normal.x, face.normal.y, face.normal.z, 0.0f), world));
  return Math::DotProduct(to_centre, normal);
}

Result s_geo_collide_sphere(Obj::Element* element, void* context) {
  constexpr int kContacts = 8;
  auto& data = *static_cast<ProcessData*>(context);
  if (data.count >= Manager::kMaxCollisions) return Result::Stop;
  Gfx::Instance* instance = testable_instance(element, data);
  if (instance == nullptr) return Result::Continue;
  const auto& sphere = *static_cast<const Gfx::Sphere*>(data.shape);
  Math::Vector points[kContacts];
  float distances[kContacts];
  Gfx::ColFace faces[kContacts];
  float sides[kContacts];
  // Passed in as the capacity of the arrays; clamped afterwards in case the reported count exceeds
  // it.
  int count = kContacts;
  float scale = 1.0f;
  const int code = instance->SphereIntersects(sphere, points, distances, faces, count, scale, sides, data.face_mask);
  if (code == 6) notify_trigger(*element, data, TriggerCase::kInside);
  if (code != 0) return Result::Continue;
  if (count > kContacts) count = kContacts;
  for (int i = 0; i < count; ++i) {
    // The first trigger face among the contacts ends this instance: contacts after it are neither
    // notified nor recorded.
    if ((faces[i].flags & kTriggerFace) != 0) {
      notify_trigger(*element, data, TriggerCase::kSphere, sides[i],
                     outward(sphere.center, points[i] * instance->GetMatrix(), faces[i], instance->GetMatrix()));
      return Result::Continue;
    }
    // Depth is how far the contact lies inside the sphere: radius 2 at distance 0.5 with scale 1
    // gives 1.5.
    record_geometry(*instance, *element, points[i], faces[i], sphere.GetRadius() - scale * distances[i], data);
    if (after_record(data) == Result::Stop) return Result::Stop;
  }
  return Result::Continue;
}

Result s_geo_collide_capsule_approx(Obj::Element* element, void* context) {
  auto& data = *static_cast<ProcessData*>(context);
  if (data.count >= Manager::kMaxCollisions) return Result::Stop;
  Gfx::Instance* instance = testable_instance(element, data);
  if (instance == nullptr) return Result::Continue;
  const auto& capsule = *static_cast<const Gfx::Capsule*>(data.shape);
  float distance = FLT_MAX;
  float scale = 1.0f;
  Math::Vector point;
  Gfx::ColFace face;
  const int code = instance->CylinderIntersectsApprox(capsule, point, distance, face, scale, data.face_mask,
                                                      &data.axis_direction, &data.axis_length_squared, true);
  if (code == 6) notify_trigger(*element, data, TriggerCase::kInside);
  if (code != 0) return Result::Continue;
  if ((face.flags & kTriggerFace) != 0) {
    notify_trigger(*element, data, TriggerCase::kCapsule);
    return Result::Continue;
  }
  record_geometry(*instance, *element, point, face, capsule.radius - distance * scale, data);
  return after_record(data);
}

// ---- Bounds -----------------------------------------------------------------------------

Result s_bounds_collide_sphere(Obj::Element* element, void* context) {
  auto& data = *static_cast<ProcessData*>(context);
  if (data.count >= Manager::kMaxCollisions) return Result::Stop;
  // Only an exact derived-name match; other element kinds are passed over.
  if (element->GetDerivedName() != Obj::BoundsCollisionElement::kType) return Result::Continue;
  auto* bounds = static_cast<Obj::BoundsCollisionElement*>(element);
  Obj::Object* owner = bounds->GetOwner();
  // Owners outside the masks, paused or stopped volumes, the querying object and elements without
  // a volume are all passed over.
  if (owner == nullptr || !passes_masks(*owner, data) || bounds->IsPaused() || bounds->IsStopped() ||
      owner == data.self || bounds->GetVolume() == nullptr) {
    return Result::Continue;
  }
  const auto& sphere = *static_cast<const Gfx::Sphere*>(data.shape);
  float depth = 0.0f;
  Math::Vector point;
  if (!bounds->GetVolume()->SphereIntersects(sphere, depth, point)) return Result::Continue;
  // Trigger volumes are reported to their trigger and never recorded.
  if (bounds->IsTrigger()) {
    notify_trigger(*bounds, data, TriggerCase::kVolume);
    return Result::Continue;
  }
  if (!bounds->IsNonCollidable()) {
    // Count-only queries still take a slot and set its object, but leave the rest as begin cleared
    // it.
    CollisionData& record = data.results[data.count++];
    record.object = owner;
    if (!has(data, ProcessData::kCountOnly)) {
      record.point = point;
      Math::Vector normal = sphere.center - point;
      normal.w = 0.0f;
      // A centre lying on the contact point leaves a zero normal instead of normalizing a zero
      // vector.
      if (normal.LengthSquared() > 0.0f) normal.Normalize();
      record.normal = normal;
      record.depth = depth;
      record.face_flags = 0;
    }
  }
  return after_record(data);
}

// ---- Regions ----------------------------------------------------------------------------

Gfx::Bbox sphere_region(const Gfx::Sphere& sphere) {
  Gfx::Bbox region;
  region.BoundSphere(sphere);
  return region;
}

Gfx::Bbox line_region(const Gfx::Line& line) {
  // Starts empty so the box holds exactly the two end points.
  Gfx::Bbox region = Gfx::Bbox::Empty();
  region.Enclose(line.start);
  region.Enclose(line.end);
  for (int axis = 0; axis < 3; ++axis) {
    // A line along one axis, say (0,0,0) to (5,0,0), would give a box of zero size on y and z;
    // each such axis gets max raised by 0.001.
    if (region.min[axis] == region.max[axis]) region.max[axis] += kFlatLineThickness;
  }
  return region;
}

Gfx::Bbox capsule_region(const Gfx::Capsule& capsule) {
  // The capsule's box is the union of the boxes of spheres at its two ends with its radius.
  Gfx::Sphere end{capsule.start};
  end.SetRadius(capsule.radius);
  Gfx::Bbox region = sphere_region(end);
  end.center = capsule.end;
  end.SetRadius(capsule.radius);
  const Gfx::Bbox other = sphere_region(end);
  region.Enclose(other.min);
  region.Enclose(other.max);
  return region;
}

}  // namespace

// ---- The query frame --------------------------------------------------------------------

void SimpleManager::begin(const void* shape, ProcessData& data) {
  // The array is reused, so records returned by the previous query are cleared here.
  clear(results_);
  data.results = results_;
  data.count = 0;
  data.shape = shape;
}

void SimpleManager::walk(const Gfx::Bbox& region, Callback callback, ProcessData& data, uint32_t partition_class) {
  // Without a partition system nothing is walked and the query reports zero records.
  if (Obj::g_PartitionSystem == nullptr) return;
  Obj::g_PartitionSystem->ProcessElementsInRegion(&region, callback, &data, partition_class);
}

CollisionData* SimpleManager::finish(int& count, const ProcessData& data) {
  count = data.count;
  // The count is also kept in s_last_collision_count for later reads.
  s_last_collision_count = data.count;
  return results_;
}

CollisionData* SimpleManager::empty(int& count) {
  count = 0;
  s_last_collision_count = 0;
  return results_;
}

// The geometry pass is skipped once the bounds pass has filled every record: it could
// write none.
CollisionData* SimpleManager::CollideSphere(Gfx::Sphere& sphere, int, int& count, ProcessData& data) {
  // Bounds records come first, then geometry records follow in the same array.
  begin(&sphere, data);
  const Gfx::Bbox region = sphere_region(sphere);
  if (!has(data, ProcessData::kSkipBounds)) walk(region, &s_bounds_collide_sphere, data, kBoundsClass);
  if (!has(data, ProcessData::kSkipGeometry) && data.count < kMaxCollisions) {
    walk(region, &s_geo_collide_sphere, data, kGeometryClass);
  }
  return finish(count, data);
}

CollisionData* SimpleManager::GeomCollideLine(Gfx::Line& line, int, int& count, ProcessData& data) {
  begin(&line, data);
  walk(line_region(line), &s_geo_collide_line, data, kGeometryClass);
  return finish(count, data);
}

CollisionData* SimpleManager::GeomCollideSphere(Gfx::Sphere& sphere, int, int& count, ProcessData& data) {
  begin(&sphere, data);
  walk(sphere_region(sphere), &s_geo_collide_sphere, data, kGeometryClass);
  return finish(count, data);
}

CollisionData* SimpleManager::GeomCollideCapsuleApprox(Gfx::Capsule& capsule, int, int& count, ProcessData& data) {
  begin(&capsule, data);
  // w is zeroed so only the direction counts; a capsule with equal ends keeps a zero axis rather
  // than normalizing it.
  Math::Vector axis = capsule.end - capsule.start;
  axis.w = 0.0f;
  data.axis_length_squared = axis.LengthSquared();
  if (data.axis_length_squared > 0.0f) axis.Normalize();
  data.axis_direction.x = axis.x;
  data.axis_direction.y = axis.y;
  data.axis_direction.z = axis.z;
  walk(capsule_region(capsule), &s_geo_collide_capsule_approx, data, kGeometryClass);
  return finish(count, data);
}

CollisionData* SimpleManager::BoundsCollideSphere(Gfx::Sphere& sphere, int, int& count, ProcessData& data) {
  begin(&sphere, data);
  walk(sphere_region(sphere), &s_bounds_collide_sphere, data, kBoundsClass);
  return finish(count, data);
}

// These queries ignore their arguments and report no records.
CollisionData* SimpleManager::BoundsCollideLine(Gfx::Line&, int, int& count, ProcessData&) { return empty(count); }

CollisionData* SimpleManager::BoundsCollideAABox(Gfx::Bbox&, int, int& count, ProcessData&) { return empty(count); }

CollisionData* SimpleManager::CollideOrientedBox(const Gfx::OBbox&, int, int& count, ProcessData&) {
  return empty(count);
}

CollisionData* SimpleManager::CollideOrientedBox(Math::Vector&, Math::Vector&, Math::Matrix&, int, int& count,
                                                 ProcessData&) {
  return empty(count);
}

}  // namespace Collision
