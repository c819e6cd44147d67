/*
 * Builds state tables from state script modules and keeps them in a singly linked list keyed by
 * the checksum of the file name, so a file that builds is loaded once until Unload deletes every
 * table. build reads the module's State_Table array and optional native table name, then fills
 * each state's function slots, transitions, handlers and flags from its struct. A function key can
 * fill a script function and, when it holds an identifier, a native found with find_func in the
 * table from the translator that the last StateMachineRegistrar stored; without a translator every
 * native slot stays null.
 */
#include "obj/state_table.h"

#include "obj/description.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_module_interface.h"

namespace Obj {

namespace {

FunctionTranslator s_translator_func = nullptr;
StateTable* s_state_table = nullptr;

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

using Struct = Qel::HBHandle<Qel::StructInterface>;
using Function = Qel::HBHandle<Qel::FunctionInterface>;

// A key read both ways: a script function fills `script`, an identifier names a native.
template <class Native>
void read_function(const Struct& entry, const char* key, const FunctionTranslation* natives, Function& script,
                   Native& native) {
  const checksum32 name_key = crc(key);
  // Both reads use the same key; the native is assigned only when the key reads as an identifier,
  // and an unknown name assigns null.
  Description::Get(entry, name_key, script);
  checksum32 name = 0;
  if (Description::GetIdentCRC(entry, name_key, name)) native = find_func<Native>(natives, name);
}

Struct struct_at(const Qel::HBHandle<Qel::ArrayInterface>& array, int index) {
  Qel::Variant value;
  Struct entry;
  // An index the array cannot read leaves the handle null, which callers skip.
  if (array->GetValueByIndex(index, value)) value.Get(entry);
  return entry;
}

void set_flag(uint8_t& flags, uint8_t bit, bool on) {
  flags = on ? static_cast<uint8_t>(flags | bit) : static_cast<uint8_t>(flags & ~bit);
}

// A bool key that only sets its flag when true; false leaves it as it was.
void read_setting_flag(const Struct& entry, const char* key, uint8_t& flags, uint8_t bit) {
  bool on = false;
  // kRereadInput is among the default flags, so a false reread_input cannot clear it; only
  // trap_state, reread_input and child_machine work this way.
  if (Description::Get(entry, crc(key), on) && on) flags |= bit;
}

// A bool key that sets its flag when true and clears it when false.
void read_switch_flag(const Struct& entry, const char* key, uint8_t& flags, uint8_t bit) {
  bool on = false;
  if (Description::Get(entry, crc(key), on)) set_flag(flags, bit, on);
}

std::vector<TransitionData> build_transitions(const Struct& state, const FunctionTranslation* natives) {
  std::vector<TransitionData> transitions;
  Qel::HBHandle<Qel::ArrayInterface> array;
  if (!Description::Get(state, crc("transitions"), array) || !array) return transitions;
  // Sized to the entry count so rows keep their indices; an entry that is not a struct stays a
  // default row with key and target 0.
  transitions.resize(static_cast<size_t>(array->Entries()));
  for (int index = 0; index < array->Entries(); ++index) {
    const Struct entry = struct_at(array, index);
    if (!entry) continue;
    TransitionData& transition = transitions[static_cast<size_t>(index)];
    Description::GetIdentCRC(entry, crc("transition_key"), transition.key);
    Description::GetIdentCRC(entry, crc("transition_to"), transition.target);
    read_function(entry, "transition_function", natives, transition.script_guard, transition.native_guard);
  }
  return transitions;
}

std::vector<HandlerData> build_handlers(const Struct& state, const FunctionTranslation* natives) {
  std::vector<HandlerData> handlers;
  Qel::HBHandle<Qel::ArrayInterface> array;
  if (!Description::Get(state, crc("handlers"), array) || !array) return handlers;
  handlers.resize(static_cast<size_t>(array->Entries()));
  for (int index = 0; index < array->Entries(); ++index) {
    const Struct entry = struct_at(array, index);
    if (!entry) continue;
    HandlerData& handler = handlers[static_cast<size_t>(index)];
    // An integer names one of the framework's numbered messages.
    int number = 0;
    // The integer reading is tried first; otherwise the key is read as an identifier.
    if (Description::Get(entry, crc("handler_event"), number)) {
      handler.id = static_cast<checksum32>(number);
    } else {
      Description::GetIdentCRC(entry, crc("handler_event"), handler.id);
    }
    read_function(entry, "handler_function", natives, handler.script_handler, handler.native_handler);
  }
  return handlers;
}

void read_state_flags(const Struct& entry, StateData& state) {
  checksum32 exit_condition = 0;
  // A missing exit_condition or anytime keeps kMayLeave; any other value clears it, and
  // anim_finished also sets kLeftOnTerminated.
  if (Description::GetIdentCRC(entry, crc("exit_condition"), exit_condition) && exit_condition != crc("anytime")) {
    state.flags &= static_cast<uint8_t>(~StateData::kMayLeave);
    if (exit_condition == crc("anim_finished")) state.flags |= StateData::kLeftOnTerminated;
  }
  read_setting_flag(entry, "trap_state", state.flags, StateData::kTrapState);
  read_switch_flag(entry, "auto_idle", state.flags, StateData::kAutoIdle);
  read_setting_flag(entry, "reread_input", state.flags, StateData::kRereadInput);
  read_switch_flag(entry, "network_critical", state.flags, StateData::kNetworkCritical);
  read_switch_flag(entry, "auto_play_anim", state.flags, StateData::kAutoPlayAnim);
  read_setting_flag(entry, "child_machine", state.flags, StateData::kChildMachine);
}

void build_state(const Struct& entry, const FunctionTranslation* natives, StateData& state) {
  Qel::HBHandle<Qel::StringInterface> name;
  // A state without a readable string state_name stays entirely default, its name 0.
  if (!entry || !Description::Get(entry, crc("state_name"), name) || !name) return;
  // Stored as the checksum of the text, which FindState compares against.
  state.name = crc(name->Text());
  read_function(entry, "on_enter", natives, state.script_enter, state.native_enter);
  read_function(entry, "on_update", natives, state.script_update, state.native_update);
  read_function(entry, "on_exit", natives, state.script_exit, state.native_exit);
  Description::Get(entry, crc("anim"), state.anim);
  Description::Get(entry, crc("priority"), state.priority);
  read_state_flags(entry, state);
  state.transitions = build_transitions(entry, natives);
  state.handlers = build_handlers(entry, natives);
}

}  // namespace

const FunctionTranslation* get_function_translator_table(checksum32 table_name) {
  if (s_translator_func == nullptr) return nullptr;
  // The translator's int output is discarded.
  int unused = 0;
  return s_translator_func(table_name, unused);
}

StateMachineRegistrar::StateMachineRegistrar(FunctionTranslator translator) { s_translator_func = translator; }

FunctionTranslator StateMachineRegistrar::GetTranslator() { return s_translator_func; }

StateTable* StateTable::get_state_table(const char* file_name) {
  if (file_name == nullptr) return nullptr;
  const checksum32 id = crc(file_name);
  // Linear search by file-name checksum through the cached tables.
  for (StateTable* table = s_state_table; table != nullptr; table = table->next_) {
    if (table->id_ == id) return table;
  }
  auto* table = new StateTable(id);
  if (table == nullptr) return nullptr;
  // A table that fails to build is deleted and not cached, so the next call for that file tries to
  // load it again.
  if (!table->build(file_name)) {
    delete table;
    return nullptr;
  }
  add_state_table(table);
  return table;
}

void StateTable::add_state_table(StateTable* table) {
  // New tables go to the front of the list.
  table->next_ = s_state_table;
  s_state_table = table;
}

void StateTable::Unload() {
  // Any table pointer handed out earlier is deleted here.
  while (s_state_table != nullptr) {
    StateTable* table = s_state_table;
    s_state_table = table->next_;
    delete table;
  }
}

int StateTable::NumTables() {
  int count = 0;
  for (StateTable* table = s_state_table; table != nullptr; table = table->next_) ++count;
  return count;
}

// Linear search; with duplicate names only the first state is found.
StateData* StateTable::FindState(checksum32 name) {
  for (StateData& state : states_) {
    if (state.name == name) return &state;
  }
  return nullptr;
}

bool StateTable::build(const char* file_name) {
  if (Script::g_Manager == nullptr) return false;
  const Qel::Handle<Qel::ModuleInterface> module =
      Script::g_Manager->LoadModule(file_name, Qel::Handle<Qel::ThreadInterface>());
  Qel::HBHandle<Qel::ArrayInterface> states;
  // Both the module and its State_Table array are required; the native table name is optional.
  if (!module || !module->Get("State_Table", states) || !states) return false;
  const FunctionTranslation* natives = nullptr;
  Qel::HBHandle<Qel::IdentInterface> table_name;
  if (module->Get("StateFunctionTranslation_Table", table_name) && table_name) {
    natives = get_function_translator_table(table_name->CRC());
  }
  // Looked up even without a native table, in which case find_func yields null.
  change_callback = find_func<ChangeFunction>(natives, crc("change_state"));
  module->Get("FsmInitializeScript", initialize_script);
  module->Get("FsmShutdownScript", shutdown_script);
  Qel::HBHandle<Qel::IdentInterface> native_name;
  if (module->Get("FsmInitializeFunction", native_name) && native_name) {
    initialize_native = find_func<StateFunction>(natives, native_name->CRC());
  }
  // Cleared so a failed shutdown read cannot reuse the initialize name.
  native_name = Qel::HBHandle<Qel::IdentInterface>();
  if (module->Get("FsmShutdownFunction", native_name) && native_name) {
    shutdown_native = find_func<StateFunction>(natives, native_name->CRC());
  }
  build_states(states, natives);
  return true;
}

void StateTable::build_states(const Qel::HBHandle<Qel::ArrayInterface>& states, const FunctionTranslation* natives) {
  // Every index is built in place, so states keep the array's order and indices.
  states_.resize(static_cast<size_t>(states->Entries()));
  for (int index = 0; index < states->Entries(); ++index) {
    build_state(struct_at(states, index), natives, states_[static_cast<size_t>(index)]);
  }
}

}  // namespace Obj
