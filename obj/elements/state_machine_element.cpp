/*
 * Implements a table-driven state machine element. A StateTable loaded by file name supplies the
 * states, transitions, handlers and native or script callbacks. Messages choose a pending state
 * through SetState, and the per-frame Update commits it through ChangeState only when exit_gate_
 * carries kMayLeave. Scripts see the machine through params_, a one-entry array holding the info_
 * struct, whose keys are rewritten before the scripts that read them run. Optionally, the current
 * state's name is mirrored into four bytes of a shared game-state pool, so the next machine that
 * binds the pool picks it up.
 */
#include "obj/elements/state_machine_element.h"

#include "core/bytes.h"
#include "engine/game_timer.h"
#include "engine/gamestate.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/object.h"
#include "obj/script_args.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// Shared by every machine that saves its state; bound while any of them holds a slot.
GameStateMemoryManager s_memory_pool;
int s_slot_holders = 0;

constexpr uint32_t kAnimationStatus = 0xA2B9E4FE;

uint32_t game_time() { return Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetGameTime() : 0; }

void set_info(const Qel::HBHandle<Qel::StructInterface>& info, const char* key, const Qel::Variant& value) {
  if (info) Description::Set(info, key, value);
}

Qel::Variant int_value(uint32_t number) {
  Qel::Variant value;
  // Checksums reach scripts as signed ints, so values above INT_MAX wrap to negative numbers.
  value = static_cast<int>(number);
  return value;
}

}  // namespace

StateMachineElement::~StateMachineElement() {
  if (owns_user_data_) delete user_data_;
  // The pool is reset only when the last holder is destroyed, so machines that are still alive
  // keep their bytes.
  if (saved_state_ != nullptr && --s_slot_holders == 0) s_memory_pool.Reset(false);
}

void StateMachineElement::BaseCopy(Element* target) const {
  auto* copy = static_cast<StateMachineElement*>(target);
  copy->table_ = table_;
  copy->idle_ = idle_;
  copy->default_state_ = default_state_;
  // A copy restarts its timing at the current game time and only queues the default state; it
  // takes neither the user data nor the saved slot.
  copy->entry_time_ = game_time();
  copy->time_in_state_ = 0;
  if (default_state_ != 0) copy->SetState(default_state_, false);
}

bool StateMachineElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::StringInterface> file;
  // Without a table, none of the state keys are read, and the machine stays without states.
  if (Description::Get(description, crc("file"), file) && file) table_ = StateTable::get_state_table(file->Text());
  if (table_ != nullptr) {
    // The default state is only queued as pending here; it is entered on the first ChangeState.
    if (Description::GetIdentCRC(description, crc("state_default"), default_state_)) SetState(default_state_, false);
    checksum32 idle = 0;
    if (Description::GetIdentCRC(description, crc("state_idle"), idle)) idle_ = table_->FindState(idle);
    bool save = false;
    if (Description::Get(description, crc("save_state"), save) && save) bind_saved_state();
  }
  bool initial_update = false;
  if (Description::Get(description, crc("initial_update"), initial_update) && initial_update) {
    flags_ |= kInitialUpdate;
  }
  entry_time_ = game_time();
  time_in_state_ = 0;
  return true;
}

// Binding answers false for an entry that was initialised before, yet binds it: whether
// the pool is bound is read from the pool itself.
void StateMachineElement::bind_saved_state() {
  if (s_memory_pool.GetBase() == nullptr) s_memory_pool.Initialize(crc("state_machine"), false);
  // Four bytes, aligned to four, hold the state name big-endian.
  saved_state_ = static_cast<uint8_t*>(s_memory_pool.Get(4, 4));
  if (saved_state_ == nullptr) return;
  ++s_slot_holders;
  const checksum32 saved = Bytes::LoadBE32(saved_state_);
  // A zero value means nothing was saved. Otherwise the saved state replaces the pending default,
  // unless the default has the higher priority.
  if (saved != 0) SetState(saved, false);
}

