#pragma once
// Spawn control elements decide which of several candidate spawn branches a script may
// use. The script describes its spawn points as a tree of nodes (script structs) and hands
// the candidates to the member function "runlogic"; the element switches off the branches
// that must not spawn by writing "spawner_selection" false into each such node and every
// node below it. The variants decide by chance (random_spawn_control_element.h) or by the
// state of a quest (quest_spawn_control_element.h).
//
// Main thread only.

#include <cstdint>
#include <unordered_set>

#include "core/crc.h"
#include "engine/gamestate.h"
#include "obj/element.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class SpawnControlElement : public Element {
 public:
  // checksum32 of "spawn_controller", the family of every spawn control, and of
  // "spawn_control", this type's name.
  static constexpr checksum32 kBaseName = 0xB0BEE576;
  static constexpr checksum32 kType = 0x3E20B7B3;
  static constexpr checksum32 kRunLogic = 0xEA9D676D;  // "runlogic"

  // Binds the no-spawn memory to the game-state entry "spawn_control" while it is unbound.
  SpawnControlElement();
  ~SpawnControlElement() override;

  checksum32 GetBaseName() const override { return kBaseName; }
  checksum32 GetDerivedName() const override { return kType; }
  // "runlogic" runs the logic on the params; every name is answered, no result stored.
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  // Keeps the description, whose keys are read each time the logic runs. Always true.
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  // The no-spawn memory all spawn controls share: the bytes of refused chances.
  static GameStateMemoryManager s_memory_pool;

 protected:
  // The candidate branches of one "runlogic": the tree's "node_array" and the names in its
  // "children". Without either (or with one of another kind) there are none.
  class Candidates {
   public:
    explicit Candidates(const Qel::HBHandle<Qel::StructInterface>& params);
    int Count() const { return count_; }
    // The candidate's node, or null when its name is no node.
    Qel::HBHandle<Qel::StructInterface> Node(int index) const;
    // The checksum of the candidate's name; false when the entry is no string.
    bool Name(int index, checksum32& name) const;
    // Switches the candidate's branch off; a name that is no node is skipped.
    void Deselect(int index);
    void DeselectAll();

   private:
    Qel::HBHandle<Qel::StructInterface> root_;
    Qel::HBHandle<Qel::ArrayInterface> names_;
    int count_ = 0;
    // The nodes switched off in this call, so a node that lies below itself ends the walk.
    std::unordered_set<uint32_t> marked_;

    friend class SpawnControlElement;
  };

  // Switches the node and everything below it off: "spawner_selection" false. Nodes
  // already switched off in this call are skipped.
  static void mark_branch(Candidates& tree, const Qel::HBHandle<Qel::StructInterface>& node);

  // Does nothing here; each variant decides.
  virtual void run_logic(const Qel::HBHandle<Qel::StructInterface>& params);

  const Qel::HBHandle<Qel::StructInterface>& GetDescription() const { return description_; }

 private:
  Qel::HBHandle<Qel::StructInterface> description_;
};

// Registers "random_spawn_control" (64 elements) and "quest_spawn_control" (128 elements)
// with the element factory, both without a manager. The base type is not registered.
void RegisterSpawnControlElements();

}  // namespace Obj
