/*
 * Turns a description's position, scale, rotation and attach keys into a DescriptionTransform.
 * ReadDescriptionTransform reads position and scale, then gets the rotation from
 * ReadDescriptionRotation, which tries the quaternion, facing and angle builders in that order.
 * Each rotation row is then multiplied by its axis's scale.
 */
#include "obj/description_transform.h"

#include <cmath>

#include "obj/description.h"

namespace Obj {

namespace {

constexpr checksum32 kPos = 0x7F261953;            // "pos"
constexpr checksum32 kRot = 0xE2C6589E;            // "rot"
constexpr checksum32 kDir = 0x455485EF;            // "dir"
constexpr checksum32 kRotDeg = 0xFB780D12;         // "rot_deg"
constexpr checksum32 kScale = 0x13B9DA7B;          // "scale"
constexpr checksum32 kAttachOptions = 0xEFF9555A;  // "attach_options"

constexpr float kRadiansPerDegree = 0.017453292f;
// Beyond this |cos| to up, a facing takes its X axis from (0, 0, 1) instead.
constexpr float kNearlyVertical = 0.97f;

Math::Vector read_scale(const Qel::HBHandle<Qel::StructInterface>& description) {
  float uniform = 1.0f;
  // A single number under scale gives a uniform scale. Otherwise an array gives per-axis values,
  // and missing entries stay 1; e.g. [2, 3] gives (2, 3, 1).
  if (Description::Get(description, kScale, uniform)) return {uniform, uniform, uniform, 0.0f};
  float s[3] = {1.0f, 1.0f, 1.0f};
  Description::GetNumbers(description, kScale, s, 3);
  return {s[0], s[1], s[2], 0.0f};
}

}  // namespace

Math::Matrix ReadDescriptionRotation(const Qel::HBHandle<Qel::StructInterface>& description) {
  float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Reading three entries first tells whether rot exists and how long it is, so a three-entry rot
  // keeps w at 1; e.g. [0, 0, 0] gives the identity.
  const int rot_entries = Description::GetNumbers(description, kRot, q, 3);
  if (rot_entries >= 0) {
    // A fourth entry is read only when the array holds one; the first three are read again with
    // the same values.
    if (rot_entries > 3) Description::GetNumbers(description, kRot, q, 4);
    return QuaternionRotation(q[0], q[1], q[2], q[3]);
  }
  float d[3] = {0.0f, 0.0f, 0.0f};
  if (Description::GetNumbers(description, kDir, d, 3) >= 0) {
    return FacingRotation(Math::Vector(d[0], d[1], d[2], 0.0f));
  }
  float angles[3] = {0.0f, 0.0f, 0.0f};
  if (Description::GetNumbers(description, kRotDeg, angles, 3) >= 0) {
    return EulerRotation(angles[0], angles[1], angles[2]);
  }
  return {};
}

Math::Matrix QuaternionRotation(float x, float y, float z, float w) {
  // Each product is doubled here, so the matrix entries below need no factor of 2.
  const float xx = 2.0f * x * x;
  const float yy = 2.0f * y * y;
  const float zz = 2.0f * z * z;
  const float xy = 2.0f * x * y;
  const float xz = 2.0f * x * z;
  const float yz = 2.0f * y * z;
  const float wx = 2.0f * w * x;
  const float wy = 2.0f * w * y;
  const float wz = 2.0f * w * z;
  return {{1.0f - yy - zz, xy - wz, xz + wy, 0.0f},
          {xy + wz, 1.0f - xx - zz, yz - wx, 0.0f},
          {xz - wy, yz + wx, 1.0f - xx - yy, 0.0f},
          {0.0f, 0.0f, 0.0f, 1.0f}};
}

Math::Matrix FacingRotation(Math::Vector direction) {
  direction.Normalize();
  const Math::Vector up(0.0f, 1.0f, 0.0f, 0.0f);
  // Near vertical, up and the direction are almost parallel and their cross product shrinks toward
  // zero, so the other reference axis is used instead.
  const Math::Vector x_axis = std::fabs(Math::DotProduct(direction, up)) > kNearlyVertical
                                  ? Math::CrossProduct(direction, Math::Vector(0.0f, 0.0f, 1.0f, 0.0f))
                                  : Math::CrossProduct(up, direction);
  const Math::Vector y_axis = Math::CrossProduct(direction, x_axis);
  return {x_axis, y_axis, Math::Vector(direction.x, direction.y, direction.z, 0.0f), {0.0f, 0.0f, 0.0f, 1.0f}};
}

Math::Matrix EulerRotation(float x_degrees, float y_degrees, float z_degrees) {
  const Math::Matrix rx(Math::Vector(1.0f, 0.0f, 0.0f, 0.0f), x_degrees * kRadiansPerDegree);
  const Math::Matrix ry(Math::Vector(0.0f, 1.0f, 0.0f, 0.0f), y_degrees * kRadiansPerDegree);
  const Math::Matrix rz(Math::Vector(0.0f, 0.0f, 1.0f, 0.0f), z_degrees * kRadiansPerDegree);
  // The product order matters: with more than one nonzero angle, another order gives a different
  // matrix.
  return rx * ry * rz;
}

DescriptionTransform ReadDescriptionTransform(const Qel::HBHandle<Qel::StructInterface>& description) {
  DescriptionTransform transform;
  float p[3] = {0.0f, 0.0f, 0.0f};
  Description::GetNumbers(description, kPos, p, 3);
  transform.position = {p[0], p[1], p[2], 1.0f};
  transform.scale = read_scale(description);
  transform.local = ReadDescriptionRotation(description);
  // Row 0 is multiplied by scale x, row 1 by y and row 2 by z; e.g. scale (2, 1, 1) doubles only
  // the X axis row.
  for (int axis = 0; axis < 3; ++axis) transform.local[axis] *= transform.scale[axis];
  int options = 0;
  // The option is read as an int and truncated to 8 bits. Without the key it stays 0.
  if (Description::Get(description, kAttachOptions, options)) transform.attach_options = static_cast<uint8_t>(options);
  return transform;
}

}  // namespace Obj
