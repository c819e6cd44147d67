#pragma once
// The death element gives its object a limited life. When its time is up it asks every
// other element of the object to stop, waits until they all say they have stopped, and
// then marks the object for deletion. Its manager runs the countdowns once a frame, first
// of all element managers.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_manager.h"

namespace Obj {

class DeathElement : public Element {
 public:
  // checksum32 of "death": both the type and the family.
  static constexpr checksum32 kType = 0x18B82AD1;

  static Element* s_Create() { return new DeathElement; }

  Element* Clone() const override { return CloneInPool(*this, kType); }
  // The copy keeps the death time and starts counting, not stopping.
  void BaseCopy(Element* target) const override { static_cast<DeathElement*>(target)->death_time_ = death_time_; }
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  void PostInitSetup() override {}
  // "lifetime" (milliseconds) sets the death time from now; without it the object starts
  // dying at the next update. Always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;

  // The death time becomes the game time plus the lifetime; an element already stopping
  // goes on stopping.
  void SetLifetime(uint32_t lifetime);
  uint32_t GetDeathTime() const { return death_time_; }
  bool IsStopping() const { return stopping_; }

  // One frame: stop the other elements when the time is up, then, on later frames, flag
  // the stopped ones dying and mark the object once none is still running.
  void Update();

 private:
  void stop_others();
  void mark_when_all_stopped();

  uint32_t death_time_ = 0;
  bool stopping_ = false;
};

class DeathElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 113;
  static constexpr uint32_t kCount = 200;

  DeathElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);

  void Update() override;
};

// Registers the type "death" with the element factory: its manager (order 113, a pool of
// 200 elements, no category) joins the object manager's update list. False, with nothing
// kept, when the type is registered already.
bool RegisterDeathElement();

}  // namespace Obj
