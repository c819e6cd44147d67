/*
 * The StateMachineTest fixture must run StartWith before it calls Machine, Frame or Send, because
 * StartWith loads the "fsm" module and the game state config, then sets up the timer and game
 * state managers, then registers the element. TearDown takes these down again and clears the
 * translator. Every native appends one line to the shared g_native_log, which StartWith empties.
 * Several natives also read the script counters, so a test can see whether a native ran before or
 * after the matching script function. Named turns state pointers into short text so the log lines
 * and test assertions stay readable.
 */
#pragma once
// State machines on the engine's own start-up: the creation fixture's host, factory and
// object manager, a game clock the test steps, a game state with a two-slot
// "state_machine" entry, a state file assembled from script literals, and a test
// translator whose natives record their calls (its "test_fsm" table chains to a second
// run).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game_timer.h"
#include "engine/gamestate.h"
#include "obj/elements/state_machine_element.h"
#include "obj/state_table.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/script_literal.h"

namespace ObjTest {

using Support::ScriptLiteral;

// What the natives saw, in order.
inline std::vector<std::string> g_native_log;

// Hashes each known name and compares it with the state's CRC. A null state gives "none", and any
// other state, such as "state_idle", gives "?".
inline std::string Named(const Obj::StateData* state) {
  if (state == nullptr) return "none";
  for (const char* name : {"a", "b", "c", "idle", "gated", "anim_gated", "trap"}) {
    if (state->name == Crc::GenerateCRCFromString(name)) return name;
  }
  return "?";
}

// The script counter of the state file, read while a native runs.
inline int ScriptCount(const char* name) { return Support::ModuleInteger("fsm", name); }

// Logs the state being entered next to the machine's current state and the script "enters" count
// at that moment. A test can then tell whether the current state has already switched and whether
// script_enter has run first.
inline void NativeEnter(Obj::Object*, Obj::StateMachineElement* machine, Obj::StateMachineUserData*,
                        Obj::StateData* state) {
  g_native_log.push_back("native enter " + Named(state) + " current " + Named(machine->GetCurrentState()) +
                         " script enters " + std::to_string(ScriptCount("enters")));
}
// The exit counterpart: records the script "exits" count seen when the native exit runs.
inline void NativeExit(Obj::Object*, Obj::StateMachineElement*, Obj::StateMachineUserData*, Obj::StateData* state) {
  g_native_log.push_back("native exit " + Named(state) + " script exits " + std::to_string(ScriptCount("exits")));
}
inline void NativeUpdate(Obj::Object*, Obj::StateMachineElement*, Obj::StateMachineUserData*, Obj::StateData* state) {
  g_native_log.push_back("native update " + Named(state));
}
inline void NativeInit(Obj::Object*, Obj::StateMachineElement*, Obj::StateMachineUserData*, Obj::StateData*) {
  g_native_log.push_back("native init");
}
inline void NativeHandler(Obj::Object*, Obj::StateMachineElement*, Obj::GameMessage* message,
                          Obj::StateMachineUserData*) {
  g_native_log.push_back("native handler " + std::to_string(message->GetId()));
}
// Always refuses, so a transition guarded by "native_refuse" never passes. The log entry shows
// that the guard was asked.
inline bool NativeRefuse(Obj::Object*, Obj::StateMachineElement*, Obj::GameMessage*, Obj::StateMachineUserData*) {
  g_native_log.push_back("native guard");
  return false;
}
// Runs on a state change. It captures the time spent in the old state and both script counters, so
// a test can order the change against script exit and enter.
inline void NativeChange(Obj::Object*, Obj::StateMachineElement* machine, Obj::StateData* old_state,
                         Obj::StateData* new_state) {
  g_native_log.push_back("change " + Named(old_state) + " to " + Named(new_state) + " time in state " +
                         std::to_string(machine->GetTimeInState()) + " script exits " +
                         std::to_string(ScriptCount("exits")) + " script enters " +
                         std::to_string(ScriptCount("enters")));
}

// This table is reached only through the last entry of kFirstRun. "native_handler" appears only
// here, so finding it needs the chain, and the zero entry with no function ends the search.
inline const Obj::FunctionTranslation kSecondRun[] = {
    {Crc::GenerateCRCFromString("native_enter"), Obj::StateFunction{&NativeEnter}},
    {Crc::GenerateCRCFromString("native_handler"), Obj::HandlerFunction{&NativeHandler}},
    {0, {}},
};
// "native_enter" is also in kSecondRun, so a lookup that stops at the first match finds this one
// first. The final zero entry holds a pointer to kSecondRun instead of a function.
inline const Obj::FunctionTranslation kFirstRun[] = {
    {Crc::GenerateCRCFromString("change_state"), Obj::ChangeFunction{&NativeChange}},
    {Crc::GenerateCRCFromString("native_enter"), Obj::StateFunction{&NativeEnter}},
    {Crc::GenerateCRCFromString("native_exit"), Obj::StateFunction{&NativeExit}},
    {Crc::GenerateCRCFromString("native_update"), Obj::StateFunction{&NativeUpdate}},
    {Crc::GenerateCRCFromString("native_init"), Obj::StateFunction{&NativeInit}},
    {Crc::GenerateCRCFromString("native_refuse"), Obj::TransitionFunction{&NativeRefuse}},
    {0, &kSecondRun[0]},
};

// Only the table name "test_fsm", which StateFile writes into StateFunctionTranslation_Table, gets
// the chained tables. Any other name gets nullptr, and the int argument is ignored.
inline const Obj::FunctionTranslation* TestTranslator(const checksum32& name, int&) {
  return name == Crc::GenerateCRCFromString("test_fsm") ? kFirstRun : nullptr;
}

// A script function that counts its calls in the module variable of the name.
inline std::string Counter(const std::string& function, const std::string& counter) {
  // Emits a script function that reads the module variable, adds 1 and assigns the result back,
  // then returns nil. For example, Counter("script_exit", "exits") makes each call of script_exit
  // raise exits by one.
  return ".function " + function + "\n.param info\n  push_ident '" + counter + "'\n  push_data '" + counter +
         "'\n  push_int 1\n  add\n  ref module ->slot\n  assign\n  push_nil\n  return\n.end\n";
}

inline ScriptLiteral State(const char* name, std::vector<ScriptLiteral::Member> keys = {}) {
  // Puts state_name before any extra keys, so callers pass only the state's other fields.
  keys.insert(keys.begin(), {"state_name", ScriptLiteral::String(name)});
  return ScriptLiteral::Struct(std::move(keys));
}
inline ScriptLiteral Transition(const char* key, const char* target) {
  return ScriptLiteral::Struct({{"transition_key", ScriptLiteral::Ident(key)},
                                {"transition_to", ScriptLiteral::Ident(target)}});
}

// The state file "fsm": its states, the natives' table name, and the script counters
// "enters", "exits", "updates", "inits", "handled".
inline std::string StateFile(const std::vector<ScriptLiteral>& states) {
  // Every counter starts at 0 on each StartWith. FsmInitializeScript refers to the module's own
  // script_init, while FsmInitializeFunction names the native "native_init" through the
  // translator.
  std::string source = Support::ModuleDeclaring(
      {{"enters", ScriptLiteral::Int(0)},
       {"exits", ScriptLiteral::Int(0)},
       {"updates", ScriptLiteral::Int(0)},
       {"inits", ScriptLiteral::Int(0)},
       {"handled", ScriptLiteral::Int(0)},
       {"State_Table", ScriptLiteral::Array(states)},
       {"StateFunctionTranslation_Table", ScriptLiteral::Ident("test_fsm")},
       {"FsmInitializeScript", ScriptLiteral::ModuleMember("script_init")},
       {"FsmInitializeFunction", ScriptLiteral::Ident("native_init")}});
  // The counter functions follow the declarations in the same source, so the "script_*" names
  // resolve inside module "fsm".
  return source + Counter("script_enter", "enters") + Counter("script_exit", "exits") +
         Counter("script_update", "updates") + Counter("script_init", "inits") +
         Counter("script_handler", "handled");
}

class StateMachineTest : public CreationTest {
 protected:
  // Extra script sources in `more` load together with "fsm" and the game state config in a single
  // Start call.
  void StartWith(const std::vector<ScriptLiteral>& states, std::vector<Support::ScriptSource> more = {}) {
    g_native_log.clear();
    // Names TestTranslator as the lookup for translation table names. TearDown later constructs a
    // registrar with nullptr.
    Obj::StateMachineRegistrar registrar(&TestTranslator);
    more.push_back({"scripts/fsm.o", StateFile(states)});
    more.push_back({"scripts/gamestate/gamestate_config.o",
                    Support::ModuleDeclaring({{"gamestate", ScriptLiteral::Array({ScriptLiteral::Struct(
                                                                {{"id", ScriptLiteral::Ident("state_machine")},
                                                                 {"size", ScriptLiteral::Int(8)}})})}})});
    // The timer manager, the game state manager and the element registration all come after Start,
    // so they see the loaded scripts.
    Start(more);
    Tmr::Manager::Setup();
    ASSERT_NE(Tmr::g_Manager, nullptr);
    Tmr::Manager::s_locked_framerate = true;
    Tmr::Manager::s_locked_value = 0;
    ASSERT_TRUE(Obj::GameStateManager::Setup());
    ASSERT_TRUE(Obj::RegisterStateMachineElement());
  }
  void TearDown() override {
    // Objects are shut down before the element manager is unloaded and the game state and timer
    // managers are shut down. The locked-framerate flag is also reset so later tests start clear.
    Obj::Manager::Shutdown();
    Obj::StateMachineElementManager::Unload();
    Obj::GameStateManager::Shutdown();
    Tmr::Manager::s_locked_framerate = false;
    Tmr::Manager::Shutdown();
    Obj::StateMachineRegistrar reset(nullptr);
    CreationTest::TearDown();
  }

