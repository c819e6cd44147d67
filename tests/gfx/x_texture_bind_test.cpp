/*
 * Tests how the 3D manager binds images to texture stages and keeps their palettes in a fixed
 * table of cache slots, each entry matched by an image's checksum and palette stamp. The fixture
 * builds palette images and one true-colour image, loads their texel data as an archive, and reads
 * each header into an image that lives until TearDown. Each test binds through SetTexture, finds
 * slots with slot_of, then reads back the GX state to check the loaded palettes and stage
 * descriptors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "tests/support/gfx_disc.h"
#include "tools/lib/image_writer.h"

namespace {

using Plat::Gx::Color;

class TextureBindTest : public Support::GfxDiscTest {
 protected:
  void TearDown() override {
    images_.clear();
    GfxDiscTest::TearDown();
  }

  // Palette images 1 to `count` and one true-colour image 100, read.
  void MakeImages(uint32_t count) {
    Support::ArchiveFiles files;
    std::vector<GfxTool::ImageFiles> all;
    for (uint32_t i = 1; i <= count; ++i) {
      // Each palette's red channel is the image number, so no two images share a palette.
      const std::vector<Color> palette(4, Color{static_cast<uint8_t>(i), 0, 0, 255});
      GfxTool::IndexLevel texels{8, 4, std::vector<uint16_t>(32, 1)};
      // The first argument becomes the image's checksum, the cache key that slot_of compares.
      all.push_back(GfxTool::PaletteImage(i, 8, 16, texels, palette));
    }
    GfxTool::ColorLevel colours{4, 4, std::vector<Color>(16)};
    all.push_back(GfxTool::TrueColorImage(100, colours, 1, false));
    for (const auto& image : all) files.push_back(TexelEntry(image));
    // A failed ASSERT here returns only from MakeImages; the calling test goes on with whatever
    // images were made.
    ASSERT_TRUE(LoadArchive(files));
    for (const auto& image : all) {
      // headers_ keeps every header's bytes for the fixture's life, and Read is given the range of
      // the newest one.
      headers_.push_back(GfxTool::WriteImageHeader(image.header));
      auto read = std::make_unique<Gfx::WiiImage>();
      ASSERT_NE(read->Read(headers_.back().data(), headers_.back().data() + headers_.back().size()), nullptr);
      images_.push_back(std::move(read));
    }
  }

  // The palette slot whose entry holds the image's key, or -1.
  static int slot_of(const Gfx::WiiImage& image) {
    // Both fields must match: an entry with the right key but another stamp counts as no slot.
    for (int i = 0; i < Gfx::WiiManager3D::kPaletteCacheSize; ++i) {
      const auto& entry = Gfx::g_WiiManager3D->GetPaletteCacheEntry(i);
      if (entry.key == image.GetChecksum() && entry.stamp == image.GetPaletteStamp()) return i;
    }
    return -1;
  }

  std::vector<std::vector<uint8_t>> headers_;
  std::vector<std::unique_ptr<Gfx::WiiImage>> images_;
};

TEST_F(TextureBindTest, SeventeenthPaletteTakesTheSlotBoundLongestAgo) {
  MakeImages(17);
  Gfx::WiiManager3D& m = *Gfx::g_WiiManager3D;
  for (int i = 0; i < 16; ++i) m.SetTexture(0, images_[i].get());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slot_of(*images_[i]), i);
  m.SetTexture(0, images_[1].get());  // rebinding keeps its slot; image 0 is now the oldest
  EXPECT_EQ(slot_of(*images_[1]), 1);

  // From oldest bind the slots now hold images 0, 2, 3 … 15, 1, so image 16 takes slot 0 and image
  // 0 drops out of the cache; stage 1 then names palette 0.
  m.SetTexture(1, images_[16].get());
  EXPECT_EQ(slot_of(*images_[16]), 0);
  EXPECT_EQ(slot_of(*images_[0]), -1);
  Plat::Gx::State state = Plat::Test::GetGxState();
  EXPECT_EQ(state.tluts[0].lut, images_[16]->GetPalette());
  EXPECT_EQ(state.textures[1].tlut, 0u);

  // Image 0's palette went with its slot: binding it loads it again, into the oldest slot.
  m.SetTexture(2, images_[0].get());
  // Once image 16 holds slot 0, the oldest is image 2 in slot 2, so image 0 lands there and stage
  // 2 uses palette 2 with image 0's texels.
  EXPECT_EQ(slot_of(*images_[0]), 2);
  state = Plat::Test::GetGxState();
  EXPECT_EQ(state.tluts[2].lut, images_[0]->GetPalette());
  EXPECT_EQ(state.textures[2].tlut, 2u);
  EXPECT_EQ(state.textures[2].image, images_[0]->GetTexels());
}

TEST_F(TextureBindTest, AnImageOfChecksumZeroLoadsItsPaletteOnItsFirstBind) {
  const GfxTool::ImageFiles files = GfxTool::PaletteImage(
      0, 8, 16, GfxTool::IndexLevel{8, 4, std::vector<uint16_t>(32, 1)}, std::vector<Color>(4, Color{9, 0, 0, 255}));
  ASSERT_TRUE(LoadArchive({TexelEntry(files)}));
  const std::vector<uint8_t> header = GfxTool::WriteImageHeader(files.header);
  Gfx::WiiImage image;
  ASSERT_NE(image.Read(header.data(), header.data() + header.size()), nullptr);

  // Which slot is taken is left open; the test needs only one found by key and stamp, with the
  // palette loaded there and stage 0 pointing at it.
  Gfx::g_WiiManager3D->SetTexture(0, &image);
  const int slot = slot_of(image);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(Plat::Test::GetGxState().tluts[slot].lut, image.GetPalette());
  EXPECT_EQ(Plat::Test::GetGxState().textures[0].tlut, static_cast<uint32_t>(slot));
}

TEST_F(TextureBindTest, ImageWithoutPaletteBypassesTheCache) {
  MakeImages(1);
  Gfx::WiiManager3D& m = *Gfx::g_WiiManager3D;
  Gfx::WiiImage& true_colour = *images_.back();
  m.SetTexture(3, &true_colour);
  // Binding it leaves its palette stamp at 0 and gives no cache entry a stamp, while stage 3 still
  // loads the texels as Rgba8.
  EXPECT_EQ(true_colour.GetPaletteStamp(), 0u);
  for (int i = 0; i < Gfx::WiiManager3D::kPaletteCacheSize; ++i) EXPECT_EQ(m.GetPaletteCacheEntry(i).stamp, 0u);
  const Plat::Gx::State state = Plat::Test::GetGxState();
  EXPECT_TRUE(state.texture_loaded[3]);
  EXPECT_EQ(state.textures[3].format, Plat::Gx::TexFormat::Rgba8);
}

}  // namespace
