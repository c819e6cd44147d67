/*
 * Tests font loading, metrics parsing and string drawing. Archives are built from GfxTool font
 * metrics, and fonts are loaded through the global font manager. Each DrawString is recorded as
 * one GX draw whose vertices and state are checked. The tests cover slash codes for colours and
 * button glyphs, kerning, and unload order. Broken files must load nothing, leak no heap blocks
 * and never read past their bytes.
 */
#include "gfx/font.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "gfx/x_image.h"
#include "tests/support/font_files.h"
#include "tests/support/gfx_disc.h"

namespace {

using GfxTool::FontMetrics;
using Tail = GfxTool::FontMetrics::Tail;

constexpr Gfx::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Gfx::Color kBlue{0.0f, 0.0f, 1.0f, 1.0f};
const Math::Vector kUnit(1.0f, 1.0f, 1.0f, 1.0f);

class FontTest : public Support::GfxDiscTest {
 protected:
  Font::Font* Load(const FontMetrics& metrics, const char* name = "test") {
    // A counter makes the value passed to FontFiles differ on every load, including repeat loads
    // of the same name.
    EXPECT_TRUE(LoadArchive(Support::FontFiles(name, metrics, 0x0F0F0000u + ++pages_)));
    return Font::g_Manager->LoadFont(name);
  }

  // The one draw of the string.
  static Plat::Test::GxDraw Draw(Font::Font& font, const char* text, const Gfx::Color& color, bool ignore = false,
                                 const Math::Vector& scale = kUnit) {
    // The GX record is taken first so that the draw read back holds only this string.
    Plat::Test::TakeGxRecord();
    font.DrawString(text, 10, 20, kWhite, color, scale, ignore);
    const Plat::Test::GxRecord record = TakeDrawn();
    EXPECT_EQ(record.draws.size(), 1u) << text;
    // When there is no draw, an empty one is returned, so callers' vertex count checks fail
    // instead of indexing nothing.
    return record.draws.empty() ? Plat::Test::GxDraw() : record.draws[0];
  }

  int pages_ = 0;
};

TEST_F(FontTest, FileOfJustTheGlyphsHasNoKerning) {
  const FontMetrics metrics = Support::TestFontMetrics(14);
  // 5128 bytes is the size of a file holding only the glyph section. The truncation test accepts
  // this length as complete.
  ASSERT_EQ(GfxTool::WriteFontMetrics(metrics).size(), 5128u);
  Font::Font* font = Load(metrics, "plain");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*font->GetName(), Crc::GenerateCRCFromString("plain"));
  EXPECT_EQ(Font::g_Manager->GetFont(Crc::GenerateCRCFromString("plain")), font);
  EXPECT_EQ(font->GetHeight(), 14u);
  // 'A' is 65, and 65 % 5 + 4 gives a width of 4.
  EXPECT_EQ(font->GetCharacterWidth('A'), 'A' % 5 + 4);
  EXPECT_EQ(font->GetFirst(), 0);
  EXPECT_EQ(font->GetLast(), 0);
  EXPECT_FALSE(font->HasAdjustments());
  EXPECT_EQ(font->GetPairCount(), 0);
  EXPECT_EQ(font->GetButtonOffset(), 0);
  EXPECT_EQ(font->GetImage()->GetWrap(), 0);
}

TEST_F(FontTest, VersionTwoTagLiftsButtonGlyphsAndVersionOneReadsNoOffset) {
  FontMetrics metrics = Support::TestFontMetrics(10);
  metrics.tail = Tail::Ver2;
  metrics.button_offset = 4;
  metrics.first = 'a';
  metrics.last = 'b';
  metrics.left = {0, 0};
  metrics.right = {0, 0};
  Font::Font* font = Load(metrics, "ver2");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetButtonOffset(), 4);
  const Plat::Test::GxDraw draw = Draw(*font, "A/b1", kWhite);
  // Two glyphs, 'A' and button 128, at four vertices each.
  ASSERT_EQ(draw.vertex_count, 8);
  EXPECT_FLOAT_EQ(draw.vertices[0].position[1], 20.0f);
  // The button glyph's top sits 4 above the 'A' at y = 20, and its bottom is 10 (the height) below
  // that.
  EXPECT_FLOAT_EQ(draw.vertices[4].position[1], 16.0f);
  EXPECT_FLOAT_EQ(draw.vertices[5].position[1], 26.0f);
  EXPECT_FLOAT_EQ(draw.vertices[4].tex_coord[0][0], font->GetStartTexU(128));

  metrics.tail = Tail::Ver1;
  Font::Font* ver1 = Load(metrics, "ver1");
  ASSERT_NE(ver1, nullptr);
  // Version 1 still reads the first and last characters but takes no button offset.
  EXPECT_EQ(ver1->GetButtonOffset(), 0);
  EXPECT_EQ(ver1->GetFirst(), 'a');
  EXPECT_EQ(ver1->GetLast(), 'b');
}

