#pragma once
// The save banner: the storage's banner header with the game's title, and its two pictures
// converted from the 2D images "memcard/banner_texture" (192 x 64) and
// "memcard/banner_icon" (48 x 48) of the current asset zone.

#include <cstdint>

#include "platform/nand.h"

namespace Gfx {
class Image;
}

namespace Memcard {

// The banner buffer has room for every icon the format allows; only one is written.
inline constexpr uint32_t kBannerBufferSize = Plat::Nand::BannerSize(Plat::Nand::kBannerMaxIcons);
inline constexpr uint32_t kBannerFileSize = Plat::Nand::BannerSize(1);

// Fills the header and both pictures; a picture without its image stays blank.
void BuildBanner(uint8_t* banner);

// Writes the image's texels as 16-bit palette entries in 4 x 4 tiles at `area`. Only an
// 8-bit palette image of exactly width x height is converted (false otherwise, with the
// area left as it is); an index past the palette takes entry 0.
bool ConvertBannerImage(const Gfx::Image& image, uint32_t width, uint32_t height, uint8_t* area);

}  // namespace Memcard
