/*
 * Checks how a state sequence element drives the object's state machine through sequences declared
 * in module "seq". SetUp builds one object with a recording element, a machine over "fsm" that
 * defaults to "idle", and a sequence element. It runs one frame so each test starts in idle. Start
 * calls the script member StartStateSequence; the tests then step frames or change the machine
 * directly and watch pending states, arming, timeouts and the sequence count.
 */
#include "obj/elements/state_sequence_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/obj/state_machine_fixture.h"

namespace ObjTest {
namespace {

using Obj::StateSequenceElement;

// Flags and timeout default to 0. The tests show that flags 1 with timeout 0 ends a step at its
// first update, while timeout -1 never ends it.
ScriptLiteral Step(const char* state, int flags = 0, int timeout = 0) {
  return ScriptLiteral::Struct({{"state", ScriptLiteral::Ident(state)},
                                {"flags", ScriptLiteral::Int(flags)},
                                {"timeout", ScriptLiteral::Int(timeout)}});
}
ScriptLiteral Sequence(std::vector<ScriptLiteral> steps) {
  return ScriptLiteral::Struct({{"states", ScriptLiteral::Array(std::move(steps))}});
}

class StateSequenceTest : public StateMachineTest {
 protected:
  void SetUp() override {
    StateMachineTest::SetUp();
    // "state_idle" is in the state table because terminating sequences request it once they
    // finish.
    StartWith({State("idle"), State("a"), State("b"), State("c"), State("state_idle")},
              {{"scripts/seq.o", Support::ModuleDeclaring({
                                     {"abc", Sequence({Step("a"), Step("b"), Step("c")})},
                                     {"timed", Sequence({Step("a", 1, 0), Step("b")})},
                                     {"all_timed", Sequence({Step("a", 1, 0), Step("b", 1, 0), Step("c", 1, 0)})},
                                     {"never", Sequence({Step("a", 1, -1)})},
                                     {"single", Sequence({Step("b")})},
                                 })}});
    // The sequence element type is registered after StartWith, before the object that uses it is
    // created.
    ASSERT_TRUE(Obj::RegisterStateSequenceElement());
    object_ = Create(Desc().Struct(
        "elements", Desc()
                        .Struct("recording", Desc())
                        .Struct("state_machine", Desc().String("file", "fsm").Ident("state_default", "idle"))
                        .Struct("state_sequence", Desc().String("file", "seq"))));
    ASSERT_NE(object_, nullptr);
    machine_ = MachineOf(object_);
    sequence_ = static_cast<StateSequenceElement*>(object_->GetElement(StateSequenceElement::kType));
    ASSERT_NE(machine_, nullptr);
    ASSERT_NE(sequence_, nullptr);
    // Sends the machine into its default "idle", which the assertion below relies on.
    Frame();
    ASSERT_EQ(machine_->GetState(), Crc("idle"));
  }
  void Start(const char* name) {
    Qel::Variant result;
    EXPECT_TRUE(sequence_->CallMemberFunction(Crc("StartStateSequence"), Desc().Ident("sequence", name), result));
  }
  // Gives "none" when no state is pending, and "?" for a state outside the fixture's name list.
  std::string Pending() const { return Named(machine_->GetPendingState()); }

