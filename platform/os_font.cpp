// The system font of the operating-system stand-in: a small square-pixel font drawn into one
// 4-bit intensity sheet.

#include <atomic>
#include <cstring>
#include <new>

#include "platform/gx.h"
#include "platform/gx_texel_layout.h"
#include "platform/os.h"

namespace Plat::Os {

namespace {

// A glyph: five rows of three font pixels ('#' set), under an optional acute accent.
struct Glyph {
  // Looked up after upper() maps ASCII a-z to A-Z, so letters appear here only in upper case; the
  // accented codes are matched as they stand.
  unsigned char code;
  const char* rows[5];
  bool acute = false;
};

// Each row string is read for exactly three characters: '#' sets a font pixel, anything else
// leaves it blank.
constexpr Glyph kGlyphs[] = {
    {' ', {"...", "...", "...", "...", "..."}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'.', {"...", "...", "...", "...", ".#."}}, {',', {"...", "...", "...", ".#.", "#.."}},
    {'!', {".#.", ".#.", ".#.", "...", ".#."}}, {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {':', {"...", ".#.", "...", ".#.", "..."}}, {'-', {"...", "...", "###", "...", "..."}},
    {'\'', {".#.", ".#.", "...", "...", "..."}}, {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'(', {"..#", ".#.", ".#.", ".#.", "..#"}}, {')', {"#..", ".#.", ".#.", ".#.", "#.."}},
    {0xE9, {"###", "#..", "##.", "#..", "###"}, true},  // e acute
    {0xED, {"###", ".#.", ".#.", ".#.", "###"}, true},  // i acute
    {0xF3, {".#.", "#.#", "#.#", "#.#", ".#."}, true},  // o acute
};
// 50 glyphs with the table as it stands, which gives 4 cell rows of 16 below.
constexpr uint16_t kGlyphCount = sizeof kGlyphs / sizeof kGlyphs[0];

// A cell is 4 x 8 font pixels (a column and the accent and descender rows around the glyph),
// each font pixel 3 x 3 texels.
constexpr uint16_t kPixel = 3;
constexpr uint16_t kCellWidth = 4 * kPixel;
// Eight font-pixel rows: row 0 blank, row 1 the accent, rows 2 to 6 the glyph body, row 7 blank;
// column 3 stays blank as spacing.
constexpr uint16_t kCellHeight = 8 * kPixel;
constexpr uint16_t kAccentRow = 1;
constexpr uint16_t kFirstBodyRow = 2;
constexpr uint16_t kCellsAcross = 16;
constexpr uint16_t kCellRows = (kGlyphCount + kCellsAcross - 1) / kCellsAcross;
constexpr uint16_t kSheetWidth = kCellsAcross * kCellWidth;
constexpr uint16_t kSheetHeight = kCellRows * kCellHeight;
constexpr Gx::TexFormat kSheetFormat = Gx::TexFormat::I4;
// The header size rounded up to the next multiple of 32, so the sheet starts 32-byte aligned in a
// 32-byte aligned block (any header of 1 to 32 bytes gives 32).
constexpr uint32_t kSheetOffset = (sizeof(FontHeader) + 31) / 32 * 32;
constexpr unsigned char kMissing = '?';

// Stored only after the sheet is drawn; a reader whose load sees the pointer also sees the
// finished texels.
std::atomic<const FontHeader*> s_font{nullptr};

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// A linear search over the table; -1 when the character has no glyph.
int glyph_index(unsigned char c) {
  c = upper(c);
  for (int i = 0; i < kGlyphCount; ++i) {
    if (kGlyphs[i].code == c) return i;
  }
  return -1;
}

// Sets one font pixel of a cell: kPixel x kPixel texels of full intensity.
void set_font_pixel(uint8_t* sheet, uint32_t cell_x, uint32_t cell_y, uint32_t column, uint32_t row) {
  for (uint32_t dy = 0; dy < kPixel; ++dy) {
    for (uint32_t dx = 0; dx < kPixel; ++dx) {
      const uint32_t x = cell_x + column * kPixel + dx;
      const uint32_t y = cell_y + row * kPixel + dy;
      const Gx::Texel::Location at = Gx::Texel::Locate(kSheetFormat, kSheetWidth, x, y);
      // Two 4-bit texels share a byte: an even index within the tile takes the high nibble, an odd
      // one the low.
      uint8_t& byte = sheet[at.tile_offset + at.index / 2];
      // ORing relies on the sheet having been zeroed first; a texel set twice stays 0xF.
      byte |= (at.index % 2 == 0) ? 0xF0 : 0x0F;
    }
  }
}

void draw_glyph(uint8_t* sheet, int index) {
  const Glyph& glyph = kGlyphs[index];
  const uint32_t cell_x = static_cast<uint32_t>(index % kCellsAcross) * kCellWidth;
  const uint32_t cell_y = static_cast<uint32_t>(index / kCellsAcross) * kCellHeight;
  for (uint32_t row = 0; row < 5; ++row) {
    for (uint32_t column = 0; column < 3; ++column) {
      // Example: '1' has row 0 ".#.", so column 1 of font row 2 is set, texels x = cell_x+3..5, y
      // = cell_y+6..8.
      if (glyph.rows[row][column] == '#') set_font_pixel(sheet, cell_x, cell_y, column, kFirstBodyRow + row);
    }
  }
  // The accent is a single pixel over the right column, one row above the body.
  if (glyph.acute) set_font_pixel(sheet, cell_x, cell_y, 2, kAccentRow);
}

}  // namespace

const uint32_t kFontBlockSize = kSheetOffset + Gx::Texel::LevelSize(kSheetFormat, kSheetWidth, kSheetHeight);

bool InitFont(FontHeader* block) {
  if (block == nullptr || reinterpret_cast<uintptr_t>(block) % 32 != 0) return false;
  auto* bytes = reinterpret_cast<uint8_t*>(block);
  // Clears the header and the whole sheet, since pixels are only ORed in; stale bytes would show
  // as stray texels.
  std::memset(bytes, 0, kFontBlockSize);
  // Begins the header's lifetime in the caller's memory before its fields are filled.
  FontHeader* header = new (block) FontHeader;
  header->sheet_width = kSheetWidth;
  header->sheet_height = kSheetHeight;
  header->sheet_format = static_cast<uint8_t>(kSheetFormat);
  header->cell_width = kCellWidth;
  header->cell_height = kCellHeight;
  header->cells_across = kCellsAcross;
  header->glyph_count = kGlyphCount;
  header->sheet_offset = kSheetOffset;
  for (int i = 0; i < kGlyphCount; ++i) draw_glyph(bytes + kSheetOffset, i);
  s_font.store(header);
  return true;
}

const char* GetFontTexture(const char* text, void** sheet, int32_t* s, int32_t* t, int32_t* width) {
  const FontHeader* font = s_font.load();
  // Empty text counts as no character; s and t are left untouched here.
  if (font == nullptr || text == nullptr || *text == '\0') {
    if (sheet != nullptr) *sheet = nullptr;
    if (width != nullptr) *width = 0;
    return text;
  }
  int index = glyph_index(static_cast<unsigned char>(*text));
  // '?' is in the table, so the index is never negative after this.
  if (index < 0) index = glyph_index(kMissing);
  auto* bytes = reinterpret_cast<const uint8_t*>(font);
  if (sheet != nullptr) *sheet = const_cast<uint8_t*>(bytes + font->sheet_offset);
  // Example: '?' is glyph 40, column 40 % 16 = 8 and row 40 / 16 = 2, so s = 8 * 12 = 96 and t = 2
  // * 24 = 48.
  if (s != nullptr) *s = (index % font->cells_across) * font->cell_width;
  if (t != nullptr) *t = (index / font->cells_across) * font->cell_height;
  // Every glyph, the space included, advances by the full 12-texel cell.
  if (width != nullptr) *width = font->cell_width;
  return text + 1;
}

}  // namespace Plat::Os
