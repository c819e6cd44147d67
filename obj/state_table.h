#pragma once
// State tables: the states of a state machine as a state file (a script module) describes
// them, built once per file and shared by every machine that names it. Each function slot
// of a state is a script function of the file or a native found by name in the native
// function table that the game's translator hands out for the file.

#include <cstdint>
#include <variant>
#include <vector>

#include "core/crc.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class GameMessage;
class Object;
class StateMachineElement;
struct StateData;

// Per-machine data of the game's natives; the machine deletes it when it owns it.
class StateMachineUserData {
 public:
  virtual ~StateMachineUserData() = default;
};

using StateFunction = void (*)(Object* owner, StateMachineElement* machine, StateMachineUserData* data,
                               StateData* state);
using TransitionFunction = bool (*)(Object* owner, StateMachineElement* machine, GameMessage* message,
                                    StateMachineUserData* data);
using HandlerFunction = void (*)(Object* owner, StateMachineElement* machine, GameMessage* message,
                                 StateMachineUserData* data);
using ChangeFunction = void (*)(Object* owner, StateMachineElement* machine, StateData* old_state,
                                StateData* new_state);

// One row of a native function table. A row with name 0 ends a run: it holds the next run,
// or nothing at the end of the table.
struct FunctionTranslation {
  checksum32 name = 0;
  std::variant<std::monostate, StateFunction, TransitionFunction, HandlerFunction, ChangeFunction,
               const FunctionTranslation*>
      function;
};

// The translator the game registers: the native table for a table name. The int is the
// translator's own and is not read.
using FunctionTranslator = const FunctionTranslation* (*)(const checksum32& table_name, int& out);

// How many chained runs a search follows; a chain that loops back ends as not found.
inline constexpr int kMaxTranslationRuns = 16;

// The function of that name and kind in the table, or null (unknown name, other kind).
template <class Function>
Function find_func(const FunctionTranslation* table, checksum32 name) {
  for (int run = 0; table != nullptr && run < kMaxTranslationRuns; ++run) {
    const FunctionTranslation* row = table;
    for (; row->name != 0; ++row) {
      if (row->name != name) continue;
      const Function* function = std::get_if<Function>(&row->function);
      return function != nullptr ? *function : nullptr;
    }
    const FunctionTranslation* const* next = std::get_if<const FunctionTranslation*>(&row->function);
    table = next != nullptr ? *next : nullptr;
  }
  return nullptr;
}

// The registered translator's table for the name; null without a translator.
const FunctionTranslation* get_function_translator_table(checksum32 table_name);

// Registers the game's translator; the last registrar constructed wins.
class StateMachineRegistrar {
 public:
  explicit StateMachineRegistrar(FunctionTranslator translator);
  static FunctionTranslator GetTranslator();
};

struct TransitionData {
  TransitionFunction native_guard = nullptr;
  checksum32 target = 0;
  checksum32 key = 0;
  Qel::HBHandle<Qel::FunctionInterface> script_guard;
};

struct HandlerData {
  checksum32 id = 0;
  HandlerFunction native_handler = nullptr;
  Qel::HBHandle<Qel::FunctionInterface> script_handler;
};

struct StateData {
  static constexpr uint8_t kAutoIdle = 0x01;
  static constexpr uint8_t kRereadInput = 0x02;
  static constexpr uint8_t kAutoPlayAnim = 0x04;
  static constexpr uint8_t kNetworkCritical = 0x08;
  static constexpr uint8_t kTrapState = 0x10;
  static constexpr uint8_t kLeftOnTerminated = 0x20;
  static constexpr uint8_t kMayLeave = 0x40;
  static constexpr uint8_t kChildMachine = 0x80;
  static constexpr uint8_t kDefaultFlags = kAutoIdle | kRereadInput | kAutoPlayAnim | kMayLeave;

  checksum32 name = 0;
  StateFunction native_enter = nullptr;
  StateFunction native_update = nullptr;
  StateFunction native_exit = nullptr;
  Qel::HBHandle<Qel::FunctionInterface> script_enter;
  Qel::HBHandle<Qel::FunctionInterface> script_update;
  Qel::HBHandle<Qel::FunctionInterface> script_exit;
  std::vector<TransitionData> transitions;
  std::vector<HandlerData> handlers;
  Qel::HBHandle<Qel::StructInterface> anim;
  int32_t priority = 0;
  uint8_t flags = kDefaultFlags;
};

class StateTable {
 public:
  // The shared table of the state file, built from it on first use; null when the file
  // does not load or has no "State_Table" array.
  static StateTable* get_state_table(const char* file_name);
  // Deletes every cached table.
  static void Unload();
  static int NumTables();

  checksum32 GetId() const { return id_; }
  int GetStateCount() const { return static_cast<int>(states_.size()); }
  StateData* GetState(int index) { return &states_[static_cast<size_t>(index)]; }
  // The first state of that name, or null.
  StateData* FindState(checksum32 name);

  ChangeFunction change_callback = nullptr;
  Qel::HBHandle<Qel::FunctionInterface> initialize_script;
  Qel::HBHandle<Qel::FunctionInterface> shutdown_script;
  StateFunction initialize_native = nullptr;
  StateFunction shutdown_native = nullptr;

 private:
  explicit StateTable(checksum32 id) : id_(id) {}
  static void add_state_table(StateTable* table);
  bool build(const char* file_name);
  void build_states(const Qel::HBHandle<Qel::ArrayInterface>& states, const FunctionTranslation* natives);

  StateTable* next_ = nullptr;
  checksum32 id_;
  std::vector<StateData> states_;
};

}  // namespace Obj
