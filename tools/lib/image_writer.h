#pragma once
// Writes image headers and their texel files, and texture files. Every field is given as it
// should be written, so damaged files can be made as easily as sound ones; the helpers
// fill the fields a sound image needs.
//
// Image header (big-endian): a word not read, checksum, width, height, format, compressed
// (one byte); below format 24 the palette entry count, palette format, palette size P and P
// bytes; then the mip level count and the texel data size. The texels go into the file
// TexelFileName(checksum).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gx.h"
#include "tools/lib/texel_encoder.h"

namespace GfxTool {

inline constexpr uint32_t kFirstTrueColorFormat = 24;
inline constexpr uint32_t kFourBitPaletteFormat = 4;      // header format of 4-bit indices
inline constexpr uint32_t kEightBitPaletteFormat = 8;     // any other below 24: 8-bit indices
inline constexpr uint32_t kRgb5a3Palette = 15;            // palette format of RGB5A3 entries
inline constexpr uint32_t kRgb565Palette = 16;            // any other: RGB565 entries

struct ImageHeader {
  uint32_t word0 = 0;
  uint32_t checksum = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = kFirstTrueColorFormat;
  uint8_t compressed = 0;
  uint32_t palette_entries = 0;
  uint32_t palette_format = kRgb565Palette;
  std::vector<uint8_t> palette;
  std::optional<uint32_t> palette_size;  // written in place of the palette's true size
  uint32_t mip_levels = 1;
  uint32_t data_size = 0;
};

std::vector<uint8_t> WriteImageHeader(const ImageHeader& header);
// "images/imgdat/%08x.imgdat.wii".
std::string TexelFileName(uint32_t checksum);

// A header and the texel file it names.
struct ImageFiles {
  ImageHeader header;
  std::vector<uint8_t> texels;
};

// A 32-bit RGBA image (compressed: block-compressed) with its mip levels made by halving.
ImageFiles TrueColorImage(uint32_t checksum, const ColorLevel& top, uint32_t mip_levels, bool compressed);
// A palette image: format 4 (4-bit indices) or another value below 24 (8-bit).
ImageFiles PaletteImage(uint32_t checksum, uint32_t format, uint32_t palette_format, const IndexLevel& texels,
                        const std::vector<Plat::Gx::Color>& palette);

// Texture files.
struct TextureImage {
  uint32_t checksum = 0;              // written from version 3
  std::vector<uint8_t> header;        // the image header
  std::optional<uint32_t> size;       // written in place of the header's size
};

struct TextureRecord {
  int32_t version = 3;
  uint32_t checksum = 0;
  bool flip_book = false;
  std::vector<std::pair<uint32_t, uint32_t>> keys;  // {time in ms, image index}
  std::optional<uint32_t> key_count;                // written in place of the keys' count
  uint32_t mapping = 0;
  uint32_t min_filter = 5;
  uint32_t mag_filter = 1;
  uint32_t wrap_s = 0;
  uint32_t wrap_t = 0;
  float lod_bias = 0.0f;
  float env_scale_u = 1.0f;
  float env_scale_v = 1.0f;
  std::vector<TextureImage> images;
  std::optional<uint32_t> image_count;
};

std::vector<uint8_t> WriteTextureRecord(const TextureRecord& record);

struct TextureEntry {
  uint32_t checksum = 0;
  std::vector<uint8_t> record;
  std::optional<uint32_t> size;  // written in place of the record's size
};

std::vector<uint8_t> WriteTextureFile(const std::vector<TextureEntry>& entries,
                                      std::optional<uint32_t> count = std::nullopt);

}  // namespace GfxTool
