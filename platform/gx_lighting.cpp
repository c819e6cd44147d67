/*
 * Computes the two lit colours of a vertex. LightVertex handles each channel pair in turn. It
 * calls light_part once with the colour control channels[pair] for red, green and blue, and once
 * with the alpha control channels[2 + pair] for alpha. light_part takes material and ambient from
 * the register or the vertex colour and, when lighting is on, sums add_light over the lights in
 * its mask. Pairs at or past num_chans come out all zero.
 */
#include "platform/gx_lighting.h"

#include <algorithm>
#include <cmath>

namespace Plat::Gx {

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalise(float v[3]) {
  const float length = std::sqrt(dot(v, v));
  // A zero vector is left as it is, so a zero normal gives N.l = 0 and adds no light under the
  // signed or clamped diffuse.
  if (length <= 0.0f) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

// 255 gives 1.0 and 0 gives 0.0.
float unit(uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

float diffuse_term(DiffuseFn fn, float n_dot_l) {
  switch (fn) {
    case DiffuseFn::None: return 1.0f;
    case DiffuseFn::Signed: return n_dot_l;
    case DiffuseFn::Clamp: return std::max(0.0f, n_dot_l);
  }
  // A value outside the named enumerators acts like None.
  return 1.0f;
}

float polynomial(const float k[3], float x) { return k[0] + k[1] * x + k[2] * x * x; }

float ratio(float numerator, float denominator) {
  // A denominator at or below zero gives 0 rather than a division. A negative numerator counts as
  // 0, so -0.2 over 2 gives 0.
  return denominator > 0.0f ? std::max(0.0f, numerator) / denominator : 0.0f;
}

float specular_attenuation(const LightObj& light, const float normal[3]) {
  float incoming[3] = {-light.direction[0], -light.direction[1], -light.direction[2]};
  normalise(incoming);
  if (dot(normal, incoming) <= 0.0f) return 0.0f;
  // Example: direction (0, 0, -1) gives incoming (0, 0, 1) and half (0, 0, 1). Normal (0, 0, 1)
  // then gives c = 1, and with angle terms (0, 0, 1) and distance terms (h / 2, 0, 1 - h / 2) the
  // attenuation is 1 / 1 = 1.
  float half[3] = {incoming[0], incoming[1], incoming[2] + 1.0f};
  normalise(half);
  const float c = std::max(0.0f, dot(normal, half));
  return ratio(polynomial(light.angle_attn, c), polynomial(light.distance_attn, c));
}

// What one light adds (0..1 a channel, before clamping), colour and alpha.
void add_light(const LightObj& light, const ChanCtrl& ctrl, const float position[3],
               const float normal[3], float sum[4]) {
  float to_light[3] = {light.position[0] - position[0], light.position[1] - position[1],
                       light.position[2] - position[2]};
  // The distance is taken before normalising because the spot polynomial needs it.
  const float distance = std::sqrt(dot(to_light, to_light));
  normalise(to_light);
  float attenuation = 1.0f;
  if (ctrl.attenuation == AttnFn::Spot) {
    float direction[3] = {light.direction[0], light.direction[1], light.direction[2]};
    normalise(direction);
    // c is 1 when the vertex lies straight along the light's direction (l = -D), and 0 at a right
    // angle or behind.
    const float c = std::max(0.0f, -dot(to_light, direction));
    attenuation = ratio(polynomial(light.angle_attn, c), polynomial(light.distance_attn, distance));
  } else if (ctrl.attenuation == AttnFn::Specular) {
    attenuation = specular_attenuation(light, normal);
  }
  // All four parts, alpha included, get the same scale.
  const float scale = diffuse_term(ctrl.diffuse, dot(normal, to_light)) * attenuation;
  sum[0] += unit(light.color.r) * scale;
  sum[1] += unit(light.color.g) * scale;
  sum[2] += unit(light.color.b) * scale;
  sum[3] += unit(light.color.a) * scale;
}

// One control applied to its colour parts [first, first + count).
void light_part(const State& state, const ChanCtrl& ctrl, int pair, const float position[3],
                const float normal[3], const Color& vertex_color, int first, int count,
                float out[4]) {
  const Color material = ctrl.material_source == ColorSrc::Vertex ? vertex_color : state.material[pair];
  const Color ambient = ctrl.ambient_source == ColorSrc::Vertex ? vertex_color : state.ambient[pair];
  const float material_unit[4] = {unit(material.r), unit(material.g), unit(material.b), unit(material.a)};
  if (!ctrl.lighting) {
    // An unlit control passes the material through and ignores the ambient colour and the lights.
    for (int i = first; i < first + count; ++i) out[i] = material_unit[i];
    return;
  }
  float sum[4] = {unit(ambient.r), unit(ambient.g), unit(ambient.b), unit(ambient.a)};
  for (uint32_t i = 0; i < kMaxLights; ++i) {
    // Bit i of light_mask selects lights[i].
    if ((ctrl.light_mask & (1u << i)) != 0) add_light(state.lights[i], ctrl, position, normal, sum);
  }
  // The sum is clamped before it scales the material: ambient 0.5 plus a light giving 0.8 clamps
  // to 1.0, so material 0.6 comes out 0.6.
  for (int i = first; i < first + count; ++i) out[i] = material_unit[i] * std::clamp(sum[i], 0.0f, 1.0f);
}

}  // namespace

void LightVertex(const State& state, const float position[3], const float normal[3],
                 const Color vertex_colors[2], float out[2][4]) {
  for (int pair = 0; pair < 2; ++pair) {
    if (pair >= state.num_chans) {
      for (float& part : out[pair]) part = 0.0f;
      continue;
    }
    // Both calls sum all four parts, but each writes only its own range.
    light_part(state, state.channels[pair], pair, position, normal, vertex_colors[pair], 0, 3, out[pair]);
    light_part(state, state.channels[2 + pair], pair, position, normal, vertex_colors[pair], 3, 1,
               out[pair]);
  }
}

}  // namespace Plat::Gx
