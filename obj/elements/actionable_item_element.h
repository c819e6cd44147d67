#pragma once
// The actionable item: a trigger that can also be used. The message "use_actionable"
// carrying the actor queues the item's "actioned" component event for that actor and,
// when the item locks when used, locks it to the actor until the actor's object is gone
// and nothing touches the item any more. Scripts ask "IsActionable" before a use; the item
// itself never refuses one. Stopping is final: a stopped item ignores every message.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "obj/element_manager.h"
#include "obj/elements/trigger_element.h"
#include "obj/object_handle.h"

namespace Obj {

class ActionableItemElement : public TriggerElement {
 public:
  // checksum32 of "actionable_item".
  static constexpr checksum32 kType = 0xA904F616;
  // checksum32 of "use_actionable".
  static constexpr checksum32 kUseActionable = 0x92077724;
  static constexpr uint32_t kCount = 16;

  static constexpr uint8_t kLockWhenUsed = 0x01;
  static constexpr uint8_t kLocked = 0x02;
  static constexpr uint8_t kStopped = 0x04;

  static Element* s_Create() { return new ActionableItemElement; }

  // The trigger's copy, then the actioned event (shared), the locker and the flags.
  Element* Clone() const override;
  checksum32 GetDerivedName() const override { return kType; }
  void Stop() override;
  bool IsStopped() const override { return (item_flags_ & kStopped) != 0; }
  // "IsActionable"; every other name is the trigger's.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // Nothing while stopped; "use_actionable" uses the item for its live object.
  void HandleMessage(GameMessage& message) override;
  // The trigger's keys, then "actioned_event" and "lock_when_used".
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  // The trigger's step, then the lock goes when its locker is gone and nothing touches.
  void Step(unsigned int ms) override;

  bool IsActionable() const { return (item_flags_ & kLocked) == 0; }
  void lock(const Object& object);
  void Unlock();
  const ObjectHandle& GetLocker() const { return locker_; }
  uint8_t GetItemFlags() const { return item_flags_; }
  const Qel::HBHandle<Qel::StructInterface>& GetActionedEvent() const { return actioned_event_; }

 private:
  void create_actioned_event(Object& actor);

  Qel::HBHandle<Qel::StructInterface> actioned_event_;
  ObjectHandle locker_;
  uint8_t item_flags_ = 0;
};

class ActionableItemElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 71;

  ActionableItemElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);
  // Items are stepped by the physics manager.
  void Update() override {}
};

// Registers "actionable_item" (order 71, a pool of 16, category "trigger"). False, with
// nothing kept, when it is registered already.
bool RegisterActionableItemElement();

}  // namespace Obj
