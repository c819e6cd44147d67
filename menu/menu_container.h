#pragma once
// The element that holds others: its children in z-priority order, its title and footer
// texts, its pictures and borders. It hands the focus on to a child, searches its subtree,
// and relays transitions, colour, scale and alpha to its children.
//
// Children come in with AddChild and go through Manager::DestroyElement. Walks that call
// into children (which may run scripts) note the next child's id first and stop once the
// container, or the child they would visit next, is gone or moved elsewhere.

#include <cstdint>

#include "core/spt.h"
#include "gfx/image.h"
#include "menu/menu_element.h"
#include "menu/menu_text.h"

namespace Menu {

// Index of a border picture, clockwise from the top-left corner.
enum Border : int {
  kBorderTopLeft = 0,
  kBorderTop = 1,
  kBorderTopRight = 2,
  kBorderRight = 3,
  kBorderBottomRight = 4,
  kBorderBottom = 5,
  kBorderBottomLeft = 6,
  kBorderLeft = 7,
  kBorderCount = 8,
};

class Container : public Element {
 public:
  // Makes the title ("left", "top") and the footer ("center", "bottom") through the
  // manager's factory, so they take the two ids before the container's.
  Container();
  ~Container() override;

  int HandleRefMessage(Ref::ObjRef* sender, int message, void* data) override;
  int Update() override;
  void UpdateEffectivePosition(const Math::Vector& min, const Math::Vector& max) override;
  void MarkDirty() override;
  Element* SetFocus() override;
  bool AcceptsFocus() override;
  bool TreeAcceptsFocus() override;
  void StartTransition(checksum32 name, bool from_parent) override;
  void StopTransition() override;
  void SetBaseAlpha(float alpha) override;
  void SetTransitionColor(Gfx::Color& color) override;
  void SetTransitionScale(Math::Vector& scale) override;
  Element* GetElementByName(checksum32 name) override;
  Element* GetElementById(unsigned int id) override;
  void Resize() override = 0;

  virtual void AutoScroll() {}
  virtual void AddChild(Element* element);
  virtual void DestroyChildren();
  virtual void DestroyChildByIndex(int index);
  virtual void RepositionChildren() {}
  virtual void SetBackgroundImage(Gfx::Image* image);
  virtual void RemoveBackgroundImage();
  virtual void SetBackgroundColor(Gfx::Color color) { m_background_color = color; }
  virtual void SetHiliteImage(Gfx::Image* image) { m_hilite_image = image; }
  virtual void SetHiliteColor(const Gfx::Color& color) { m_hilite_color = color; }
  virtual void SetTitle(char* text);
  virtual void SetTitleColor(const Gfx::Color& color);
  virtual void SetTitleOffset(Math::Vector offset);
  virtual void SetTitleFont(Font::Font* font);
  virtual void SetTitleEffect(int effect);
  virtual void SetTitleEffectOffset(Math::Vector offset);
  virtual void SetTitleEffectColor(Gfx::Color color);
  virtual void SetFooter(char* text);
  virtual void SetFooterOffset(Math::Vector offset);
  virtual void SetFooterFont(Font::Font* font);
  virtual void SetFooterEffect(int effect);
  virtual void SetFooterEffectOffset(Math::Vector offset);
  virtual void SetFooterEffectColor(Gfx::Color color);
  virtual void SetFont(Font::Font* font);
  virtual void EnableBackground(bool enabled) { m_background_enabled = enabled; }
  // Only the eight Border values name a picture; another changes nothing.
  virtual void SetBorderImage(Border border, Gfx::Image* image);
  virtual void SetSizeOffset(Math::Vector offset) { m_size_offset = offset; }
  virtual void SetHiliteSizeOffset(Math::Vector offset) { m_hilite_size_offset = offset; }

  void SetEntrySpacing(int spacing) { m_entry_spacing = spacing; }
  void SetFocusable(bool focusable) { m_focusable = focusable; }
  void SetAutoScroll(bool auto_scroll) { m_auto_scroll = auto_scroll; }
  void SetAutoResize(bool auto_resize) { m_auto_resize = auto_resize; }
  int GetNumChildren() const;
  // The child at that place in list order (0 the head), or null.
  Element* GetChildByIndex(int index) const;
  Element* GetFirstChild() const { return m_children.GetFirst(); }
  // The thicknesses grow to the edge pictures' sizes; corners do not count.
  void CalculateBorderDimensions();
  Text* GetTitle() const { return m_title; }
  Text* GetFooter() const { return m_footer; }
  bool IsBackgroundEnabled() const { return m_background_enabled; }
  uint32_t GetBorderLeft() const { return m_border_left; }
  uint32_t GetBorderRight() const { return m_border_right; }
  uint32_t GetBorderTop() const { return m_border_top; }
  uint32_t GetBorderBottom() const { return m_border_bottom; }

  // Written directly by the description builder and the natives.
  bool m_hilite_selected = false;
  bool m_propagate_focus = true;
  bool m_auto_focus = true;

 protected:
  // Calls visit with each child in list order; false when the container itself went away
  // on the way (then nothing of it may be touched). The walk also ends when visit answers
  // false or the next child has gone or left this container.
  template <class Visit>
  bool walk_children(Visit visit);
  // The child's focus, taken away before it is destroyed: its "unfocus" handlers run.
  static void unfocus_before_destroying(Element* child);
  // Places the title and the footer inside the container's own rectangle.
  void place_title_and_footer();

  Link::List<Element> m_children;
  Math::Vector m_size_offset{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector m_hilite_size_offset{0.0f, 0.0f, 0.0f, 1.0f};
  Gfx::Color m_background_color{1.0f, 1.0f, 1.0f, 1.0f};
  Gfx::Color m_hilite_color{1.0f, 1.0f, 1.0f, 1.0f};
  Spt::Ref<Gfx::Image> m_background_image;
  Spt::Ref<Gfx::Image> m_hilite_image;
  Spt::Ref<Gfx::Image> m_border_images[kBorderCount];
  int m_entry_spacing = 0;
  Text* m_title = nullptr;
  Text* m_footer = nullptr;
  uint32_t m_border_left = 0;
  uint32_t m_border_right = 0;
  uint32_t m_border_top = 0;
  uint32_t m_border_bottom = 0;
  bool m_background_enabled = false;
  bool m_auto_scroll = false;
  bool m_auto_resize = true;
  bool m_focusable = true;

 private:
  // Inserts the node by the child-order rule: from the tail, after the first node whose
  // key, as unsigned, is not smaller.
  void insert_in_order(Link::KeyedNode<Element>& node);
  Element* child_sending(const Ref::ObjRef* sender) const;
};

// A container that keeps the size it is given. The menus' root "screen" is one.
class Panel : public Container {
 public:
  void Resize() override;
};

// A panel that takes the focus as one unit, hiliting all its children while it has it,
// and sizes itself around them.
class PanelChoice : public Container {
 public:
  void Resize() override;
  Element* SetFocus() override;
  void RemoveFocus() override;
  bool AcceptsFocus() override;
};

}  // namespace Menu
