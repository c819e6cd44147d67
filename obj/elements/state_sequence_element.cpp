/*
 * Drives the object's state machine through stacked lists of steps read from script structs.
 * StartSequence builds a StateSequence whose steps sit on a stack with the first on top, pushes it
 * onto the element's stack of at most kMaxSequences, and requests its first state from the
 * machine. HandleMessage advances the top sequence when the machine reports the end of the step it
 * expects, and pops or clears sequences otherwise. Update counts down a step's timeout and
 * terminates the machine's state when it runs out. PostInitSetup must run before any sequence can
 * start, since it creates the stack.
 */
#include "obj/elements/state_sequence_element.h"

#include "engine/game_timer.h"
#include "obj/description.h"
#include "obj/element_factory.h"
#include "obj/elements/state_machine_element.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/script_manager.h"

namespace Obj {

namespace {

checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

}  // namespace

// ---- StateSequence ------------------------------------------------------------------------

StateSequence::~StateSequence() {
  // A sequence with no "states" array owns no stack, so there is nothing to free.
  if (steps_ == nullptr) return;
  SequenceElement* step = nullptr;
  while (steps_->Pop(&step)) delete step;
  delete steps_;
}

void StateSequence::Initialize(const Qel::HBHandle<Qel::StructInterface>& sequence) {
  Qel::HBHandle<Qel::ArrayInterface> states;
  if (!Description::Get(sequence, crc("states"), states) || !states) return;
  // Sized to the entry count so every valid step fits; entries that fail to parse leave spare
  // room.
  steps_ = new Stack::Stack<SequenceElement*>(states->Entries());
  if (steps_ == nullptr) return;
  // Walks backwards so the first entry is pushed last and ends up on top: states [a, b, c] push c,
  // b, a, and Top yields a.
  for (int index = states->Entries() - 1; index >= 0; --index) {
    Qel::Variant value;
    Qel::HBHandle<Qel::StructInterface> entry;
    checksum32 state = 0;
    // Entries that are not structs or lack a "state" ident are skipped, so the sequence can be
    // shorter than the array.
    if (!states->GetValueByIndex(index, value) || !value.Get(entry) ||
        !Description::GetIdentCRC(entry, crc("state"), state)) {
      continue;
    }
    auto* step = new SequenceElement;
    if (step == nullptr) continue;
    step->state = state;
    // timeout and flags are optional; when absent they keep their defaults of 0.
    Description::Get(entry, crc("timeout"), step->timeout);
    Description::Get(entry, crc("flags"), step->flags);
    // On a failed push the stack does not hold the step, so it is freed here.
    if (!steps_->Push(&step)) delete step;
  }
  // Caches the top step's fields so GetState and the timeout work without touching the stack.
  copy_top();
}

void StateSequence::copy_top() {
  SequenceElement* step = nullptr;
  if (steps_ == nullptr || !steps_->Top(&step)) {
    // With no steps left the state reads 0, which callers of Advance take as the end; flags_ 0
    // also stops Update's countdown.
    state_ = 0;
    flags_ = 0;
    return;
  }
  state_ = step->state;
  flags_ = step->flags;
  timeout_ = step->timeout;
}

checksum32 StateSequence::Advance() {
  SequenceElement* step = nullptr;
  // The popped step is the one just finished; the cached fields are then refreshed from the new
  // top.
  if (steps_ != nullptr && steps_->Pop(&step)) delete step;
  copy_top();
  return state_;
}

// ---- StateSequenceElement -----------------------------------------------------------------

StateSequenceElement::~StateSequenceElement() {
  // PopAllSequences frees every sequence and its steps before the stack itself is freed.
  PopAllSequences();
  delete sequences_;
}

bool StateSequenceElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::HBHandle<Qel::StringInterface> file;
  if (Description::Get(description, crc("file"), file) && file && Script::g_Manager != nullptr) {
    // StartSequence(checksum32) looks sequence names up in this module; without a "file" entry,
    // starts by name do nothing.
    module_ = Script::g_Manager->LoadModule(file->Text(), Qel::Handle<Qel::ThreadInterface>());
  }
  // Disarmed, so the next completion or termination message only re-arms the element in
  // HandleMessage.
  armed_ = false;
  return true;
}

void StateSequenceElement::PostInitSetup() {
  // Created once; without this no sequence can start.
  if (sequences_ == nullptr) sequences_ = new Stack::Stack<StateSequence*>(kMaxSequences);
}

StateSequence* StateSequenceElement::top() const {
  StateSequence* sequence = nullptr;
  if (sequences_ != nullptr) sequences_->Top(&sequence);
  return sequence;
}

StateMachineElement* StateSequenceElement::machine() const {
  if (GetOwner() == nullptr) return nullptr;
  // Null when the owner has no state machine element; every request then does nothing.
  return static_cast<StateMachineElement*>(GetOwner()->GetElement(StateMachineElement::kType));
}

void StateSequenceElement::request(checksum32 state) const {
  // Unforced, so the machine may refuse when a higher-priority state is pending or the current
  // state is a trap.
  if (StateMachineElement* target = machine()) target->SetState(state, false);
}

