/*
 * Encodes test images into GX texel data. For each texel, Texel::Locate gives the tile offset and
 * the index within the tile, and per-format helpers write big-endian values there. CMPR is handled
 * separately, as 4 x 4 blocks built from their lightest and darkest colours and placed at block
 * slots within their tiles. Indexed images and palettes use the same layout and 16-bit writers.
 */
#include "tests/support/texel_encoder.h"

#include <algorithm>

#include "platform/gx_texel_layout.h"

namespace Support {

namespace Gx = Plat::Gx;
namespace Texel = Plat::Gx::Texel;

namespace {

// Big-endian: 0x1234 is written as 0x12, then 0x34.
void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}

// An even index takes the high nibble and an odd one the low nibble, keeping the other half; index
// 3 sets the low nibble of byte 1.
void put_nibble(uint8_t* tile, uint32_t index, uint8_t value) {
  uint8_t& byte = tile[index / 2];
  byte = index % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | value << 4)
                        : static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
}

// Weighted brightness that counts green most: white is 510 + 765 + 255 = 1530, and pure red is
// 510.
uint32_t brightness(Gx::Color c) { return 2u * c.r + 3u * c.g + c.b; }

// Squared RGB distance; alpha plays no part.
uint32_t distance(Gx::Color a, Gx::Color b) {
  auto d = [](int x, int y) { return static_cast<uint32_t>((x - y) * (x - y)); };
  return d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b);
}

// One 4 x 4 CMPR block with its top-left texel at (bx, by).
void encode_cmpr_block(uint8_t* block, uint32_t width, uint32_t height,
                       const std::vector<Gx::Color>& pixels, uint32_t bx, uint32_t by) {
  auto at = [&](uint32_t x, uint32_t y) {
    // Coordinates past the edge are clamped to the last column and row, so small or ragged images
    // repeat their edge texels to fill a block; width and height must be nonzero.
    return pixels[std::min(y, height - 1) * width + std::min(x, width - 1)];
  };
  // Both ends start from the top-left texel, and on a brightness tie the earlier texel is kept.
  Gx::Color light = at(bx, by);
  Gx::Color dark = light;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const Gx::Color c = at(bx + x, by + y);
      if (brightness(c) > brightness(light)) light = c;
      if (brightness(c) < brightness(dark)) dark = c;
    }
  }
  uint16_t c0 = Texel::EncodeRgb565(light);
  uint16_t c1 = Texel::EncodeRgb565(dark);
  // Equal codes are split so that after the swap c0 is strictly above c1, the four-colour opaque
  // mode: codes 0 and 0 become c0 1 and c1 0.
  if (c0 == c1) c1 = c0 == 0 ? 1 : static_cast<uint16_t>(c0 - 1);
  if (c0 < c1) std::swap(c0, c1);
  // The ends are decoded from their 565 codes, so selectors compare against the colours the block
  // actually shows.
  const Gx::Color e0 = Texel::DecodeRgb565(c0);
  const Gx::Color e1 = Texel::DecodeRgb565(c1);
  put16(block, c0);
  put16(block + 2, c1);
  for (uint32_t y = 0; y < 4; ++y) {
    uint8_t row = 0;
    for (uint32_t x = 0; x < 4; ++x) {
      const Gx::Color c = at(bx + x, by + y);
      // Only selectors 0 and 1, the two ends, are ever chosen, and ties go to c0. Texel x = 0
      // fills bits 7-6 and x = 3 fills bits 1-0.
      const uint8_t selector = distance(c, e0) <= distance(c, e1) ? 0 : 1;
      row = static_cast<uint8_t>(row | selector << (6 - 2 * x));
    }
    // The four selector rows follow the two 16-bit end codes, at bytes 4 to 7.
    block[4 + y] = row;
  }
}

