/*
 * Frees, checks and samples a ParticleParams block's key-framed curves and turns polar offsets
 * into Cartesian ones. sample clamps to the end keys and otherwise blends linearly between the two
 * keys around the time. The destructor drops each key's memory reference before freeing the key
 * array and the list.
 */
#include "gfx/particle_params.h"

namespace Gfx {

namespace {

template <class T>
void free_curve(Lerp::KeyframeList<T>*& curve) {
  if (curve == nullptr) return;
  // Each key was built in place and holds a reference on the memory range under it.
  if (Mem::g_Manager != nullptr) {
    // Each key's reference is dropped before the array holding it is freed; with no memory manager
    // the references are left as they are.
    for (uint32_t i = 0; i < curve->count; ++i) Mem::g_Manager->DecBlackoutRef(&curve->items[i]);
  }
  Mem::DeleteArray(curve->items);
  curve->items = nullptr;
  Mem::Delete(curve);
  curve = nullptr;
}

template <class T>
bool has_keys(const Lerp::KeyframeList<T>* curve) {
  return curve != nullptr && curve->count != 0 && curve->items != nullptr;
}

float blend(float a, float b, float f) { return a + (b - a) * f; }

Math::Vector blend(const Math::Vector& a, const Math::Vector& b, float f) {
  // Only x, y and z blend; w comes from the first key.
  return Math::Vector(blend(a.x, b.x, f), blend(a.y, b.y, f), blend(a.z, b.z, f), a.w);
}

Color blend(const Color& a, const Color& b, float f) {
  return Color{blend(a.r, b.r, f), blend(a.g, b.g, f), blend(a.b, b.b, f), blend(a.a, b.a, f)};
}

template <class T>
T sample(const Lerp::KeyframeList<T>& curve, uint32_t time) {
  const Lerp::Item<T>* keys = curve.items;
  // The caller guarantees at least one key, so count - 1 is a valid index.
  const Lerp::Item<T>& last = keys[curve.count - 1];
  if (time >= last.time) return last.value;
  // Data start at time 0; a curve that starts later holds its first value until then.
  if (time <= keys[0].time) return keys[0].value;
  uint32_t k = 1;
  while (keys[k].time <= time) ++k;
  const Lerp::Item<T>& prev = keys[k - 1];
  // E.g. keys (0, 0) and (100, 10) sampled at time 25 give f 0.25 and the value 2.5.
  const float f = static_cast<float>(time - prev.time) / static_cast<float>(keys[k].time - prev.time);
  return blend(prev.value, keys[k].value, f);
}

}  // namespace

ParticleParams::ParticleParams() : RefInterface(this) {}

ParticleParams::~ParticleParams() {
  free_curve(polar_max);
  free_curve(polar_min);
  free_curve(polar_pos);
  free_curve(scale);
  free_curve(color);
  free_curve(rotation_vel);
  free_curve(acc);
}

bool ParticleParams::HasAllCurves() const {
  return has_keys(acc) && has_keys(rotation_vel) && has_keys(color) && has_keys(scale) && has_keys(polar_pos) &&
         has_keys(polar_min) && has_keys(polar_max);
}

float SampleCurve(const Lerp::KeyframeList<float>& curve, uint32_t time) { return sample(curve, time); }
Math::Vector SampleCurve(const Lerp::KeyframeList<Math::Vector>& curve, uint32_t time) { return sample(curve, time); }
Color SampleCurve(const Lerp::KeyframeList<Color>& curve, uint32_t time) { return sample(curve, time); }

Math::Vector SphericalToCartesian(const Math::Vector& polar) {
  const float flat = polar.z * Math::Cos(polar.y);
  // E.g. (0, 0, 2) gives (0, 0, 2), the radius along Z at zero azimuth and elevation; an elevation
  // of π/2 puts it on Y instead.
  return Math::Vector(flat * Math::Sin(polar.x), polar.z * Math::Sin(polar.y), flat * Math::Cos(polar.x), 1.0f);
}

Math::Vector CylindricalToCartesian(const Math::Vector& polar) {
  // E.g. angle π/2, height 1 and radius 2 give (2, 1, 0).
  return Math::Vector(polar.z * Math::Sin(polar.x), polar.y, polar.z * Math::Cos(polar.x), 1.0f);
}

}  // namespace Gfx