void StateMachineElement::PostInitSetup() {
  // The gate starts open, so the first pending state can be entered on the first update.
  exit_gate_ = StateData::kMayLeave;
  if (Script::g_Manager == nullptr) return;
  // params_ is the argument list every script receives. Its single entry is info_, whose keys obj,
  // current_state and later previous_state, checksum and data carry the context to the scripts.
  params_ = Script::g_Manager->NewArray(1);
  info_ = Script::g_Manager->NewStruct(4);
  if (!params_ || !info_) return;
  Qel::Variant value;
  value = ScriptPointerTo(GetOwner());
  set_info(info_, "obj", value);
  value = Script::g_Manager->NewStruct(1);
  set_info(info_, "current_state", value);
  value = info_;
  params_->SetValueByIndex(0, value);
}

void StateMachineElement::PostAddSetup() {
  if (table_ == nullptr) return;
  run_script(table_->initialize_script);
  call_native(table_->initialize_native, current_);
  if (current_ != nullptr) SetState(current_->name, false);
  // With initial_update, the pending state is entered now instead of waiting for the first frame's
  // Update.
  if ((flags_ & kInitialUpdate) != 0) ChangeState();
}

void StateMachineElement::Stop() {
  if (table_ == nullptr) return;
  if (current_ != nullptr) {
    call_native(current_->native_exit, current_);
    run_script(current_->script_exit);
  }
  run_script(table_->shutdown_script);
  call_native(table_->shutdown_native, current_);
}

// Without force, a pending state of higher priority keeps its place and a current trap state
// refuses every change. Example: with pending priority 5, a request of priority 3 is refused,
// while one of priority 5 replaces it.
bool StateMachineElement::SetState(const checksum32& name, bool force) {
  StateData* state = table_ != nullptr ? table_->FindState(name) : nullptr;
  if (state == nullptr) return false;
  if (!force) {
    if (pending_ != nullptr && pending_->priority > state->priority) return false;
    if (current_ != nullptr && (current_->flags & StateData::kTrapState) != 0) return false;
  }
  pending_ = state;
  return true;
}

// Order: leave the old state (completed message, native exit, script exit), reset the timers and
// countdowns, call the table's change callback, and run the enter script with previous_state set.
// Then commit current_ and the gate, save the name, and finally call native enter. The enter
// script runs while current_ still points at the old state.
void StateMachineElement::ChangeState() {
  StateData* next = pending_;
  pending_ = nullptr;
  if (next == nullptr) return;
  StateData* old = current_;
  if (old != nullptr) {
    StateCompleted(old->name);
    call_native(old->native_exit, old);
    run_script(old->script_exit);
  }
  entry_time_ = game_time();
  time_in_state_ = 0;
  countdowns_[0] = countdowns_[1] = 0;
  current_update_ = next->native_update;
  if (table_->change_callback != nullptr) table_->change_callback(GetOwner(), this, old, next);
  if (next->script_enter) {
    if (old != nullptr) set_info(info_, "previous_state", int_value(old->name));
    run_script(next->script_enter);
  }
  previous_ = old;
  current_ = next;
  // The new state's flags become the gate. A state without kMayLeave holds any pending change
  // until animation_finished, or a state_terminated that its flags permit, opens the gate.
  exit_gate_ = next->flags;
  // Stored big-endian so the bytes match what bind_saved_state reads back.
  if (saved_state_ != nullptr) Bytes::StoreBE32(saved_state_, next->name);
  call_native(next->native_enter, next);
}

void StateMachineElement::SetIdleState(checksum32 name) {
  StateData* state = table_ != nullptr ? table_->FindState(name) : nullptr;
  if (state != nullptr) idle_ = state;
}

void StateMachineElement::notify_owner(GameMessage& message) {
  if (GetOwner() != nullptr) GetOwner()->Notify(message, false);
}