  Obj::Object* object_ = nullptr;
  Obj::StateMachineElement* machine_ = nullptr;
  StateSequenceElement* sequence_ = nullptr;
};

TEST_F(StateSequenceTest, StepsFollowTheMachine) {
  // Starting queues the first step as pending, but the sequence is armed only once the machine
  // really leaves idle.
  Start("abc");
  EXPECT_EQ(Pending(), "a");
  EXPECT_FALSE(sequence_->IsArmed());
  Frame();  // leaving idle only arms
  EXPECT_EQ(machine_->GetState(), Crc("a"));
  EXPECT_TRUE(sequence_->IsArmed());
  EXPECT_EQ(sequence_->NumSequences(), 1);
  // Ending the armed step "a" moves the sequence on and makes "b" pending.
  machine_->TerminateState();
  EXPECT_EQ(Pending(), "b");
}

TEST_F(StateSequenceTest, LeavingAStateThatIsNotTheStepEndsEverySequence) {
  // Two sequences are stacked, so NumSequences counts both.
  Start("single");
  Start("abc");
  machine_->SetState(Crc("c"), false);
  Frame();  // arms while idle is left for c
  EXPECT_EQ(sequence_->NumSequences(), 2);
  // Leaving "c" for "a" does not match the step either sequence waits on, so the whole stack is
  // cleared.
  machine_->SetState(Crc("a"), false);
  Frame();
  EXPECT_EQ(sequence_->NumSequences(), 0);
}

TEST_F(StateSequenceTest, MessagesThatCarryNoLiveMachineAreIgnored) {
  Start("abc");
  Frame();
  // A script struct stands where a live machine pointer is expected. The element has to drop the
  // message instead of advancing the step.
  Qel::HBHandle<Qel::StructInterface> from_script = Script::g_Manager->NewStruct(1);
  Obj::UserPointerGameMessage forged(Crc("state_terminated"), &from_script);
  object_->Notify(forged, false);
  EXPECT_EQ(sequence_->NumSequences(), 1);
  EXPECT_EQ(machine_->GetPendingState(), nullptr);
}

TEST_F(StateSequenceTest, TimeoutsTerminateTheStep) {
  int terminated = 0;
  // Counts only "state_terminated" messages that reach the recording element.
  RecorderOf(object_)->on_message = [&](Obj::GameMessage& message) {
    terminated += message.GetId() == Crc("state_terminated") ? 1 : 0;
  };
  Start("never");
  Frame();
  Frame();
  EXPECT_EQ(terminated, 0);
  // Clears the never-ending "never" sequence so that "timed" starts on its own.
  sequence_->PopAllSequences();
  Start("timed");
  Frame();  // the timeout of 0 runs out at the first update
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(Pending(), "b");
}

TEST_F(StateSequenceTest, StepsThatEndByTimeoutReachTheLastStepAndThenIdle) {
  Start("all_timed");
  std::vector<std::string> visited;
  // Twelve frames are enough for the three timed steps plus the final move to idle, and only
  // changes of state are recorded.
  for (int frame = 0; frame < 12; ++frame) {
    Frame();
    const std::string state = Named(machine_->GetCurrentState());
    if (visited.empty() || visited.back() != state) visited.push_back(state);
  }
  // "?": the fixture knows no text for "state_idle".
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c", "?"}));
  EXPECT_EQ(machine_->GetState(), Crc("state_idle"));
  EXPECT_EQ(sequence_->NumSequences(), 0);
}

TEST_F(StateSequenceTest, NineSequencesAndTerminating) {
  // Only eight of the nine sequences are kept.
  for (int index = 0; index < 9; ++index) Start("abc");
  EXPECT_EQ(sequence_->NumSequences(), 8);
  sequence_->PopAllSequences();
  Start("single");
  // Setting idle with true before terminating shows that TerminateStateSequence still requests
  // "state_idle".
  machine_->SetState(Crc("idle"), true);
  Qel::Variant result;
  EXPECT_TRUE(sequence_->CallMemberFunction(Crc("TerminateStateSequence"), Desc(), result));
  EXPECT_EQ(sequence_->NumSequences(), 0);
  EXPECT_EQ(Pending(), "?");
  EXPECT_EQ(machine_->GetPendingState()->name, Crc("state_idle"));
  // Nothing running: nothing to delete, and the idle request still goes out.
  machine_->SetState(Crc("a"), true);
  sequence_->PopSequence();
  EXPECT_EQ(machine_->GetPendingState()->name, Crc("state_idle"));
}

}  // namespace
}  // namespace ObjTest
