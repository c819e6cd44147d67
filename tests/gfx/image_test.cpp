/*
 * Tests WiiImage's reading of image headers written by the tool library, covering true-colour and
 * palette formats, mipmap flags, bounds checks on malformed headers, and loading by path.
 * ReadHeader first loads an archive holding the header and, unless told not to, the texel file
 * that the header's checksum names. It then parses a separate copy of the header bytes. Read
 * answers the position just past the header, or null on failure. ReadHeader turns that into an
 * offset from the start, or −1. A header therefore only parses when its texel file is already on
 * the disc.
 */
#include "gfx/x_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/gfx_disc.h"
#include "tools/lib/image_writer.h"

namespace {

using GfxTool::ColorLevel;
using GfxTool::ImageFiles;
using GfxTool::IndexLevel;
using Plat::Gx::TexFormat;
using Plat::Gx::TlutFormat;

// Texels differ by index so that a memcmp catches any reordering: red = i, green = 3i (truncated
// to 8 bits), blue = 7, alpha = 255.
ColorLevel gradient(uint32_t width, uint32_t height) {
  ColorLevel level{width, height, {}};
  for (uint32_t i = 0; i < width * height; ++i) {
    level.texels.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 7, 255});
  }
  return level;
}

IndexLevel indices(uint32_t width, uint32_t height, uint16_t entries) {
  IndexLevel level{width, height, {}};
  // Indices cycle through 0 … entries − 1.
  for (uint32_t i = 0; i < width * height; ++i) level.texels.push_back(static_cast<uint16_t>(i % entries));
  return level;
}

class ImageTest : public Support::GfxDiscTest {
 protected:
  // Reads the header with the texel file (when `with_texels`) on the disc; the position after
  // it relative to its start, or -1 for null.
  long ReadHeader(Gfx::WiiImage& image, const ImageFiles& files, bool with_texels = true) {
    Support::ArchiveFiles archive{{"header", GfxTool::WriteImageHeader(files.header)}};
    if (with_texels) archive.push_back(TexelEntry(files));
    EXPECT_TRUE(LoadArchive(archive));
    // Kept in the fixture so the parsed buffer, and any pointer Read returns into it, outlives
    // this call.
    bytes_ = GfxTool::WriteImageHeader(files.header);
    const uint8_t* after = image.Read(bytes_.data(), bytes_.data() + bytes_.size());
    return after == nullptr ? -1 : after - bytes_.data();
  }

  std::vector<uint8_t> bytes_;
};

TEST_F(ImageTest, TrueColourHeaderEndsAfter29BytesAndNamesAnEightDigitTexelFile) {
  const ImageFiles files = GfxTool::TrueColorImage(0x00ABCDEF, gradient(8, 4), 1, false);
  // The texel file name comes from the checksum written as eight lowercase hex digits.
  EXPECT_EQ(GfxTool::TexelFileName(0x00ABCDEF), "images/imgdat/00abcdef.imgdat.wii");
  Gfx::WiiImage image;
  // A true-colour header takes 29 bytes, so Read stops there.
  EXPECT_EQ(ReadHeader(image, files), 29);
  EXPECT_EQ(image.GetChecksum(), 0x00ABCDEFu);
  EXPECT_EQ(image.GetHardwareFormat(), TexFormat::Rgba8);
  ASSERT_NE(image.GetTexels(), nullptr);
  EXPECT_EQ(0, std::memcmp(image.GetTexels(), files.texels.data(), files.texels.size()));
  // The loaded texels must be aligned to 32 bytes, and the texture object points at this same
  // buffer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetTexels()) % 32, 0u);
  EXPECT_EQ(image.GetTexObj().image, image.GetTexels());
  // Read leaves wrapping at Repeat; Load switches it to Clamp, as the last test shows.
  EXPECT_EQ(image.GetTexObj().wrap_s, Plat::Gx::TexWrap::Repeat);

  Gfx::WiiImage compressed;
  // The final argument selects compression, which yields the Cmpr format.
  EXPECT_EQ(ReadHeader(compressed, GfxTool::TrueColorImage(0x10, gradient(8, 8), 1, true)), 29);
  EXPECT_EQ(compressed.GetHardwareFormat(), TexFormat::Cmpr);
}

