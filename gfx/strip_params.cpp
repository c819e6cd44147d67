/*
 * A new block has constant modulated values: colours and fade factors are 1, so fades leave colour
 * unchanged; widths are 1; offsets and v are 0.
 */
#include "gfx/strip_params.h"

namespace Gfx {

StripFXParams::StripFXParams() : RefInterface(this) {
  for (int i = 0; i < 4; ++i) {
    in_color[i] = 1.0f;
    out_color[i] = 1.0f;
    color[i] = 1.0f;
  }
  in_width = 1.0f;
  out_width = 1.0f;
  width = 1.0f;
  offset_x = 0.0f;
  offset_y = 0.0f;
  tex_v = 0.0f;
}

}  // namespace Gfx
