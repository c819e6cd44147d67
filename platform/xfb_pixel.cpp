/*
 * Converts between RGB colours and 4:2:2 byte pairs. `EncodePair` computes integer BT.601 Y', Cb
 * and Cr for each pixel and averages the pair's chroma. `DecodePixel` inverts this in floating
 * point for a single pixel. `DecodePicture` steps down the lines by `Stride` and collects RGB
 * triples.
 */
#include "platform/xfb_pixel.h"

#include <algorithm>
#include <cmath>

namespace Plat::Xfb {

namespace {

uint8_t to_byte(float value) {
  // Rounds to the nearest integer, and out-of-range results saturate at 0 or 255.
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l));
}

// BT.601 studio levels in 8-bit fixed point (coefficients x 256).
int32_t luma(Plat::Gx::Color c) { return ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16; }
// Example, white (255, 255, 255): luma is ((56100 + 128) >> 8) + 16 = 235, and the colour
// differences are 0 + 128 = 128.
int32_t blue_difference(Plat::Gx::Color c) {
  return ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128;
}
int32_t red_difference(Plat::Gx::Color c) {
  return ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128;
}

uint8_t clamped(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void EncodePair(Plat::Gx::Color left, Plat::Gx::Color right, uint8_t out[4]) {
  out[0] = clamped(luma(left));
  // The +1 before the shift rounds halves up: 100 and 101 average to 101.
  out[1] = clamped((blue_difference(left) + blue_difference(right) + 1) >> 1);
  out[2] = clamped(luma(right));
  out[3] = clamped((red_difference(left) + red_difference(right) + 1) >> 1);
}

Plat::Gx::Color DecodePixel(const uint8_t* line, uint32_t x) {
  // `x & ~1` is the pair's left pixel, at 2 bytes a pixel; `x & 1` then picks byte 0 or byte 2 for
  // Y'. Example: x = 5 reads its pair at byte 8 and its Y' at byte 10.
  const uint8_t* pair = line + (x & ~1u) * 2;
  // Stretches studio luma back to full range: (235 - 16) × 1.164383 ≈ 255.
  const float y = 1.164383f * (static_cast<float>(pair[(x & 1u) * 2]) - 16.0f);
  const float cb = static_cast<float>(pair[1]) - 128.0f;
  const float cr = static_cast<float>(pair[3]) - 128.0f;
  return {to_byte(y + 1.596027f * cr), to_byte(y - 0.391762f * cb - 0.812968f * cr),
          to_byte(y + 2.017232f * cb), 255};
}

std::vector<uint8_t> DecodePicture(const uint8_t* xfb, uint32_t width, uint32_t lines) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{width} * lines * 3);
  for (uint32_t line = 0; line < lines; ++line) {
    // Lines are `Stride` bytes apart, so the padding past `width` is skipped; a width of 20 gives
    // 64-byte lines.
    const uint8_t* row = xfb + size_t{line} * Stride(width);
    for (uint32_t x = 0; x < width; ++x) {
      const Plat::Gx::Color c = DecodePixel(row, x);
      rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
  }
  return rgb;
}

}  // namespace Plat::Xfb
