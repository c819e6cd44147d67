/*
 * Implements the base element: its placement from justification, the effective values that combine
 * base properties with transition factors, its focus switch with handlers, and its teardown.
 * Setters of base or transition values mark the element dirty, and UpdateEffectivePosition
 * recomputes the placement and clears the flag. Offset and z-priority changes also notify
 * dependents, so the container that references the element receives the matching Ref message.
 * HandleRefMessage turns destroyed, resized and offset messages into Resize, which notifies
 * dependents in turn, so a size change climbs the tree.
 */
#include "menu/menu_element.h"

#include "core/convert.h"
#include "menu/live_elements.h"

namespace Menu {
namespace {

// Where an edge-or-centre justification puts one coordinate; `other` is the value that
// leaves the coordinate at the screen's edge.
struct Axis {
  // min and max bound the coordinate within the parent's area; size is the element's effective
  // extent on that axis.
  float min, max, offset, scale, parent_scale, size;
};

// The centre case scales the offset by the element's own scale, and the edge cases do not. For
// example, min 0, max 640, offset 10, scale 1, parent_scale 2, size 100 gives 320 + 20 - 50 = 290.
// Any other justification puts the coordinate at 0.
float place(Justification justification, Justification near, Justification far, const Axis& a) {
  if (justification == near) {
    return a.min + a.offset * a.parent_scale;
  }
  if (justification == far) {
    return (a.max - a.size) + a.offset * a.parent_scale;
  }
  if (justification == Names::kCenter) {
    return (a.min + 0.5f * (a.max - a.min)) + a.parent_scale * (a.offset * a.scale) - 0.5f * a.size;
  }
  return 0.0f;
}

}  // namespace

Element::Element() = default;

Element::~Element() {
  // Set first so that a destroyed message arriving during teardown skips Resize.
  m_state = kDying;
  RemoveHandlers();
  if (m_update_thread) {
    m_update_thread->Terminate(Qel::Variant());
    m_update_thread.Release();
  }
  m_completion_params.Release();
  m_completion_script.Release();
  // Unlinking from the parent's child list keeps container walks from reaching a half-destroyed
  // element.
  m_child_node.Remove();
  LiveElements::Forget(this);
}

int Element::HandleRefMessage(Ref::ObjRef* sender, int message, void* data) {
  switch (message) {
    case kMessageDestroyed:
      // A dying receiver does not resize on a destroyed message.
      if (!IsDying()) {
        Resize();
      }
      return 0;
    case kMessageResized:
    case kMessageOffsetChanged:
      Resize();
      return 0;
    default:
      return Ref::Maker::HandleRefMessage(sender, message, data);
  }
}

void Element::Render(const Math::Vector&, const Math::Vector&) {}

int Element::Update() { return 0; }

int Element::HandleEvent(Event, Qel::HBHandle<Qel::StructInterface>, int) { return 0; }

// A container that references this element gets kMessageResized and resizes too.
void Element::Resize() { NotifyDependents(kMessageResized, nullptr); }

void Element::Move(float x, float y) {
  m_base.m_offset.x = x;
  m_base.m_offset.y = y;
}

void Element::UpdateEffectivePosition(const Math::Vector& min, const Math::Vector& max) {
  // Reset so that z stays 0 and w stays 1 whatever was there.
  m_effective_position = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
  const Math::Vector parent_scale =
      m_parent == nullptr ? Math::Vector(1.0f, 1.0f, 0.0f, 0.0f) : m_parent->GetTransitionProperties().m_scale;
  const Math::Vector offset = GetEffectiveOffset();
  const Math::Vector scale = GetEffectiveScale();
  const float width = static_cast<float>(GetEffectiveWidth());
  const float height = static_cast<float>(GetEffectiveHeight());
  m_effective_position.x = place(m_h_justification, Names::kLeft, Names::kRight,
                                 {min.x, max.x, offset.x, scale.x, parent_scale.x, width});
  m_effective_position.y = place(m_v_justification, Names::kTop, Names::kBottom,
                                 {min.y, max.y, offset.y, scale.y, parent_scale.y, height});
  ClearDirty();
}

void Element::run_own_handlers(Event event) {
  for (Handler* handler : m_handlers) {
    if (handler->GetEvent() == event) {
      handler->Handle();
    }
  }
}

void Element::take_focus() {
  // Runs the focus handlers before the flag is set, so those handlers still see the element as
  // unfocused; a repeated call does nothing.
  if (IsInFocus()) {
    return;
  }
  run_own_handlers(Names::kFocus);
  m_flags |= kInFocus;
  Hilite();
}

Element* Element::SetFocus() {
  take_focus();
  return this;
}

void Element::RemoveFocus() {
  if (!IsInFocus()) {
    return;
  }
  // Mirrors take_focus: the unfocus handlers run while the flag is still set.
  run_own_handlers(Names::kUnfocus);
  m_flags &= ~kInFocus;
  Unhilite();
}

bool Element::IsChildOf(const Element* element) const {
  for (const Element* up = m_parent; up != nullptr; up = up->m_parent) {
    if (up == element) {
      return true;
    }
  }
  return false;
}

void Element::StartTransition(checksum32, bool) {}

void Element::StopTransition() {}

void Element::RestoreBaseProperties() {}

int Element::GetBaseWidth() const { return Convert::ToS32(m_base_dimensions.x); }

int Element::GetEffectiveWidth() { return Convert::ToS32(m_base_dimensions.x * GetEffectiveScale().x); }

int Element::GetBaseHeight() const { return Convert::ToS32(m_base_dimensions.y); }

int Element::GetEffectiveHeight() { return Convert::ToS32(m_base_dimensions.y * GetEffectiveScale().y); }

// Channels multiply, so a base alpha of 0.5 under a transition alpha of 0.5 gives 0.25.
Gfx::Color Element::GetEffectiveColor() {
  const Gfx::Color& base = m_base.m_color;
  const Gfx::Color& factor = m_transition_props.m_color;
  return {base.r * factor.r, base.g * factor.g, base.b * factor.b, base.a * factor.a};
}

Gfx::Color Element::ApplyTransitionColor(Gfx::Color& color) {
  const Gfx::Color& factor = GetTransitionColor();
  return {color.r * factor.r, color.g * factor.g, color.b * factor.b, color.a * factor.a};
}

void Element::SetBaseDimensions(float width, float height) {
  m_base_dimensions.x = width;
  m_base_dimensions.y = height;
  MarkDirty();
}

Math::Vector Element::GetEffectiveDimensions() {
  const Math::Vector scale = GetEffectiveScale();
  return {m_base_dimensions.x * scale.x, m_base_dimensions.y * scale.y, 0.0f, 0.0f};
}

void Element::SetTransitionScale(Math::Vector& scale) {
  m_transition_props.m_scale = scale;
  MarkDirty();
}

Math::Vector Element::GetEffectiveScale() {
  return {m_base.m_scale.x * m_transition_props.m_scale.x, m_base.m_scale.y * m_transition_props.m_scale.y,
          0.0f, 0.0f};
}

void Element::SetBaseScale(const Math::Vector& scale) {
  m_base.m_scale = scale;
  MarkDirty();
}

// Solves for the base offset so that base plus transition offset equals position: a position x of
// 100 with a transition offset x of 20 stores 80. Unlike SetBaseOffset, it sends no message.
void Element::SetTransitionPosition(Math::Vector& position) {
  Math::Vector& offset = GetBaseOffset();
  const Math::Vector& addend = m_transition_props.m_offset;
  offset.x = position.x - addend.x;
  offset.y = position.y - addend.y;
  offset.z = position.z - addend.z;
  MarkDirty();
}

void Element::SetBaseOffset(const Math::Vector& offset) {
  m_base.m_offset = offset;
  MarkDirty();
  // The referencing container turns this message into Resize.
  NotifyDependents(kMessageOffsetChanged, nullptr);
}

void Element::SetTransitionOffset(Math::Vector& offset) {
  m_transition_props.m_offset = offset;
  MarkDirty();
}

Math::Vector Element::GetEffectiveOffset() {
  return {m_base.m_offset.x + m_transition_props.m_offset.x, m_base.m_offset.y + m_transition_props.m_offset.y,
          0.0f, 0.0f};
}

// A leaf matches only itself; containers extend the search into their subtree.
Element* Element::GetElementByName(checksum32 name) { return m_name == name ? this : nullptr; }

Element* Element::GetElementById(unsigned int id) { return m_id == id ? this : nullptr; }

Element* Element::TestCursor(Gfx::Bbox&) { return nullptr; }

void Element::SetZPriority(int priority) {
  m_z_priority = priority;
  // The key is unsigned, so a priority of -1 becomes 4294967295 and sorts as the largest.
  m_child_node.SetKey(static_cast<uint32_t>(priority));
  NotifyDependents(kMessageZPriorityChanged, nullptr);
}

void Element::SetJustification(Justification horizontal, Justification vertical) {
  m_h_justification = horizontal;
  m_v_justification = vertical;
}

void Element::AddHandler(Handler* handler) {
  // Unlinking first keeps the handler in a single list even if it was added elsewhere before.
  handler->Remove();
  m_handlers.Prepend(handler);
}

void Element::RemoveHandlers() { m_handlers.DestroyContents(); }

void Element::SetIdentity(checksum32 name, unsigned int id) {
  // Leaves LiveElements under the old identity before entering under the new one.
  LiveElements::Forget(this);
  m_name = name;
  m_id = id;
  LiveElements::Enter(this);
}

}  // namespace Menu
