#pragma once
// The graphics stand-in's colour channels: the two colours (with their alphas) a vertex
// carries into rasterization, from register or vertex material and ambient colours and the
// loaded hardware lights, in view space.
//
// A lit channel gives material x clamp(ambient + sum of light colour x diffuse x attenuation)
// for each light of its mask; an unlit one gives its material colour. For a light at L seen
// from the vertex at P with unit normal N, d = |L - P| and l = (L - P) / d:
// - diffuse: none 1, signed N.l, clamped max(0, N.l);
// - spot attenuation: max(0, a0 + a1 c + a2 c^2) / (k0 + k1 d + k2 d^2), c = max(0, -l.D)
//   with D the light's direction;
// - specular attenuation, the stand-in's highlight: with H the unit half vector between the
//   light's incoming direction -D and the viewer's (0, 0, 1), c = max(0, N.H), and
//   max(0, a0 + a1 c + a2 c^2) / (k0 + k1 c + k2 c^2); 0 where N faces away from -D. With
//   the angle terms (0, 0, 1) and the distance terms (h / 2, 0, 1 - h / 2) this is
//   c^2 / (h / 2 + (1 - h / 2) c^2): 1 at the centre of the highlight, narrower as h grows;
// - no attenuation: 1.
// Channels past the count the program set give black with alpha 0.

#include "platform/gx_state.h"

namespace Plat::Gx {

// `position` and `normal` in view space (the normal of unit length, or zero); colours come
// out as 0..1, channel 0 then channel 1, red, green, blue, alpha.
void LightVertex(const State& state, const float position[3], const float normal[3],
                 const Color vertex_colors[2], float out[2][4]);

}  // namespace Plat::Gx
