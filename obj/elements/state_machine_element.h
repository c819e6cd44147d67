#pragma once
// The state machine element runs a shared state table for its object: a current state, a
// pending one that waits for the exit gate, an idle state to fall back to, two countdowns
// and the time spent in the state. Messages reach the current state's handlers and
// transitions; the state can be saved in the game-state memory.

#include <cstdint>

#include "core/crc.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "obj/game_message.h"
#include "obj/state_table.h"

namespace Obj {

class StateMachineElement : public Element {
 public:
  static constexpr checksum32 kType = 0xAC9A5ADD;  // "state_machine"
  static constexpr uint8_t kLocal = 0x01;
  static constexpr uint8_t kInitialUpdate = 0x02;

  static Element* s_Create() { return new StateMachineElement; }

  ~StateMachineElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  void BaseCopy(Element* target) const override;
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  void PostInitSetup() override;
  void PostAddSetup() override;
  void Stop() override;
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  void HandleMessage(GameMessage& message) override;
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  // Requests the state; false for an unknown name, and, unless forced, when the pending
  // state has the higher priority or the current state is a trap.
  bool SetState(const checksum32& name, bool force);
  // Enters the pending state, if any.
  void ChangeState();
  checksum32 GetState() const { return current_ != nullptr ? current_->name : 0; }
  void SetIdleState(checksum32 name);
  int GetCountdownTime(int index) const { return countdowns_[index & 1]; }
  void SetCountdownTime(int milliseconds, int index) { countdowns_[index & 1] = milliseconds; }
  void StateCompleted(checksum32 state);
  void TerminateState();
  // The state a message leads to, or null; with idle_fallback the idle state when no
  // transition applies.
  StateData* GetNextState(GameMessage& message, bool idle_fallback);
  // One frame of the manager's update.
  void Update(int32_t dt);

  StateTable* GetTable() const { return table_; }
  StateData* GetCurrentState() const { return current_; }
  StateData* GetPreviousState() const { return previous_; }
  StateData* GetPendingState() const { return pending_; }
  StateData* GetIdleState() const { return idle_; }
  uint8_t GetExitGate() const { return exit_gate_; }
  uint32_t GetEntryTime() const { return entry_time_; }
  int32_t GetTimeInState() const { return time_in_state_; }
  const GameMessage& GetLastMessage() const { return last_message_; }
  uint8_t GetMachineFlags() const { return flags_; }
  StateMachineUserData* GetUserData() const { return user_data_; }
  void SetUserData(StateMachineUserData* data, bool owned) {
    user_data_ = data;
    owns_user_data_ = owned;
  }
  // The slot in the game-state memory, null when the machine saves nothing.
  uint8_t* GetSavedStateSlot() const { return saved_state_; }
  const Qel::HBHandle<Qel::StructInterface>& GetInfo() const { return info_; }

 private:
  void run_script(const Qel::HBHandle<Qel::FunctionInterface>& function);
  void call_native(StateFunction function, StateData* state);
  void bind_saved_state();
  void run_handlers(GameMessage& message);
  bool guard_passes(const TransitionData& transition, GameMessage& message);
  void notify_owner(GameMessage& message);

  StateTable* table_ = nullptr;
  StateData* previous_ = nullptr;
  StateData* current_ = nullptr;
  StateFunction current_update_ = nullptr;
  StateData* idle_ = nullptr;
  checksum32 default_state_ = 0;
  StateData* pending_ = nullptr;
  GenericGameMessage last_message_{0, 0u};
  uint8_t exit_gate_ = 0;
  uint32_t entry_time_ = 0;
  uint32_t update_time_ = 0;
  int32_t time_in_state_ = 0;
  int32_t countdowns_[2] = {0, 0};
  StateMachineUserData* user_data_ = nullptr;
  uint8_t* saved_state_ = nullptr;
  Qel::HBHandle<Qel::ArrayInterface> params_;
  Qel::HBHandle<Qel::StructInterface> info_;
  bool owns_user_data_ = false;
  uint8_t flags_ = 0;
};

class StateMachineElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 68;
  static constexpr uint32_t kCount = 500;

  StateMachineElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);

  void Update() override;
  // Drops every cached state table.
  static void Unload();
};

// Registers the type "state_machine": its manager (order 68, 500 elements) joins the
// object manager's update list. False when the type is registered already.
bool RegisterStateMachineElement();

}  // namespace Obj
