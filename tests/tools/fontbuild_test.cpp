// The font builder, run as the disc build runs it: its metrics read back as the game reads
// them, and its page is a 4-bit palette image whose texels hold the glyphs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "gfx/font.h"
#include "platform/gx_texel_layout.h"
#include "tests/support/disc_folder.h"
#include "tests/support/tool_run.h"
#include "tools/lib/image_writer.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FontBuild : public testing::Test {
 protected:
  int Run(const std::string& source) {
    const std::string path = folder_.Path() + "/glyphs.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool reads it.
    std::ofstream(path) << source;
    return Support::RunTool(Support::BuiltTool("fontbuild"),
                            Support::ShellWord(path) + " " + Support::ShellWord(folder_.Path() + "/out"));
  }
  fs::path Out(const std::string& name) const { return fs::path(folder_.Path()) / "out" / name; }

  Support::DiscFolder folder_;
};

TEST_F(FontBuild, WritesMetricsPageAndTexelsForEachFont) {
  // Two fonts from one glyph set: 'A' is 3 columns by 5 rows of pixels, space is blank, and one
  // kern pair is given.
  ASSERT_EQ(Run("font tiny 14\nfont big 21\nglyph A .#. #.# ### #.# #.#\nglyph space ... ... ... ... ...\n"
                "kern A V -1\n"),
            0);
  for (const char* name : {"tiny", "big"}) {
    const std::vector<uint8_t> metrics = read(Out(std::string("images/fonts/") + name + ".fnt.wii"));
    Font::Font font(0);
    ASSERT_TRUE(font.ReadMetrics(metrics.data(), static_cast<uint32_t>(metrics.size()))) << name;
    // The expected scale of each font; widths, the button offset and kerning are all checked in
    // multiples of it.
    const int unit = name == std::string("tiny") ? 2 : 3;
    EXPECT_EQ(font.GetCharacterWidth('A'), 4 * unit);
    EXPECT_EQ(font.GetCharacterWidth('a'), 4 * unit);
    // 'B' has no glyph in the source, so it has width 0.
    EXPECT_EQ(font.GetCharacterWidth('B'), 0);
    EXPECT_EQ(font.GetCharacterWidth(128), 4 * unit);
    EXPECT_EQ(font.GetButtonOffset(), unit);
    // The source's kern line names A then V, but the offset is read back with V first, in either
    // case of letter.
    EXPECT_EQ(font.GetKernOffset('V', 'A'), -unit);
    EXPECT_EQ(font.GetKernOffset('v', 'a'), -unit);

    const std::vector<uint8_t> header = read(Out(std::string("images/fonts/") + name + ".img.wii"));
    // The checks below read big-endian words at offsets 4, 8, 12 and 16: the checksum, width,
    // height and format.
    ASSERT_GE(header.size(), 41u);
    const uint32_t checksum = Bytes::LoadBE32(&header[4]);
    EXPECT_EQ(checksum, Crc::GenerateCRCFromString((std::string("fonts/") + name).c_str()));
    EXPECT_EQ(Bytes::LoadBE32(&header[16]), GfxTool::kFourBitPaletteFormat);
    const uint32_t width = Bytes::LoadBE32(&header[8]);
    // The texel file is named after the checksum, which is the CRC of "fonts/" plus the font name.
    const std::vector<uint8_t> texels = read(Out(GfxTool::TexelFileName(checksum)));
    EXPECT_EQ(texels.size(), Plat::Gx::Texel::LevelSize(Plat::Gx::TexFormat::C4, width, Bytes::LoadBE32(&header[12])));
    // Glyph 'A' (cell 1 of row 4): its top middle pixel is set, its top left is not.
    const uint32_t cell_x = ('A' % 16) * 4 * unit, cell_y = ('A' / 16) * 6 * unit;
    auto index_at = [&](uint32_t x, uint32_t y) {
      const Plat::Gx::Texel::Location at = Plat::Gx::Texel::Locate(Plat::Gx::TexFormat::C4, width, x, y);
      // C4 packs two texels per byte, with the even index in the high nibble.
      const uint8_t byte = texels[at.tile_offset + at.index / 2];
      return at.index % 2 == 0 ? byte >> 4 : byte & 0xF;
    };
    // Pixel (unit, 0) falls in the glyph's middle top column, '#' in ".#.", so it holds index 1;
    // its corner is '.', so it holds 0.
    EXPECT_EQ(index_at(cell_x + unit, cell_y), 1);
    EXPECT_EQ(index_at(cell_x, cell_y), 0);
  }
}

TEST_F(FontBuild, RefusesALineItDoesNotKnow) {
  // A glyph name of two characters and an unknown keyword are both refused with status 1.
  EXPECT_EQ(Run("font tiny 14\nglyph AB ... ... ... ... ...\n"), 1);
  EXPECT_EQ(Run("fonts tiny 14\n"), 1);
}

}  // namespace
