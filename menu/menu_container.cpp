/*
 * Implements the container elements. Children sit in a list ordered by z priority. Most operations
 * pass down to every child and to the container's own title and footer texts, which are not in
 * that list. Any loop that runs child code goes through walk_children. It saves the next sibling
 * and its id before each visit, and stops if the container or that sibling has since been
 * destroyed or moved. Paths that run code on the container itself record its id and check liveness
 * afterwards. PanelChoice sizes itself to its children and highlights all of them when it takes
 * the focus.
 */
#include "menu/menu_container.h"

#include <algorithm>
#include <cmath>

#include "menu/live_elements.h"
#include "menu/menu.h"

namespace Menu {
namespace {

// Checks that the id still maps to this address, since the address alone could have been reused
// after a delete.
bool is_live(const Element* element, unsigned int id) { return LiveElements::Find(id) == element; }

// NaN and negative values become 0, and values over 1 become 1.
float clamp_alpha(float alpha) {
  if (std::isnan(alpha) || alpha < 0.0f) {
    return 0.0f;
  }
  return std::min(alpha, 1.0f);
}

Text* make_text(Justification horizontal, Justification vertical) {
  // The text is made with the name 0. With no manager there is no text, and every title and footer
  // setter then does nothing.
  Text* text = g_Manager == nullptr ? nullptr : static_cast<Text*>(g_Manager->CreateElement(Names::kText, 0));
  if (text != nullptr) {
    text->SetJustification(horizontal, vertical);
  }
  return text;
}

}  // namespace

template <class Visit>
bool Container::walk_children(Visit visit) {
  // Records whether the container was live at entry. A container that is not registered, such as
  // one inside its own destructor, is not stopped by its missing entry.
  const bool entered = is_live(this, m_id);
  for (Element* child = m_children.GetFirst(); child != nullptr;) {
    // The next sibling and its id are taken before the visit, because the visit may delete and
    // unlink the current child.
    Link::Node<Element>* next_node = child->GetChildNode().GetNext();
    Element* next = next_node->IsHead() ? nullptr : next_node->GetOwner();
    const unsigned int next_id = next == nullptr ? 0 : next->GetId();
    const bool go_on = visit(child);
    // Returning false tells the caller that the container itself is gone and must not be touched.
    if (entered && !is_live(this, m_id)) {
      return false;
    }
    // The walk also ends, returning true, when the visitor asks to stop, or when the saved sibling
    // died, moved to another parent or was unlinked.
    if (!go_on || next == nullptr || !is_live(next, next_id) || next->GetParent() != this ||
        !next->GetChildNode().IsLinked()) {
      return true;
    }
    child = next;
  }
  return true;
}

Container::Container() {
  m_title = make_text(Names::kLeft, Names::kTop);
  m_footer = make_text(Names::kCenter, Names::kBottom);
}

Container::~Container() {
  // The children go first, then the footer and title. Those two are destroyed through the manager,
  // which ignores either one if it is already gone.
  DestroyChildren();
  if (g_Manager != nullptr) {
    g_Manager->DestroyElement(m_footer);
    g_Manager->DestroyElement(m_title);
  }
  for (Spt::Ref<Gfx::Image>& image : m_border_images) {
    image = nullptr;
  }
  m_hilite_image = nullptr;
  m_background_image = nullptr;
}

Element* Container::child_sending(const Ref::ObjRef* sender) const {
  for (Element* child : m_children) {
    // Children are compared as ObjRef pointers, the form in which the message carries its sender.
    if (static_cast<const Ref::ObjRef*>(child) == sender) {
      return child;
    }
  }
  return nullptr;
}

int Container::HandleRefMessage(Ref::ObjRef* sender, int message, void* data) {
  if (message != kMessageZPriorityChanged) {
    return Element::HandleRefMessage(sender, message, data);
  }
  // Only a child of this list moves: a container the sender has left must not take it.
  if (Element* child = child_sending(sender)) {
    // The child is unlinked and reinserted by the key it now carries.
    child->GetChildNode().Remove();
    insert_in_order(child->GetChildNode());
  }
  return 0;
}

void Container::insert_in_order(Link::KeyedNode<Element>& node) {
  Link::Node<Element>& head = m_children.GetHead();
  // Scans from the tail backwards and inserts the node after the first one whose key is at least
  // its own. Keys therefore run from high at the head to low at the tail, and an equal key goes
  // behind the existing ones. For example, keys 9, 5, 2 with a new 5 become 9, 5, new 5, 2.
  for (Link::Node<Element>* at = head.GetPrevious(); at != &head; at = at->GetPrevious()) {
    if (static_cast<Link::KeyedNode<Element>*>(at)->GetKey() >= node.GetKey()) {
      node.InsertAfter(at);
      return;
    }
  }
  // When no node has an equal or larger key, the node becomes the first child.
  node.InsertAfter(&head);
}

void Container::AddChild(Element* element) {
  if (element == nullptr || element == this) {
    return;
  }
  // The previous container lets go, so the child's messages reach only this one.
  if (Element* previous = element->GetParent()) {
    previous->DeleteReference(element, true);
  }
  MakeReference(element);
  element->SetParent(this);
  // The key is the child's z priority at the moment it is added. The child is unlinked first, so
  // one already in a list is moved rather than linked twice.
  element->GetChildNode().SetKey(static_cast<uint32_t>(element->GetZPriority()));
  element->GetChildNode().Remove();
  insert_in_order(element->GetChildNode());
  Resize();
  if (m_auto_scroll) {
    AutoScroll();
  }
  // Auto-focus fires only when the first child arrives, that is, when the count becomes 1.
  if (m_auto_focus && TreeAcceptsFocus() && GetNumChildren() == 1) {
    SetFocus();
  }
}

void Container::unfocus_before_destroying(Element* child) {
  // A focused child is marked dying before it loses the focus, so the handlers run by RemoveFocus
  // see it as leaving.
  if (child->IsInFocus()) {
    child->SetState(kDying);
    child->RemoveFocus();
  }
}

void Container::DestroyChildren() {
  // The container is dying during the walk, so TreeAcceptsFocus refuses it. Its old state is
  // restored only if it survived.
  const signed char state = GetState();
  SetState(kDying);
  const bool still_here = walk_children([](Element* child) {
    const unsigned int id = child->GetId();
    unfocus_before_destroying(child);
    // Unfocusing may itself destroy the child, so the child is checked again by id.
    if (is_live(child, id) && g_Manager != nullptr) {
      g_Manager->DestroyElement(child);
    }
    return true;
  });
  if (still_here) {
    SetState(state);
  }
}

void Container::DestroyChildByIndex(int index) {
  Element* child = GetChildByIndex(index);
  if (child == nullptr) {
    return;
  }
  const unsigned int own_id = m_id;
  const bool entered = is_live(this, own_id);
  const unsigned int id = child->GetId();
  unfocus_before_destroying(child);
  if (is_live(child, id) && g_Manager != nullptr) {
    g_Manager->DestroyElement(child);
  }
  // The children are repositioned unless the container was live on entry and has since been
  // destroyed.
  if (!entered || is_live(this, own_id)) {
    RepositionChildren();
  }
}

int Container::GetNumChildren() const {
  int count = 0;
  for (Element* child : m_children) {
    static_cast<void>(child);
    ++count;
  }
  return count;
}

Element* Container::GetChildByIndex(int index) const {
  if (index < 0) {
    return nullptr;
  }
  for (Element* child : m_children) {
    // The index is zero-based, and an index past the end gives null.
    if (index-- == 0) {
      return child;
    }
  }
  return nullptr;
}

int Container::Update() {
  int answer = 0;
  const bool still_here = walk_children([&answer](Element* child) {
    // A child that reports kResultTreeChanged stops the walk. The container then passes that
    // result up without running its own update.
    answer = child->Update();
    return answer != kResultTreeChanged;
  });
  if (!still_here || answer == kResultTreeChanged) {
    return kResultTreeChanged;
  }
  return Element::Update();
}

void Container::place_title_and_footer() {
  const Math::Vector& corner = m_effective_position;
  const Math::Vector size = GetEffectiveDimensions();
  // The title and footer are placed within the container's rectangle, from its corner to that
  // corner plus its size.
  const Math::Vector far(corner.x + size.x, corner.y + size.y, corner.z + size.z, corner.w);
  for (Text* text : {m_title, m_footer}) {
    if (text != nullptr) {
      text->UpdateEffectivePosition(corner, far);
    }
  }
}

void Container::UpdateEffectivePosition(const Math::Vector& min, const Math::Vector& max) {
  Element::UpdateEffectivePosition(min, max);
  // The children are placed from the new position before the title and footer are.
  RepositionChildren();
  place_title_and_footer();
}

void Container::MarkDirty() {
  Element::MarkDirty();
  for (Element* child : m_children) {
    child->MarkDirty();
  }
}

// m_focusable governs only the container itself; TreeAcceptsFocus also looks at the children.
bool Container::AcceptsFocus() { return !IsDying() && !IsHidden() && m_focusable; }

bool Container::TreeAcceptsFocus() {
  if (IsDying()) {
    return false;
  }
  for (Element* child : m_children) {
    // One visible child whose tree can take the focus is enough. Otherwise the answer is the
    // container's own AcceptsFocus.
    if (child->TreeAcceptsFocus() && !child->IsHidden()) {
      return true;
    }
  }
  return AcceptsFocus();
}

Element* Container::SetFocus() {
  // With propagation on, the focus goes to the first visible child in z order that can take it,
  // and whatever that child returns holds the focus. The container takes the focus itself only
  // when no child does.
  if (m_propagate_focus) {
    for (Element* child : m_children) {
      if (!child->IsHidden() && child->TreeAcceptsFocus()) {
        return child->SetFocus();
      }
    }
  }
  if (!AcceptsFocus()) {
    return nullptr;
  }
  take_focus();
  return this;
}

void Container::StartTransition(checksum32 name, bool from_parent) {
  const unsigned int own_id = m_id;
  const bool entered = is_live(this, own_id);
  Element::StartTransition(name, from_parent);
  // The base transition may destroy this container. Its children are started, with from_parent
  // true, only if it survived.
  if (entered && !is_live(this, own_id)) {
    return;
  }
  walk_children([name](Element* child) {
    child->StartTransition(name, true);
    return true;
  });
}

void Container::StopTransition() {
  Element::StopTransition();
  walk_children([](Element* child) {
    child->StopTransition();
    return true;
  });
}

void Container::SetBaseAlpha(float alpha) {
  // The clamped value is what is passed down, so every child, the title and the footer each get a
  // value in [0, 1].
  const float clamped = clamp_alpha(alpha);
  Element::SetBaseAlpha(clamped);
  for (Element* child : m_children) {
    child->SetBaseAlpha(clamped);
  }
  for (Text* text : {m_title, m_footer}) {
    if (text != nullptr) {
      text->SetBaseAlpha(clamped);
    }
  }
}

void Container::SetTransitionColor(Gfx::Color& color) {
  Element::SetTransitionColor(color);
  for (Element* child : m_children) {
    child->SetTransitionColor(color);
  }
  for (Text* text : {m_title, m_footer}) {
    if (text != nullptr) {
      text->SetTransitionColor(color);
    }
  }
}

void Container::SetTransitionScale(Math::Vector& scale) {
  m_transition_props.m_scale = scale;
  // MarkDirty also marks every child.
  MarkDirty();
  for (Element* child : m_children) {
    child->SetTransitionScale(scale);
  }
  for (Text* text : {m_title, m_footer}) {
    if (text != nullptr) {
      text->SetTransitionScale(scale);
    }
  }
}

Element* Container::GetElementByName(checksum32 name) {
  // The search is depth first, the container before its children, and the first match wins. The
  // title and footer are not searched.
  if (Element* self = Element::GetElementByName(name)) {
    return self;
  }
  for (Element* child : m_children) {
    if (Element* found = child->GetElementByName(name)) {
      return found;
    }
  }
  return nullptr;
}

Element* Container::GetElementById(unsigned int id) {
  if (Element* self = Element::GetElementById(id)) {
    return self;
  }
  for (Element* child : m_children) {
    if (Element* found = child->GetElementById(id)) {
      return found;
    }
  }
  return nullptr;
}

void Container::SetBackgroundImage(Gfx::Image* image) {
  m_background_image = image;
  m_background_enabled = true;
}

void Container::RemoveBackgroundImage() {
  m_background_image = nullptr;
  m_background_enabled = false;
}

void Container::SetBorderImage(Border border, Gfx::Image* image) {
  // Out-of-range border indices are ignored.
  if (border < 0 || border >= kBorderCount) {
    return;
  }
  m_border_images[border] = image;
  CalculateBorderDimensions();
  Resize();
}

void Container::CalculateBorderDimensions() {
  if (const Gfx::Image* left = m_border_images[kBorderLeft].Get()) {
    // Each border size only grows: it becomes the larger of its current size and the image's size,
    // so a smaller image never shrinks it.
    m_border_left = std::max(m_border_left, left->GetWidth());
  }
  if (const Gfx::Image* right = m_border_images[kBorderRight].Get()) {
    m_border_right = std::max(m_border_right, right->GetWidth());
  }
  if (const Gfx::Image* top = m_border_images[kBorderTop].Get()) {
    m_border_top = std::max(m_border_top, top->GetHeight());
  }
  if (const Gfx::Image* bottom = m_border_images[kBorderBottom].Get()) {
    m_border_bottom = std::max(m_border_bottom, bottom->GetHeight());
  }
}

void Container::SetTitle(char* text) {
  if (m_title != nullptr) {
    m_title->SetText(text);
  }
}

void Container::SetFooter(char* text) {
  if (m_footer == nullptr) {
    return;
  }
  m_footer->SetText(text);
  const Math::Vector& corner = m_effective_position;
  const Math::Vector size = GetEffectiveDimensions();
  // Unlike SetTitle, setting the footer re-places it at once within the container's rectangle.
  m_footer->UpdateEffectivePosition(corner, Math::Vector(corner.x + size.x, corner.y + size.y, corner.z + size.z, corner.w));
}

void Container::SetTitleColor(const Gfx::Color& color) {
  if (m_title != nullptr) m_title->SetBaseColor(color);
}
void Container::SetTitleOffset(Math::Vector offset) {
  if (m_title != nullptr) m_title->SetBaseOffset(offset);
}
void Container::SetFooterOffset(Math::Vector offset) {
  if (m_footer != nullptr) m_footer->SetBaseOffset(offset);
}
void Container::SetTitleFont(Font::Font* font) {
  if (m_title != nullptr) m_title->SetFont(font);
}
void Container::SetFooterFont(Font::Font* font) {
  if (m_footer != nullptr) m_footer->SetFont(font);
}
void Container::SetFont(Font::Font* font) {
  SetTitleFont(font);
  SetFooterFont(font);
}
void Container::SetTitleEffect(int effect) {
  if (m_title != nullptr) m_title->m_bg_effect = effect;
}
void Container::SetFooterEffect(int effect) {
  if (m_footer != nullptr) m_footer->m_bg_effect = effect;
}
void Container::SetTitleEffectOffset(Math::Vector offset) {
  if (m_title != nullptr) m_title->m_bg_effect_offset = offset;
}
void Container::SetFooterEffectOffset(Math::Vector offset) {
  if (m_footer != nullptr) m_footer->m_bg_effect_offset = offset;
}
void Container::SetTitleEffectColor(Gfx::Color color) {
  if (m_title != nullptr) m_title->m_bg_effect_color = color;
}
void Container::SetFooterEffectColor(Gfx::Color color) {
  if (m_footer != nullptr) m_footer->m_bg_effect_color = color;
}

void Panel::Resize() {
  RepositionChildren();
  Element::Resize();
}

void PanelChoice::Resize() {
  if (m_auto_resize) {
    // Starts from the border totals, then widens to reach each child's far edge. For example,
    // borders of 4 left and 6 right with a child 50 wide at offset 10 give 6 + 4 + 50 + 10 = 70.
    float width = static_cast<float>(m_border_left + m_border_right);
    float height = static_cast<float>(m_border_top + m_border_bottom);
    const float left = static_cast<float>(m_border_left);
    const float top = static_cast<float>(m_border_top);
    for (Element* child : m_children) {
      const Math::Vector& size = child->GetBaseDimensions();
      const Math::Vector& offset = child->GetBaseOffset();
      width = std::max(width, static_cast<float>(m_border_right) + (left + (size.x + offset.x)));
      height = std::max(height, static_cast<float>(m_border_bottom) + (top + (size.y + offset.y)));
    }
    // Written directly: the container holding this one is not told.
    m_base_dimensions.x = width;
    m_base_dimensions.y = height;
  }
  // The children are repositioned whether or not auto-resize is on.
  RepositionChildren();
}

// Unlike Container, there is no m_focusable test: a choice panel that is neither dying nor hidden
// always accepts the focus.
bool PanelChoice::AcceptsFocus() { return !IsDying() && !IsHidden(); }

Element* PanelChoice::SetFocus() {
  const unsigned int own_id = m_id;
  const bool entered = is_live(this, own_id);
  // Taking the focus may destroy the panel. It then returns null and highlights nothing.
  take_focus();
  if (entered && !is_live(this, own_id)) {
    return nullptr;
  }
  for (Element* child : m_children) {
    // Every child is highlighted, not just one.
    child->Hilite();
  }
  return this;
}

void PanelChoice::RemoveFocus() {
  const unsigned int own_id = m_id;
  const bool entered = is_live(this, own_id);
  Element::RemoveFocus();
  if (entered && !is_live(this, own_id)) {
    return;
  }
  walk_children([](Element* child) {
    const unsigned int id = child->GetId();
    // RemoveFocus may destroy the child, so it is unhighlighted only if it is still live.
    child->RemoveFocus();
    if (is_live(child, id)) {
      child->Unhilite();
    }
    return true;
  });
}

}  // namespace Menu
