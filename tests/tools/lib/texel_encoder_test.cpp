// The texel encoders put every texel where the stand-in's layouts say the processor reads it.

#include "tools/lib/texel_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "platform/gx_texel_layout.h"

namespace {

using GfxTool::ColorLevel;
using GfxTool::IndexLevel;
using Plat::Gx::Color;
using Plat::Gx::TexFormat;
namespace Texel = Plat::Gx::Texel;

TEST(TexelEncoder, FourBitIndicesFillTilesLeftNibbleFirst) {
  // 16×8 four-bit texels pack into two 8×8 tiles of 32 bytes each, with four bytes per tile row.
  IndexLevel level{16, 8, std::vector<uint16_t>(128, 0)};
  level.texels[1] = 0xA;      // (1, 0)
  level.texels[8] = 0x5;      // (8, 0): the second tile
  level.texels[16 + 2] = 0x3;  // (2, 1)
  const std::vector<uint8_t> out = GfxTool::EncodeIndices(TexFormat::C4, level);
  ASSERT_EQ(out.size(), 64u);
  // Texel (1,0) shares byte 0 with (0,0) and takes the low nibble, since even x goes in the high
  // nibble.
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[32], 0x50);
  // Row 1 of the first tile starts at byte 4, and x = 2 is the high nibble of its second byte.
  EXPECT_EQ(out[4 + 1], 0x30);
}

TEST(TexelEncoder, ThirtyTwoBitTexelsSplitIntoTwoHalves) {
  // Width 5 pads to 8, so there are two 4×4 tiles of 64 bytes each. Each tile holds 32 bytes of
  // alpha-red pairs, then 32 bytes of green-blue pairs.
  ColorLevel level{5, 4, std::vector<Color>(20)};
  level.texels[1] = {0x11, 0x22, 0x33, 0x44};  // (1, 0)
  level.texels[4] = {0x55, 0x66, 0x77, 0x88};  // (4, 0): the second tile, padded
  const std::vector<uint8_t> out = GfxTool::EncodeColors(TexFormat::Rgba8, level);
  ASSERT_EQ(out.size(), 128u);
  // Texel (1,0) is the second pair: its alpha 0x44 and red 0x11 at byte 2, and its green and blue
  // at 32 + 2.
  EXPECT_EQ(Bytes::LoadBE16(&out[2]), 0x4411);
  EXPECT_EQ(Bytes::LoadBE16(&out[34]), 0x2233);
  // Texel (4,0) is the first texel of the second tile, so its pairs begin at 64 and 96.
  EXPECT_EQ(Bytes::LoadBE16(&out[64]), 0x8855);
  EXPECT_EQ(Bytes::LoadBE16(&out[96]), 0x6677);
}

// The colour the processor reads for texel (x, y) of a block-compressed level.
Color decode_cmpr(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y) {
  const Texel::Location at = Texel::Locate(TexFormat::Cmpr, width, x, y);
  const uint8_t* block = &bytes[at.tile_offset + Texel::CmprBlock(at.index)];
  // Two RGB565 endpoints head each block; a 2-bit selector per texel picks endpoint 0, endpoint 1,
  // or a mix.
  const uint16_t e0 = Bytes::LoadBE16(block), e1 = Bytes::LoadBE16(block + 2);
  const uint32_t selector = (block[Texel::CmprSelectorByte(at.index)] >> Texel::CmprSelectorShift(at.index)) & 3;
  const Color c0 = Texel::DecodeRgb565(e0), c1 = Texel::DecodeRgb565(e1);
  if (selector == 0) return c0;
  if (selector == 1) return c1;
  // When e0 > e1 the block has four opaque colours, and selectors 2 and 3 blend the endpoints
  // two-thirds and one-third each way. Otherwise selector 2 averages the endpoints and selector 3
  // gives transparent black.
  if (e0 > e1) {
    const uint32_t w0 = selector == 2 ? 2 : 1, w1 = 3 - w0;
    return {static_cast<uint8_t>((w0 * c0.r + w1 * c1.r) / 3), static_cast<uint8_t>((w0 * c0.g + w1 * c1.g) / 3),
            static_cast<uint8_t>((w0 * c0.b + w1 * c1.b) / 3), 255};
  }
  if (selector == 2) {
    return {static_cast<uint8_t>((c0.r + c1.r) / 2), static_cast<uint8_t>((c0.g + c1.g) / 2),
            static_cast<uint8_t>((c0.b + c1.b) / 2), 255};
  }
  return {0, 0, 0, 0};
}

TEST(TexelEncoder, BlockCompressionKeepsTwoColourBlocksAndTransparency) {
  const Color red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  ColorLevel level{16, 8, {}};
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      Color c = (x + y) % 2 == 0 ? red : blue;
      // In the lower-right quadrant every third column turns clear. Those blocks then need the
      // mode with the transparent fourth colour while still holding red and blue.
      if (x >= 8 && y >= 4 && x % 3 == 0) c = clear;
      level.texels.push_back(c);
    }
  }
  const std::vector<uint8_t> out = GfxTool::EncodeColors(TexFormat::Cmpr, level);
  ASSERT_EQ(out.size(), Texel::LevelSize(TexFormat::Cmpr, 16, 8));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const Color want = level.texels[y * 16 + x];
      // Every texel must decode to exactly its input colour, so the encoder must choose endpoints
      // and modes that lose nothing for these colours.
      EXPECT_EQ(decode_cmpr(out, 16, x, y), want) << x << "," << y;
    }
  }
}

TEST(TexelEncoder, PaletteEntriesAndHalvedLevels) {
  const std::vector<uint8_t> entries =
      GfxTool::EncodePalette(Plat::Gx::TlutFormat::Rgb5a3, {{255, 255, 255, 255}, {0, 0, 0, 0}});
  // Two entries at two bytes each; opaque white packs to 0xFFFF and transparent black to 0x0000.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(Bytes::LoadBE16(&entries[0]), 0xFFFF);
  EXPECT_EQ(Bytes::LoadBE16(&entries[2]), 0x0000);

  const ColorLevel top{3, 1, {{0, 0, 0, 255}, {200, 100, 50, 255}, {9, 9, 9, 9}}};
  const ColorLevel half = GfxTool::HalfLevel(top);
  EXPECT_EQ(half.width, 1u);
  EXPECT_EQ(half.height, 1u);
  // Halving 3×1 gives 1×1 from the first two texels: (0+200)/2, (0+100)/2 and (0+50)/2, with alpha
  // 255. The odd third texel is left out.
  EXPECT_EQ(half.texels[0], (Color{100, 50, 25, 255}));
}

}  // namespace
