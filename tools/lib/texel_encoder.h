#pragma once
// Encodes texels into the graphics stand-in's texture layouts (platform/gx_texel_layout.h):
// colours into the direct and block-compressed formats, palette indices into the colour-index
// formats, colours into palette entries. Each level is padded to whole tiles; a chain is its
// levels one after another.

#include <cstdint>
#include <vector>

#include "platform/gx.h"

namespace GfxTool {

struct ColorLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Plat::Gx::Color> texels;  // row by row; missing texels are transparent black
};

struct IndexLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> texels;  // row by row
};

// I4, I8 (intensity from red), IA4, IA8, RGB565, RGB5A3, RGBA8 and CMPR.
std::vector<uint8_t> EncodeColors(Plat::Gx::TexFormat format, const ColorLevel& level);
// C4, C8 and C14X2.
std::vector<uint8_t> EncodeIndices(Plat::Gx::TexFormat format, const IndexLevel& level);
std::vector<uint8_t> EncodeColorChain(Plat::Gx::TexFormat format, const std::vector<ColorLevel>& levels);
std::vector<uint8_t> EncodePalette(Plat::Gx::TlutFormat format, const std::vector<Plat::Gx::Color>& entries);

// A level half the size (at least one texel), each texel the mean of up to four.
ColorLevel HalfLevel(const ColorLevel& level);

}  // namespace GfxTool
