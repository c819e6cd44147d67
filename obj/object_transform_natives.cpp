// The "object" natives that read and set where objects are, how they are turned and
// scaled, where they face and where they show on the screen. Vectors go to and from
// scripts as arrays of numbers: positions, scales and facings (x, y, z), orientations as
// quaternions (x, y, z, w). Every change here recomputes the local transform and tells the
// object's dependents.

#include <initializer_list>

#include "gfx/gfx3d.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/object_natives.h"
#include "obj/script_args.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

constexpr float kMenuScreenWidth = 640.0f;

void store_numbers(Qel::Variant& result, std::initializer_list<float> numbers) {
  if (Script::g_Manager == nullptr) return;
  Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(numbers.size()));
  if (!array) return;
  int index = 0;
  for (float number : numbers) {
    Qel::Variant entry;
    entry = number;
    array->SetValueByIndex(index++, entry);
  }
  result = array;
}

void store_position(Qel::Variant& result, const Object& object) {
  const Math::Vector& position = object.GetWorldPos();
  store_numbers(result, {position.x, position.y, position.z});
}

Object* named_object(const ScriptArgs& args, int index) {
  checksum32 name = 0;
  if (!args.Ident(index, name) || g_Manager == nullptr) return nullptr;
  return g_Manager->GetObjectByName(name);
}

// (x, y, z, 1) from an array argument; entries that are missing or not numbers give 0.
bool position_argument(const ScriptArgs& args, int index, Math::Vector& out) {
  out = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
  return args.Vector(index, out);
}

// Levels the row: y becomes 0 and (x, z) a unit vector; a row with no horizontal part is
// left at zero.
void flatten(Math::Vector& row) {
  row.y = 0.0f;
  const float squared = row.x * row.x + row.z * row.z;
  if (squared <= 0.0f) return;
  const float scale = Math::FastRSqRt(squared);
  row.x *= scale;
  row.z *= scale;
}

void scale_row(Math::Vector& row, float factor) {
  row *= factor;
  row.w *= factor;
}

// The menu screen's size as the game's start-up sets it up: 640 wide and as high as the
// frame buffer. Screen positions are given in these coordinates.
Math::Vector menu_screen_size() {
  return {kMenuScreenWidth, static_cast<float>(Gfx::g_Manager3D->GetBufferHeight()), 0.0f, 1.0f};
}

}  // namespace

namespace ObjectNatives {

// Reading.

void s_get_world_position(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  if (const Object* object = args.GetObject(0)) {
    store_position(result, *object);
  } else if (const Object* named = named_object(args, 0)) {
    store_position(result, *named);
  } else if (Qel::HBHandle<Qel::ArrayInterface> array; args.Array(0, array)) {
    result = array;  // the very array passed, not a copy
  }
}

void s_get_world_orientation(Thread, Qel::Params* params, Qel::Variant& result) {
  const Object* object = ScriptArgs(params).GetObject(0);
  if (object == nullptr) return;
  // Scale is left in the axes; near a half turn the largest diagonal entry leads.
  const Math::Quat q(object->GetWorldMatrix());
  store_numbers(result, {q.x, q.y, q.z, q.w});
}

void s_get_facing(Thread, Qel::Params* params, Qel::Variant& result) {
  const Object* object = ScriptArgs(params).GetObject(0);
  if (object == nullptr) return;
  Math::Vector facing = object->GetWorldMatrix()[2];
  const float squared = facing.LengthSquared();
  if (squared > 0.0f) facing *= Math::FastRSqRt(squared);
  store_numbers(result, {facing.x, facing.y, facing.z});
}

void s_get_object_type(Thread, Qel::Params* params, Qel::Variant& result) {
  if (const Object* object = ScriptArgs(params).GetObject(0)) result = static_cast<int>(object->GetType());
}

void s_get_object_name(Thread, Qel::Params* params, Qel::Variant& result) {
  if (const Object* object = ScriptArgs(params).GetObject(0)) result = static_cast<int>(object->GetName());
}

void s_get_screen_position(Thread, Qel::Params* params, Qel::Variant& result) {
  const Object* object = ScriptArgs(params).GetObject(0);
  if (object == nullptr || Gfx::g_Manager3D == nullptr) return;
  const Math::Vector screen = Gfx::g_Manager3D->WorldToScreen(object->GetWorldPos(), menu_screen_size());
  store_numbers(result, {screen.x, screen.y});
}

// Setting. Each answers false once argument 0 is an object, true once the change is made.

void s_set_world_position(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  if (object == nullptr) return;
  result = false;
  Math::Vector position;
  if (position_argument(args, 1, position)) {
    object->SetWorldPos(position, true, true);
    result = true;
  } else if (const Object* named = named_object(args, 1)) {
    object->SetWorldPos(named->GetWorldPos(), true, true);
    result = true;
  }
}

void s_set_local_position(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  if (object == nullptr) return;
  result = false;
  Math::Vector position;
  if (!position_argument(args, 1, position)) return;
  object->SetLocalPos(position, true);
  result = true;
}

void s_set_world_orientation(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  if (object == nullptr) return;
  result = false;
  // A component the array lacks: 0 for x, y and z, 1 for w.
  Math::Vector q(0.0f, 0.0f, 0.0f, 1.0f);
  if (args.Vector(1, q, 4)) {
    // Not normalised: the axes have unit length for a unit quaternion, whatever the scale.
    object->SetWorldMatrix(Math::Matrix(Math::Quat(q.x, q.y, q.z, q.w), object->GetWorldPos()), true, true);
    result = true;
  } else if (const Object* named = named_object(args, 1)) {
    // The orientation setter keeps the position, so the other's position is set after it.
    object->SetWorldMatrix(named->GetWorldMatrix(), true, true);
    object->SetWorldPos(named->GetWorldPos(), true, true);
    result = true;
  }
}

void s_set_world_scale(Thread, Qel::Params* params, Qel::Variant& result) {
  const ScriptArgs args(params);
  Object* object = args.GetObject(0);
  if (object == nullptr) return;
  result = false;
  Math::Vector scale;
  if (!position_argument(args, 1, scale)) return;
  bool replace = false;
  args.Boolean(2, replace);
  object->SetWorldScale(scale, true, true, replace);
  result = true;
}

void s_set_upright(Thread, Qel::Params* params, Qel::Variant&) {
  Object* object = ScriptArgs(params).GetObject(0);
  if (object == nullptr) return;
  // The X and Z axes are levelled apart and not squared up again.
  Math::Matrix m = object->GetWorldMatrix();
  flatten(m[0]);
  m[1] = Math::Vector(0.0f, 1.0f, 0.0f, 0.0f);
  flatten(m[2]);
  const Math::Vector scale = object->GetWorldScale();
  scale_row(m[0], scale.x);
  scale_row(m[1], scale.y);
  scale_row(m[2], scale.z);
  object->SetWorldMatrix(m, true, true);
}

}  // namespace ObjectNatives

}  // namespace Obj
