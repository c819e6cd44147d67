/*
 * Builds the save banner by initialising the storage header with the title and comment, then
 * filling the banner picture and the icon from two images of the current zone. Each picture goes
 * through ConvertBannerImage. It reads the image's 8-bit palette indices in C8 tile order and
 * writes the matching big-endian 16-bit palette entry at the same pixel in RGB5A3 tile order. An
 * image that is missing or fails the checks leaves its area untouched.
 */
#include "core/memcard_banner.h"

#include "core/bytes.h"
#include "core/spt.h"
#include "core/zone_image.h"
#include "gfx/x_image.h"
#include "platform/gx_texel_layout.h"

namespace Memcard {

namespace {

using Plat::Gx::TexFormat;
namespace Texel = Plat::Gx::Texel;

constexpr const char16_t* kTitle = u"Zestrini!";
constexpr const char16_t* kComment = u"";
constexpr const char* kBannerImage = "memcard/banner_texture";
constexpr const char* kIconImage = "memcard/banner_icon";

bool is_eight_bit_palette(const Gfx::Image& image) {
  // Palette formats are the ones ordered before kFirstTrueColorFormat; leaving out the four-bit
  // one keeps only 8-bit indices, one byte per texel, which the loop below reads.
  return image.GetFormat() < Gfx::Image::kFirstTrueColorFormat && image.GetFormat() != Gfx::Image::kFourBitFormat;
}

uint16_t palette_entry(const Gfx::WiiImage& image, uint32_t index) {
  const uint8_t* palette = image.GetPalette();
  const uint32_t entries = image.GetPaletteEntryCount();
  if (palette == nullptr || entries == 0) return 0;
  // Entries are two bytes each, and an index at or past the count reads entry 0: with 256 entries,
  // index 300 reads bytes 0 and 1.
  return Bytes::LoadBE16(palette + 2 * (index < entries ? index : 0));
}

// Converts the named image of the current zone into its area, holding it while it is read.
void convert(const char* name, uint32_t width, uint32_t height, uint8_t* area) {
  Gfx::Image* found = ZoneImage::Find(ZoneImage::kCurrentZone, name);
  if (found == nullptr) return;
  const Spt::Ref<Gfx::Image> held(found);
  ConvertBannerImage(*found, width, height, area);
}

}  // namespace

bool ConvertBannerImage(const Gfx::Image& image, uint32_t width, uint32_t height, uint8_t* area) {
  if (!is_eight_bit_palette(image) || image.GetWidth() != width || image.GetHeight() != height) return false;
  // The downcast relies on an image that passed the palette check being a Gfx::WiiImage.
  const auto& console_image = static_cast<const Gfx::WiiImage&>(image);
  const uint8_t* texels = console_image.GetTexels();
  if (texels == nullptr) return false;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Texel::Location from = Texel::Locate(TexFormat::C8, width, x, y);
      // The same (x, y) is located in both tile layouts. The source holds one byte per texel and
      // the destination two, so `to.index` is doubled on the store.
      const Texel::Location to = Texel::Locate(TexFormat::Rgb5a3, width, x, y);
      Bytes::StoreBE16(area + to.tile_offset + 2 * to.index,
                       palette_entry(console_image, texels[from.tile_offset + from.index]));
    }
  }
  return true;
}

void BuildBanner(uint8_t* banner) {
  Plat::Nand::InitBanner(banner, Plat::Nand::kBannerFlagNoCopy, kTitle, kComment);
  convert(kBannerImage, Plat::Nand::kBannerWidth, Plat::Nand::kBannerHeight,
          banner + Plat::Nand::kBannerTextureOffset);
  convert(kIconImage, Plat::Nand::kBannerIconSize, Plat::Nand::kBannerIconSize,
          banner + Plat::Nand::kBannerIconOffset);
}

}  // namespace Memcard
