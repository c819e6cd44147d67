/*
 * Checks the texture sampler against images made by the tool-side encoders. Each test encodes
 * known colours or palette indexes, and Load points texture slot 0 of a Gx::State at a
 * fixture-owned copy of those bytes and binds the sampler to it. At then samples the centre of a
 * texel so the result can be compared with the source. Palette formats read their colours through
 * tlut slot kPaletteSlot, which LoadPalette fills, and the tests call LoadPalette before Load.
 * Direct formats may differ from the source by one step of their precision, while compressed and
 * palette formats must come back exactly.
 */
#include "platform/gx_sampler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gx.h"
#include "platform/gx_state.h"
#include "tools/lib/texel_encoder.h"

namespace {

namespace Gx = Plat::Gx;
using Gx::TexFormat;

constexpr uint32_t kSize = 8;

// A source image with a distinct colour at every texel.
std::vector<Gx::Color> Source() {
  // Every channel stays within 0..255 without wrapping: red runs 8..232, green 4..228, blue falls
  // from 255 to 87 at x = y = 7, and alpha runs 15..239.
  std::vector<Gx::Color> pixels;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      pixels.push_back({static_cast<uint8_t>(x * 32 + 8), static_cast<uint8_t>(y * 32 + 4),
                        static_cast<uint8_t>(255 - x * 16 - y * 8),
                        static_cast<uint8_t>(x * 16 + y * 16 + 15)});
    }
  }
  return pixels;
}

class GxSamplerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPaletteSlot = 3;

  // The one wrap value is used for both s and t, and the one filter for both filters given to
  // InitTexObjLOD.
  void Load(TexFormat format, const std::vector<uint8_t>& image, uint32_t width, uint32_t height,
            Gx::TexWrap wrap = Gx::TexWrap::Clamp, Gx::TexFilter filter = Gx::TexFilter::Near) {
    // The texture object is given image_.data(), so the bytes are copied into the fixture, where
    // they outlive a temporary argument such as the result of EncodeColors.
    image_ = image;
    Gx::TexObj& texture = state_.textures[0];
    Gx::InitTexObj(texture, image_.data(), static_cast<uint16_t>(width),
                   static_cast<uint16_t>(height), format, wrap, wrap, false);
    Gx::InitTexObjLOD(texture, filter, filter, 0, 0, 0);
    // The texture takes palette colours from tluts[kPaletteSlot], the slot that LoadPalette
    // writes.
    Gx::InitTexObjTlut(texture, kPaletteSlot);
    state_.texture_loaded[0] = true;
    sampler_.Bind(state_, 0);
  }

  void LoadPalette(Gx::TlutFormat format, const std::vector<Gx::Color>& entries) {
    // InitTlutObj is given palette_.data(), so the encoded bytes live in the fixture rather than
    // in a temporary.
    palette_ = GfxTool::EncodePalette(format, entries);
    Gx::InitTlutObj(state_.tluts[kPaletteSlot], palette_.data(), format,
                    static_cast<uint16_t>(entries.size()));
  }

  Gx::Color At(uint32_t x, uint32_t y) const {
    // Samples the centre of texel (x, y): for x = 3, u = 3.5 / 8 = 0.4375.
    return sampler_.Sample((x + 0.5f) / kSize, (y + 0.5f) / kSize);
  }

  Gx::State state_;
  Gx::TextureSampler sampler_;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> palette_;
};