void StateMachineElement::StateCompleted(checksum32) {
  UserPointerGameMessage message(crc("StateCompleted"), this);
  notify_owner(message);
}

void StateMachineElement::TerminateState() {
  // Terminating the idle state does nothing.
  if (current_ != nullptr && current_ == idle_) return;
  UserPointerGameMessage message(crc("state_terminated"), this);
  notify_owner(message);
}

bool StateMachineElement::guard_passes(const TransitionData& transition, GameMessage& message) {
  if (transition.native_guard != nullptr) {
    // A native guard decides on its own; any script guard is then not consulted.
    return transition.native_guard(GetOwner(), this, &message, user_data_);
  }
  // A transition with no guard always passes.
  if (!transition.script_guard) return true;
  set_info(info_, "checksum", int_value(message.GetUnsigned()));
  if (Script::g_Manager == nullptr) return false;
  bool passed = false;
  const Qel::Variant result = Script::g_Manager->ExecuteScript(transition.script_guard, params_);
  // Only a boolean true result passes; any other value fails the guard.
  return result.Get(passed) && passed;
}

StateData* StateMachineElement::GetNextState(GameMessage& message, bool idle_fallback) {
  if (current_ == nullptr) return nullptr;
  for (const TransitionData& transition : current_->transitions) {
    // Transitions are tried in table order, and the first whose key matches and whose guard passes
    // decides. A target of 0 still decides: it yields null and skips the idle fallback below.
    if (transition.key != message.GetId() || !guard_passes(transition, message)) continue;
    return transition.target != 0 ? table_->FindState(transition.target) : nullptr;
  }
  const bool ends_state = message.GetId() == crc("animation_finished") || message.GetId() == crc("state_terminated");
  // When no transition matched, a kAutoIdle state falls back to the idle state on
  // animation_finished or state_terminated, or on any message when idle_fallback is set.
  if ((idle_fallback || ends_state) && (current_->flags & StateData::kAutoIdle) != 0) return idle_;
  return nullptr;
}

void StateMachineElement::run_handlers(GameMessage& message) {
  // Every matching handler runs, not only the first, and each may run both its native and its
  // script form.
  for (const HandlerData& handler : current_->handlers) {
    if (handler.id != message.GetId()) continue;
    if (handler.native_handler != nullptr) handler.native_handler(GetOwner(), this, &message, user_data_);
    if (handler.script_handler) {
      Qel::Variant data;
      data = Script::HostObjects::PointerTo(message.GetPointer());
      set_info(info_, "data", data);
      run_script(handler.script_handler);
    }
  }
}

void StateMachineElement::HandleMessage(GameMessage& message) {
  const checksum32 id = message.GetId();
  // Pause, unpause, local and remote are handled first and never reach the handlers or
  // transitions.
  if (id == crc("unpause")) return Unpause();
  if (id == crc("pause")) return Pause();
  if (id == crc("local")) {
    flags_ |= kLocal;
    return;
  }
  if (id == crc("remote")) {
    flags_ &= static_cast<uint8_t>(~kLocal);
    return;
  }
  // These ids are ignored, as is every message while no state is current.
  if (id == crc("StateCompleted") || id == crc("animation_start") || id == crc("input_received") ||
      id == kAnimationStatus || current_ == nullptr) {
    return;
  }
  run_handlers(message);
  // The gate opens after the handlers ran but before the transition check, so the finishing
  // message itself can carry the machine out.
  if (id == crc("animation_finished")) exit_gate_ = StateData::kMayLeave;
  if (id == crc("state_terminated") && (exit_gate_ & StateData::kLeftOnTerminated) != 0) {
    exit_gate_ = StateData::kMayLeave;
  }
  StateData* next = GetNextState(message, false);
  // The message is remembered only when the new state was accepted as pending.
  if (next != nullptr && SetState(next->name, false)) {
    last_message_ = GenericGameMessage(message.GetId(), message.GetPointer());
  }
}

