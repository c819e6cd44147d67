#pragma once
// The graphics stand-in's copies out of the EFB.
//
// The display copy takes the display source rectangle to the external frame buffer, in its
// pixel format (platform/xfb_pixel.h), `display_width` pixels a line: the source's lines
// become round(height x Y scale) lines, each showing the source line under its centre (one
// sample, no vertical filter), so a picture is stretched, not cut. The texture copy writes
// the texture source's top-left texels in the destination format (I8, Z8, RGB565, RGB5A3 and
// RGBA8 are written; other formats are left as they are) through the texel layouts. With
// clear, either copy then sets its source rectangle to the copy-clear colour (under the
// colour and alpha update masks) and depth.

#include <cstdint>

#include "platform/gx_efb.h"
#include "platform/gx_state.h"

namespace Plat::Gx {

void CopyDisplay(Efb& efb, const State& state, uint8_t* destination, bool clear);
void CopyTexture(Efb& efb, const State& state, uint8_t* destination, bool clear);

}  // namespace Plat::Gx