TEST_F(GxSamplerTest, DirectFormatsSampleBackTheirSourceWithinTheirPrecision) {
  struct Case {
    TexFormat format;
    bool intensity;       // the source's red is the intensity of every channel
    int color_tolerance;  // one step of the format
    int alpha_tolerance;  // -1: opaque
  };
  // Tolerances are one step of each format: 17 = 255 / 15 for 4 bits, 8 ≈ 255 / 31 for 5 bits, 36
  // ≈ 255 / 7 for 3-bit alpha, and 0 for 8 bits.
  const Case cases[] = {
      {TexFormat::I4, true, 17, 17},      {TexFormat::I8, true, 0, 0},
      {TexFormat::IA4, true, 17, 17},     {TexFormat::IA8, true, 0, 0},
      {TexFormat::Rgb565, false, 8, -1},  {TexFormat::Rgb5a3, false, 17, 36},
      {TexFormat::Rgba8, false, 0, 0},
  };
  const std::vector<Gx::Color> source = Source();
  for (const Case& c : cases) {
    Load(c.format, GfxTool::EncodeColors(c.format, {kSize, kSize, source}), kSize, kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const Gx::Color want = source[y * kSize + x];
        const Gx::Color got = At(x, y);
        const bool intensity = c.intensity;
        const int tolerance = c.color_tolerance;
        EXPECT_LE(std::abs(got.r - want.r), tolerance) << static_cast<int>(c.format);
        EXPECT_LE(std::abs(got.g - (intensity ? want.r : want.g)), tolerance)
            << static_cast<int>(c.format);
        EXPECT_LE(std::abs(got.b - (intensity ? want.r : want.b)), tolerance)
            << static_cast<int>(c.format);
        const bool has_alpha = c.alpha_tolerance >= 0;
        // For I4 and I8 the expected alpha is the intensity itself, the source's red. Formats with
        // alpha expect the source's alpha. Rgb565 is marked opaque, so it must give exactly 255,
        // because its tolerance is then 0.
        const int alpha_want = c.format == TexFormat::I4 || c.format == TexFormat::I8 ? want.r
                               : has_alpha ? want.a : 255;
        EXPECT_LE(std::abs(got.a - alpha_want), has_alpha ? c.alpha_tolerance : 0)
            << static_cast<int>(c.format);
      }
    }
  }
}

TEST_F(GxSamplerTest, CompressedBlocksOfTwoColoursSampleBackExactly) {
  std::vector<Gx::Color> source;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // Each 4x4 block holds only two colours: white where (x + y) % 3 == 0, and one dark colour
      // whose red is the block number times 66. For example, x = 5, y = 2 gives block 0 * 2 + 1 =
      // 1 and red 66.
      const bool light = (x + y) % 3 == 0;
      const uint32_t block = (y / 4) * 2 + x / 4;
      source.push_back(light ? Gx::Color{255, 255, 255, 255}
                             : Gx::Color{static_cast<uint8_t>(block * 66), 0, 132, 255});
    }
  }
  Load(TexFormat::Cmpr, GfxTool::EncodeColors(TexFormat::Cmpr, {kSize, kSize, source}), kSize, kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) EXPECT_EQ(At(x, y), source[y * kSize + x]) << x << "," << y;
  }
}

TEST_F(GxSamplerTest, PaletteFormatsLookUpTheirEntriesExactly) {
  const std::vector<Gx::Color> entries = {
      {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {132, 130, 132, 255},
      {255, 255, 255, 255}, {0, 0, 0, 255}, {66, 138, 206, 255}, {255, 0, 255, 255}};
  struct Case {
    TexFormat format;
    Gx::TlutFormat palette;
    std::vector<Gx::Color> entries;
  };
  const std::vector<Gx::Color> translucent = {{34, 68, 102, 36}, {255, 255, 255, 0},
                                              {0, 0, 0, 146}, {17, 17, 17, 219}};
  const std::vector<Gx::Color> grey = {{10, 10, 10, 200}, {250, 250, 250, 5}};
  // Results are compared with EXPECT_EQ, so each entry must be a colour that its palette format
  // stores without rounding.
  const Case cases[] = {
      {TexFormat::C4, Gx::TlutFormat::Rgb565, entries},
      {TexFormat::C8, Gx::TlutFormat::Rgb5a3, translucent},
      {TexFormat::C14x2, Gx::TlutFormat::IA8, grey},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> indexes;
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
      // Indexes reach every entry in a scattered order: i = 9 gives (45 + 1) % 8 = 6 for the
      // eight-entry palette.
      indexes.push_back(static_cast<uint16_t>((i * 5 + i / 8) % c.entries.size()));
    }
    LoadPalette(c.palette, c.entries);
    Load(c.format, GfxTool::EncodeIndices(c.format, {kSize, kSize, indexes}), kSize, kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        EXPECT_EQ(At(x, y), c.entries[indexes[y * kSize + x]]) << static_cast<int>(c.format);
      }
    }
  }
}

