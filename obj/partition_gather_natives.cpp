// The natives of the module "partition" that answer which objects, or which elements of
// one partition class, lie in a sphere: read as its bounding box, so its corners count.

#include <cmath>

#include "core/process_list.h"
#include "gfx/shapes.h"
#include "obj/description.h"
#include "obj/element.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partition_module.h"
#include "obj/script_args.h"
#include "script/host/script_manager.h"

namespace Obj::PartitionNatives {

namespace {

constexpr int kMaxResults = 256;

constexpr checksum32 kType = 0x7321A8D6;              // "type"
constexpr checksum32 kRegion = 0xF09D0E89;            // "region"
constexpr checksum32 kShape = 0x22CF0027;             // "shape"
constexpr checksum32 kSphere = 0xAA069978;            // "sphere"
constexpr checksum32 kCenter = 0xBF0F14DB;            // "center"
constexpr checksum32 kRadius = 0xC48391A5;            // "radius"
constexpr checksum32 kFlags = 0xF4FABE45;             // "flags"
constexpr checksum32 kBoundsCollidable = 0x2F6F84BE;  // "bounds_collidable"
constexpr checksum32 kVisible = 0x854F17A6;           // "visible"
constexpr checksum32 kOptions = 0x2FCA0578;           // "options"
constexpr checksum32 kSorted = 0x18725397;            // "sorted"
constexpr checksum32 kInstanceClass = 0xBDCF4E21;     // "instance"
constexpr checksum32 kBoundsCollisionClass = 0x988518A6;  // "bounds_collision"

// The sphere of the description's "region": false unless it is a sphere with a centre
// array and a radius. Centre entries that are missing count as 0.
bool read_sphere(const Qel::HBHandle<Qel::StructInterface>& description, Gfx::Sphere& sphere) {
  Qel::HBHandle<Qel::StructInterface> region;
  checksum32 shape = 0;
  if (!Description::Get(description, kRegion, region) || !Description::GetIdentCRC(region, kShape, shape) ||
      shape != kSphere) {
    return false;
  }
  float center[3] = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  if (Description::GetNumbers(region, kCenter, center, 3) < 0 || !Description::Get(region, kRadius, radius)) {
    return false;
  }
  sphere.center = Math::Vector(center[0], center[1], center[2], radius);
  return true;
}

bool read_bool(const Qel::HBHandle<Qel::StructInterface>& description, checksum32 outer, checksum32 key,
               bool fallback) {
  Qel::HBHandle<Qel::StructInterface> nested;
  bool value = fallback;
  if (Description::Get(description, outer, nested)) Description::Get(nested, key, value);
  return value;
}

const Math::Vector* position_of(const Object* object) { return object != nullptr ? &object->GetWorldPos() : nullptr; }
const Math::Vector* position_of(const Element* element) {
  return element != nullptr ? position_of(element->GetOwner()) : nullptr;
}

float distance(const Math::Vector& center, const Math::Vector* position) {
  if (position == nullptr) return 0.0f;
  const float dx = position->x - center.x;
  const float dy = position->y - center.y;
  const float dz = position->z - center.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Nearest first; an insertion sort, so equal distances keep the walk's order.
template <class T>
void sort_by_distance(T** items, int count, const Math::Vector& center) {
  float distances[kMaxResults];
  for (int n = 0; n < count; ++n) distances[n] = distance(center, position_of(items[n]));
  for (int n = 1; n < count; ++n) {
    T* item = items[n];
    const float key = distances[n];
    int slot = n;
    for (; slot > 0 && distances[slot - 1] > key; --slot) {
      items[slot] = items[slot - 1];
      distances[slot] = distances[slot - 1];
    }
    items[slot] = item;
    distances[slot] = key;
  }
}

// The found items, sorted when the description asks, as user pointers.
template <class T>
void store_results(Qel::Variant& result, const Tsk::ProcessList<T>& found,
                   const Qel::HBHandle<Qel::StructInterface>& description, const Math::Vector& center) {
  T* items[kMaxResults];
  const int count = found.GetCount();
  for (int n = 0; n < count; ++n) items[n] = found.Get(n);
  if (read_bool(description, kOptions, kSorted, false)) sort_by_distance(items, count, center);
  Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(count);
  if (!array) return;
  for (int n = 0; n < count; ++n) {
    Qel::Variant pointer;
    pointer = ScriptPointerTo(items[n]);
    array->SetValueByIndex(n, pointer);
  }
  result = array;
}

// The description of argument 0 and the query box of its sphere; false, with the result
// an empty array, when either is missing.
bool start_gather(Qel::Params* params, Qel::Variant& result, Qel::HBHandle<Qel::StructInterface>& description,
                  Gfx::Sphere& sphere, Gfx::Bbox& region) {
  if (Script::g_Manager == nullptr || g_PartitionSystem == nullptr) return false;
  if (Qel::HBHandle<Qel::ArrayInterface> empty = Script::g_Manager->NewArray(0)) result = empty;
  if (!ScriptArgs(params).Struct(0, description) || !read_sphere(description, sphere)) return false;
  region.BoundSphere(sphere);
  return true;
}

}  // namespace

void s_gather_elements_in_region(Thread, Qel::Params* params, Qel::Variant& result) {
  Qel::HBHandle<Qel::StructInterface> description;
  Gfx::Sphere sphere;
  Gfx::Bbox region;
  if (!start_gather(params, result, description, sphere, region)) return;
  checksum32 partition_class = 0;
  if (!Description::GetIdentCRC(description, kType, partition_class)) return;
  Tsk::ProcessList<Element> found(kMaxResults);
  g_PartitionSystem->GatherElementsInRegion(&region, &found, partition_class);
  store_results(result, found, description, sphere.center);
}

// "flags" chooses the classes: "bounds_collision" when "bounds_collidable" is true, then
// "instance" unless "visible" is false; neither gathers nothing.
void s_gather_objects_in_region(Thread, Qel::Params* params, Qel::Variant& result) {
  Qel::HBHandle<Qel::StructInterface> description;
  Gfx::Sphere sphere;
  Gfx::Bbox region;
  if (!start_gather(params, result, description, sphere, region)) return;
  checksum32 classes[3] = {};
  int count = 0;
  if (read_bool(description, kFlags, kBoundsCollidable, false)) classes[count++] = kBoundsCollisionClass;
  if (read_bool(description, kFlags, kVisible, true)) classes[count++] = kInstanceClass;
  Tsk::ProcessList<Object> found(kMaxResults);
  g_PartitionSystem->GatherObjectsInRegion(&region, &found, classes, false);
  store_results(result, found, description, sphere.center);
}

}  // namespace Obj::PartitionNatives
