#pragma once
// Writes font metrics files: the header word, the height, 256 glyphs of {start U, end U,
// start V, end V, width}, then the tail when there is one: none, plain (first character at
// once), "VER1" or "VER2" (with the button offset byte) before the first character; the
// last character, the two adjustment tables and the kerning pairs. Counts can be given as
// they should not be, so that damaged files can be made.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace GfxTool {

struct FontGlyph {
  float start_u = 0.0f;
  float end_u = 0.0f;
  float start_v = 0.0f;
  float end_v = 0.0f;
  int32_t width = 0;
};

struct FontPair {
  uint16_t left = 0;
  uint16_t right = 0;
  int8_t offset = 0;
};

struct FontMetrics {
  enum class Tail { None, Plain, Ver1, Ver2 };

  uint32_t header = 0;
  uint32_t height = 0;
  std::array<FontGlyph, 256> glyphs{};
  Tail tail = Tail::None;
  int8_t button_offset = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  std::vector<int8_t> left;   // last - first + 1 entries
  std::vector<int8_t> right;  // likewise
  std::vector<FontPair> pairs;
  std::optional<uint32_t> pair_count;  // written in place of the pairs' count
};

std::vector<uint8_t> WriteFontMetrics(const FontMetrics& metrics);

}  // namespace GfxTool