TEST_F(ImageTest, PaletteFormatsChooseIndexSizeAndEntryFormat) {
  struct Case {
    uint32_t format, palette_format;
    TexFormat hardware;
    TlutFormat entries;
  };
  // Format 8 gives C8 and 4 gives C4; 0 also gives C8. Palette format 16 gives Rgb565 entries and
  // 15 gives Rgb5a3.
  const Case cases[] = {{8, 16, TexFormat::C8, TlutFormat::Rgb565},
                        {4, 15, TexFormat::C4, TlutFormat::Rgb5a3},
                        {0, 15, TexFormat::C8, TlutFormat::Rgb5a3}};
  uint32_t checksum = 0x100;
  for (const Case& c : cases) {
    const std::vector<Plat::Gx::Color> palette(16, Plat::Gx::Color{10, 20, 30, 255});
    const ImageFiles files = GfxTool::PaletteImage(++checksum, c.format, c.palette_format, indices(8, 8, 16), palette);
    Gfx::WiiImage image;
    // A palette header takes 41 bytes plus its palette: 16 two-byte entries make 32.
    EXPECT_EQ(ReadHeader(image, files), 41 + 32) << c.format;
    EXPECT_EQ(image.GetHardwareFormat(), c.hardware);
    EXPECT_EQ(image.GetTlutObj().format, c.entries);
    // The lookup table is sized by index width (16 entries for C4, 256 for C8), not by the stored
    // entry count.
    EXPECT_EQ(image.GetTlutObj().entries, c.hardware == TexFormat::C4 ? 16 : 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetPalette()) % 32, 0u);
    EXPECT_EQ(0, std::memcmp(image.GetPalette(), files.header.palette.data(), 32));
    EXPECT_EQ(image.GetTexObj().tlut_format, c.entries);
  }
}

TEST_F(ImageTest, MipmappingFollowsTheLevelCount) {
  for (uint32_t levels : {1u, 2u, 4u}) {
    Gfx::WiiImage image;
    EXPECT_EQ(ReadHeader(image, GfxTool::TrueColorImage(0x200 + levels, gradient(16, 16), levels, false)), 29);
    // Mipmapping is on only when the header has more than one level.
    EXPECT_EQ(image.GetTexObj().mipmap, levels > 1) << levels;
  }
}

TEST_F(ImageTest, MissingTexelFileFailsTheRead) {
  Gfx::WiiImage image;
  EXPECT_EQ(ReadHeader(image, GfxTool::TrueColorImage(0x300, gradient(4, 4), 1, false), false), -1);
}

TEST_F(ImageTest, HeadersThatSayMoreThanTheirBytesFail) {
  const ImageFiles sound = GfxTool::TrueColorImage(0x400, gradient(8, 8), 2, false);
  auto with = [&](auto change) {
    ImageFiles files = sound;
    change(files);
    return files;
  };
  // Each case breaks one field of an otherwise valid 8 × 8, two-level header. Every one must fail
  // the read rather than trust the field.
  const ImageFiles cases[] = {
      with([](ImageFiles& f) { f.header.width = 0; }),
      with([](ImageFiles& f) { f.header.height = 0x10000; }),  // the hardware's 16 bits are 0
      with([](ImageFiles& f) { f.header.data_size -= 1; }),
      with([](ImageFiles& f) { f.header.mip_levels = 5; }),    // 8 x 8 halves to 1 x 1 in 4
      with([](ImageFiles& f) { f.header.data_size += 64; }),   // more than the texel file holds
      with([](ImageFiles& f) { f.header.width = 64; }),        // the data size no longer covers it
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Gfx::WiiImage image;
    EXPECT_EQ(ReadHeader(image, cases[i]), -1) << i;
  }

  // 4 entries of 16-bit colour make an 8-byte palette for an 8 × 4 C8 image.
  ImageFiles palette = GfxTool::PaletteImage(0x401, 8, 16, indices(8, 4, 4), std::vector<Plat::Gx::Color>(4));
  palette.header.palette_entries = 5;  // 10 bytes of entries in an 8-byte palette
  Gfx::WiiImage image;
  EXPECT_EQ(ReadHeader(image, palette), -1);
  palette.header.palette_entries = 4;
  // The palette size now exceeds the bytes the header actually holds.
  palette.header.palette_size = 9000;
  Gfx::WiiImage oversized;
  EXPECT_EQ(ReadHeader(oversized, palette), -1);
  // Zero entries fail even with a palette size that matches the bytes.
  palette.header.palette_entries = 0;
  palette.header.palette_size = 8;
  Gfx::WiiImage without_entries;
  EXPECT_EQ(ReadHeader(without_entries, palette), -1);
}

