#pragma once
// The base of every menu widget: its properties and the values layout and drawing derive
// from them, justification, flags, its side of the focus, the messages it sends up the
// tree and its life cycle.
//
// A container adopts a child by referencing it, so the child's Ref messages (0 destroyed,
// 16 resized, 17 offset moved, 18 z priority changed) reach its container. Elements are
// made by the manager's factory and deleted only through Manager::DestroyElement.
//
// Main thread only.

#include <cstdint>

#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/ref.h"
#include "gfx/color.h"
#include "menu/menu_handler.h"
#include "menu/menu_names.h"
#include "script/host/host_objects.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Gfx {
class Bbox;
}

namespace Menu {

class Transition;

// What every element keeps three times: its base values, the factors and addend a running
// transition applies, and a transition's start values.
struct Properties {
  Gfx::Color m_color{1.0f, 1.0f, 1.0f, 1.0f};
  Math::Vector m_scale{1.0f, 1.0f, 0.0f, 0.0f};
  Math::Vector m_offset{0.0f, 0.0f, 0.0f, 1.0f};
  // Only a snapshot's means anything: the effective offset when it was taken.
  Math::Vector m_position{0.0f, 0.0f, 0.0f, 1.0f};
};

// Ref messages of the menu tree.
inline constexpr int kMessageDestroyed = 0;
inline constexpr int kMessageResized = 16;
inline constexpr int kMessageOffsetChanged = 17;
inline constexpr int kMessageZPriorityChanged = 18;

// Answers of HandleEvent, Update and script handlers: 1 takes an event, 3 says the tree
// changed under the caller.
inline constexpr int kResultTaken = 1;
inline constexpr int kResultTreeChanged = 3;

class Element : public Ref::Maker, public Mem::Allocated {
 public:
  using Type = checksum32;

  enum Flag : uint8_t {
    kHilited = 0x01,
    kInFocus = 0x02,
    kDynamic = 0x04,
    kHidden = 0x08,
    kAlwaysVisible = 0x10,
    kDirty = 0x20,
  };
  static constexpr signed char kLive = 0;
  static constexpr signed char kDying = 1;
  static constexpr int kDefaultZPriority = 1000;

  Element();
  ~Element() override;

  int HandleRefMessage(Ref::ObjRef* sender, int message, void* data) override;
  virtual void Render(const Math::Vector& min, const Math::Vector& max);
  virtual int Update();
  virtual int HandleEvent(Event event, Qel::HBHandle<Qel::StructInterface> params, int data);
  virtual void Resize();
  virtual void Hilite() { m_flags |= kHilited; }
  virtual void Unhilite() { m_flags &= ~kHilited; }
  virtual void Move(float x, float y);
  virtual void Hide() { m_flags |= kHidden; }
  virtual void Unhide() { m_flags &= ~kHidden; }
  virtual void UpdateEffectivePosition(const Math::Vector& min, const Math::Vector& max);
  virtual void MarkDirty() { m_flags |= kDirty; }
  virtual void ClearDirty() { m_flags &= ~kDirty; }
  virtual bool IsDirty() const { return (m_flags & kDirty) != 0; }
  virtual bool IsHidden() const { return (m_flags & kHidden) != 0; }
  virtual bool IsHilited() const { return (m_flags & kHilited) != 0; }
  virtual Element* SetFocus();
  virtual void RemoveFocus();
  virtual bool AcceptsFocus() { return false; }
  virtual bool TreeAcceptsFocus() { return !IsHidden() && AcceptsFocus(); }
  virtual bool IsInFocus() const { return (m_flags & kInFocus) != 0; }
  virtual bool IsDynamic() const { return (m_flags & kDynamic) != 0; }
  virtual bool IsAlwaysVisible() const { return (m_flags & kAlwaysVisible) != 0; }
  virtual bool IsChildOf(const Element* element) const;
  virtual void StartTransition(checksum32 name, bool from_parent);
  virtual void StopTransition();
  virtual void RestoreBaseProperties();
  virtual int GetBaseWidth() const;
  virtual int GetEffectiveWidth();
  virtual int GetBaseHeight() const;
  virtual int GetEffectiveHeight();
  virtual Gfx::Color& GetBaseColor() { return m_base.m_color; }
  virtual void SetBaseColor(const Gfx::Color& color) { m_base.m_color = color; }
  virtual void SetBaseAlpha(float alpha) { m_base.m_color.a = alpha; }
  virtual Gfx::Color GetEffectiveColor();
  virtual void SetTransitionColor(Gfx::Color& color) { m_transition_props.m_color = color; }
  virtual Gfx::Color& GetTransitionColor() { return m_transition_props.m_color; }
  virtual Gfx::Color ApplyTransitionColor(Gfx::Color& color);
  virtual Math::Vector& GetEffectivePosition() { return m_effective_position; }
  virtual void SetBaseDimensions(float width, float height);
  virtual Math::Vector& GetBaseDimensions() { return m_base_dimensions; }
  virtual Math::Vector GetEffectiveDimensions();
  virtual Math::Vector& GetBaseScale() { return m_base.m_scale; }
  virtual void SetTransitionScale(Math::Vector& scale);
  virtual Math::Vector GetEffectiveScale();
  virtual void SetBaseScale(const Math::Vector& scale);
  virtual Math::Vector& GetBasePosition() { return GetBaseOffset(); }
  virtual void SetBasePosition(Math::Vector& position) { SetBaseOffset(position); }
  virtual void SetTransitionPosition(Math::Vector& position);
  virtual Math::Vector& GetBaseOffset() { return m_base.m_offset; }
  virtual void SetBaseOffset(const Math::Vector& offset);
  virtual void SetTransitionOffset(Math::Vector& offset);
  virtual Math::Vector& GetTransitionOffset() { return m_transition_props.m_offset; }
  virtual Math::Vector GetEffectiveOffset();
  virtual Element* GetElementByName(checksum32 name);
  virtual Element* GetElementById(unsigned int id);
  virtual Element* TestCursor(Gfx::Bbox& box);

