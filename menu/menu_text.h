#pragma once
// A string shown in a bitmap font. So far it keeps its string and its look; laying it out
// and drawing it are still to come.

#include "core/str.h"
#include "menu/menu_element.h"

namespace Font {
class Font;
}

namespace Menu {

// The background effect drawn behind the string.
enum TextEffect : int {
  kEffectNone = 0,
  kEffectOutline = 1,
  kEffectShadow = 2,
  kEffectDoubleShadow = 3,
};

class Text : public Element {
 public:
  Text() = default;

  bool AcceptsFocus() override { return m_focusable; }
  // Copies the string (null empties it); its buffer comes from the string heap.
  virtual void SetText(const char* text) { m_text = text; }
  // Shows at once what would still be revealed over time; 0 when nothing was left.
  virtual int ForceCompletion() { return 0; }

  const char* GetText() const { return m_text.GetText(); }
  void SetFont(Font::Font* font) { m_font = font; }
  Font::Font* GetFont() const { return m_font; }

  // Written directly by the description builder and by the containers for their title and
  // footer.
  Math::Vector m_wrap_dimensions{-1.0f, -1.0f, 0.0f, 1.0f};
  Gfx::Color m_hilite_color{1.0f, 1.0f, 1.0f, 1.0f};
  Gfx::Color m_bg_effect_color{0.0f, 0.0f, 0.0f, 0.5f};
  Math::Vector m_bg_effect_offset{1.0f, 1.0f, 0.0f, 1.0f};
  float m_leading = 1.0f;
  int m_bg_effect = kEffectShadow;
  bool m_auto_size = true;
  bool m_multi_line = false;
  bool m_multi_line_requested = false;
  bool m_focusable = false;

 private:
  Str::String m_text;
  Font::Font* m_font = nullptr;
};

}  // namespace Menu