// Texels 0 to 3 of a row of four, at u = -0.25 and 1.25.
TEST_F(GxSamplerTest, WrapModesAtEitherSide) {
  const std::vector<Gx::Color> row = {{0, 0, 0, 255}, {80, 0, 0, 255}, {160, 0, 0, 255}, {240, 0, 0, 255}};
  struct Case {
    Gx::TexWrap wrap;
    uint8_t before;
    uint8_t after;
  };
  // u = -0.25 and 1.25 land on texel positions -1 and 5. Clamp gives texels 0 and 3, repeat gives
  // 3 and 1 (5 mod 4), and mirror gives 0 and 2, reflecting 5 back to 2.
  const Case cases[] = {{Gx::TexWrap::Clamp, 0, 240}, {Gx::TexWrap::Repeat, 240, 80},
                        {Gx::TexWrap::Mirror, 0, 160}};
  for (const Case& c : cases) {
    Load(TexFormat::Rgba8, GfxTool::EncodeColors(TexFormat::Rgba8, {4, 1, row}), 4, 1, c.wrap);
    EXPECT_EQ(sampler_.Sample(-0.25f, 0.5f).r, c.before) << static_cast<int>(c.wrap);
    EXPECT_EQ(sampler_.Sample(1.25f, 0.5f).r, c.after) << static_cast<int>(c.wrap);
  }
}

TEST_F(GxSamplerTest, NearestTakesOneTexelWhereLinearMixesItsNeighbours) {
  const std::vector<Gx::Color> row = {{0, 0, 0, 255}, {80, 0, 0, 255}, {160, 0, 0, 255}, {240, 0, 0, 255}};
  const std::vector<uint8_t> image = GfxTool::EncodeColors(TexFormat::Rgba8, {4, 1, row});
  Load(TexFormat::Rgba8, image, 4, 1, Gx::TexWrap::Clamp, Gx::TexFilter::Near);
  EXPECT_EQ(sampler_.Sample(0.5f, 0.5f).r, 160);  // the edge between texels 1 and 2
  // 0.49 * 4 = 1.96, which still falls in texel 1.
  EXPECT_EQ(sampler_.Sample(0.49f, 0.5f).r, 80);
  Load(TexFormat::Rgba8, image, 4, 1, Gx::TexWrap::Clamp, Gx::TexFilter::Linear);
  // Linear blends the two texels around u * 4 - 0.5. At u = 0.5 that is 1.5, halfway between 80
  // and 160, giving 120. At u = 0.375 it is 1.0, which is texel 1 alone.
  EXPECT_EQ(sampler_.Sample(0.5f, 0.5f).r, 120);
  EXPECT_EQ(sampler_.Sample(0.375f, 0.5f).r, 80);  // a texel centre
}

TEST_F(GxSamplerTest, AnIndexPastThePaletteIsAProgramError) {
  // The threadsafe style runs the dying statement in a freshly started child process rather than a
  // fork of this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoadPalette(Gx::TlutFormat::Rgb565, std::vector<Gx::Color>(4));
  // Every index is 9 while the palette has 4 entries, so the first sample must abort with a
  // message naming both.
  Load(TexFormat::C8, GfxTool::EncodeIndices(TexFormat::C8, {kSize, kSize, std::vector<uint16_t>(kSize * kSize, 9)}),
       kSize, kSize);
  EXPECT_DEATH(At(0, 0), "entry 9 of a palette of 4");
}

}  // namespace
