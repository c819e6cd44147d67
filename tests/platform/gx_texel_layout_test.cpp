#include "platform/gx_texel_layout.h"

#include <gtest/gtest.h>

namespace {

using Plat::Gx::Color;
using Plat::Gx::TexFormat;
namespace Texel = Plat::Gx::Texel;

TEST(GxTexelLayout, LevelsArePaddedToWholeTiles) {
  EXPECT_EQ(Texel::LevelSize(TexFormat::C4, 8, 8), 32u);
  EXPECT_EQ(Texel::LevelSize(TexFormat::C4, 9, 8), 64u);
  EXPECT_EQ(Texel::LevelSize(TexFormat::C8, 8, 5), 64u);
  EXPECT_EQ(Texel::LevelSize(TexFormat::Rgb5a3, 192, 64), 192u * 64u * 2u);
  EXPECT_EQ(Texel::LevelSize(TexFormat::Rgba8, 4, 4), 64u);
  EXPECT_EQ(Texel::LevelSize(TexFormat::Cmpr, 16, 16), 128u);
  // 8 x 8, then 4 x 4 and 2 x 2 (each still a whole tile) of 8-bit texels.
  EXPECT_EQ(Texel::ChainSize(TexFormat::C8, 8, 8, 3), 64u + 32u + 32u);
}

TEST(GxTexelLayout, TilesRunInRowsAndTexelsRowByRow) {
  // A 16 x 8 image of 16-bit texels: two tile rows of four tiles.
  const Texel::Location second_row = Texel::Locate(TexFormat::Rgb565, 16, 5, 6);
  EXPECT_EQ(second_row.tile_offset, 5u * 32u);
  EXPECT_EQ(second_row.index, 2u * 4u + 1u);
  EXPECT_EQ(Texel::Locate(TexFormat::Rgba8, 8, 4, 0).tile_offset, 64u);
  // Block compression: texel (5, 6) of a tile is in the bottom-right block, selector row 2.
  const uint32_t index = 6 * 8 + 5;
  EXPECT_EQ(Texel::CmprBlock(index), 24u);
  EXPECT_EQ(Texel::CmprSelectorByte(index), 6u);
  EXPECT_EQ(Texel::CmprSelectorShift(index), 4u);
}

TEST(GxTexelLayout, PaletteColoursRoundTripAtTheirPrecision) {
  EXPECT_EQ(Texel::DecodeRgb565(0xFFFF), (Color{255, 255, 255, 255}));
  EXPECT_EQ(Texel::DecodeRgb565(0x0000), (Color{0, 0, 0, 255}));
  EXPECT_EQ(Texel::DecodeRgb5a3(Texel::EncodeRgb5a3({0x44, 0x88, 0xCC, 0xFF})),
            (Color{0x42, 0x8C, 0xCE, 255}));
  EXPECT_EQ(Texel::DecodeRgb5a3(Texel::EncodeRgb5a3({0x11, 0x22, 0x33, 0})),
            (Color{0x11, 0x22, 0x33, 0}));
  EXPECT_EQ(Texel::DecodeRgb5a3(0x7FFF).a, 255);
  EXPECT_EQ(Texel::DecodeIa8(Texel::EncodeIa8(0x40, 0x80)), (Color{0x40, 0x40, 0x40, 0x80}));
}

}  // namespace
