#pragma once
// Bitmap fonts: 256 glyphs packed in one texture page, each with its texture rectangle and
// advance width, and kerning. Strings may hold inline codes, a slash, a letter and digits
// with no terminator: /c1 to /c9 pick a colour of the colour table, /b1 to /b99 draw button
// glyph 127 + the number.
//
// Metrics file "images/fonts/%s.fnt.wii" (big-endian): header word, height, then for each
// of the 256 glyphs {start U, end U, start V, end V (f32), width (s32)} (5,128 bytes in all),
// then optionally a tail: an optional version tag "VER" + digit (with "2" one signed byte,
// the button offset, follows), first and last character (u32), the left and right
// adjustment tables (last - first + 1 signed bytes each), the pair count and the pairs
// {left (u16), right (u16), offset (s8)} sorted by left x 65536 + right. The page is the
// image file "images/fonts/%s.img.wii".
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"
#include "gfx/image.h"

namespace Font {

inline constexpr int kGlyphCount = 256;
inline constexpr uint32_t kMetricsSize = 8 + 20 * kGlyphCount;  // the fixed part: 5,128 bytes
inline constexpr int kColorCount = 10;

class Font : public Mem::Allocated {
 public:
  struct KernPair {
    uint16_t left;
    uint16_t right;
    int8_t offset;
  };

  // What get_char_type answers.
  enum CharType : int { kPlain = 0, kButton = 1, kColor = 2 };

  explicit Font(checksum32 name);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Reads a metrics file of `size` bytes; false when it is cut short or a count or range
  // in its tail says more than its bytes hold.
  bool ReadMetrics(const uint8_t* file, uint32_t size);

  const checksum32* GetName() const { return &name_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetPointSize() const { return height_; }
  int GetCharacterWidth(unsigned char c) const { return width_[c]; }
  float GetStartTexU(unsigned char c) const { return start_u_[c]; }
  float GetEndTexU(unsigned char c) const { return end_u_[c]; }
  float GetStartTexV(unsigned char c) const { return start_v_[c]; }
  float GetEndTexV(unsigned char c) const { return end_v_[c]; }
  Gfx::Image* GetImage() const { return image_.Get(); }
  void SetImage(Gfx::Image* image);
  int8_t GetButtonOffset() const { return button_offset_; }
  int GetFirst() const { return first_; }
  int GetLast() const { return last_; }
  bool HasAdjustments() const { return left_adjust_ != nullptr; }
  int GetPairCount() const { return pair_count_; }
  const Gfx::Color& GetCurrentColor() const { return current_color_; }
  const Gfx::Color& GetTableColor(int index) const { return colors_[index]; }

  // The kerning added before `c` when `previous` (0 at a string's start) came before it.
  int GetKernOffset(unsigned char c, unsigned char previous) const;
  // The width in pixels at scale 1.
  int GetStringWidth(const char* text) const;
  // Draws the string with its top left at (x, y), every glyph of it in one quad batch. The
  // drawn colour is the vertex colour (the text colour, then each colour code's) times the
  // tint. Kerning and the button offset are not scaled.
  void DrawString(const char* text, int x, int y, const Gfx::Color& tint, const Gfx::Color& color,
                  const Math::Vector& scale, bool ignore_color_codes);

  static int get_char_type(const char* s, int& length);
  static int string_length(const char* s);
  static int GetButtonCharacter(const char* s);

  Link::Node<Font>& GetNode() { return node_; }

 private:
  bool read_tail(const uint8_t* p, const uint8_t* end);
  void set_up_draw(const Math::Vector& scale);

  Link::Node<Font> node_;
  checksum32 name_;
  uint32_t height_ = 0;
  uint32_t header_ = 0;
  float start_u_[kGlyphCount] = {};
  float end_u_[kGlyphCount] = {};
  float start_v_[kGlyphCount] = {};
  float end_v_[kGlyphCount] = {};
  int width_[kGlyphCount] = {};
  Spt::Ref<Gfx::Image> image_;
  Gfx::Color colors_[kColorCount];
  Gfx::Color current_color_{0.0f, 0.0f, 0.0f, 1.0f};
  int first_ = 0;
  int last_ = 0;
  int8_t* left_adjust_ = nullptr;
  int8_t* right_adjust_ = nullptr;
  int pair_count_ = 0;
  KernPair* pairs_ = nullptr;
  int8_t button_offset_ = 0;
};

class Manager : public Mem::Allocated {
 public:
  Manager() = default;
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  static void Setup();
  // Destroys the manager and every font.
  static void Shutdown();

  // Loads the metrics and the page of the font `name` and appends it; null, leaving
  // nothing behind, when either cannot be loaded.
  Font* LoadFont(const char* name);
  // The earliest loaded font of that name checksum, or null.
  Font* GetFont(checksum32 name) const;
  void UnloadFont(checksum32 name);
  int GetFontCount() const;

 private:
  Link::List<Font> fonts_;
};

extern Manager* g_Manager;

}  // namespace Font