  // The game clock moves on by the time, then the object manager updates.
  static void Frame(int32_t milliseconds = 16) {
    Tmr::g_Manager->AddTime(milliseconds);
    // The timer's update task runs before the object update, so elements read the clock after it
    // has moved on.
    Tmr::g_Manager->GetUpdateTask().vCall();
    Obj::g_Manager->Update();
  }
  // An object with a recording element and a machine of the description over "fsm".
  static Obj::Object* Machine(Desc machine) {
    // Overrides any "file" the caller set, so every machine reads "fsm".
    machine.String("file", "fsm");
    return Create(Desc().Struct("elements", Desc().Struct("recording", Desc()).Struct("state_machine", machine)));
  }
  static Obj::StateMachineElement* MachineOf(Obj::Object* object) {
    // Returns nullptr when the object is null, so a test can pass an object that failed to be
    // created.
    return object != nullptr ? static_cast<Obj::StateMachineElement*>(
                                   object->GetElement(Obj::StateMachineElement::kType))
                             : nullptr;
  }
  static RecordingElement* RecorderOf(Obj::Object* object) {
    return static_cast<RecordingElement*>(object->GetElement(RecordingElement::kType));
  }
  static void Send(Obj::Object* object, const char* message) {
    Obj::NullGameMessage sent(Crc(message));
    // Sends a message that carries only the CRC of the given text.
    object->Notify(sent, false);
  }
};

}  // namespace ObjTest