TEST_F(FontTest, ColourCodesChangeTheVertexColourUnlessIgnored) {
  Font::Font* font = Load(Support::TestFontMetrics(10));
  ASSERT_NE(font, nullptr);
  const Plat::Gx::Color blue{0, 0, 255, 255};
  const Plat::Gx::Color red{255, 0, 0, 255};
  Plat::Test::GxDraw draw = Draw(*font, "A/c5B", kBlue);
  ASSERT_EQ(draw.vertex_count, 8);
  EXPECT_EQ(draw.vertices[3].color[0], blue);
  // Code 5 turns 'B' red while 'A' keeps the passed blue. The font's current colour stays at the
  // code's red after the draw.
  EXPECT_EQ(draw.vertices[4].color[0], red);
  EXPECT_FLOAT_EQ(font->GetCurrentColor().r, 1.0f);
  EXPECT_FLOAT_EQ(font->GetCurrentColor().b, 0.0f);

  // With ignore set, the code is still skipped, but 'B' keeps the passed colour.
  draw = Draw(*font, "A/c5B", kBlue, true);
  EXPECT_EQ(draw.vertices[4].color[0], blue);
  EXPECT_FLOAT_EQ(font->GetCurrentColor().b, 1.0f);

  draw = Draw(*font, "A/c0B", kBlue);  // names no colour
  EXPECT_EQ(draw.vertex_count, 8);
  EXPECT_EQ(draw.vertices[4].color[0], blue);
  EXPECT_FLOAT_EQ(font->GetCurrentColor().b, 1.0f);
  // Drawn as vertex colour times the tint in the ambient register.
  EXPECT_EQ(draw.state.ambient[0], (Plat::Gx::Color{255, 255, 255, 255}));
  EXPECT_TRUE(draw.state.channels[0].lighting);
  EXPECT_EQ(draw.state.channels[0].material_source, Plat::Gx::ColorSrc::Vertex);
}

TEST_F(FontTest, ButtonCodesAndTheirLengths) {
  EXPECT_EQ(Font::Font::GetButtonCharacter("/b1"), 128);
  // "/b" with n gives character 127 + n, so "/b12" is 139. A non-digit after "/b" gives 128.
  EXPECT_EQ(Font::Font::GetButtonCharacter("/b12"), 139);
  EXPECT_EQ(Font::Font::GetButtonCharacter("/bX"), 128);
  const struct {
    const char* text;
    int glyphs;
  } cases[] = {{"/b1", 1}, {"/b12", 1}, {"/b123", 2}, {"/bX", 3}, {"/c1", 0}, {"/cX", 3}, {"/", 1}, {"a/c", 3}};
  for (const auto& c : cases) EXPECT_EQ(Font::Font::string_length(c.text), c.glyphs) << c.text;

  Font::Font* font = Load(Support::TestFontMetrics(10));
  ASSERT_NE(font, nullptr);
  const Plat::Test::GxDraw draw = Draw(*font, "/b12", kWhite);
  ASSERT_EQ(draw.vertex_count, 4);
  EXPECT_FLOAT_EQ(draw.vertices[0].tex_coord[0][0], font->GetStartTexU(139));
  // The only glyph is 139, and its right edge sits at x = 10 plus its width.
  EXPECT_FLOAT_EQ(draw.vertices[2].position[0], 10.0f + static_cast<float>(font->GetCharacterWidth(139)));
}

TEST_F(FontTest, WidthTreatsSlashCAsACodeWhileDrawingShowsItsCharacters) {
  Font::Font* font = Load(Support::TestFontMetrics(10));
  ASSERT_NE(font, nullptr);
  // For width, "/c" is taken as a code even without a digit. Drawing still shows all three
  // characters, giving 12 vertices.
  EXPECT_EQ(font->GetStringWidth("/cX"), 0);
  EXPECT_EQ(Draw(*font, "/cX", kWhite).vertex_count, 12);
  EXPECT_EQ(font->GetStringWidth("AB"), font->GetCharacterWidth('A') + font->GetCharacterWidth('B'));
}

