/*
 * Turns collision messages into trigger events for the owning object. Each collision message adds
 * or refreshes a Collider entry for the touching object, subject to the group mask and the
 * local-only and host-only flags; once per step update_colliders drops entries not touched since
 * the previous step. Step then queues enter, stay and exit events and notifies the owner when the
 * trigger becomes occupied or empty. Events come from the description, as inline structs or as
 * names in the "event_list" module, and go to the event manager; per-object enter and exit events
 * get a copy that holds the object.
 */
#include "obj/elements/trigger_element.h"

#include "core/convert.h"
#include "engine/game_net.h"
#include "engine/game_timer.h"
#include "engine/pc_manager.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/event_manager.h"
#include "obj/game_message.h"
#include "obj/group_mask.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_string.h"

namespace Obj {

// set_flags maps the description key in slot n to bit n of the trigger flags; the 0 entry ends its
// scan, so only the first seven slots are read.
const checksum32 s_trigger_flags_crc[8] = {
    0x2339A67C,  // "local_only"
    0xC16B4BCD,  // "host_only"
    0xCFF30C62,  // "activated"
    0xEF8D45B1,  // enter events per object
    0x6C976D82,  // exit events per object
    0x9ECCB504,  // "one_sided"
    0x456E8AAE,  // "inside_trigger"
    0,
};

namespace {

using Qel::HBHandle;
using Qel::StructInterface;
using Qel::Variant;

constexpr checksum32 kRespondsTo = 0xCB0021FA;          // "responds_to"
constexpr checksum32 kEnterEvent = 0x3432FA36;          // "enter_event"
constexpr checksum32 kExitEvent = 0xB7173140;           // "exit_event"
constexpr checksum32 kStayEvent = 0xC9A1498E;           // "stay_event"
constexpr checksum32 kStayFrequency = 0x3DF6C0DC;       // "stay_event_frequency"
constexpr checksum32 kComponents = 0x11B70A02;          // "components"
constexpr checksum32 kSetTriggerFlags = 0x51A1F978;     // "SetTriggerFlags"
constexpr checksum32 kGetCollidersList = 0xCD9748AB;    // "GetCollidersList"
constexpr checksum32 kTriggerActivated = 0x5F13103B;    // "trigger_activated"
constexpr checksum32 kTriggerDeactivated = 0xEAC6A91C;  // "trigger_deactivated"

// Without a timer manager game time reads 0.
uint32_t game_time() { return Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetGameTime() : 0; }

// Null when the handle's object is gone or no object manager exists; update_colliders drops such
// entries.
Object* object_of(ObjectHandle& handle) { return g_Manager != nullptr ? g_Manager->GetObject(handle) : nullptr; }

// Without a network manager no network game runs, and this machine is the host.
bool is_host() {
  return GameNet::g_Manager == nullptr || (GameNet::g_Manager->GetFlags() & GameNet::Manager::kHostBits) != 0;
}

// Only a player object that is not local counts as remote; other objects never do.
bool is_remote_player(const Object& object) {
  return PC::g_Manager != nullptr && PC::g_Manager->IsPlayerObject(&object) &&
         !PC::g_Manager->IsLocalPlayerObject(&object);
}

// A copy of the event whose components struct, and each component's struct in it, are
// its own, each component's holding the object under the key.
HBHandle<StructInterface> copy_for_object(const HBHandle<StructInterface>& event, Object& object, const char* key) {
  // The event is copied first so the shared event stays unchanged; without components the plain
  // copy is returned.
  HBHandle<StructInterface> copy = event->Copy();
  HBHandle<StructInterface> components;
  if (!copy || !Description::Get(copy, kComponents, components) || !components) return copy;
  // The components struct and each component are copied again before writing, so the object
  // pointer never lands in the shared event's nested structs.
  components = components->Copy();
  if (!components) return copy;
  Variant pointer;
  pointer = ScriptPointerTo(&object);
  for (int index = 0; index < components->Entries(); ++index) {
    Variant value;
    HBHandle<StructInterface> component;
    if (!components->GetValueByIndex(index, value) || !value.Get(component) || !component) continue;
    component = component->Copy();
    if (!component) continue;
    // The same pointer value goes into every component under the key, such as "object_on_enter".
    component->AddValueByIdentString(key, pointer, false, false);
    Variant own;
    own = component;
    // Replaces the entry with its writable copy.
    components->SetValueByIndex(index, own);
  }
  Variant own;
  own = components;
  // Points the copy's components key at the rewritten components.
  copy->SetValueByKeyCRC(kComponents, own);
  return copy;
}

}  // namespace

// ---- events ---------------------------------------------------------------------------------

HBHandle<StructInterface> ReadEventStruct(const HBHandle<StructInterface>& description, checksum32 key) {
  HBHandle<StructInterface> event;
  // An inline struct is preferred; copying keeps the element's events apart from the description.
  if (Description::Get(description, key, event) && event) return event->Copy();
  HBHandle<Qel::IdentInterface> name;
  // Otherwise the key may name an event in the "event_list" module; any failure gives an empty
  // handle, which queue_event ignores.
  if (!Description::Get(description, key, name) || !name || Script::g_Manager == nullptr) return {};
  Qel::Handle<Qel::ModuleInterface> list =
      Script::g_Manager->LoadModule("event_list", Qel::Handle<Qel::ThreadInterface>());
  if (!list || !list->Get(name, event) || !event) return {};
  return event->Copy();
}

void TriggerElement::queue_event(const HBHandle<StructInterface>& event, Object* other, bool local) {
  Object* owner = GetOwner();
  // Empty events are dropped here, as are events when the trigger has no owner or no event manager
  // exists.
  if (!event || owner == nullptr || g_EventManager == nullptr) return;
  const Math::Matrix& matrix = owner->GetWorldMatrix();
  g_EventManager->Add(new Event(owner, other, matrix[3], matrix, 0, event, local));
}

void TriggerElement::queue_object_event(const HBHandle<StructInterface>& event, Object& other, const char* key) {
  if (!event) return;
  // Per-object events are always queued as local.
  queue_event(copy_for_object(event, other, key), &other, true);
}

// ---- the element ----------------------------------------------------------------------------

TriggerElement::~TriggerElement() { colliders_.DestroyContents(); }

void TriggerElement::BaseCopy(Element* target) const {
  auto* copy = static_cast<TriggerElement*>(target);
  // Copies settings and flags but not the colliders list, so a copy starts with no colliders.
  copy->responds_to_ = responds_to_;
  copy->enter_event_ = enter_event_;
  copy->stay_event_ = stay_event_;
  copy->exit_event_ = exit_event_;
  copy->stay_interval_ = stay_interval_;
  copy->next_stay_time_ = next_stay_time_;
  copy->trigger_flags_ = trigger_flags_;
}

void TriggerElement::PostAddSetup() {
  if (GetOwner() != nullptr) GetOwner()->AddToGroupMask(kTriggerGroup);
}

// Forgets every collider without queuing exit events.
void TriggerElement::Stop() { colliders_.DestroyContents(); }

int TriggerElement::NumColliders() const {
  int count = 0;
  // Counted by walking the list, so the cost grows with the number of colliders.
  for ([[maybe_unused]] const Collider* collider : colliders_) ++count;
  return count;
}

bool TriggerElement::Initialize(const HBHandle<StructInterface>& description) {
  // Group idents may sit in the description itself; a "responds_to" struct, when present, replaces
  // that mask.
  responds_to_ = GetGroupMasksByIdents(description);
  HBHandle<StructInterface> groups;
  if (Description::Get(description, kRespondsTo, groups) && groups) responds_to_ = GetGroupMasksByIdents(groups);
  set_flags(description);
  enter_event_ = ReadEventStruct(description, kEnterEvent);
  exit_event_ = ReadEventStruct(description, kExitEvent);
  stay_event_ = ReadEventStruct(description, kStayEvent);
  float seconds = 0.0f;
  // Seconds become milliseconds: a frequency of 0.5 gives an interval of 500.
  if (Description::Get(description, kStayFrequency, seconds)) stay_interval_ = Convert::ToU32(seconds * 1000.0f);
  return true;
}

void TriggerElement::set_flags(const HBHandle<StructInterface>& flags) {
  for (uint32_t bit = 0; s_trigger_flags_crc[bit] != 0; ++bit) {
    bool set = false;
    // Keys missing from the struct leave their bit as it was, so SetTriggerFlags can change single
    // flags.
    if (!Description::Get(flags, s_trigger_flags_crc[bit], set)) continue;
    if (set) {
      trigger_flags_ |= 1u << bit;
    } else {
      trigger_flags_ &= ~(1u << bit);
    }
  }
}

bool TriggerElement::CallMemberFunction(checksum32 name, const HBHandle<StructInterface>& params, Variant& result) {
  // Returns true for every name, including names it does not handle.
  if (name == kSetTriggerFlags) set_flags(params);
  if (name == kGetCollidersList) get_colliders_list(result);
  return true;
}

void TriggerElement::get_colliders_list(Variant& result) const {
  // With no colliders the result is left untouched rather than set to an empty array.
  if (colliders_.IsEmpty() || Script::g_Manager == nullptr) return;
  HBHandle<Qel::ArrayInterface> list = Script::g_Manager->NewArray(NumColliders());
  if (!list) return;
  int index = 0;
  for (Collider* collider : colliders_) {
    Variant pointer;
    pointer = ScriptPointerTo(object_of(collider->handle));
    // Entries follow list order, which is the order of first contact.
    list->SetValueByIndex(index++, pointer);
  }
  result = list;
}

void TriggerElement::HandleMessage(GameMessage& message) {
  if (message.GetId() != kCollisionTrigger) return;
  void* object = message.GetPointer();
  // Only a pointer to a live object is followed, so a stale pointer in the message is never
  // dereferenced.
  if (Script::HostObjects::IsLive(Script::HostObjectKind::Object, object)) {
    add_to_colliders_list(static_cast<Object*>(object));
  }
}

// ---- colliders ------------------------------------------------------------------------------

bool TriggerElement::counts(const Object& object) const {
  // The object must share a group with responds_to_; local-only triggers ignore remote players,
  // and host-only triggers ignore everything off the host.
  if ((object.GetGroupMask() & responds_to_) == 0) return false;
  if ((trigger_flags_ & kLocalOnly) != 0 && is_remote_player(object)) return false;
  return (trigger_flags_ & kHostOnly) == 0 || is_host();
}

TriggerElement::Collider* TriggerElement::find_collider(const Object& object) const {
  for (Collider* collider : colliders_) {
    if (object_of(collider->handle) == &object) return collider;
  }
  return nullptr;
}

void TriggerElement::add_to_colliders_list(Object* object) {
  if (object == nullptr || !counts(*object)) return;
  // An object already listed is only marked as touched again, so one object gives one entry and
  // one enter event.
  if (Collider* known = find_collider(*object)) {
    known->touched = 1;
    return;
  }
  auto* collider = new Collider;
  if (collider == nullptr) return;
  collider->handle = object->GetHandle();
  collider->touched = 1;
  colliders_.Append(&collider->node);
  // In per-object mode the enter event is queued at first contact; otherwise Step queues one enter
  // event for the whole trigger.
  if ((trigger_flags_ & kEnterPerObject) != 0) queue_object_event(enter_event_, *object, "object_on_enter");
}

void TriggerElement::update_colliders() {
  // The next node is read before the current collider can be deleted.
  for (Link::Node<Collider>* node = colliders_.GetFirstNode(); !node->IsHead();) {
    Collider* collider = node->GetOwner();
    node = node->GetNext();
    Object* object = object_of(collider->handle);
    // Objects that no longer exist are dropped without an exit event.
    if (object == nullptr) {
      delete collider;
    } else if (collider->touched == 0) {
      if ((trigger_flags_ & kExitPerObject) != 0) queue_object_event(exit_event_, *object, "object_on_exit");
      delete collider;
    } else {
      // Cleared, so the object must collide again before the next step to stay listed.
      collider->touched = 0;
    }
  }
}

void TriggerElement::notify_owner(checksum32 message) {
  if (GetOwner() == nullptr) return;
  NullGameMessage notice(message);
  GetOwner()->Notify(notice, false);
}

void TriggerElement::Step(unsigned int) {
  update_colliders();
  const bool occupied = HasColliders();
  const uint32_t now = game_time();
  // Empty to occupied: one enter event unless per-object enter events are used, then the owner
  // gets "trigger_activated".
  if ((trigger_flags_ & kActivated) == 0 && occupied) {
    if ((trigger_flags_ & kEnterPerObject) == 0) queue_event(enter_event_, nullptr, true);
    trigger_flags_ |= kActivated;
    notify_owner(kTriggerActivated);
  }
  // Stay events fire while occupied once game time passes next_stay_time_; with an interval of
  // 500, a stay at time 1000 sets the next one to follow time 1500.
  if ((trigger_flags_ & kActivated) != 0 && occupied && now > next_stay_time_) {
    queue_event(stay_event_, nullptr, true);
  }
  // Occupied to empty mirrors the enter case with the exit event and "trigger_deactivated".
  if ((trigger_flags_ & kActivated) != 0 && !occupied) {
    if ((trigger_flags_ & kExitPerObject) == 0) queue_event(exit_event_, nullptr, true);
    trigger_flags_ &= ~kActivated;
    notify_owner(kTriggerDeactivated);
  }
  // The stay timer moves on even while nothing fires, so a newly occupied trigger waits at most
  // about one interval for its first stay event.
  if (now > next_stay_time_) next_stay_time_ = now + stay_interval_;
}

// ---- the manager ----------------------------------------------------------------------------

TriggerElementManager::TriggerElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "TriggerElement");
  Initialize();
}

bool RegisterTriggerElement() {
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"trigger", &TriggerElement::s_Create, &CreateManager<TriggerElementManager>,
                                     TriggerElementManager::kOrder, sizeof(TriggerElement), TriggerElement::kCount,
                                     "trigger"});
}

}  // namespace Obj
