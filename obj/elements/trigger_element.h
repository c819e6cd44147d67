#pragma once
// The trigger family ("trigger"): elements that count the objects touching their object's
// trigger faces or trigger volumes. The collision manager tells them of each touch with
// the message "collision_trigger" carrying the touching object, under the rules its flags
// set; the physics manager steps them through their category. An object must be reported
// again before every step to stay counted. As objects come and go the trigger tells its
// own object ("trigger_activated", "trigger_deactivated") and queues its enter, stay and
// exit component events.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "obj/object_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

// The trigger flag names, one bit each in row order; ends with 0.
extern const checksum32 s_trigger_flags_crc[8];

class TriggerElement : public Element {
 public:
  // checksum32 of "trigger": type, family and category.
  static constexpr checksum32 kType = 0xE594F0A2;
  // checksum32 of "collision_trigger".
  static constexpr checksum32 kCollisionTrigger = 0x4E4005FB;
  static constexpr uint32_t kCount = 128;

  static constexpr uint32_t kLocalOnly = 0x01;
  static constexpr uint32_t kHostOnly = 0x02;
  static constexpr uint32_t kActivated = 0x04;
  // Enter events per entering object, exit events per leaving object.
  static constexpr uint32_t kEnterPerObject = 0x08;
  static constexpr uint32_t kExitPerObject = 0x10;
  // Read by the collision queries.
  static constexpr uint32_t kOneSided = 0x20;
  static constexpr uint32_t kInsideTrigger = 0x40;
  // The object group of triggers.
  static constexpr uint8_t kTriggerGroup = 0x08;
  static constexpr uint32_t kDefaultStayInterval = 500;

  static Element* s_Create() { return new TriggerElement; }

  TriggerElement() = default;
  // Drops the colliders and lets go of the event structs.
  ~TriggerElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  // Groups, events (shared), stay timing and flags; no colliders.
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  // The owner joins the trigger group.
  void PostAddSetup() override;
  // Forgets every collider, without events or messages.
  void Stop() override;
  // "SetTriggerFlags" {flag = bool...} and "GetCollidersList"; true for every name.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // "collision_trigger" counts its object when that is a live object.
  void HandleMessage(GameMessage& message) override;
  // Groups (the description's own, or "responds_to"), flags, the three events (structs or
  // names in "event_list") and "stay_event_frequency" (seconds). Always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  // One physics sub-step; the length is not used.
  virtual void Step(unsigned int ms);

  uint32_t GetTriggerFlags() const { return trigger_flags_; }
  void SetTriggerFlags(uint32_t flags) { trigger_flags_ = flags; }
  uint32_t GetRespondsTo() const { return responds_to_; }
  uint32_t GetStayInterval() const { return stay_interval_; }
  const Qel::HBHandle<Qel::StructInterface>& GetEnterEvent() const { return enter_event_; }
  const Qel::HBHandle<Qel::StructInterface>& GetStayEvent() const { return stay_event_; }
  const Qel::HBHandle<Qel::StructInterface>& GetExitEvent() const { return exit_event_; }
  int NumColliders() const;
  bool HasColliders() const { return !colliders_.IsEmpty(); }

 protected:
  // Counts a touch by the object, under the groups and the network rules.
  void add_to_colliders_list(Object* object);
  // The owner's event for another object (or none), queued at the owner's place.
  void queue_event(const Qel::HBHandle<Qel::StructInterface>& event, Object* other, bool local);

 private:
  struct Collider : Mem::Allocated {
    Link::Node<Collider> node{this};
    ObjectHandle handle;
    uint32_t touched = 0;
  };

  bool counts(const Object& object) const;
  Collider* find_collider(const Object& object) const;
  void update_colliders();
  void queue_object_event(const Qel::HBHandle<Qel::StructInterface>& event, Object& other, const char* key);
  void notify_owner(checksum32 message);
  void set_flags(const Qel::HBHandle<Qel::StructInterface>& flags);
  void get_colliders_list(Qel::Variant& result) const;

  uint32_t responds_to_ = 0;
  Qel::HBHandle<Qel::StructInterface> enter_event_;
  Qel::HBHandle<Qel::StructInterface> stay_event_;
  Qel::HBHandle<Qel::StructInterface> exit_event_;
  uint32_t stay_interval_ = kDefaultStayInterval;
  uint32_t next_stay_time_ = 0;
  Link::List<Collider> colliders_;
  uint32_t trigger_flags_ = 0;
};

class TriggerElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 70;

  TriggerElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);
  // Triggers are stepped by the physics manager.
  void Update() override {}
};

// The event struct under the key: a struct, or the name of a struct of "event_list"; a
// copy of its own for the element. Null when there is neither.
Qel::HBHandle<Qel::StructInterface> ReadEventStruct(const Qel::HBHandle<Qel::StructInterface>& description,
                                                    checksum32 key);

// Registers "trigger" (order 70, a pool of 128, category "trigger"). False, with nothing
// kept, when it is registered already.
bool RegisterTriggerElement();

}  // namespace Obj