bool StateMachineElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                             Qel::Variant& result) {
  checksum32 state = 0;
  if (name == crc("GetState")) {
    result = static_cast<int>(GetState());
  } else if (name == crc("SetState")) {
    unsigned int number = 0;
    // state may arrive as an identifier or as a plain number; a nonzero identifier takes
    // precedence.
    if (Description::GetIdentCRC(params, crc("state"), state) || Description::Get(params, crc("state"), number)) {
      SetState(state != 0 ? state : number, false);
    }
  } else if (name == crc("SetIdleState")) {
    if (Description::GetIdentCRC(params, crc("state"), state)) SetIdleState(state);
  } else if (name == crc("GetIdleState")) {
    result = static_cast<int>(idle_ != nullptr ? idle_->name : 0);
  } else if (name == crc("GetCountdownTime")) {
    result = countdowns_[0];
  } else if (name == crc("SetCountdownTime")) {
    Description::Get(params, crc("time"), countdowns_[0]);
  } else if (name == crc("StateTerminated")) {
    TerminateState();
  } else if (name == crc("FireStateEvent")) {
    checksum32 message_id = 0;
    if (Description::GetIdentCRC(params, crc("message"), message_id)) {
      NullGameMessage message(message_id);
      HandleMessage(message);
    }
    result = true;
  } else {
    // These names are accepted without doing anything, and any other unknown name reports false.
    return name == crc("GetLastState") || name == crc("GetStateInfo") || name == crc("GetLastStateInfo");
  }
  return true;
}

void StateMachineElement::Update(int32_t dt) {
  update_time_ = game_time();
  // Each countdown fires timer_expired once, carrying its index, on the frame it crosses zero, and
  // then stays at or below zero until it is set again. Example: 100 with a dt of 40 goes to 60,
  // then 20, then -20, which fires.
  for (int index = 0; index < 2; ++index) {
    if (countdowns_[index] <= 0) continue;
    countdowns_[index] -= dt;
    if (countdowns_[index] <= 0) {
      GenericGameMessage message(crc("timer_expired"), static_cast<unsigned int>(index));
      notify_owner(message);
    }
  }
  time_in_state_ += dt;
  // A pending state is committed only through an open gate. The current state's update callbacks
  // then run, including for a state entered on this frame.
  if (pending_ != nullptr && (exit_gate_ & StateData::kMayLeave) != 0) ChangeState();
  if (current_ != nullptr) {
    call_native(current_update_, current_);
    run_script(current_->script_update);
  }
}

void StateMachineElement::run_script(const Qel::HBHandle<Qel::FunctionInterface>& function) {
  if (function && Script::g_Manager != nullptr) Script::g_Manager->ExecuteScript(function, params_);
}

void StateMachineElement::call_native(StateFunction function, StateData* state) {
  if (function != nullptr) function(GetOwner(), this, user_data_, state);
}

StateMachineElementManager::StateMachineElementManager(uint32_t order, checksum32 name, uint32_t size,
                                                       uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "StateMachineElement");
  Initialize();
}

void StateMachineElementManager::Update() {
  // dt is the timer step. A zero step skips the frame, so countdowns and time in state do not
  // advance.
  const int32_t dt = Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetStep() : 0;
  if (dt == 0) return;
  ForEachActive<StateMachineElement>([dt](StateMachineElement& element) { element.Update(dt); });
}

// Unloading drops the state tables, which all machines share.
void StateMachineElementManager::Unload() { StateTable::Unload(); }

bool RegisterStateMachineElement() {
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"state_machine", &StateMachineElement::s_Create,
                                     &CreateManager<StateMachineElementManager>, StateMachineElementManager::kOrder,
                                     sizeof(StateMachineElement), StateMachineElementManager::kCount, nullptr});
}

}  // namespace Obj
