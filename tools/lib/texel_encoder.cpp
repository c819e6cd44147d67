/*
 * Encodes colour and index levels into tiled texel layouts, using Texel::Locate to map each texel
 * to its tile and position. EncodeColors packs each texel's value at its format's bit width, and
 * the CMPR format instead goes through encode_cmpr_block, one 4 x 4 block at a time. The output
 * starts zero-filled at LevelSize bytes, which the CMPR selector writes rely on. The file also has
 * palette encoding, level chains and a 2 x 2 halving filter for smaller levels.
 */
#include "tools/lib/texel_encoder.h"

#include <algorithm>

#include "core/bytes.h"
#include "platform/gx_texel_layout.h"

namespace GfxTool {

namespace {

using Plat::Gx::Color;
using Plat::Gx::TexFormat;
namespace Texel = Plat::Gx::Texel;

Color texel_at(const ColorLevel& level, uint32_t x, uint32_t y) {
  const size_t index = size_t{y} * level.width + x;
  // Texels beyond the end of the vector read as a default Color, so a short texel list still
  // encodes.
  return index < level.texels.size() ? level.texels[index] : Color{};
}

// Writes the low `bits` of `value` for texel index `index` of the tile at `tile`.
void put_texel(std::vector<uint8_t>& out, uint32_t tile, uint32_t index, uint32_t bits, uint32_t value) {
  switch (bits) {
    case 4: {
      uint8_t& byte = out[tile + index / 2];
      // An even index takes the high nibble and an odd one the low nibble, and the other nibble is
      // kept. For example, index 3 is the low nibble of the tile's byte 1.
      byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (value & 0xF) << 4)
                            : static_cast<uint8_t>((byte & 0xF0) | (value & 0xF));
      break;
    }
    case 8:
      out[tile + index] = static_cast<uint8_t>(value);
      break;
    case 16:
      Bytes::StoreBE16(&out[tile + 2 * index], static_cast<uint16_t>(value));
      break;
    default:  // 32-bit RGBA as A R | G B halves
      Bytes::StoreBE16(&out[tile + 2 * index], static_cast<uint16_t>(value >> 16));
      // Alpha and red go into the first half of the tile, and green and blue go kTileBytes further
      // on, at the same position.
      Bytes::StoreBE16(&out[tile + Texel::kTileBytes + 2 * index], static_cast<uint16_t>(value));
      break;
  }
}

uint32_t color_value(TexFormat format, Color c) {
  switch (format) {
    // The intensity formats take the red channel. I4 keeps its top 4 bits, so r = 0xC8 gives 0xC.
    case TexFormat::I4: return c.r >> 4;
    case TexFormat::I8: return c.r;
    case TexFormat::IA4: return Texel::EncodeIa4(c.r, c.a);
    case TexFormat::IA8: return Texel::EncodeIa8(c.r, c.a);
    case TexFormat::Rgb565: return Texel::EncodeRgb565(c);
    case TexFormat::Rgb5a3: return Texel::EncodeRgb5a3(c);
    // Any other format packs the colour as A R G B, high byte first; put_texel then splits it into
    // its two halves.
    default: return uint32_t{c.a} << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  }
}

// The weights add to 1000, and the value is only compared, so it is not scaled back down.
int luminance(Color c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

// This is the squared RGB distance; alpha is left out.
int distance(Color a, Color b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

Color mix(Color a, Color b, int wa, int wb) {
  const int total = wa + wb;
  // The weighted average truncates and is always opaque. For example, a 2:1 mix of 255 and 0 gives
  // 170.
  return {static_cast<uint8_t>((wa * a.r + wb * b.r) / total), static_cast<uint8_t>((wa * a.g + wb * b.g) / total),
          static_cast<uint8_t>((wa * a.b + wb * b.b) / total), 255};
}

// One 4 x 4 block whose top left texel is (bx, by): end colours from the darkest and
// brightest opaque texels; any transparent texel selects the three-colour form.
void encode_cmpr_block(const ColorLevel& level, uint32_t bx, uint32_t by, std::vector<uint8_t>& out) {
  Color darkest{255, 255, 255, 255}, brightest{0, 0, 0, 255};
  bool transparent = false, any_opaque = false;
  // Blocks at the right or bottom edge stop at the level's size, so texels past it are never read
  // and their selectors stay 0.
  for (uint32_t y = by; y < by + 4 && y < level.height; ++y) {
    for (uint32_t x = bx; x < bx + 4 && x < level.width; ++x) {
      const Color c = texel_at(level, x, y);
      // An alpha below 128 counts as transparent; such texels do not choose the end colours.
      if (c.a < 128) {
        transparent = true;
        continue;
      }
      // The first opaque texel sets both ends, replacing the starting white and black.
      if (!any_opaque || luminance(c) < luminance(darkest)) darkest = c;
      if (!any_opaque || luminance(c) > luminance(brightest)) brightest = c;
      any_opaque = true;
    }
  }
  uint16_t e0 = Texel::EncodeRgb565(brightest), e1 = Texel::EncodeRgb565(darkest);
  // The four-colour form needs e0 > e1, and the three-colour form needs e0 <= e1, so the ends are
  // swapped to match. When equal ends come from an opaque block, the block falls into the
  // three-colour form, but selector 3 is still never chosen because transparent is false.
  if (transparent ? e0 > e1 : e0 < e1) std::swap(e0, e1);
  const Color c0 = Texel::DecodeRgb565(e0), c1 = Texel::DecodeRgb565(e1);
  const bool four = e0 > e1;
  // The four-colour form's middle choices sit at two thirds and one third of the way from c0 to
  // c1. The three-colour form uses the midpoint as its third choice, and its fourth slot is never
  // searched.
  const Color choices[4] = {c0, c1, four ? mix(c0, c1, 2, 1) : mix(c0, c1, 1, 1), mix(c0, c1, 1, 2)};
  const uint32_t choice_count = four ? 4 : 3;  // selector 3 of the three-colour form is transparent
  for (uint32_t y = by; y < by + 4 && y < level.height; ++y) {
    for (uint32_t x = bx; x < bx + 4 && x < level.width; ++x) {
      const Color c = texel_at(level, x, y);
      uint32_t selector = 3;
      // With no transparency in the block, every texel searches the choices. Otherwise only texels
      // with alpha of 128 or more do, and the rest keep selector 3.
      if (!transparent || c.a >= 128) {
        selector = 0;
        for (uint32_t i = 1; i < choice_count; ++i) {
          if (distance(c, choices[i]) < distance(c, choices[selector])) selector = i;
        }
      }
      const Texel::Location at = Texel::Locate(TexFormat::Cmpr, level.width, x, y);
      const uint32_t block = at.tile_offset + Texel::CmprBlock(at.index);
      // The end colours are rewritten for every texel of the block, always with the same values.
      Bytes::StoreBE16(&out[block], e0);
      Bytes::StoreBE16(&out[block + 2], e1);
      uint8_t& row = out[block + Texel::CmprSelectorByte(at.index)];
      // Selectors are ORed into bytes that start at zero, so each block must be encoded only once
      // into a fresh buffer.
      row = static_cast<uint8_t>(row | selector << Texel::CmprSelectorShift(at.index));
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodeColors(TexFormat format, const ColorLevel& level) {
  std::vector<uint8_t> out(Texel::LevelSize(format, level.width, level.height));
  if (format == TexFormat::Cmpr) {
    // This steps over 4 x 4 blocks; a partial block at an edge is still visited.
    for (uint32_t by = 0; by < level.height; by += 4) {
      for (uint32_t bx = 0; bx < level.width; bx += 4) encode_cmpr_block(level, bx, by, out);
    }
    return out;
  }
  const uint32_t bits = Texel::ShapeOf(format).bits;
  for (uint32_t y = 0; y < level.height; ++y) {
    for (uint32_t x = 0; x < level.width; ++x) {
      const Texel::Location at = Texel::Locate(format, level.width, x, y);
      put_texel(out, at.tile_offset, at.index, bits, color_value(format, texel_at(level, x, y)));
    }
  }
  return out;
}

std::vector<uint8_t> EncodeIndices(TexFormat format, const IndexLevel& level) {
  std::vector<uint8_t> out(Texel::LevelSize(format, level.width, level.height));
  const uint32_t bits = Texel::ShapeOf(format).bits;
  for (uint32_t y = 0; y < level.height; ++y) {
    for (uint32_t x = 0; x < level.width; ++x) {
      const size_t index = size_t{y} * level.width + x;
      const Texel::Location at = Texel::Locate(format, level.width, x, y);
      // A texel beyond the index list is written as index 0.
      put_texel(out, at.tile_offset, at.index, bits, index < level.texels.size() ? level.texels[index] : 0);
    }
  }
  return out;
}

std::vector<uint8_t> EncodeColorChain(TexFormat format, const std::vector<ColorLevel>& levels) {
  std::vector<uint8_t> out;
  // Levels are concatenated in the order given, with no padding between them.
  for (const ColorLevel& level : levels) {
    const std::vector<uint8_t> bytes = EncodeColors(format, level);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<uint8_t> EncodePalette(Plat::Gx::TlutFormat format, const std::vector<Color>& entries) {
  std::vector<uint8_t> out(entries.size() * 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Color c = entries[i];
    // Each entry is 2 bytes, big-endian. Any palette format other than Rgb565 and Rgb5a3 is
    // encoded as IA8.
    const uint16_t value = format == Plat::Gx::TlutFormat::Rgb565   ? Texel::EncodeRgb565(c)
                           : format == Plat::Gx::TlutFormat::Rgb5a3 ? Texel::EncodeRgb5a3(c)
                                                                    : Texel::EncodeIa8(c.r, c.a);
    Bytes::StoreBE16(&out[2 * i], value);
  }
  return out;
}

ColorLevel HalfLevel(const ColorLevel& level) {
  // Each dimension is halved and rounded down, but never goes below 1. For example, 5 x 1 becomes
  // 2 x 1, and the fifth column is not averaged in.
  ColorLevel half{std::max(level.width / 2, 1u), std::max(level.height / 2, 1u), {}};
  for (uint32_t y = 0; y < half.height; ++y) {
    for (uint32_t x = 0; x < half.width; ++x) {
      uint32_t sum[4] = {}, count = 0;
      for (uint32_t dy = 0; dy < 2; ++dy) {
        for (uint32_t dx = 0; dx < 2; ++dx) {
          const uint32_t sx = 2 * x + dx, sy = 2 * y + dy;
          // Source texels past the edge are skipped, so a 1-wide level averages only the texels
          // that exist. For example, a 1 x 4 level becomes 1 x 2, each texel the mean of 2.
          if (sx >= level.width || sy >= level.height) continue;
          const Color c = texel_at(level, sx, sy);
          sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
          ++count;
        }
      }
      // Each channel is averaged separately, alpha included, and the result truncates.
      half.texels.push_back({static_cast<uint8_t>(sum[0] / count), static_cast<uint8_t>(sum[1] / count),
                             static_cast<uint8_t>(sum[2] / count), static_cast<uint8_t>(sum[3] / count)});
    }
  }
  return half;
}

}  // namespace GfxTool
