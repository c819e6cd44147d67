#pragma once
// The trigger family ("trigger"): elements that count the objects touching their object's
// trigger faces or trigger volumes. The collision manager tells them of each touch with
// the message "collision_trigger" carrying the touching object, under the rules its flags
// set; the physics manager steps them through their category.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"

namespace Obj {

class TriggerElement : public Element {
 public:
  // checksum32 of "trigger": type, family and category.
  static constexpr checksum32 kType = 0xE594F0A2;
  // checksum32 of "collision_trigger".
  static constexpr checksum32 kCollisionTrigger = 0x4E4005FB;

  // Flag bits read by the collision queries.
  static constexpr uint32_t kOneSided = 0x20;
  static constexpr uint32_t kInsideTrigger = 0x40;

  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }

  // One physics sub-step of `ms` milliseconds.
  virtual void Step(unsigned int ms) { static_cast<void>(ms); }

  uint32_t GetTriggerFlags() const { return trigger_flags_; }
  void SetTriggerFlags(uint32_t flags) { trigger_flags_ = flags; }

 private:
  uint32_t trigger_flags_ = 0;
};

}  // namespace Obj
