#pragma once
// The external frame buffer's pixels, as the graphics stand-in's display copy writes them and
// the picture writers read them: Y'CbCr 4:2:2 with BT.601 studio levels (Y' 16 to 235, Cb and
// Cr 16 to 240), 2 bytes a pixel. Each pair of pixels is 4 bytes: Y' of the left pixel, Cb,
// Y' of the right pixel, Cr, the chroma being the pair's average. A line of an XFB `width`
// pixels wide takes `width` rounded up to 16, times 2, bytes.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace Plat::Xfb {

constexpr uint32_t Stride(uint32_t width) { return (width + 15) / 16 * 16 * 2; }

// Writes the pair (left, right) as 4 bytes at `out`.
void EncodePair(Plat::Gx::Color left, Plat::Gx::Color right, uint8_t out[4]);
// The colour of pixel `x` of a line (opaque).
Plat::Gx::Color DecodePixel(const uint8_t* line, uint32_t x);
// The picture of an XFB `width` pixels wide and `lines` high, 3 bytes (RGB) a pixel.
std::vector<uint8_t> DecodePicture(const uint8_t* xfb, uint32_t width, uint32_t lines);

}  // namespace Plat::Xfb