  // The key becomes the sort key too; the container re-sorts on the message.
  void SetZPriority(int priority);
  int GetZPriority() const { return m_z_priority; }
  Element* GetParent() const { return m_parent; }
  void SetParent(Element* parent) { m_parent = parent; }
  void SetJustification(Justification horizontal, Justification vertical);
  Justification GetHJustification() const { return m_h_justification; }
  Justification GetVJustification() const { return m_v_justification; }
  signed char GetState() const { return m_state; }
  void SetState(signed char state) { m_state = state; }
  bool IsDying() const { return m_state == kDying; }
  void SetDynamic() { m_flags |= kDynamic; }
  void SetStatic() { m_flags &= ~kDynamic; }
  void SetAlwaysVisible() { m_flags |= kAlwaysVisible; }
  // The element owns the handler from now on; the newest comes first.
  void AddHandler(Handler* handler);
  void RemoveHandlers();

  checksum32 GetName() const { return m_name; }
  unsigned int GetId() const { return m_id; }
  // The factory's: the name and the serial id, once construction is over.
  void SetIdentity(checksum32 name, unsigned int id);
  Link::KeyedNode<Element>& GetChildNode() { return m_child_node; }
  const Properties& GetTransitionProperties() const { return m_transition_props; }

 protected:
  // Runs the handlers of one event in list order; the answers are not used.
  void run_own_handlers(Event event);
  // The element's own focus step, which containers reuse.
  void take_focus();

  Link::KeyedNode<Element> m_child_node{this};
  Properties m_base;
  Math::Vector m_base_dimensions{0.0f, 0.0f, 0.0f, 1.0f};
  Math::Vector m_effective_position{0.0f, 0.0f, 0.0f, 1.0f};
  Properties m_transition_props;
  Properties m_snapshot;
  Justification m_h_justification = Names::kCenter;
  Justification m_v_justification = Names::kCenter;
  int m_z_priority = kDefaultZPriority;
  checksum32 m_name = 0;
  unsigned int m_id = 0;
  Element* m_parent = nullptr;
  Qel::Handle<Qel::ThreadInterface> m_update_thread;
  Transition* m_transition = nullptr;
  uint32_t m_transition_time = 0;
  uint32_t m_transition_prev_time = 0;
  uint32_t m_transition_clock = 0;
  Qel::HBHandle<Qel::FunctionInterface> m_completion_script;
  Qel::HBHandle<Qel::StructInterface> m_completion_params;
  Link::List<Handler> m_handlers;
  uint8_t m_flags = 0;
  bool m_ignore_analog = false;
  signed char m_state = kLive;

 private:
  // Scripts may hold the element as a user pointer for as long as it lives.
  Script::HostObjectEntry m_host_entry{Script::HostObjectKind::MenuElement, this};
};

}  // namespace Menu
