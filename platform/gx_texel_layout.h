// The stand-in's texel layouts: how texture memory holds each format. The graphics processor
// reads textures this way, and every tool and test that writes texel data uses these
// definitions, never a copy of them.
//
// Every format is stored in tiles of 32 bytes (32-bit RGBA: two 32-byte halves, 64 bytes a
// tile), tile rows from top to bottom and tiles left to right within a row; an image is padded
// to whole tiles. Inside a tile the texels run row by row, left to right. Multi-byte values are
// big-endian; of two 4-bit texels in a byte the left one is the high nibble.
//
// - 4-bit formats (I4, C4): 8 x 8 texels a tile.
// - 8-bit formats (I8, IA4, C8): 8 x 4.
// - 16-bit formats (IA8, RGB565, RGB5A3, C14X2): 4 x 4.
// - 32-bit RGBA: 4 x 4; the first half holds A then R of each texel, the second G then B.
// - Block compression (CMPR): 8 x 8 a tile, as four 4 x 4 blocks of 8 bytes (top left, top
//   right, bottom left, bottom right). A block is two RGB565 end colours c0 and c1, then four
//   rows of four 2-bit selectors, the leftmost in the top bits. With c0 > c1 the selectors pick
//   c0, c1, (2 c0 + c1) / 3 and (c0 + 2 c1) / 3; otherwise c0, c1, (c0 + c1) / 2 and transparent
//   black.
// - Mip levels follow one another, each level half the size of the one before (at least one
//   texel), each padded to whole tiles.
//
// Palette entries (RGB565, RGB5A3, IA8) are 16-bit big-endian values, entry after entry.
// RGB5A3: with the top bit set, 5 bits each of red, green and blue, opaque; with it clear,
// 3 bits of alpha then 4 bits each of red, green and blue.
#pragma once

#include <cstdint>

#include "platform/gx.h"

namespace Plat::Gx::Texel {

inline constexpr uint32_t kTileBytes = 32;

struct TileShape {
  uint8_t width = 0;   // texels across a tile
  uint8_t height = 0;  // texel rows in a tile
  uint8_t bits = 0;    // bits a texel (4 for block compression: 64 bits a 4 x 4 block)
  uint8_t bytes = 0;   // bytes a tile: 32, or 64 for 32-bit RGBA
};

constexpr TileShape ShapeOf(TexFormat format) {
  switch (format) {
    case TexFormat::I4:
    case TexFormat::C4:
    case TexFormat::Cmpr:
      return {8, 8, 4, 32};
    case TexFormat::I8:
    case TexFormat::IA4:
    case TexFormat::C8:
    case TexFormat::Z8:
      return {8, 4, 8, 32};
    case TexFormat::Rgba8:
    case TexFormat::Z24x8:
      return {4, 4, 32, 64};
    case TexFormat::IA8:
    case TexFormat::Rgb565:
    case TexFormat::Rgb5a3:
    case TexFormat::C14x2:
    case TexFormat::Z16:
      return {4, 4, 16, 32};
  }
  return {4, 4, 16, 32};
}

// Bytes of one level of `width` x `height` texels, padded to whole tiles.
constexpr uint32_t LevelSize(TexFormat format, uint32_t width, uint32_t height) {
  const TileShape shape = ShapeOf(format);
  const uint32_t across = (width + shape.width - 1) / shape.width;
  const uint32_t down = (height + shape.height - 1) / shape.height;
  return across * down * shape.bytes;
}

// Bytes of `levels` mip levels starting at `width` x `height`.
constexpr uint32_t ChainSize(TexFormat format, uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels && total <= UINT32_MAX; ++level) {
    total += LevelSize(format, width, height);
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Where texel (x, y) of a level `width` texels wide lives: the byte offset of its tile and
// its index inside the tile (row by row). For block compression the index counts texels of
// the 8 x 8 tile; `CmprBlock` and `CmprSelectorShift` finish the address.
struct Location {
  uint32_t tile_offset = 0;
  uint32_t index = 0;
};

constexpr Location Locate(TexFormat format, uint32_t width, uint32_t x, uint32_t y) {
  const TileShape shape = ShapeOf(format);
  const uint32_t across = (width + shape.width - 1) / shape.width;
  const uint32_t tile = (y / shape.height) * across + x / shape.width;
  return {tile * shape.bytes, (y % shape.height) * shape.width + x % shape.width};
}

// The byte offset, inside a CMPR tile, of the 8-byte block holding tile index `index`.
constexpr uint32_t CmprBlock(uint32_t index) {
  const uint32_t tx = index % 8;
  const uint32_t ty = index / 8;
  return ((ty / 4) * 2 + tx / 4) * 8;
}

// The selector's row byte inside its block (after the two end colours) and its bit shift.
constexpr uint32_t CmprSelectorByte(uint32_t index) { return 4 + (index / 8) % 4; }
constexpr uint32_t CmprSelectorShift(uint32_t index) { return 6 - 2 * ((index % 8) % 4); }

// ---- Colour codecs (expansion repeats the top bits, so 0 and full stay exact) ----

constexpr uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
constexpr uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
constexpr uint8_t Expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }
constexpr uint8_t Expand3(uint32_t v) {
  return static_cast<uint8_t>((v << 5) | (v << 2) | (v >> 1));
}

constexpr Color DecodeRgb565(uint16_t v) {
  return {Expand5(v >> 11), Expand6((v >> 5) & 0x3F), Expand5(v & 0x1F), 255};
}

constexpr uint16_t EncodeRgb565(Color c) {
  return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

constexpr Color DecodeRgb5a3(uint16_t v) {
  if (v & 0x8000) {
    return {Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F), 255};
  }
  return {Expand4((v >> 8) & 0xF), Expand4((v >> 4) & 0xF), Expand4(v & 0xF),
          Expand3((v >> 12) & 0x7)};
}

// Opaque colours take the 5-bit form, others the 3-bit alpha form.
constexpr uint16_t EncodeRgb5a3(Color c) {
  if (c.a == 255) {
    return static_cast<uint16_t>(0x8000 | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
  }
  return static_cast<uint16_t>(((c.a >> 5) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) |
                               (c.b >> 4));
}

// IA8: alpha in the high byte, intensity in the low byte.
constexpr Color DecodeIa8(uint16_t v) {
  const uint8_t i = static_cast<uint8_t>(v & 0xFF);
  return {i, i, i, static_cast<uint8_t>(v >> 8)};
}

constexpr uint16_t EncodeIa8(uint8_t intensity, uint8_t alpha) {
  return static_cast<uint16_t>((alpha << 8) | intensity);
}

// IA4: alpha in the high nibble, intensity in the low one.
constexpr Color DecodeIa4(uint8_t v) {
  const uint8_t i = Expand4(v & 0xF);
  return {i, i, i, Expand4(v >> 4)};
}

constexpr uint8_t EncodeIa4(uint8_t intensity, uint8_t alpha) {
  return static_cast<uint8_t>(((alpha >> 4) << 4) | (intensity >> 4));
}

}  // namespace Plat::Gx::Texel
