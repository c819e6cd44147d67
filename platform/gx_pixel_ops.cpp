/*
 * Per-pixel compares, blending and fog. Passes applies one compare, and AlphaPasses joins two
 * compares with a logic op. Blend builds each channel through mix_part, which uses factor or logic
 * depending on the blend mode. Fog mixes the colour towards the fog colour. The functions keep no
 * state; every setting comes from the state structs passed in.
 */
#include "platform/gx_pixel_ops.h"

#include <algorithm>
#include <cmath>

namespace Plat::Gx {

namespace {

uint32_t factor(BlendFactor f, Color source, Color destination, int part) {
  const uint8_t src[4] = {source.r, source.g, source.b, source.a};
  switch (f) {
    case BlendFactor::Zero: return 0;
    case BlendFactor::One: return 255;
    // Colour factors take the matching channel. Alpha factors give the same weight to all four
    // channels, alpha included.
    case BlendFactor::SrcColor: return src[part];
    case BlendFactor::InvSrcColor: return 255u - src[part];
    case BlendFactor::SrcAlpha: return source.a;
    case BlendFactor::InvSrcAlpha: return 255u - source.a;
    case BlendFactor::DstAlpha: return destination.a;
    case BlendFactor::InvDstAlpha: return 255u - destination.a;
  }
  // A value outside the named enumerators weighs 0, like Zero.
  return 0;
}

uint8_t logic(LogicOp op, uint8_t s, uint8_t d) {
  switch (op) {
    case LogicOp::Clear: return 0;
    case LogicOp::And: return s & d;
    case LogicOp::Copy: return s;
    case LogicOp::Noop: return d;
    case LogicOp::Xor: return s ^ d;
    case LogicOp::Or: return s | d;
    case LogicOp::Inv: return static_cast<uint8_t>(~d);
    case LogicOp::Set: return 255;
  }
  // An unknown op passes the source through.
  return s;
}

uint8_t mix_part(const BlendState& blend, Color source, Color destination, int part) {
  const uint8_t src[4] = {source.r, source.g, source.b, source.a};
  const uint8_t dst[4] = {destination.r, destination.g, destination.b, destination.a};
  switch (blend.mode) {
    case BlendMode::None: return src[part];
    // The bytes are promoted to int, so the difference can go negative before it is floored:
    // destination 50 minus source 80 gives 0.
    case BlendMode::Subtract: return static_cast<uint8_t>(std::max(0, dst[part] - src[part]));
    case BlendMode::Logic: return logic(blend.op, src[part], dst[part]);
    case BlendMode::Blend: break;
  }
  const uint32_t sum = src[part] * factor(blend.source, source, destination, part) +
                       dst[part] * factor(blend.destination, source, destination, part);
  // Adding 127 before dividing rounds to nearest, and the sum can reach 2 x 255 x 255, hence the
  // clamp. Example: source 200 with SrcAlpha 128 and destination 100 with InvSrcAlpha 127 give
  // 25600 + 12700 = 38300, and (38300 + 127) / 255 = 150.
  return static_cast<uint8_t>(std::min(255u, (sum + 127) / 255));
}

}  // namespace

bool Passes(Compare compare, uint32_t value, uint32_t reference) {
  switch (compare) {
    case Compare::Never: return false;
    case Compare::Less: return value < reference;
    case Compare::Equal: return value == reference;
    case Compare::LessEqual: return value <= reference;
    case Compare::Greater: return value > reference;
    case Compare::NotEqual: return value != reference;
    case Compare::GreaterEqual: return value >= reference;
    case Compare::Always: return true;
  }
  // An unknown compare passes.
  return true;
}

bool AlphaPasses(const AlphaTest& test, uint8_t alpha) {
  const bool first = Passes(test.compare0, alpha, test.reference0);
  const bool second = Passes(test.compare1, alpha, test.reference1);
  // Example: Greater 64 And Less 192 passes only alphas 65 to 191.
  switch (test.op) {
    case AlphaOp::And: return first && second;
    case AlphaOp::Or: return first || second;
    case AlphaOp::Xor: return first != second;
    case AlphaOp::Xnor: return first == second;
  }
  return true;
}

Color Blend(const BlendState& blend, Color source, Color destination) {
  return {mix_part(blend, source, destination, 0), mix_part(blend, source, destination, 1),
          mix_part(blend, source, destination, 2), mix_part(blend, source, destination, 3)};
}

Color Fog(const FogState& fog, Color color, float eye_depth) {
  // The exponential types and any other type return the colour unchanged.
  if (fog.type != FogType::PerspectiveLinear && fog.type != FogType::OrthoLinear) return color;
  const float range = fog.end - fog.start;
  // An empty or reversed range becomes a step: full fog at or beyond end, none before it.
  const float f = range > 0.0f ? std::clamp((eye_depth - fog.start) / range, 0.0f, 1.0f)
                               : (eye_depth >= fog.end ? 1.0f : 0.0f);
  auto mix = [f](uint8_t a, uint8_t b) {
    // Example: start 10, end 30 and depth 20 give f 0.5, so red 100 with fog red 200 becomes 150.
    // Alpha is never fogged.
    return static_cast<uint8_t>(std::lround(a + (b - a) * f));
  };
  return {mix(color.r, fog.color.r), mix(color.g, fog.color.g), mix(color.b, fog.color.b),
          color.a};
}

}  // namespace Plat::Gx
