/*
 * Copies out of the EFB. Both copies clamp their source rectangle to the EFB with clipped and read
 * pixels through the Efb getters. When asked, they then clear that same clamped rectangle. The
 * clear runs after the read, so the copy always sees the contents from before the clear, and the
 * clear never reaches past the EFB edges.
 */
#include "platform/gx_copy.h"

#include <algorithm>

#include "platform/gx_texel_layout.h"
#include "platform/xfb_pixel.h"

namespace Plat::Gx {

namespace {

struct Area {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Left and top are clamped first, so the width and height can then be limited to what remains. For
// example, left 600 with width 100 gives width 40.
Area clipped(const uint16_t source[4]) {
  Area a;
  a.left = std::min<uint32_t>(source[0], kEfbWidth);
  a.top = std::min<uint32_t>(source[1], kEfbHeight);
  a.width = std::min<uint32_t>(source[2], kEfbWidth - a.left);
  a.height = std::min<uint32_t>(source[3], kEfbHeight - a.top);
  return a;
}

void clear_area(Efb& efb, const State& state, const Area& a) {
  const CopyState& copy = state.copy;
  efb.Clear(a.left, a.top, a.left + a.width, a.top + a.height, copy.clear_color, copy.clear_z,
            {state.color_update, state.alpha_update, true});
}

// The weights add up to 256 and the 128 rounds the result. White gives (256 * 255 + 128) >> 8 =
// 255.
uint8_t luma(Color c) {
  return static_cast<uint8_t>((77u * c.r + 150u * c.g + 29u * c.b + 128u) >> 8);
}

// Writes the high byte first (big-endian).
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

// Writes one texel of a texture copy; false for a format the copy does not write.
bool put_texel(TexFormat format, uint8_t* image, uint32_t width, uint32_t x, uint32_t y,
               Color color, uint32_t depth) {
  const Texel::Location at = Texel::Locate(format, width, x, y);
  uint8_t* tile = image + at.tile_offset;
  switch (format) {
    case TexFormat::I8: tile[at.index] = luma(color); return true;
    // Keeps the top 8 bits of the 24-bit depth.
    case TexFormat::Z8: tile[at.index] = static_cast<uint8_t>(depth >> 16); return true;
    case TexFormat::Rgb565: put16(tile + 2 * at.index, Texel::EncodeRgb565(color)); return true;
    case TexFormat::Rgb5a3: put16(tile + 2 * at.index, Texel::EncodeRgb5a3(color)); return true;
    // In an RGBA8 tile, the alpha-red pairs fill the first 32 bytes and the green-blue pairs fill
    // the next 32.
    case TexFormat::Rgba8:
      tile[2 * at.index] = color.a;
      tile[2 * at.index + 1] = color.r;
      tile[32 + 2 * at.index] = color.g;
      tile[32 + 2 * at.index + 1] = color.b;
      return true;
    default: return false;
  }
}

}  // namespace

void CopyDisplay(Efb& efb, const State& state, uint8_t* destination, bool clear) {
  const CopyState& copy = state.copy;
  const Area a = clipped(copy.display_source);
  if (destination != nullptr && a.height != 0) {
    const uint32_t lines = GetNumXfbLines(static_cast<uint16_t>(a.height), copy.y_scale);
    // Pixels are encoded two at a time, so the width is rounded down to an even number. For
    // example, 639 becomes 638.
    const uint32_t width = std::min<uint32_t>(a.width, copy.display_width) & ~1u;
    const uint32_t stride = Xfb::Stride(copy.display_width);
    for (uint32_t line = 0; line < lines; ++line) {
      const float centre = (static_cast<float>(line) + 0.5f) / copy.y_scale;
      const uint32_t row = std::min(a.height - 1, static_cast<uint32_t>(centre));
      // The offset is computed in 64 bits, so line times stride cannot wrap around in 32 bits.
      uint8_t* out = destination + uint64_t{line} * stride;
      for (uint32_t x = 0; x < width; x += 2) {
        Xfb::EncodePair(efb.GetColor(a.left + x, a.top + row),
                        efb.GetColor(a.left + x + 1, a.top + row), out + 2 * x);
      }
    }
  }
  if (clear) clear_area(efb, state, a);
}

void CopyTexture(Efb& efb, const State& state, uint8_t* destination, bool clear) {
  const CopyState& copy = state.copy;
  const Area a = clipped(copy.texture_source);
  if (destination != nullptr) {
    // The texture copy is not scaled: it takes only the top-left width by height texels of the
    // source.
    const uint32_t width = std::min<uint32_t>(copy.texture_width, a.width);
    const uint32_t height = std::min<uint32_t>(copy.texture_height, a.height);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t ex = a.left + x;
        const uint32_t ey = a.top + y;
        if (!put_texel(copy.texture_format, destination, copy.texture_width, x, y,
                       efb.GetColor(ex, ey), efb.GetDepth(ex, ey))) {
          // The break leaves only the row loop. For a format that is not written, every row stops
          // at its first texel.
          break;
        }
      }
    }
  }
  if (clear) clear_area(efb, state, a);
}

}  // namespace Plat::Gx
