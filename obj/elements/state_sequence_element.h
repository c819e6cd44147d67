#pragma once
// The state sequence element walks the state machine of its object through scripted lists
// of states. Sequences stack: a new one suspends the running one, which resumes at its
// step when the new one ends. The element follows the machine through the
// "StateCompleted" and "state_terminated" messages the machine sends its object.

#include <cstdint>

#include "core/crc.h"
#include "core/stack.h"
#include "obj/element.h"
#include "obj/element_manager.h"
#include "script/vm/qel_module_interface.h"

namespace Obj {

class StateMachineElement;

// One step: the state to request and, with flag 0x1, how long it may run.
struct SequenceElement : public Mem::Allocated {
  static constexpr int32_t kHasTimeout = 0x1;

  checksum32 state = 0;
  int32_t flags = 0;
  int32_t timeout = 0;
};

class StateSequence : public Mem::Allocated {
 public:
  StateSequence() = default;
  ~StateSequence();
  StateSequence(const StateSequence&) = delete;
  StateSequence& operator=(const StateSequence&) = delete;

  // The steps of the struct's "states", the first on top.
  void Initialize(const Qel::HBHandle<Qel::StructInterface>& sequence);
  // Drops the top step; the next step's state, or 0 when none is left.
  checksum32 Advance();

  checksum32 GetState() const { return state_; }
  int32_t GetFlags() const { return flags_; }
  int32_t GetTimeout() const { return timeout_; }
  // Lowers the remaining timeout and answers it.
  int32_t CountDown(int32_t dt) { return timeout_ -= dt; }

 private:
  void copy_top();

  Stack::Stack<SequenceElement*>* steps_ = nullptr;
  checksum32 state_ = 0;
  int32_t flags_ = 0;
  int32_t timeout_ = 0;
};

class StateSequenceElement : public Element {
 public:
  static constexpr checksum32 kType = 0x928A4E73;  // "state_sequence"
  static constexpr int kMaxSequences = 8;

  static Element* s_Create() { return new StateSequenceElement; }

  ~StateSequenceElement() override;

  Element* Clone() const override { return CloneInPool(*this, kType); }
  // The element's own fields are not copied.
  void BaseCopy(Element*) const override {}
  checksum32 GetBaseName() const override { return kType; }
  checksum32 GetDerivedName() const override { return kType; }
  void PostInitSetup() override;
  void Stop() override { PopAllSequences(); }
  bool CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override;
  void HandleMessage(GameMessage& message) override;
  bool Initialize(const Qel::HBHandle<Qel::StructInterface>& description) override;
  bool HasMemberFunctions() const override { return true; }

  void StartSequence(const Qel::HBHandle<Qel::StructInterface>& sequence);
  // A struct global of the element's module, by name.
  void StartSequence(checksum32 name);
  void PopSequence();
  void PopAllSequences();

  int NumSequences() const { return count_; }
  bool IsArmed() const { return armed_; }
  // One frame of the manager: the running step's timeout.
  void Update(int32_t dt);

 private:
  StateMachineElement* machine() const;
  void request(checksum32 state) const;
  StateSequence* top() const;
  // Follows the machine's news of the step it ends (`terminated`: by "state_terminated").
  void follow(StateMachineElement& sender, bool terminated);

  Stack::Stack<StateSequence*>* sequences_ = nullptr;
  int count_ = 0;
  Qel::Handle<Qel::ModuleInterface> module_;
  bool armed_ = false;
  // The step a "state_terminated" advanced past: the machine has yet to leave it, and its
  // "StateCompleted" for it ends no sequence.
  checksum32 leaving_ = 0;
};

class StateSequenceElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 19;
  static constexpr uint32_t kCount = 64;

  StateSequenceElementManager(uint32_t order, checksum32 name, uint32_t size, uint32_t count);

  void Update() override;
};

// Registers the type "state_sequence": its manager (order 19, 64 elements) joins the
// object manager's update list. False when the type is registered already.
bool RegisterStateSequenceElement();

}  // namespace Obj
