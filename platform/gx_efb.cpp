/*
 * Keeps every EFB colour as 8-bit channels and every depth as 24 bits. Each write goes through
 * Quantise or QuantiseDepth, so what is read back is only what the current pixel format keeps.
 * SetFormat changes only the format, so pixels already stored keep their old precision.
 */
#include "platform/gx_efb.h"

#include <algorithm>

#include "platform/gx_texel_layout.h"

namespace Plat::Gx {

Efb::Efb() { Reset(); }

void Efb::Reset() {
  format_ = PixelFormat::Rgb8Z24;
  color_.assign(kEfbWidth * kEfbHeight, Color{0, 0, 0, 255});
  depth_.assign(kEfbWidth * kEfbHeight, kMaxDepth);
}

Color Efb::Quantise(Color c) const {
  switch (format_) {
    case PixelFormat::Rgb8Z24:
    case PixelFormat::Z24:
      return {c.r, c.g, c.b, 255};
    case PixelFormat::Rgba6Z24: {
      // Keeps the top 6 bits of each channel, then widens them back to 8 bits with Texel::Expand6.
      auto six = [](uint8_t v) { return Texel::Expand6(v >> 2); };
      return {six(c.r), six(c.g), six(c.b), six(c.a)};
    }
    case PixelFormat::Rgb565Z16:
      return Texel::DecodeRgb565(Texel::EncodeRgb565(c));
  }
  // Reached only for a format value outside the cases above; such a colour is stored unchanged.
  return c;
}

uint32_t Efb::QuantiseDepth(uint32_t z) const {
  z = std::min(z, kMaxDepth);
  if (format_ != PixelFormat::Rgb565Z16) return z;
  const uint32_t z16 = z >> 8;
  // For example, z = 0xFFFFFF gives z16 = 0xFFFF and a result of 0xFFFF00 | 0xFF = 0xFFFFFF.
  return z16 << 8 | z16 >> 8;  // repeats the top bits, so the farthest stays the farthest
}

void Efb::Clear(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, Color color,
                uint32_t z, ClearMask mask) {
  // Only the right and bottom edges are clamped. A left or top edge beyond them leaves the loops
  // empty.
  right = std::min(right, kEfbWidth);
  bottom = std::min(bottom, kEfbHeight);
  const Color stored = Quantise(color);
  const uint32_t depth = QuantiseDepth(z);
  for (uint32_t y = top; y < bottom; ++y) {
    for (uint32_t x = left; x < right; ++x) {
      Color& pixel = color_[index(x, y)];
      // The colour mask replaces RGB but keeps the existing alpha.
      if (mask.color) pixel = {stored.r, stored.g, stored.b, pixel.a};
      if (mask.alpha) pixel.a = stored.a;
      if (mask.depth) depth_[index(x, y)] = depth;
    }
  }
}

}  // namespace Plat::Gx
