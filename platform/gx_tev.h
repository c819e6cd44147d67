#pragma once
// The graphics stand-in's texture environment (TEV): the stages that combine a pixel's
// texture samples, rasterised colours, registers and constants into its colour.
//
// Channels are integers, 255 standing for 1.0; registers hold -1024 to 1023. Each stage
// computes, for colour and alpha apart,
//   out = (d +/- ((255 - c) a + c b) / 255 + bias) x scale
// with a, b and c taken as 0..255 (clamped) and d as the register holds it, the division
// rounded to nearest, bias +128 or -128, scale 1, 2, 4 or 1/2, and out clamped to 0..255
// when the stage asks, else to the register range. The registers start each pixel from the
// colours the program set; the last stage's Prev, clamped to 0..255, is the pixel's colour.
// A stage reads its texture sample and its channel's colour through the swap tables it
// selects. A stage's constant is the constant register its selector picks, or the fraction
// (12 - selector) / 8 for selectors 4 to 11.

#include "platform/gx_state.h"

namespace Plat::Gx {

// What one pixel brings to each stage: the sample of the stage's texture map and the
// colour of its channel.
struct TevInputs {
  Color texture[kMaxTevStages];
  Color raster[kMaxTevStages];
};

Color RunTev(const State& state, const TevInputs& inputs);

}  // namespace Plat::Gx
