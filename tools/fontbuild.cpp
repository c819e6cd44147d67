// fontbuild: builds bitmap fonts from a glyph source.
//
//   fontbuild SOURCE OUTPUT_FOLDER
//
// For each font of the source it writes "images/fonts/NAME.fnt.wii" (the metrics, with a
// "VER2" tail: button glyphs lifted by one pixel unit, the kerning pairs), the page's image
// file "images/fonts/NAME.img.wii" and its texel file under "images/imgdat/" into the
// output folder. The page is 16 x 16 cells of 4-bit palette indices over two RGB5A3
// entries (clear, white). Glyphs 128 to 139 are the button glyphs: framed boxes.
//
// Source lines: "font NAME HEIGHT", "glyph C R1 R2 R3 R4 R5" (rows of '#' and '.'; a letter
// also gives its lower case; "space" is ' '), "kern L R OFFSET"; '#' starts a comment.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "tools/lib/font_file_writer.h"
#include "tools/lib/image_writer.h"

namespace {

// The 3 x 5 shape fills only part of the 4 x 6 cell, which leaves a blank column and row between
// glyphs. Both sizes are multiplied by the font's unit.
constexpr int kCellPixels[2] = {4, 6};  // a cell's width and height in glyph pixels
constexpr int kShapeRows = 5;
constexpr int kShapeColumns = 3;
// Characters 128 to 139, twelve in all, are drawn as frames rather than read from the source.
constexpr int kFirstButton = 128;
constexpr int kLastButton = 139;

struct FontDesc {
  std::string name;
  uint32_t height = 0;
};

struct Kern {
  unsigned char left = 0;
  unsigned char right = 0;
  int offset = 0;
};

struct Source {
  std::vector<FontDesc> fonts;
  // Shapes are keyed by character and shared by every font in the source; a later glyph line for
  // the same character replaces the earlier one.
  std::map<unsigned char, std::vector<std::string>> shapes;
  std::vector<Kern> kerns;
};

bool parse_glyph(std::istringstream& in, Source& source) {
  std::string name;
  in >> name;
  // "space" maps to ' ' and a one-character name maps to itself; any other name yields 0, which is
  // refused only after the rows have been read.
  const unsigned char c = name == "space" ? ' ' : static_cast<unsigned char>(name.size() == 1 ? name[0] : 0);
  std::vector<std::string> rows(kShapeRows);
  for (std::string& row : rows) {
    in >> row;
    if (row.size() != kShapeColumns) return false;
  }
  if (c == 0) return false;
  source.shapes[c] = rows;
  // An upper-case letter also fills its lower-case slot, so "glyph A" sets both 'A' and 'a'.
  if (std::isalpha(c)) source.shapes[static_cast<unsigned char>(std::tolower(c))] = rows;
  return true;
}

bool parse(const std::string& path, Source& source) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    std::istringstream in(line);
    std::string word;
    // Only a line whose first word begins with '#' is skipped, so a '#' inside a glyph row is
    // still pixel data.
    if (!(in >> word) || word[0] == '#') continue;
    bool ok = true;
    if (word == "font") {
      FontDesc desc;
      ok = static_cast<bool>(in >> desc.name >> desc.height) && desc.height > 0;
      source.fonts.push_back(desc);
    } else if (word == "glyph") {
      ok = parse_glyph(in, source);
    } else if (word == "kern") {
      std::string left, right;
      Kern kern;
      ok = static_cast<bool>(in >> left >> right >> kern.offset) && left.size() == 1 && right.size() == 1;
      kern.left = static_cast<unsigned char>(left[0]);
      kern.right = static_cast<unsigned char>(right[0]);
      source.kerns.push_back(kern);
    } else {
      ok = false;
    }
    // Parsing stops at the first bad line and reports its 1-based number, with blank and comment
    // lines counted.
    if (!ok) {
      std::fprintf(stderr, "fontbuild: %s:%d: not a font, glyph or kern line\n", path.c_str(), number);
      return false;
    }
  }
  return true;
}

// The page's 4-bit indices: 1 where a glyph pixel is set.
GfxTool::IndexLevel draw_page(const Source& source, int unit) {
  // For example, height 14 gives unit 2, so each cell is 8 x 12 and the page is 128 x 192.
  const int cell_w = kCellPixels[0] * unit, cell_h = kCellPixels[1] * unit;
  GfxTool::IndexLevel page{static_cast<uint32_t>(16 * cell_w), static_cast<uint32_t>(16 * cell_h), {}};
  page.texels.assign(size_t{page.width} * page.height, 0);
  auto set = [&](int c, int x, int y) {
    // Cell c sits in column c % 16 and row c / 16; 'A' (65) lands in column 1, row 4.
    const size_t px = size_t(c % 16) * cell_w + x, py = size_t(c / 16) * cell_h + y;
    page.texels[py * page.width + px] = 1;
  };
  for (const auto& [c, rows] : source.shapes) {
    for (int row = 0; row < kShapeRows; ++row) {
      for (int column = 0; column < kShapeColumns; ++column) {
        // Any character other than '#' leaves the pixel clear.
        if (rows[row][column] != '#') continue;
        // Each shape pixel becomes a unit x unit block.
        for (int dy = 0; dy < unit; ++dy) {
          for (int dx = 0; dx < unit; ++dx) set(c, column * unit + dx, row * unit + dy);
        }
      }
    }
  }
  for (int c = kFirstButton; c <= kLastButton; ++c) {
    // The frame covers the cell minus its last unit of rows and columns, with walls one unit
    // thick. With unit 1 that is a 3 x 5 box with a hollow 1 x 3 centre.
    for (int y = 0; y < cell_h - unit; ++y) {
      for (int x = 0; x < cell_w - unit; ++x) {
        if (x < unit || y < unit || x >= cell_w - 2 * unit || y >= cell_h - 2 * unit) set(c, x, y);
      }
    }
  }
  return page;
}

