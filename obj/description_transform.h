#pragma once
// The placement an object description asks for: position, rotation and scale, read before
// the object exists. The rotation comes from "rot" (a quaternion), else "dir" (a facing),
// else "rot_deg" (angles about x, y and z in degrees); the local matrix is the scale times
// the rotation.

#include <cstdint>

#include "core/math.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

struct DescriptionTransform {
  Math::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector scale{1.0f, 1.0f, 1.0f, 0.0f};
  // Rows 0 to 2 the scaled axes; row 3 (0, 0, 0, 1).
  Math::Matrix local;
  // The attach mode handed to the parent attachment.
  uint8_t attach_options = 0;

  bool IsScaled() const { return scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f; }
};

DescriptionTransform ReadDescriptionTransform(const Qel::HBHandle<Qel::StructInterface>& description);
// The rotation alone, from "rot", else "dir", else "rot_deg"; the identity without them.
Math::Matrix ReadDescriptionRotation(const Qel::HBHandle<Qel::StructInterface>& description);

// The rotation of q = (x, y, z, w), taken as it is (not normalised).
Math::Matrix QuaternionRotation(float x, float y, float z, float w);
// The rotation whose Z axis is the direction (made unit length unless zero). X is the
// cross product of up (0, 1, 0) and Z, or of Z and (0, 0, 1) when Z is within about 14
// degrees of up or down; Y is Z cross X. Neither product is normalised.
Math::Matrix FacingRotation(Math::Vector direction);
// Rx · Ry · Rz of the angles in degrees.
Math::Matrix EulerRotation(float x_degrees, float y_degrees, float z_degrees);

}  // namespace Obj
