#pragma once
// Script sequences: named rules written in script data, each a list of condition events
// and an action function. When an incoming script event completes one of a sequence's
// conditions, the sequence runs its action: not at once, but as the component event
// "CallScriptFunction", which the component-event system runs on its next update. A
// sequence can be disabled, re-enabled and run directly by name.
//
// The game does not start the system: nothing makes g_ScriptSequenceManager and nothing
// registers script_sequence_installer. Code that posts events (the game timers) treats a
// null manager as the system being off.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "engine/gamestate.h"
#include "engine/script_event.h"
#include "obj/event_data.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Qel {
class StructInterface;
}

namespace Obj {

class ScriptSequence : public Mem::Allocated {
 public:
  ScriptSequence() = default;
  ScriptSequence(const ScriptSequence&) = delete;
  ScriptSequence& operator=(const ScriptSequence&) = delete;

  // Reads "id", the conditions from "events" and the action from "action_function": a
  // function or, with a module, an identifier naming a function of it. Without "events" or
  // a usable action the sequence stays inert.
  void Init(const Qel::HBHandle<Qel::StructInterface>& description,
            const Qel::Handle<Qel::ModuleInterface>* module);
  // 0 when no condition takes the event; 1 when one does; 2 is a completed condition,
  // which runs the action, and answers 1.
  int HandleEvent(const ScriptEvent* incoming);
  // Queues the action as a component event (no object of its own or other, name 0,
  // local), its "function_params" holding "ignore_conditions" and, for the kinds that
  // carry one, "activating_object". Nothing is queued without an event manager.
  void ExecuteScript(bool ignore_conditions, const ScriptEvent* incoming);

  checksum32 GetId() const { return id_; }
  bool IsDisabled() const { return disabled_; }
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  // The action: no object, (0, 0, 0, 1), the identity and the event table.
  const EventData& GetAction() const { return action_; }

 private:
  // A new table calling the table's "script_function" with the parameters as its
  // "function_params"; the table given is not changed.
  static Qel::HBHandle<Qel::StructInterface> add_function_params(
      const Qel::HBHandle<Qel::StructInterface>& table, const Qel::HBHandle<Qel::StructInterface>& params);

  Link::Node<ScriptSequence> node_{this};
  ScriptEventsManager conditions_;
  EventData action_;
  checksum32 id_ = 0;
  bool disabled_ = false;

  friend class ScriptSequenceManager;
};

class ScriptSequenceManager : public Mem::Allocated {
 public:
  // Makes g_ScriptSequenceManager; its memory is bound by the caller (GetGameStateMemory).
  static bool Setup();
  // Destroys it with every sequence.
  static void Shutdown();

  ScriptSequenceManager(const ScriptSequenceManager&) = delete;
  ScriptSequenceManager& operator=(const ScriptSequenceManager&) = delete;

  // Appends a sequence read from the description; null when none could be made.
  ScriptSequence* AddScriptSequence(const Qel::HBHandle<Qel::StructInterface>& description,
                                    const Qel::Handle<Qel::ModuleInterface>* module);
  // Every enabled sequence sees the event, in load order.
  void HandleEvent(const ScriptEvent* incoming);
  // The first sequence with the id; false re-enables it.
  void DisableScriptSequence(checksum32 id, bool disable);
  // Runs the first sequence with the id without an incoming event, disabled or not.
  void TriggerScriptSequence(checksum32 id, bool ignore_conditions);
  // The conditions' progress, from the game-state entry the memory is bound to.
  void* GetMemory(int size, int align) { return memory_.Get(size, align); }

  GameStateMemoryManager& GetGameStateMemory() { return memory_; }

 private:
  ScriptSequenceManager() = default;
  ~ScriptSequenceManager() { sequences_.DestroyContents(); }

  ScriptSequence* alloc_script_sequence();
  ScriptSequence* get_script_sequence(checksum32 id) const;

  GameStateMemoryManager memory_;
  Link::List<ScriptSequence> sequences_;
};

extern ScriptSequenceManager* g_ScriptSequenceManager;

// "LoadScriptSequence", "DisableScriptSequence", "TriggerScriptSequence", "HandleEvent".
extern const Qel::NativeFunctionInfo script_sequence_native_info[];
// Module "script_sequence_man", no script file; never registered by the game.
extern const Qel::ModuleInstaller script_sequence_installer;

}  // namespace Obj
