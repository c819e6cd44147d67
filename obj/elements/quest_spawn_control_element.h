#pragma once
// Keeps or drops every candidate spawn branch by the state of a quest, or of one of its
// tasks: "create_if_active", "create_if_completed" and "create_if_not_completed" say which
// states keep them. A dropped candidate that is no node but names an object loses that
// object.

#include <cstdint>

#include "obj/elements/spawn_control_element.h"

namespace Obj {

class QuestSpawnControlElement : public SpawnControlElement {
 public:
  static constexpr checksum32 kType = 0xE5B89052;  // "quest_spawn_control"
  static constexpr uint32_t kCount = 128;

  static Element* s_Create() { return new QuestSpawnControlElement; }

  // A new element without a description.
  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }

 protected:
  void run_logic(const Qel::HBHandle<Qel::StructInterface>& params) override;

 private:
  // Whether the description's quest (or task) is in a state that keeps the candidates.
  bool keeps() const;
};

}  // namespace Obj
