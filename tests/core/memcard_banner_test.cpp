// The save banner's pictures: palette images converted into 16-bit 4 x 4 tiles, only of
// the one format and size each area takes, and the whole banner file written beside the
// slots.

#include "core/memcard_banner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/x_memcard_man.h"
#include "core/zone_image.h"
#include "gfx/gfx2d.h"
#include "gfx/x_image.h"
#include "platform/gx_texel_layout.h"
#include "platform/nand.h"
#include "tests/support/gfx_disc.h"

namespace {

namespace Nand = Plat::Nand;
using Plat::Gx::TexFormat;

// Four entries, the last half transparent; Make's indices run up to 7 or 16, so several point past
// this palette and Expected maps those to entry 0.
const std::vector<Plat::Gx::Color> kPalette = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};

// SetUp installs find as ZoneImage's finder over s_images, and TearDown removes it before clearing
// the list, so image lookups during a test see only the images that test registered.
class BannerPictures : public Support::GfxDiscTest {
 protected:
  void SetUp() override {
    GfxDiscTest::SetUp();
    s_images.clear();
    ZoneImage::SetFinder(&find);
  }
  void TearDown() override {
    ZoneImage::SetFinder(nullptr);
    s_images.clear();
    GfxDiscTest::TearDown();
  }

  // An image of the header format, its indices running through 0..count-1 (some past the
  // palette), held by the registry.
  Gfx::WiiImage* Make(uint32_t checksum, uint32_t format, uint32_t width, uint32_t height) {
    GfxTool::IndexLevel level{width, height, {}};
    // Four-bit images use all 16 indices and others use 7, so indices 4 and up fall past the
    // four-entry palette. For a width of 192, texel 1 gets index 5 and texel 192 gets (960 + 1) %
    // 7 = 2.
    const uint32_t count = format == GfxTool::kFourBitPaletteFormat ? 16 : 7;
    for (uint32_t i = 0; i < width * height; ++i) level.texels.push_back(static_cast<uint16_t>((i * 5 + i / width) % count));
    GfxTool::ImageFiles files = GfxTool::PaletteImage(checksum, format, GfxTool::kRgb5a3Palette, level, kPalette);
    // The texels go into the loaded archive; the image itself is read from the header bytes alone.
    EXPECT_TRUE(LoadArchive({TexelEntry(files)}));
    const std::vector<uint8_t> header = GfxTool::WriteImageHeader(files.header);
    Gfx::WiiImage* image = Gfx::Manager2D::CreateImage();
    EXPECT_NE(image->Read(header.data(), header.data() + header.size()), nullptr);
    Registry().push_back(image);
    // Expected reads this back, so it always describes the image made last.
    levels_.push_back(level);
    return image;
  }

  // What the area must hold for the image made last: palette entries (entry 0 past the
  // palette) in 4 x 4 tiles.
  std::vector<uint8_t> Expected(uint32_t width, uint32_t height) const {
    const std::vector<uint8_t> palette = GfxTool::EncodePalette(Plat::Gx::TlutFormat::Rgb5a3, kPalette);
    // Two bytes per texel: 192 x 64 gives 24,576 bytes and 48 x 48 gives 4,608.
    std::vector<uint8_t> area(width * height * 2, 0);
    const GfxTool::IndexLevel& level = levels_.back();
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t index = level.texels[y * width + x];
        if (index >= kPalette.size()) index = 0;
        // Locate gives the byte offset of the 4 x 4 tile and the texel's place within it, so rows
        // are not laid out one after another.
        const Plat::Gx::Texel::Location at = Plat::Gx::Texel::Locate(TexFormat::Rgb5a3, width, x, y);
        std::memcpy(&area[at.tile_offset + 2 * at.index], &palette[2 * index], 2);
      }
    }
    return area;
  }

  static Gfx::Image* find(checksum32 zone, const char* name) {
    if (zone != ZoneImage::kCurrentZone) return nullptr;
    for (const auto& [image_name, image] : s_images) {
      if (image_name == name) return image;
    }
    return nullptr;
  }

  static inline std::vector<std::pair<std::string, Gfx::Image*>> s_images;
  std::vector<GfxTool::IndexLevel> levels_;
};

