#pragma once
// The graphics stand-in's per-pixel tests and blending, after the TEV: the alpha compare,
// the depth compare, linear fog and the blend of the pixel into the EFB.
//
// Blending computes (source x source factor + destination x destination factor) / 255,
// rounded, per channel and clamped; subtract gives destination - source (the factors play
// no part); logic combines the bytes; none writes the source. Fog mixes the colour towards
// the fog colour by clamp((depth - start) / (end - start), 0, 1) for the linear types, with
// the eye-space depth; the exponential types are drawn without fog.

#include <cstdint>

#include "platform/gx_state.h"

namespace Plat::Gx {

bool Passes(Compare compare, uint32_t value, uint32_t reference);
bool AlphaPasses(const AlphaTest& test, uint8_t alpha);
Color Blend(const BlendState& blend, Color source, Color destination);
// `eye_depth`: the distance along the view direction.
Color Fog(const FogState& fog, Color color, float eye_depth);

}  // namespace Plat::Gx
