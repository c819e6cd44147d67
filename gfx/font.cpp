/*
 * Loads fonts (a metrics file and an image page each), measures strings and draws them as textured
 * screen-space quads. Text may carry inline codes: "/c" and a digit switches the colour, "/b" and
 * one or two digits draws a button glyph. Spacing is each glyph's width plus kerning from a sorted
 * pair table and per-character left and right adjustments. The manager keeps the loaded fonts in a
 * list and lives in g_Manager between Setup and Shutdown.
 */
#include "gfx/font.h"

#include <cstdio>
#include <memory>

#include "core/byte_reader.h"
#include "core/convert.h"
#include "core/filesys.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "gfx/x_render_states.h"

namespace Font {

// Made by Manager::Setup and deleted by Manager::Shutdown.
Manager* g_Manager = nullptr;

namespace {

using namespace Plat::Gx;

constexpr uint32_t kFontMatrix = 0;
constexpr uint8_t kVtxFormat = 0;
// A button code draws glyph 127 plus its number: "/b1" draws 128, "/b12" draws 139.
constexpr int kButtonBase = 127;
// A scale within this band of 1 counts as unscaled, and such text is drawn with nearest filtering.
constexpr float kUnitLow = 0.999999f;
constexpr float kUnitHigh = 1.000001f;

// "/c1" to "/c9" choose entries 0 to 8 (digit minus one); each font copies the table into colors_
// when it is made.
constexpr Gfx::Color kColorTable[kColorCount] = {
    {0.65f, 0.65f, 0.65f, 1.0f}, {0.43f, 0.49f, 1.0f, 1.0f},   {0.34f, 0.74f, 0.25f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 0.0f, 0.0f, 1.0f},    {1.0f, 1.0f, 0.0f, 1.0f},     {0.984f, 0.5568f, 0.0f, 1.0f}, {0.76f, 0.64f, 0.41f, 1.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},    {0.0f, 0.0f, 0.0f, 1.0f},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_unit(float v) { return v >= kUnitLow && v <= kUnitHigh; }

// The whole file at `path` through the file manager, or an empty buffer.
struct FileBytes {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~FileBytes() { Mem::Free(data); }
};

// False without a file manager or file system, when the file cannot be opened, when a non-empty
// file's buffer cannot be had or on a short read. Any buffer stays in `out` and is freed by
// FileBytes even on failure.
bool read_file(const char* path, FileBytes& out) {
  File::System* system = File::g_Manager != nullptr ? File::g_Manager->GetFileSystem() : nullptr;
  File::Stream* stream = system != nullptr ? system->OpenFile(path, File::kModeAssetRead) : nullptr;
  if (stream == nullptr) return false;
  const uint32_t length = stream->GetLength();
  out.data = static_cast<uint8_t*>(Mem::Alloc(length));
  // A zero-length file counts as read, whatever Alloc answers for zero bytes.
  bool ok = out.data != nullptr || length == 0;
  if (ok && length != 0) {
    ok = stream->Read(reinterpret_cast<char*>(out.data), 1, static_cast<int>(length)) == static_cast<int>(length);
  }
  out.size = length;
  stream->Close();
  delete stream;
  return ok;
}

}  // namespace

// ---- Fonts ----

Font::Font(checksum32 name) : node_(this), name_(name) {
  for (int i = 0; i < kColorCount; ++i) colors_[i] = kColorTable[i];
}

Font::~Font() {
  Mem::DeleteArray(left_adjust_);
  Mem::DeleteArray(right_adjust_);
  Mem::DeleteArray(pairs_);
}

void Font::SetImage(Gfx::Image* image) {
  if (image != image_.Get()) image_ = image;
}

// The fixed part is the header, the height, then four float texture coordinates and a signed width
// per glyph; the size check before reading covers all of it.
bool Font::ReadMetrics(const uint8_t* file, uint32_t size) {
  if (file == nullptr || size < kMetricsSize) return false;
  Bytes::Reader in(file, size);
  header_ = in.U32();
  height_ = in.U32();
  for (int i = 0; i < kGlyphCount; ++i) {
    start_u_[i] = in.F32();
    end_u_[i] = in.F32();
    start_v_[i] = in.F32();
    end_v_[i] = in.F32();
    width_[i] = in.S32();
  }
  // A file of exactly the fixed size has no tail; any extra bytes must parse as a whole tail.
  return size == kMetricsSize || read_tail(file + kMetricsSize, file + size);
}

// The tail may open with a "VER" tag; "VER2" adds a signed button lift. Without the tag those four
// bytes are the first character. Then come the last character, a left and a right adjustment byte
// per character, and a counted list of 5-byte pairs (u16 left, u16 right, s8 offset).
bool Font::read_tail(const uint8_t* p, const uint8_t* end) {
  Bytes::Reader in(p, static_cast<size_t>(end - p));
  const uint8_t* tag = in.Take(4);
  if (tag == nullptr) return false;
  uint32_t first = Bytes::LoadBE32(tag);
  if (tag[0] == 'V' && tag[1] == 'E' && tag[2] == 'R') {
    if (tag[3] == '2') button_offset_ = in.S8();
    first = in.U32();
  }
  const uint32_t last = in.U32();
  if (!in.Ok() || last < first || last > INT32_MAX) return false;
  // Counted in 64 bits so the +1 cannot wrap: first 32 and last 126 give 95 characters, needing
  // 190 bytes.
  const uint64_t count = uint64_t{last} - first + 1;
  // Checked before allocating, so a count the file cannot hold never asks for memory.
  if (count * 2 > in.Remaining()) return false;
  left_adjust_ = Mem::NewArray<int8_t>(count);
  right_adjust_ = Mem::NewArray<int8_t>(count);
  if (left_adjust_ == nullptr || right_adjust_ == nullptr) return false;
  in.Read(left_adjust_, count);
  in.Read(right_adjust_, count);
  // Set only once both arrays are filled.
  first_ = static_cast<int>(first);
  last_ = static_cast<int>(last);
  const uint32_t pairs = in.U32();
  // Each pair takes 5 bytes; room is checked before allocation as above.
  if (!in.Ok() || uint64_t{pairs} * 5 > in.Remaining() || pairs > INT32_MAX) return false;
  if (pairs == 0) return true;
  pairs_ = Mem::NewArray<KernPair>(pairs);
  if (pairs_ == nullptr) return false;
  for (uint32_t i = 0; i < pairs; ++i) {
    pairs_[i].left = in.U16();
    pairs_[i].right = in.U16();
    pairs_[i].offset = in.S8();
  }
  pair_count_ = static_cast<int>(pairs);
  return in.Ok();
}

// The binary search needs pairs_ sorted by (left, right). The key puts the left glyph in the high
// 16 bits, so "A" then "V" gives 65 x 65536 + 86. A previous of 0 marks the first glyph: no pair
// lookup and no right adjustment.
int Font::GetKernOffset(unsigned char c, unsigned char previous) const {
  int k = 0;
  if (pair_count_ > 0 && previous != 0) {
    const uint32_t key = uint32_t{previous} * 65536 + c;
    int low = 0;
    int high = pair_count_ - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      const uint32_t probe = uint32_t{pairs_[middle].left} * 65536 + pairs_[middle].right;
      if (probe == key) {
        k = pairs_[middle].offset;
        break;
      }
      if (probe < key) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
  }
  if (first_ <= c && c <= last_ && right_adjust_ != nullptr && previous != 0) k += right_adjust_[c - first_];
  if (first_ <= previous && previous <= last_ && left_adjust_ != nullptr) k += left_adjust_[previous - first_];
  return k;
}

// A code "/c" plus digit is 3 chars, "/b" plus one or two digits is 3 or 4; anything else is plain
// with length 0, which callers treat as one char.
int Font::get_char_type(const char* s, int& length) {
  length = 0;
  if (s[0] != '/' || s[1] == '\0') return kPlain;
  if (s[1] == 'c' && is_digit(s[2])) {
    length = 3;
    return kColor;
  }
  if (s[1] == 'b' && is_digit(s[2])) {
    length = is_digit(s[3]) ? 4 : 3;
    return kButton;
  }
  return kPlain;
}

// Counts the quads drawn: colour codes none, button codes one each, so "/c2Hi/b12" gives 3.
int Font::string_length(const char* s) {
  int glyphs = 0;
  while (*s != '\0') {
    int length = 0;
    const int type = get_char_type(s, length);
    if (type == kPlain) length = 1;
    if (type != kColor) ++glyphs;
    s += length;
  }
  return glyphs;
}

// Input that is not a button code gives glyph 128, the same as "/b1".
int Font::GetButtonCharacter(const char* s) {
  if (s[0] != '/' || s[1] != 'b' || !is_digit(s[2])) return kButtonBase + 1;
  int value = s[2] - '0';
  if (is_digit(s[3])) value = value * 10 + (s[3] - '0');
  return value + kButtonBase;
}

// Sums unscaled widths and kerning as floats and rounds once at the end.
int Font::GetStringWidth(const char* text) const {
  if (text == nullptr) return 0;
  float sum = 0.0f;
  unsigned char previous = 0;
  for (const char* s = text; *s != '\0';) {
    unsigned char glyph = static_cast<unsigned char>(*s);
    if (s[0] == '/' && s[1] == 'c' && s[2] != '\0') {
      s += 3;
      continue;
    }
    if (s[0] == '/' && s[1] == 'b') {
      glyph = static_cast<unsigned char>(GetButtonCharacter(s));
      // A two-digit button code spans 4 chars, a one-digit code 3, and a bare "/b" at the end of
      // the string 2.
      s += is_digit(s[2]) && is_digit(s[3]) ? 4 : (s[2] != '\0' ? 3 : 2);
    } else {
      ++s;
    }
    sum += static_cast<float>(width_[glyph] + GetKernOffset(glyph, previous));
    previous = glyph;
  }
  return Convert::ToS32(sum);
}

// Clamps the page, filters it nearest only at unit scale, blends by source alpha, uses one stage
// that modulates the texture by the rasterised colour, and switches to screen space.
void Font::set_up_draw(const Math::Vector& scale) {
  auto* page = static_cast<Gfx::WiiImage*>(image_.Get());
  TexObj& texture = page->GetTexObj();
  InitTexObjWrapMode(texture, TexWrap::Clamp, TexWrap::Clamp);
  const TexFilter filter = is_unit(scale.x) && is_unit(scale.y) ? TexFilter::Near : TexFilter::Linear;
  InitTexObjFilter(texture, filter, filter);
  if (Gfx::g_WiiManager3D != nullptr) Gfx::g_WiiManager3D->SetTexture(0, page);
  SetBlendMode(BlendMode::Blend, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, LogicOp::Copy);
  // Turned off here; DrawString turns it back on at each return after this call.
  Gfx::g_Manager3D->EnableZTest(false);
  SetNumTevStages(1);
  SetTevOrder(0, 0, 0, RasColor::Color0A0);
  SetTevOp(0, TevMode::Modulate);
  Gfx::UseScreenSpace(kFontMatrix);
}

void Font::DrawString(const char* text, int x, int y, const Gfx::Color& tint, const Gfx::Color& color,
                      const Math::Vector& scale, bool ignore_color_codes) {
  // These returns come before any draw state changes, so nothing needs restoring.
  if (text == nullptr || text[0] == '\0' || !image_ || Gfx::g_Manager3D == nullptr) return;
  set_up_draw(scale);
  const int glyphs = string_length(text);
  // Each glyph takes 4 vertices and Begin takes a 16-bit count, so at most 16,383 glyphs fit; the
  // depth test is restored because set_up_draw already turned it off.
  if (glyphs == 0 || glyphs > UINT16_MAX / 4) {
    Gfx::g_Manager3D->EnableZTest(true);
    return;
  }
  // The tint goes to the ambient register, also recorded in g_RenderStates; the text colour goes
  // into each vertex and changes with colour codes.
  const Plat::Gx::Color ambient = Gfx::ColorBytes(tint);
  SetChanAmbColor(Channel::Color0A0, ambient);
  Gfx::g_RenderStates.ambient_color = ambient;
  Plat::Gx::Color vertex_color = Gfx::ColorBytes(color);
  SetNumChans(1);
  SetChanCtrl(Channel::Color0A0, true, ColorSrc::Register, ColorSrc::Vertex, 0, DiffuseFn::None, AttnFn::None);
  SetNumTexGens(1);
  SetTexCoordGen(0, TexGenType::Mtx2x4, TexGenSrc::Tex0, kIdentityTexMtx);
  current_color_ = color;

  const float top = static_cast<float>(y);
  // Quads are the font height times scale.y tall; a button glyph is shifted by button_offset_.
  const float bottom = top + static_cast<float>(height_) * scale.y;
  float pen = static_cast<float>(x);
  ClearVtxDesc();
  SetVtxDesc(Attr::Position, AttrType::Direct);
  SetVtxDesc(Attr::Color0, AttrType::Direct);
  SetVtxDesc(Attr::Tex0, AttrType::Direct);
  SetVtxAttrFmt(kVtxFormat, Attr::Position, CompCount::Two, CompType::S16, 0);
  SetVtxAttrFmt(kVtxFormat, Attr::Color0, CompCount::Four, CompType::Rgba8, 0);
  SetVtxAttrFmt(kVtxFormat, Attr::Tex0, CompCount::Two, CompType::F32, 0);
  // The count must equal the vertices emitted: string_length classifies with get_char_type as the
  // loop below does, so both count the same glyphs.
  Begin(Primitive::Quads, kVtxFormat, static_cast<uint16_t>(glyphs * 4));
  unsigned char previous = 0;
  for (const char* s = text; *s != '\0';) {
    int length = 0;
    const int type = get_char_type(s, length);
    float lift = 0.0f;
    unsigned char glyph = static_cast<unsigned char>(*s);
    if (type == kColor) {
      // "/c0" names no entry of the table: it changes nothing.
      const int entry = s[2] - '1';
      if (!ignore_color_codes && entry >= 0) {
        vertex_color = Gfx::ColorBytes(colors_[entry]);
        current_color_ = colors_[entry];
      }
      s += length;
      continue;
    }
    if (type == kButton) {
      glyph = static_cast<unsigned char>(GetButtonCharacter(s));
      lift = static_cast<float>(button_offset_);
      s += length;
    } else {
      ++s;
    }
    // Kerning moves the pen unscaled, while the glyph width below is multiplied by scale.x.
    pen += static_cast<float>(GetKernOffset(glyph, previous));
    previous = glyph;
    const float w = static_cast<float>(width_[glyph]) * scale.x;
    const int16_t left = Convert::ToS16(pen);
    const int16_t right = Convert::ToS16(pen + w);
    const int16_t upper = Convert::ToS16(top - lift);
    const int16_t lower = Convert::ToS16(bottom - lift);
    const float su = start_u_[glyph], eu = end_u_[glyph], sv = start_v_[glyph], ev = end_v_[glyph];
    // Corners go left-upper, left-lower, right-lower, right-upper, each with its matching texture
    // coordinates.
    const int16_t xs[4] = {left, left, right, right};
    const int16_t ys[4] = {upper, lower, lower, upper};
    const float us[4] = {su, su, eu, eu};
    const float vs[4] = {sv, ev, ev, sv};
    for (int i = 0; i < 4; ++i) {
      Position2s16(xs[i], ys[i]);
      Color4u8(vertex_color.r, vertex_color.g, vertex_color.b, vertex_color.a);
      TexCoord2f32(us[i], vs[i]);
    }
    pen += w;
  }
  End();
  Gfx::g_Manager3D->EnableZTest(true);
}

// ---- The manager ----

Manager::~Manager() { fonts_.DestroyContents(); }

// Calling it again keeps the existing manager.
void Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

// Reads images/fonts/<name>.fnt.wii and then the page <name>.img.wii. The unique_ptr deletes the
// font on every failed return; only a fully loaded font joins the list and is released to the
// caller.
Font* Manager::LoadFont(const char* name) {
  if (name == nullptr) return nullptr;
  std::unique_ptr<Font, void (*)(Font*)> font(new Font(Crc::GenerateCRCFromString(name)),
                                              [](Font* f) { delete f; });
  if (font == nullptr) return nullptr;
  char path[160];
  // A name too long for the buffer is refused rather than cut; the page path then fits too, its
  // suffix being the same length.
  if (std::snprintf(path, sizeof path, "images/fonts/%s.fnt.wii", name) >= static_cast<int>(sizeof path)) {
    return nullptr;
  }
  {
    // Scoped so the file buffer is freed before the page loads.
    FileBytes metrics;
    if (!read_file(path, metrics) || !font->ReadMetrics(metrics.data, metrics.size)) return nullptr;
  }
  std::snprintf(path, sizeof path, "images/fonts/%s.img.wii", name);
  Gfx::WiiImage* page = Gfx::Manager2D::CreateImage();
  if (page == nullptr) return nullptr;
  if (!page->Load(path)) {
    // The page is not yet the font's, so it is deleted here.
    delete page;
    return nullptr;
  }
  font->SetImage(page);
  fonts_.Append(&font->GetNode());
  return font.release();
}

// Linear search in load order; the first font with the checksum wins.
Font* Manager::GetFont(checksum32 name) const {
  for (Font* font : fonts_) {
    if (*font->GetName() == name) return font;
  }
  return nullptr;
}

// An unknown name deletes null, which does nothing.
void Manager::UnloadFont(checksum32 name) { delete GetFont(name); }

int Manager::GetFontCount() const {
  int count = 0;
  for (Font* font : fonts_) {
    (void)font;
    ++count;
  }
  return count;
}

}  // namespace Font