TEST_F(BannerPictures, PaletteIndicesBecomeTheirEntriesInSixteenBitTiles) {
  Gfx::WiiImage* image = Make(0xB1, GfxTool::kEightBitPaletteFormat, 192, 64);
  // Prefilled so that any byte the conversion fails to write shows up as a mismatch.
  std::vector<uint8_t> area(192 * 64 * 2, 0xEE);
  ASSERT_TRUE(Memcard::ConvertBannerImage(*image, 192, 64, area.data()));
  EXPECT_EQ(area, Expected(192, 64));
}

TEST_F(BannerPictures, OnlyEightBitPaletteImagesOfTheAreasSizeAreConverted) {
  struct Case {
    uint32_t format, width, height;
  };
  // One case each: the icon's size, the banner's width with the wrong height, and the right size
  // in the four-bit format.
  const Case wrong[] = {{GfxTool::kEightBitPaletteFormat, 48, 48},
                        {GfxTool::kEightBitPaletteFormat, 192, 32},
                        {GfxTool::kFourBitPaletteFormat, 192, 64}};
  // Each image gets its own checksum.
  uint32_t checksum = 0xC0;
  for (const Case& c : wrong) {
    Gfx::WiiImage* image = Make(checksum++, c.format, c.width, c.height);
    std::vector<uint8_t> area(192 * 64 * 2, 0xEE);
    EXPECT_FALSE(Memcard::ConvertBannerImage(*image, 192, 64, area.data())) << c.format << " " << c.width;
    // A refused conversion leaves the area untouched.
    EXPECT_EQ(area, std::vector<uint8_t>(192 * 64 * 2, 0xEE));
  }
}

TEST_F(BannerPictures, TheBannerFileCarriesBothPicturesBehindItsHeader) {
  Support::DiscFolder storage;
  Plat::Test::ResetNand();
  ASSERT_TRUE(Nand::Mount(storage.Path().c_str()));
  ASSERT_TRUE(Memcard::Manager::Setup());
  // Expected is taken right after each Make because it reads the image made last.
  s_images.push_back({"memcard/banner_texture", Make(0xD1, GfxTool::kEightBitPaletteFormat, 192, 64)});
  const std::vector<uint8_t> banner_area = Expected(192, 64);
  s_images.push_back({"memcard/banner_icon", Make(0xD2, GfxTool::kEightBitPaletteFormat, 48, 48)});
  const std::vector<uint8_t> icon_area = Expected(48, 48);

  std::vector<uint8_t> block(64, 3);
  Memcard::SaveData data;
  data.data = block.data();
  data.size = 64;
  int blocks = 0;
  // Creating the slots also writes banner.bin into the title's data folder, which is read back
  // below.
  ASSERT_TRUE(Memcard::g_WiiManager->CreateSaveSlots(&data, blocks));
  std::ifstream file(storage.Path() + "/title/ruko/data/banner.bin", std::ios::binary);
  const std::vector<uint8_t> banner(std::istreambuf_iterator<char>(file), {});
  // 160 header bytes, then 24,576 for the 192 x 64 picture and 4,608 for the 48 x 48 one: 160 +
  // 24,576 + 4,608 = 29,344.
  ASSERT_EQ(banner.size(), 29'344u);
  EXPECT_EQ(Bytes::LoadBE32(&banner[4]), Nand::kBannerFlagNoCopy);
  EXPECT_EQ(Bytes::LoadBE16(&banner[Nand::kBannerTitleOffset]), u'Z');
  EXPECT_EQ(std::vector<uint8_t>(banner.begin() + 160, banner.begin() + 24'736), banner_area);
  EXPECT_EQ(std::vector<uint8_t>(banner.begin() + 24'736, banner.end()), icon_area);

  // Without the images both areas stay blank.
  s_images.clear();
  // Prefilled with 0xEE so that zeros in both areas prove BuildBanner cleared them; 24,576 + 4,608
  // = 29,184 bytes follow the header.
  std::vector<uint8_t> built(Memcard::kBannerBufferSize, 0xEE);
  Memcard::BuildBanner(built.data());
  EXPECT_EQ(std::vector<uint8_t>(built.begin() + 160, built.begin() + 29'344), std::vector<uint8_t>(29'184, 0));
  Memcard::Manager::Shutdown();
  Plat::Test::ResetNand();
}

}  // namespace