std::vector<uint8_t> encode_cmpr(uint32_t width, uint32_t height,
                                 const std::vector<Gx::Color>& pixels) {
  std::vector<uint8_t> image(Texel::LevelSize(Gx::TexFormat::Cmpr, width, height));
  // Blocks are visited in steps of 4, and each block's location comes from its top-left texel.
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4) {
      const Texel::Location at = Texel::Locate(Gx::TexFormat::Cmpr, width, bx, by);
      encode_cmpr_block(image.data() + at.tile_offset + Texel::CmprBlock(at.index), width,
                        height, pixels, bx, by);
    }
  }
  return image;
}

void put_texel(Gx::TexFormat format, uint8_t* tile, uint32_t index, Gx::Color c) {
  switch (format) {
    // I4 keeps the top four bits of red.
    case Gx::TexFormat::I4: put_nibble(tile, index, c.r >> 4); break;
    case Gx::TexFormat::I8: tile[index] = c.r; break;
    case Gx::TexFormat::IA4: tile[index] = Texel::EncodeIa4(c.r, c.a); break;
    case Gx::TexFormat::IA8: put16(tile + 2 * index, Texel::EncodeIa8(c.r, c.a)); break;
    case Gx::TexFormat::Rgb565: put16(tile + 2 * index, Texel::EncodeRgb565(c)); break;
    case Gx::TexFormat::Rgb5a3: put16(tile + 2 * index, Texel::EncodeRgb5a3(c)); break;
    // An RGBA8 tile has two 32-byte halves: alpha-red pairs in the first, green-blue pairs in the
    // second, each at 2 * index.
    case Gx::TexFormat::Rgba8:
      tile[2 * index] = c.a;
      tile[2 * index + 1] = c.r;
      tile[32 + 2 * index] = c.g;
      tile[32 + 2 * index + 1] = c.b;
      break;
    // Formats not listed here write nothing, so their texels stay zero.
    default: break;
  }
}

}  // namespace

std::vector<uint8_t> EncodeTexels(Gx::TexFormat format, uint32_t width, uint32_t height,
                                  const std::vector<Gx::Color>& pixels) {
  // CMPR texels are not whole bytes or nibbles, so they go through block encoding.
  if (format == Gx::TexFormat::Cmpr) return encode_cmpr(width, height, pixels);
  std::vector<uint8_t> image(Texel::LevelSize(format, width, height));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Texel::Location at = Texel::Locate(format, width, x, y);
      // Pixels are read row by row, and width * height entries are expected.
      put_texel(format, image.data() + at.tile_offset, at.index, pixels[y * width + x]);
    }
  }
  return image;
}

std::vector<uint8_t> EncodeIndexes(Gx::TexFormat format, uint32_t width, uint32_t height,
                                   const std::vector<uint16_t>& indexes) {
  std::vector<uint8_t> image(Texel::LevelSize(format, width, height));
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Texel::Location at = Texel::Locate(format, width, x, y);
      uint8_t* tile = image.data() + at.tile_offset;
      const uint16_t index = indexes[y * width + x];
      // C4 writes a nibble and C8 a byte; other formats write 16 bits with the top two bits
      // cleared, so 0xFFFF is written as 0x3FFF.
      if (format == Gx::TexFormat::C4) {
        put_nibble(tile, at.index, static_cast<uint8_t>(index));
      } else if (format == Gx::TexFormat::C8) {
        tile[at.index] = static_cast<uint8_t>(index);
      } else {
        put16(tile + 2 * at.index, index & 0x3FFF);
      }
    }
  }
  return image;
}

std::vector<uint8_t> EncodePalette(Gx::TlutFormat format, const std::vector<Gx::Color>& entries) {
  // Two big-endian bytes per entry, in entry order.
  std::vector<uint8_t> palette(entries.size() * 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Gx::Color c = entries[i];
    // Any format other than IA8 and Rgb565 is written as Rgb5a3.
    const uint16_t v = format == Gx::TlutFormat::IA8      ? Texel::EncodeIa8(c.r, c.a)
                       : format == Gx::TlutFormat::Rgb565 ? Texel::EncodeRgb565(c)
                                                          : Texel::EncodeRgb5a3(c);
    put16(palette.data() + 2 * i, v);
  }
  return palette;
}

}  // namespace Support