void StateSequenceElement::StartSequence(const Qel::HBHandle<Qel::StructInterface>& sequence) {
  // Caps nesting at kMaxSequences; a further start is dropped without any request.
  if (sequences_ == nullptr || count_ >= kMaxSequences) return;
  auto* started = new StateSequence;
  if (started == nullptr) return;
  started->Initialize(sequence);
  if (!sequences_->Push(&started)) {
    delete started;
    return;
  }
  ++count_;
  request(started->GetState());
  // Disarmed so the next completion or termination message re-arms the element instead of
  // advancing the new sequence.
  armed_ = false;
}

void StateSequenceElement::StartSequence(checksum32 name) {
  if (!module_ || Script::g_Manager == nullptr) return;
  // The name resolves to a script ident, then to a struct global of the module; unknown names
  // start nothing.
  const Qel::HBHandle<Qel::IdentInterface> ident = Script::g_Manager->FindIdentByCrc(name);
  Qel::HBHandle<Qel::StructInterface> sequence;
  if (ident && module_->Get(ident, sequence) && sequence) StartSequence(sequence);
}

void StateSequenceElement::PopSequence() {
  StateSequence* popped = nullptr;
  if (sequences_ != nullptr && sequences_->Pop(&popped)) {
    delete popped;
    --count_;
  }
  // The suspended sequence resumes at the step it was on by requesting that state again; with the
  // stack empty the machine is sent to "state_idle".
  if (StateSequence* resumed = top()) {
    request(resumed->GetState());
  } else {
    request(crc("state_idle"));
  }
}

void StateSequenceElement::PopAllSequences() {
  StateSequence* popped = nullptr;
  while (sequences_ != nullptr && sequences_->Pop(&popped)) delete popped;
  count_ = 0;
}

bool StateSequenceElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                              Qel::Variant&) {
  if (name == crc("StartStateSequence")) {
    checksum32 sequence = 0;
    if (Description::GetIdentCRC(params, crc("sequence"), sequence)) {
      StartSequence(sequence);
    } else {
      // Without a "sequence" ident no sequence starts, and the machine is asked for the idle state
      // instead.
      request(crc("State_Idle"));
    }
    return true;
  }
  if (name == crc("TerminateStateSequence")) {
    PopSequence();
    return true;
  }
  // Unknown names return false so the call can be handled elsewhere.
  return false;
}

void StateSequenceElement::HandleMessage(GameMessage& message) {
  if (message.GetId() != crc("StateCompleted") && message.GetId() != crc("state_terminated")) return;
  StateSequence* sequence = top();
  // While disarmed the message serves only to re-arm the element.
  if (armed_ && sequence != nullptr) {
    // A script may send these messages with a struct of its own: only a live machine counts.
    void* sender = message.GetPointer();
    auto* element = static_cast<Element*>(sender);
    if (Script::HostObjects::IsLive(Script::HostObjectKind::Element, sender) &&
        element->GetDerivedName() == StateMachineElement::kType) {
      auto* sender_machine = static_cast<StateMachineElement*>(element);
      // The machine is still in the step this sequence expects, so that step is done: go to the
      // next one or, at the end, pop back to the enclosing sequence. A mismatch means the state
      // changed another way, and every sequence is dropped.
      if (sequence->GetState() == sender_machine->GetState()) {
        const checksum32 next = sequence->Advance();
        if (next != 0) {
          sender_machine->SetState(next, false);
        } else {
          PopSequence();
        }
      } else {
        PopAllSequences();
      }
    }
  }
  armed_ = true;
}

void StateSequenceElement::Update(int32_t dt) {
  StateSequence* sequence = top();
  if (sequence == nullptr || (sequence->GetFlags() & SequenceElement::kHasTimeout) == 0 ||
      sequence->GetTimeout() < 0) {
    return;
  }
  // Each frame lowers the stored timeout; at 0 or below the machine's state is terminated. A
  // timeout of 500 at dt 16 fires on frame 32 (500 - 32*16 = -12), and the negative timeout then
  // stops further calls until the step changes.
  if (sequence->CountDown(dt) < 1) {
    if (StateMachineElement* target = machine()) target->TerminateState();
  }
}

StateSequenceElementManager::StateSequenceElementManager(uint32_t order, checksum32 name, uint32_t size,
                                                         uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(name, size, "StateSequenceElement");
  Initialize();
}

void StateSequenceElementManager::Update() {
  // With no timer manager the step is 0, so timeouts never run down.
  const int32_t dt = Tmr::g_Manager != nullptr ? Tmr::g_Manager->GetStep() : 0;
  ForEachActive<StateSequenceElement>([dt](StateSequenceElement& element) { element.Update(dt); });
}

bool RegisterStateSequenceElement() {
  // False as well when no element factory exists.
  return g_ElementFactory != nullptr &&
         g_ElementFactory->Register({"state_sequence", &StateSequenceElement::s_Create,
                                     &CreateManager<StateSequenceElementManager>, StateSequenceElementManager::kOrder,
                                     sizeof(StateSequenceElement), StateSequenceElementManager::kCount, nullptr});
}

}  // namespace Obj
