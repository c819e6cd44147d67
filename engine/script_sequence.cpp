/*
 * Builds script sequences from script descriptions, passes incoming script events to their
 * conditions, and queues each sequence's action as a component event. A sequence resolves its
 * action function first; only then does it register its condition events and store a call table
 * whose "function_params" hold "ignore_conditions" = false. When a condition completes, or on a
 * direct trigger, that stored table is reused or rebuilt with new parameters and handed to the
 * event manager. The manager keeps its sequences in load order, and the "script_sequence_man"
 * natives reach it through g_ScriptSequenceManager.
 */
#include "engine/script_sequence.h"

#include "obj/event_manager.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

ScriptSequenceManager* g_ScriptSequenceManager = nullptr;

namespace {

using Qel::HBHandle;
using Qel::StructInterface;
using Qel::Variant;

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

template <typename T>
bool member(const HBHandle<StructInterface>& fields, const char* key, T& out) {
  Variant value;
  // False when the struct is null, the key is absent, or the value is not of type T; `out` is then
  // not a result.
  return fields && fields->GetValueByKeyCRC(crc(key), value) && value.Get(out);
}

HBHandle<StructInterface> new_struct() {
  return Script::g_Manager != nullptr ? Script::g_Manager->NewStruct(2) : HBHandle<StructInterface>();
}

// A new struct holding one member; null when the machine could not make it.
template <typename T>
HBHandle<StructInterface> holding(const char* key, const T& value) {
  HBHandle<StructInterface> fields = new_struct();
  Variant cell;
  cell = value;
  // Any failure, including a null struct, gives a null handle rather than a half-filled struct.
  if (!fields || !fields->AddValueByIdentString(key, cell, false, false)) return {};
  return fields;
}

template <typename T>
bool add(const HBHandle<StructInterface>& fields, const char* key, const T& value) {
  Variant cell;
  cell = value;
  return fields && fields->AddValueByIdentString(key, cell, false, false);
}

// "components" { "CallScriptFunction" { "script_function", "function_params" } }: the
// event table of a call of the function.
HBHandle<StructInterface> call_table(const HBHandle<Qel::FunctionInterface>& function,
                                     const HBHandle<StructInterface>& params) {
  HBHandle<StructInterface> call = new_struct();
  if (!add(call, "script_function", function) || !add(call, "function_params", params)) return {};
  // The call is wrapped twice, giving components { CallScriptFunction { ... } }.
  return holding("components", holding("CallScriptFunction", call));
}

// "action_function" as a function, or as an identifier naming one of the module's.
HBHandle<Qel::FunctionInterface> action_function(const HBHandle<StructInterface>& description,
                                                 const Qel::Handle<Qel::ModuleInterface>* module) {
  HBHandle<Qel::FunctionInterface> function;
  // A function value is taken first; only when there is none is an identifier looked up among the
  // module's members.
  if (member(description, "action_function", function) && function) return function;
  HBHandle<Qel::IdentInterface> name;
  // With no module or an empty module handle, an identifier cannot be resolved and no function is
  // returned.
  if (module == nullptr || !*module || !member(description, "action_function", name) || !name) return {};
  Variant value;
  if (!(*module)->GetMember(name, value) || !value.Get(function)) return {};
  return function;
}

}  // namespace

// ---- one sequence ---------------------------------------------------------------------------

void ScriptSequence::Init(const HBHandle<StructInterface>& description,
                          const Qel::Handle<Qel::ModuleInterface>* module) {
  HBHandle<Qel::IdentInterface> id;
  // Without an identifier "id", the id stays 0.
  if (member(description, "id", id) && id) id_ = id->CRC();
  HBHandle<Qel::ArrayInterface> events;
  if (!member(description, "events", events) || !events) return;
  const HBHandle<Qel::FunctionInterface> function = action_function(description, module);
  // The action is resolved before the conditions are registered, so a sequence with no usable
  // action gets no conditions and never takes an event.
  if (!function) return;
  conditions_.AddScriptEvents(events);

  // "event" { "components" { "CallScriptFunction" { "script_function", "function_params"
  // { "ignore_conditions" = false } } } }
  const HBHandle<StructInterface> params = holding("ignore_conditions", false);
  action_.Init(holding("event", call_table(function, params)));
}

int ScriptSequence::HandleEvent(const ScriptEvent* incoming) {
  // HandleEvent maps the conditions' answer: ignored stays 0, and both taken and complete answer
  // 1, with complete running the action first.
  const int result = conditions_.HandleEvent(incoming);
  if (result == kScriptEventIgnored) return kScriptEventIgnored;
  if (result == kScriptEventComplete) ExecuteScript(false, incoming);
  return kScriptEventTaken;
}

void ScriptSequence::ExecuteScript(bool ignore_conditions, const ScriptEvent* incoming) {
  const HBHandle<StructInterface>& table = action_.GetEventTable();
  if (!table) return;
  const HBHandle<StructInterface> params = holding("ignore_conditions", ignore_conditions);
  // The incoming event is null on a direct trigger, so "activating_object" is only added for a
  // real event of a kind that carries one.
  const bool activated = incoming != nullptr && CarriesActivatingObject(incoming->GetKind());
  if (activated) add(params, "activating_object", incoming->GetActivatingObject());
  const HBHandle<StructInterface> event_table =
      ignore_conditions || activated ? add_function_params(table, params) : table;
  if (!event_table || g_EventManager == nullptr) return;
  // The event is queued, not run; it takes the action's object, position and matrix and the chosen
  // table.
  g_EventManager->Add(new Event(action_.GetObject(), nullptr, action_.GetPosition(), action_.GetMatrix(), 0,
                                event_table, true));
}