TEST_F(ImageTest, TexelsPastThePaletteReadItsFirstEntry) {
  // Two entries, and texels that name entries up to 255.
  IndexLevel texels{8, 4, {}};
  // Texels count up in steps of 8 to 248, so all but the first name entries past the two the
  // palette holds.
  for (uint16_t i = 0; i < 32; ++i) texels.texels.push_back(static_cast<uint16_t>(i * 8));
  const std::vector<Plat::Gx::Color> palette{{255, 0, 0, 255}, {0, 0, 255, 255}};
  const ImageFiles files = GfxTool::PaletteImage(0x450, 8, 16, texels, palette);
  Gfx::WiiImage image;
  ASSERT_NE(ReadHeader(image, files), -1);
  EXPECT_EQ(image.GetPaletteEntryCount(), 2u);
  ASSERT_EQ(image.GetTlutObj().entries, 256);
  const uint8_t* entries = image.GetPalette();
  EXPECT_EQ(0, std::memcmp(entries, files.header.palette.data(), 4));
  // Table slots 2 to 255 each repeat entry 0's two bytes, so an index past the palette reads the
  // first colour.
  for (int entry = 2; entry < 256; ++entry) EXPECT_EQ(0, std::memcmp(entries + entry * 2, entries, 2)) << entry;
}

TEST_F(ImageTest, TruncatedAndBitFlippedHeadersNeverReadPastTheirBytes) {
  const ImageFiles files = GfxTool::PaletteImage(0x500, 4, 15, indices(8, 8, 16), std::vector<Plat::Gx::Color>(16));
  ASSERT_TRUE(LoadArchive({TexelEntry(files)}));
  const std::vector<uint8_t> header = GfxTool::WriteImageHeader(files.header);
  // Every strict prefix, the empty one included, must fail rather than read past its end.
  for (size_t size = 0; size < header.size(); ++size) {
    std::vector<uint8_t> cut(header.begin(), header.begin() + static_cast<long>(size));
    Gfx::WiiImage image;
    EXPECT_EQ(image.Read(cut.data(), cut.data() + cut.size()), nullptr) << size;
  }
  // A header with one bit flipped may still parse, but the position it answers must stay within
  // its bytes.
  for (size_t bit = 0; bit < header.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = header;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Gfx::WiiImage image;
    const uint8_t* after = image.Read(flipped.data(), flipped.data() + flipped.size());
    if (after != nullptr) {
      EXPECT_LE(after, flipped.data() + flipped.size());
    }
  }
}

TEST_F(ImageTest, LoadReadsAnImageFileAndClamps) {
  const ImageFiles files = GfxTool::TrueColorImage(0x600, gradient(8, 4), 1, false);
  ASSERT_TRUE(LoadArchive({{"images/pic.img.wii", GfxTool::WriteImageHeader(files.header)}, TexelEntry(files)}));
  Gfx::WiiImage image;
  EXPECT_TRUE(image.Load("images/pic.img.wii"));
  // Load sets the wrap to 0 and clamps both axes, unlike Read's Repeat.
  EXPECT_EQ(image.GetWrap(), 0);
  EXPECT_EQ(image.GetTexObj().wrap_s, Plat::Gx::TexWrap::Clamp);
  EXPECT_EQ(image.GetTexObj().wrap_t, Plat::Gx::TexWrap::Clamp);
  Gfx::WiiImage missing;
  EXPECT_FALSE(missing.Load("images/none.img.wii"));
}

}  // namespace