TEST_F(FontTest, KerningOfTheFirstGlyphSeesNoPreviousCharacter) {
  FontMetrics metrics = Support::TestFontMetrics(10);
  metrics.tail = Tail::Plain;
  metrics.first = 'A';
  metrics.last = 'C';
  metrics.left = {1, 2, 3};
  metrics.right = {10, 20, 30};
  metrics.pairs = {{0, 'A', 50}, {'A', 'B', -7}, {'B', 'A', 5}};
  Font::Font* font = Load(metrics);
  ASSERT_NE(font, nullptr);
  const int a = font->GetCharacterWidth('A');
  const int b = font->GetCharacterWidth('B');
  // The first glyph gets no kerning even though a pair (0, 'A', 50) is listed.
  EXPECT_EQ(font->GetKernOffset('A', 0), 0);
  EXPECT_EQ(font->GetStringWidth("A"), a);
  // The offset for 'B' after 'A' is pair(A,B) −7, plus right['B'] = 20, plus left['A'] = 1, which
  // is 14.
  EXPECT_EQ(font->GetKernOffset('B', 'A'), -7 + 20 + 1);
  EXPECT_EQ(font->GetStringWidth("AB"), a + b - 7 + 20 + 1);
  EXPECT_EQ(font->GetKernOffset('Z', 'B'), 2);  // right of the range: the left term only

  // Scale 2: twice as wide and tall, linear filtering; the kerning stays as it is.
  const Plat::Test::GxDraw draw = Draw(*font, "AB", kWhite, false, Math::Vector(2.0f, 2.0f, 1.0f, 1.0f));
  ASSERT_EQ(draw.vertex_count, 8);
  EXPECT_FLOAT_EQ(draw.vertices[1].position[1], 40.0f);
  EXPECT_FLOAT_EQ(draw.vertices[2].position[0], 10.0f + 2.0f * static_cast<float>(a));
  // Glyph widths are doubled but the 14 of kerning is not: 10 + 2a + 14.
  EXPECT_FLOAT_EQ(draw.vertices[4].position[0], 10.0f + 2.0f * static_cast<float>(a) - 7 + 20 + 1);
  EXPECT_EQ(draw.state.textures[0].min_filter, Plat::Gx::TexFilter::Linear);
  // An unscaled draw samples with nearest filtering.
  EXPECT_EQ(Draw(*font, "AB", kWhite).state.textures[0].mag_filter, Plat::Gx::TexFilter::Near);
}

TEST_F(FontTest, FontWhosePageIsMissingLeavesNothingBehind) {
  Support::ArchiveFiles files = Support::FontFiles("broken", Support::TestFontMetrics(10), 0xB0);
  files.pop_back();  // the page's texel file
  ASSERT_TRUE(LoadArchive(files));
  Mem::Allocator* assets = Mem::g_Manager->GetAllocator(Mem::heap_assets);
  Mem::Allocator* front = Mem::g_Manager->GetAllocator(Mem::heap_main_front);
  // Block counts on both heaps are taken before loading, so any block the failed load leaves
  // behind would show.
  const uint32_t assets_before = assets->NumUsedBlocks();
  const uint32_t front_before = front->NumUsedBlocks();
  EXPECT_EQ(Font::g_Manager->LoadFont("broken"), nullptr);
  EXPECT_EQ(Font::g_Manager->LoadFont("absent"), nullptr);
  // Neither failed load registers a font.
  EXPECT_EQ(Font::g_Manager->GetFontCount(), 0);
  EXPECT_EQ(assets->NumUsedBlocks(), assets_before);
  EXPECT_EQ(front->NumUsedBlocks(), front_before);
}

TEST_F(FontTest, UnloadDestroysTheEarliestFontOfTheName) {
  Font::Font* first = Load(Support::TestFontMetrics(10), "twice");
  Font::Font* second = Load(Support::TestFontMetrics(12), "twice");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const checksum32 name = Crc::GenerateCRCFromString("twice");
  // With two fonts of one name, lookup finds the earlier one, and unload removes that one first.
  EXPECT_EQ(Font::g_Manager->GetFont(name), first);
  Font::g_Manager->UnloadFont(name);
  EXPECT_EQ(Font::g_Manager->GetFont(name), second);
  EXPECT_EQ(Font::g_Manager->GetFontCount(), 1);
}

TEST_F(FontTest, TruncatedAndBitFlippedMetricsNeverReadPastTheirBytes) {
  FontMetrics metrics = Support::TestFontMetrics(10);
  metrics.tail = Tail::Ver2;
  metrics.first = 'A';
  metrics.last = 'D';
  metrics.left = {1, 2, 3, 4};
  metrics.right = {1, 2, 3, 4};
  metrics.pairs = {{'A', 'B', 1}, {'B', 'C', 2}};
  const std::vector<uint8_t> sound = GfxTool::WriteFontMetrics(metrics);
  for (size_t size = 0; size < sound.size(); ++size) {
    std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<long>(size));
    Font::Font font(0);
    // Every length short of the full file fails, except 5128, which is read as a complete
    // glyph-only file.
    EXPECT_EQ(font.ReadMetrics(cut.data(), static_cast<uint32_t>(cut.size())), size == 5128) << size;
  }
  for (size_t bit = 5128 * 8; bit < sound.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = sound;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Font::Font font(0);
    if (font.ReadMetrics(flipped.data(), static_cast<uint32_t>(flipped.size()))) {
      // Each bit in the tail past the glyphs is flipped in turn. Whenever the flipped file is
      // still accepted, kerning is read for all 256 characters so that every table entry gets
      // used.
      for (int c = 0; c < 256; ++c) font.GetKernOffset(static_cast<unsigned char>(c), 'B');
    }
  }
}

}  // namespace
