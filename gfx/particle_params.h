#pragma once
// The description of one particle effect: the emitter's constants and the key-framed
// curves that drive each particle over its life (and the launch spread over the emitter's
// running time). Filled once by its creator, then only read by the systems made from it,
// which keep a plain pointer: the holder keeps the block alive while they exist.
//
// Curves are sampled at an unsigned time in milliseconds: at or after the last key the
// last value, before the first key's time the first value, otherwise the linear blend of
// the two keys around the time. Vector curves blend x, y and z; colours all four channels.

#include <cstdint>

#include "core/crc.h"
#include "core/keyframe_list.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"

namespace Gfx {

class ParticleParams : public Spt::RefInterface<ParticleParams>, public Mem::Allocated {
 public:
  // Flag bits.
  static constexpr uint32_t kLocalSystem = 0x80000000u;       // particles ride with the emitter
  static constexpr uint32_t kCameraFacing = 0x40000000u;      // else flat in the emitter's X-Z plane
  static constexpr uint32_t kCylindricalCoords = 0x20000000u; // else spherical polar vectors

  // A count of 0, no curves, and the defaults below; size, initial_rot, lifetime and
  // initial_vel_dev are the creator's to write.
  ParticleParams();
  // Drops each key's range reference and frees every curve present.
  ~ParticleParams() override;

  // Whether every curve is present with at least one key: a system needs all of them.
  bool HasAllCurves() const;

  Math::Vector pos{0.0f, 0.0f, 0.0f, 1.0f};  // emitter offset in the emitter's frame
  Math::Vector size;                          // x, y: quad width and height factors
  Lerp::KeyframeList<Math::Vector>* acc = nullptr;        // units/s^2 by particle age
  Lerp::KeyframeList<float>* rotation_vel = nullptr;      // degrees/s by particle age
  Lerp::KeyframeList<Color>* color = nullptr;             // by particle age
  Lerp::KeyframeList<float>* scale = nullptr;             // by particle age
  Lerp::KeyframeList<Math::Vector>* polar_pos = nullptr;  // added to the base, by particle age
  Lerp::KeyframeList<Math::Vector>* polar_min = nullptr;  // launch base bounds, by emitter age
  Lerp::KeyframeList<Math::Vector>* polar_max = nullptr;
  float initial_rot;                 // degrees
  float rotation_dev = 0.0f;         // widths of the random deviations
  float scale_dev = 0.0f;
  uint32_t lifetime;                 // ms
  float emit_rate = 1.0f;            // particles per second
  uint32_t emit_period = 0;          // ms of emission; 0 without end
  float speed = 1.0f;                // along the emitter's Y axis, units per second
  float speed_dev = 0.0f;
  float initial_vel_dev;             // length of a random launch velocity
  checksum32 material = 0;           // name checksum
  uint32_t flags = kCameraFacing;
};

// The curve's value at `time` (ms). The curve has at least one key.
float SampleCurve(const Lerp::KeyframeList<float>& curve, uint32_t time);
Math::Vector SampleCurve(const Lerp::KeyframeList<Math::Vector>& curve, uint32_t time);
Color SampleCurve(const Lerp::KeyframeList<Color>& curve, uint32_t time);

// The Cartesian offset of a polar vector (a, b, c), angles in radians. Spherical: azimuth a
// about Y, elevation b, radius c. Cylindrical: angle a about Y, height b, radius c. w is 1.
Math::Vector SphericalToCartesian(const Math::Vector& polar);
Math::Vector CylindricalToCartesian(const Math::Vector& polar);

}  // namespace Gfx
