// The system font of the operating-system stand-in: laid out in the caller's block, its
// header describing the sheet, and each character's cell and advance.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "platform/gx.h"
#include "platform/gx_texel_layout.h"
#include "platform/os.h"

namespace {

using Plat::Os::FontHeader;

struct AlignedFree {
  void operator()(void* block) const { std::free(block); }
};

class SystemFont : public testing::Test {
 protected:
  void SetUp() override {
    block_.reset(std::aligned_alloc(32, (Plat::Os::kFontBlockSize + 31) / 32 * 32));
    ASSERT_TRUE(Plat::Os::InitFont(Font()));
  }
  FontHeader* Font() const { return static_cast<FontHeader*>(block_.get()); }

  // The cell of a character: (s, t), and its advance.
  static std::pair<int32_t, int32_t> Cell(const char* text, int32_t* width = nullptr) {
    int32_t s = -1;
    int32_t t = -1;
    void* sheet = nullptr;
    EXPECT_EQ(Plat::Os::GetFontTexture(text, &sheet, &s, &t, width), text + 1);
    return {s, t};
  }
  // Whether any texel of the cell's font-pixel row is set.
  bool RowSet(const char* text, int row) const {
    const auto [s, t] = Cell(text);
    const auto* sheet = reinterpret_cast<const uint8_t*>(Font()) + Font()->sheet_offset;
    for (int x = s; x < s + Font()->cell_width; ++x) {
      for (int y = t + row * 3; y < t + row * 3 + 3; ++y) {
        const Plat::Gx::Texel::Location at =
            Plat::Gx::Texel::Locate(Plat::Gx::TexFormat::I4, Font()->sheet_width, static_cast<uint32_t>(x),
                                    static_cast<uint32_t>(y));
        const uint8_t byte = sheet[at.tile_offset + at.index / 2];
        if (((at.index % 2 == 0) ? byte >> 4 : byte & 0xF) != 0) return true;
      }
    }
    return false;
  }

  std::unique_ptr<void, AlignedFree> block_;
};

TEST_F(SystemFont, TheHeaderDescribesTheSheetAndFitsTheEnginesBlock) {
  // The disc-error screen gives 131,391 bytes, aligned to 32 inside them.
  EXPECT_LE(Plat::Os::kFontBlockSize, 131'391u - 31u);
  EXPECT_EQ(static_cast<Plat::Gx::TexFormat>(Font()->sheet_format), Plat::Gx::TexFormat::I4);
  EXPECT_EQ(Font()->sheet_offset % 32, 0u);
  EXPECT_EQ(Font()->sheet_width, Font()->cells_across * Font()->cell_width);
  EXPECT_GE(Font()->sheet_height * Font()->cells_across / Font()->cell_height, Font()->glyph_count);
  EXPECT_EQ(Font()->sheet_offset + Plat::Gx::Texel::LevelSize(Plat::Gx::TexFormat::I4, Font()->sheet_width,
                                                              Font()->sheet_height),
            Plat::Os::kFontBlockSize);
}

TEST_F(SystemFont, EveryCharacterHasACellAndTheCellWidthAsAdvance) {
  int32_t width = 0;
  Cell("A", &width);
  EXPECT_EQ(width, Font()->cell_width);
  EXPECT_EQ(Cell("a"), Cell("A"));         // lower case is drawn as upper case
  EXPECT_EQ(Cell("#"), Cell("?"));         // what the font lacks is a question mark
  EXPECT_EQ(Cell("\x01"), Cell("?"));
  std::set<std::pair<int32_t, int32_t>> cells;
  for (const char* text : {"A", "E", "I", "O", "\xE9", "\xED", "\xF3", "!", " "}) cells.insert(Cell(text));
  EXPECT_EQ(cells.size(), 9u);
  // The accented vowels carry their accent above the letter, the plain ones do not.
  for (const char* accented : {"\xE9", "\xED", "\xF3"}) EXPECT_TRUE(RowSet(accented, 1)) << accented;
  for (const char* plain : {"E", "I", "O"}) EXPECT_FALSE(RowSet(plain, 1)) << plain;
  EXPECT_TRUE(RowSet("E", 2));
  EXPECT_FALSE(RowSet(" ", 2));
}

TEST(SystemFontBlock, AnUnalignedBlockIsRefused) {
  alignas(32) static uint8_t bytes[64];
  EXPECT_FALSE(Plat::Os::InitFont(reinterpret_cast<FontHeader*>(bytes + 4)));
  EXPECT_FALSE(Plat::Os::InitFont(nullptr));
}

}  // namespace