GfxTool::FontMetrics metrics_of(const Source& source, const FontDesc& desc, int unit) {
  GfxTool::FontMetrics metrics;
  metrics.height = desc.height;
  for (int c = 0; c < 256; ++c) {
    // Each glyph's texture coordinates span its own 1/16 of the page; 'A' gets u from 1/16 to 2/16
    // and v from 4/16 to 5/16.
    const float u = static_cast<float>(c % 16) / 16.0f, v = static_cast<float>(c / 16) / 16.0f;
    const bool drawn = source.shapes.count(static_cast<unsigned char>(c)) != 0 || (c >= kFirstButton && c <= kLastButton);
    // A drawn glyph or a button advances by a full cell width in pixels; any other character gets
    // width 0.
    metrics.glyphs[c] = {u, u + 1.0f / 16.0f, v, v + 1.0f / 16.0f, drawn ? kCellPixels[0] * unit : 0};
  }
  metrics.tail = GfxTool::FontMetrics::Tail::Ver2;
  // The buttons are lifted by one unit, matching the unit their pixels were drawn with.
  metrics.button_offset = static_cast<int8_t>(unit);
  metrics.left = {0};
  metrics.right = {0};
  std::vector<GfxTool::FontPair> pairs;
  for (const Kern& kern : source.kerns) {
    // Each kern line yields two pairs, one as written and one lowercased, matching the lower-case
    // copies of letter glyphs. For non-letters, both pairs come out the same.
    for (bool lower : {false, true}) {
      const auto left = static_cast<uint16_t>(lower ? std::tolower(kern.left) : kern.left);
      const auto right = static_cast<uint16_t>(lower ? std::tolower(kern.right) : kern.right);
      // The offset is given in glyph pixels and scaled by the unit.
      pairs.push_back({left, right, static_cast<int8_t>(kern.offset * unit)});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const GfxTool::FontPair& a, const GfxTool::FontPair& b) {
    // The key is left << 16 | right, so pairs sort by their left character, then by their right.
    return (uint32_t{a.left} << 16 | a.right) < (uint32_t{b.left} << 16 | b.right);
  });
  metrics.pairs = pairs;
  return metrics;
}

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // Creates the missing folders such as images/fonts and images/imgdat; the stream's state after
  // the write is the result.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool build(const Source& source, const FontDesc& desc, const std::filesystem::path& folder) {
  // Heights 7 to 13 give unit 1 and 14 gives 2; any height below 7 still gets unit 1.
  const int unit = std::max(1, static_cast<int>(desc.height / 7));
  // The checksum of "fonts/NAME" goes to PaletteImage and also names the texel file.
  const uint32_t checksum = Crc::GenerateCRCFromString(("fonts/" + desc.name).c_str());
  // Index 0 is clear and index 1 opaque white, matching the 0 and 1 texels that draw_page writes.
  const std::vector<Plat::Gx::Color> palette = {{0, 0, 0, 0}, {255, 255, 255, 255}};
  const GfxTool::ImageFiles page =
      GfxTool::PaletteImage(checksum, GfxTool::kFourBitPaletteFormat, GfxTool::kRgb5a3Palette, draw_page(source, unit), palette);
  const std::string base = "images/fonts/" + desc.name;
  // The && stops at the first failed write, so files written before it stay on disk.
  return write(folder / (base + ".fnt.wii"), GfxTool::WriteFontMetrics(metrics_of(source, desc, unit))) &&
         write(folder / (base + ".img.wii"), GfxTool::WriteImageHeader(page.header)) &&
         write(folder / GfxTool::TexelFileName(checksum), page.texels);
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count gives 2, and a parse or write failure gives 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontbuild SOURCE OUTPUT_FOLDER\n");
    return 2;
  }
  Source source;
  if (!parse(argv[1], source)) return 1;
  // Every font draws the same shapes and differs only in its height and unit. A source with no
  // font line writes nothing and exits with 0.
  for (const FontDesc& desc : source.fonts) {
    if (!build(source, desc, argv[2])) {
      std::fprintf(stderr, "fontbuild: cannot write the font \"%s\" into %s\n", desc.name.c_str(), argv[2]);
      return 1;
    }
  }
  return 0;
}