HBHandle<StructInterface> ScriptSequence::add_function_params(const HBHandle<StructInterface>& table,
                                                              const HBHandle<StructInterface>& params) {
  HBHandle<StructInterface> components;
  HBHandle<StructInterface> call;
  HBHandle<Qel::FunctionInterface> function;
  // Each lookup tolerates a null result from the one before, so a table missing a link leaves
  // `function` null and reaches call_table as it is.
  member(table, "components", components);
  member(components, "CallScriptFunction", call);
  member(call, "script_function", function);
  return call_table(function, params);
}

// ---- the manager ----------------------------------------------------------------------------

bool ScriptSequenceManager::Setup() {
  // Does nothing when the manager exists; true whenever it exists afterwards.
  if (g_ScriptSequenceManager == nullptr) g_ScriptSequenceManager = new ScriptSequenceManager();
  return g_ScriptSequenceManager != nullptr;
}

void ScriptSequenceManager::Shutdown() {
  // The destructor destroys every sequence on the list.
  delete g_ScriptSequenceManager;
  g_ScriptSequenceManager = nullptr;
}

ScriptSequence* ScriptSequenceManager::alloc_script_sequence() {
  auto* sequence = new ScriptSequence();
  // Sequences join the list through their own node, so list order is load order.
  if (sequence != nullptr) sequences_.Append(&sequence->node_);
  return sequence;
}

ScriptSequence* ScriptSequenceManager::AddScriptSequence(const HBHandle<StructInterface>& description,
                                                         const Qel::Handle<Qel::ModuleInterface>* module) {
  ScriptSequence* sequence = alloc_script_sequence();
  // A sequence whose Init finds nothing usable still stays on the list, inert.
  if (sequence != nullptr) sequence->Init(description, module);
  return sequence;
}

void ScriptSequenceManager::HandleEvent(const ScriptEvent* incoming) {
  // Disabled sequences are skipped.
  for (ScriptSequence* sequence : sequences_) {
    if (!sequence->IsDisabled()) sequence->HandleEvent(incoming);
  }
}

ScriptSequence* ScriptSequenceManager::get_script_sequence(checksum32 id) const {
  // A linear search returning the first match; sequences loaded without an "id" all share id 0.
  for (ScriptSequence* sequence : sequences_) {
    if (sequence->GetId() == id) return sequence;
  }
  return nullptr;
}

void ScriptSequenceManager::DisableScriptSequence(checksum32 id, bool disable) {
  if (ScriptSequence* sequence = get_script_sequence(id)) sequence->SetDisabled(disable);
}

void ScriptSequenceManager::TriggerScriptSequence(checksum32 id, bool ignore_conditions) {
  // A direct trigger passes no incoming event and does not check the disabled flag.
  if (ScriptSequence* sequence = get_script_sequence(id)) sequence->ExecuteScript(ignore_conditions, nullptr);
}

// ---- "script_sequence_man" ------------------------------------------------------------------

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Builtin::Argument;

bool ident_argument(const Params* params, int index, checksum32& out) {
  HBHandle<Qel::IdentInterface> ident;
  // A missing argument, a non-identifier or a null identifier all give false, leaving `out`
  // unchanged.
  if (!Argument(params, index, ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

void s_load_script_sequence(Handle<ThreadInterface>, Params* params, Variant&) {
  HBHandle<StructInterface> description;
  if (g_ScriptSequenceManager != nullptr && Argument(params, 0, description) && description) {
    // No module is passed, so "action_function" must be a function value, not an identifier.
    g_ScriptSequenceManager->AddScriptSequence(description, nullptr);
  }
}

void s_disable_script_sequence(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  bool disable = false;
  // Both the identifier and the boolean must be present, or nothing happens.
  if (g_ScriptSequenceManager != nullptr && ident_argument(params, 0, id) && Argument(params, 1, disable)) {
    g_ScriptSequenceManager->DisableScriptSequence(id, disable);
  }
}

void s_trigger_script_sequence(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 id = 0;
  if (g_ScriptSequenceManager == nullptr || !ident_argument(params, 0, id)) return;
  // The second argument is optional and defaults to false.
  g_ScriptSequenceManager->TriggerScriptSequence(id, Qel::Builtin::ArgumentOr(params, 1, false));
}

// The incoming event lives for the call only.
void s_handle_event(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 kind = 0;
  if (g_ScriptSequenceManager == nullptr || !ident_argument(params, 0, kind)) return;
  ScriptEvent* incoming = NewScriptEvent(kind);
  if (incoming == nullptr) return;
  // Arguments 1 and 2 go to the event's own parser; only an event that accepts them is dispatched.
  if (incoming->SetIncoming(Qel::Builtin::ValueArgument(params, 1), Qel::Builtin::ValueArgument(params, 2))) {
    g_ScriptSequenceManager->HandleEvent(incoming);
  }
  // The event is deleted whether or not it was dispatched.
  delete incoming;
}

}  // namespace

// The null entry marks the end of the table.
const Qel::NativeFunctionInfo script_sequence_native_info[] = {
    {"LoadScriptSequence", &s_load_script_sequence, 0},
    {"DisableScriptSequence", &s_disable_script_sequence, 0},
    {"TriggerScriptSequence", &s_trigger_script_sequence, 0},
    {"HandleEvent", &s_handle_event, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller script_sequence_installer("script_sequence_man", script_sequence_native_info);

}  // namespace Obj
