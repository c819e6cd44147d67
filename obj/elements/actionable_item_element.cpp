/*
 * Implements the usable trigger. Initialize reads the actioned event and the lock option.
 * HandleMessage turns a use message that carries a live object into a queued event and,
 * optionally, a lock. Step clears the lock once the locker's object is gone and no collider
 * touches. item_flags_ holds the lock option, the lock and the stop, while locker_ names the
 * locking object.
 */
#include "obj/elements/actionable_item_element.h"

#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"

namespace Obj {

namespace {

constexpr checksum32 kActionedEvent = 0xD391C8BB;  // "actioned_event"
constexpr checksum32 kLockWhenUsedKey = 0x5B351972;  // "lock_when_used"
constexpr checksum32 kIsActionable = 0xD817557F;   // "IsActionable"

}  // namespace

Element* ActionableItemElement::Clone() const {
  // CloneInPool copies the trigger part and the item's own fields are copied here; a null copy is
  // passed on unchanged.
  auto* copy = static_cast<ActionableItemElement*>(CloneInPool(*this, kType));
  if (copy == nullptr) return nullptr;
  copy->actioned_event_ = actioned_event_;
  copy->locker_ = locker_;
  copy->item_flags_ = item_flags_;
  return copy;
}

void ActionableItemElement::Stop() {
  item_flags_ |= kStopped;
  TriggerElement::Stop();
}

bool ActionableItemElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  if (!TriggerElement::Initialize(description)) return false;
  actioned_event_ = ReadEventStruct(description, kActionedEvent);
  bool lock_when_used = false;
  // The option is set only when the key is present and true; an absent or false key leaves it off.
  if (Description::Get(description, kLockWhenUsedKey, lock_when_used) && lock_when_used) {
    item_flags_ |= kLockWhenUsed;
  }
  return true;
}

bool ActionableItemElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                               Qel::Variant& result) {
  if (name != kIsActionable) return TriggerElement::CallMemberFunction(name, params, result);
  result = IsActionable();
  return true;
}

void ActionableItemElement::HandleMessage(GameMessage& message) {
  if (IsStopped()) return;
  if (message.GetId() != kUseActionable) {
    TriggerElement::HandleMessage(message);
    return;
  }
  void* actor = message.GetPointer();
  // The pointer is raw message data, so it is used only after the host registry confirms a live
  // object.
  if (Script::HostObjects::IsLive(Script::HostObjectKind::Object, actor)) {
    create_actioned_event(*static_cast<Object*>(actor));
  }
}

void ActionableItemElement::create_actioned_event(Object& actor) {
  // With no actioned event described, a use does nothing, not even lock.
  if (!actioned_event_) return;
  queue_event(actioned_event_, &actor, false);
  if ((item_flags_ & kLockWhenUsed) != 0) lock(actor);
}

void ActionableItemElement::lock(const Object& object) {
  // Locking an already locked item keeps the first locker.
  if ((item_flags_ & kLocked) != 0) return;
  item_flags_ |= kLocked;
  locker_ = object.GetHandle();
}

void ActionableItemElement::Unlock() {
  // Unlocking an item that is not locked changes nothing.
  if ((item_flags_ & kLocked) == 0) return;
  locker_.id = 0;
  item_flags_ &= static_cast<uint8_t>(~kLocked);
}

void ActionableItemElement::Step(unsigned int ms) {
  TriggerElement::Step(ms);
  // The lock is released only while no collider is present, so an item stays locked while anything
  // still touches it, even after its locker is gone.
  if (locker_.IsEmpty() || HasColliders()) return;
  // Without an object manager, the locker counts as gone.
  if (g_Manager == nullptr || g_Manager->GetObject(locker_) == nullptr) Unlock();
}

ActionableItemElementManager::ActionableItemElementManager(uint32_t order, checksum32 name, uint32_t size,
                                                           uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "ActionableItemElement");
  Initialize();
}

bool RegisterActionableItemElement() {
  // Also false when there is no element factory.
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"actionable_item", &ActionableItemElement::s_Create,
                                     &CreateManager<ActionableItemElementManager>, ActionableItemElementManager::kOrder,
                                     sizeof(ActionableItemElement), ActionableItemElement::kCount, "trigger"});
}

}  // namespace Obj
