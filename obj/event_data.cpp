/*
 * Fills an EventData from a script description. It reads the object first, so that explicit "pos"
 * and "mat" values replace the place and orientation taken from that object. For "mat" it builds a
 * rotation matrix from three angles.
 */
#include "obj/event_data.h"

#include <cmath>

#include "obj/object.h"
#include "obj/script_args.h"
#include "script/vm/qel_variant.h"

namespace Obj {

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

}  // namespace

Math::Matrix RotationOfAngles(const Math::Vector& angles) {
  const float ca = std::cos(angles.x), sa = std::sin(angles.x);
  const float cb = std::cos(angles.y), sb = std::sin(angles.y);
  const float cc = std::cos(angles.z), sc = std::sin(angles.z);
  // All angles zero give the identity; z = θ alone gives the rows (cos θ, -sin θ, 0), (sin θ, cos
  // θ, 0) and (0, 0, 1).
  return Math::Matrix(Math::Vector(cb * cc, -cb * sc, -sb, 0.0f),
                      Math::Vector(ca * sc - sa * sb * cc, ca * cc + sa * sb * sc, -sa * cb, 0.0f),
                      Math::Vector(sa * sc + ca * sb * cc, sa * cc - ca * sb * sc, ca * cb, 0.0f),
                      Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

void EventData::Init(const Qel::HBHandle<Qel::StructInterface>& description) {
  if (!description) return;
  Qel::Variant value;
  if (description->GetValueByKeyCRC(crc("object"), value)) {
    // A value that names no object leaves object, position and matrix as they were.
    if (Object* object = ScriptArgs::ObjectOf(value)) {
      object_ = object;
      position_ = object->GetWorldPos();
      matrix_ = object->GetWorldMatrix();
    }
  }
  if (description->GetValueByKeyCRC(crc("pos"), value)) ScriptArgs::VectorOf(value, position_);
  Math::Vector angles(0.0f, 0.0f, 0.0f, 0.0f);
  // A "mat" that does not read as a vector keeps the current matrix.
  if (description->GetValueByKeyCRC(crc("mat"), value) && ScriptArgs::VectorOf(value, angles)) {
    matrix_ = RotationOfAngles(angles);
  }
  if (description->GetValueByKeyCRC(crc("event"), value)) value.Get(event_);
}

}  // namespace Obj
