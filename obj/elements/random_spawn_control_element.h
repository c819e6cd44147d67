#pragma once
// Keeps a given number of the candidate spawn branches ("num_selected") and switches the
// rest off. In a networked game a spawn chance ("spawn_chance", percent) may first refuse
// every candidate; a refusal is remembered in the no-spawn memory, so the same sequence of
// calls meets it again.

#include <cstdint>

#include "obj/elements/spawn_control_element.h"

namespace Obj {

class RandomSpawnControlElement : public SpawnControlElement {
 public:
  static constexpr checksum32 kType = 0x01EC554D;  // "random_spawn_control"
  static constexpr uint32_t kCount = 64;
  // The network status bit that turns the chance and the random choice on.
  static constexpr uint16_t kChanceBit = 0x10;

  static Element* s_Create() { return new RandomSpawnControlElement; }

  // A new element without a description.
  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }

 protected:
  void run_logic(const Qel::HBHandle<Qel::StructInterface>& params) override;

 private:
  // False when the chance refuses: every candidate is then switched off and the refusal
  // remembered.
  static bool chance_passes(float chance);
  // k candidates from a random start each, skipping those already off.
  static void deselect_at_random(Candidates& candidates, int k);
};

}  // namespace Obj
