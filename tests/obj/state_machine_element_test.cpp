/*
 * Tests StateMachineElement and the StateTable it builds from a file of script states, using the
 * StateMachineTest fixture. StartWith loads the states, Machine makes an object with a machine and
 * a recorder, and Frame moves time and updates the objects, while native and script functions log
 * to g_native_log and to script counters. A requested state stays pending until a frame or
 * ChangeState applies it, so most checks come after Frame. The tests cover table sharing and
 * flags, function lookup, the order of steps in a change, priority and trap states, exit gates,
 * handlers, countdowns, member functions and pause. SavedStateTest gives each machine save_state,
 * so that each takes a four-byte slot in the "state_machine" game-state entry.
 */
#include "obj/elements/state_machine_element.h"

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "obj/description.h"
#include "obj/elements/state_sequence_element.h"
#include "tests/obj/state_machine_fixture.h"

namespace ObjTest {
namespace {

using Obj::StateData;
using Obj::StateMachineElement;

// An identifier, which the table reads as a native function's name or as a state's name.
ScriptLiteral Ident(const char* text) { return ScriptLiteral::Ident(text); }
// A member of the loaded module, which the table reads as a script function.
ScriptLiteral Script(const char* function) { return ScriptLiteral::ModuleMember(function); }

// "a" runs every kind of function; "b" has script and native enter; "idle" is plain.
std::vector<ScriptLiteral> Basic() {
  // a sets every function key by native name and has one transition to b, while b sets its enter
  // and exit as script functions.
  return {State("a", {{"on_enter", Ident("native_enter")},
                      {"on_exit", Ident("native_exit")},
                      {"on_update", Ident("native_update")},
                      {"transitions", ScriptLiteral::Array({Transition("go_b", "b")})}}),
          State("b", {{"on_enter", Script("script_enter")}, {"on_exit", Script("script_exit")}}),
          State("idle"),
          State("high", {{"priority", ScriptLiteral::Int(5)}})};
}

TEST_F(StateMachineTest, TwoMachinesNamingOneFileShareOneTableBuiltOnce) {
  StartWith(Basic());
  Obj::Object* first = Machine(Desc());
  Obj::Object* second = Machine(Desc());
  ASSERT_NE(MachineOf(first), nullptr);
  ASSERT_NE(MachineOf(first)->GetTable(), nullptr);
  EXPECT_EQ(MachineOf(first)->GetTable(), MachineOf(second)->GetTable());
  // Two machines naming the same file build only one table between them.
  EXPECT_EQ(Obj::StateTable::NumTables(), 1);
  // Each machine runs the table's initialise script and native once.
  EXPECT_EQ(ScriptCount("inits"), 2);
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"native init", "native init"}));
}

TEST_F(StateMachineTest, ManagersJoinTheUpdateListAtTheirOrders) {
  StartWith(Basic());
  ASSERT_TRUE(Obj::RegisterStateSequenceElement());
  // Both element types are already registered, so registering either one again is refused.
  EXPECT_FALSE(Obj::RegisterStateMachineElement());
  EXPECT_FALSE(Obj::RegisterStateSequenceElement());
  std::vector<std::pair<uint32_t, uint32_t>> managers;
  // Walks the object manager's list of element managers and keeps the two whose orders are 68 and
  // 19.
  for (auto* node = Obj::g_Manager->GetElementManagers().GetFirstNode(); !node->IsHead(); node = node->GetNext()) {
    const Obj::ElementManager* manager = node->GetOwner();
    if (manager->GetOrder() == 68 || manager->GetOrder() == 19) {
      managers.emplace_back(manager->GetOrder(), manager->GetCount());
    }
  }
  // The expected vector checks each manager's count and also their order in the list.
  EXPECT_EQ(managers, (std::vector<std::pair<uint32_t, uint32_t>>{{68, 500}, {19, 64}}));
}

TEST_F(StateMachineTest, FlagsFollowTheStateKeys) {
  StartWith({State("plain"), State("anim", {{"exit_condition", Ident("anim_finished")}}),
             State("other", {{"exit_condition", Ident("on_landing")}}),
             State("anytime", {{"exit_condition", Ident("anytime")}}),
             State("switched", {{"auto_idle", ScriptLiteral::Bool(false)},
                                {"auto_play_anim", ScriptLiteral::Bool(false)},
                                {"trap_state", ScriptLiteral::Bool(true)},
                                {"network_critical", ScriptLiteral::Bool(true)},
                                {"child_machine", ScriptLiteral::Bool(true)},
                                {"reread_input", ScriptLiteral::Bool(false)}}),
             ScriptLiteral::Int(3)});
  Obj::StateTable* table = MachineOf(Machine(Desc()))->GetTable();
  ASSERT_NE(table, nullptr);
  // Six entries give six states, including the last one, which is not a struct.
  ASSERT_EQ(table->GetStateCount(), 6);
  EXPECT_EQ(table->GetState(0)->flags, 0x47);
  EXPECT_EQ(table->GetState(1)->flags, 0x27);
  EXPECT_EQ(table->GetState(2)->flags, 0x07);
  // "anytime" gets the same flags as the plain state.
  EXPECT_EQ(table->GetState(3)->flags, 0x47);
  EXPECT_EQ(table->GetState(4)->flags, 0x40 | 0x02 | 0x08 | 0x10 | 0x80);
  // Not a struct: an empty state.
  EXPECT_EQ(table->GetState(5)->name, 0u);
  EXPECT_EQ(table->GetState(5)->flags, 0x47);
}

TEST_F(StateMachineTest, FunctionKeysAreReadAsScriptFunctionsOrNativeNames) {
  StartWith({State("a", {{"on_enter", Ident("native_handler")},   // a native of another kind
                         {"on_update", Ident("not_there")},
                         {"on_exit", Script("script_exit")}})});
  StateData* state = MachineOf(Machine(Desc()))->GetTable()->FindState(Crc("a"));
  ASSERT_NE(state, nullptr);
  // A native of another kind is not taken as an enter function, and the script enter stays empty.
  EXPECT_EQ(state->native_enter, nullptr);
  EXPECT_FALSE(state->script_enter);
  // A name that matches no native leaves the update empty.
  EXPECT_EQ(state->native_update, nullptr);
  // The script exit is the only function this state gets.
  EXPECT_TRUE(state->script_exit);
}

TEST(FunctionTranslation, ChainedRunsAreSearchedInOrderAndALoopEndsAsNotFound) {
  EXPECT_EQ(Obj::find_func<Obj::HandlerFunction>(kFirstRun, Crc::GenerateCRCFromString("native_handler")),
            &NativeHandler);
  EXPECT_EQ(Obj::find_func<Obj::StateFunction>(kFirstRun, Crc::GenerateCRCFromString("native_enter")), &NativeEnter);
  EXPECT_EQ(Obj::find_func<Obj::StateFunction>(kFirstRun, Crc::GenerateCRCFromString("missing")), nullptr);
  // Asked for the wrong kind: not found.
  EXPECT_EQ(Obj::find_func<Obj::StateFunction>(kFirstRun, Crc::GenerateCRCFromString("change_state")), nullptr);

  // Static, so the chain stays valid while find_func walks it.
  static Obj::FunctionTranslation looping[2];
  looping[0] = {Crc::GenerateCRCFromString("x"), Obj::StateFunction{&NativeInit}};
  // The zero-keyed second entry points back to the first, so the chain loops; the lookup still
  // ends and reports not found.
  looping[1] = {0, &looping[0]};
  EXPECT_EQ(Obj::find_func<Obj::StateFunction>(looping, Crc::GenerateCRCFromString("missing")), nullptr);
}

TEST_F(StateMachineTest, ChangeStateRunsItsStepsInOrder) {
  StartWith(Basic());
  // The machine starts with a pending request for "a".
  Obj::Object* object = Machine(Desc().Ident("state_default", "a"));
  StateMachineElement* machine = MachineOf(object);
  ASSERT_NE(machine, nullptr);
  g_native_log.clear();
  // The first frame applies the pending change.
  Frame();
  // The first change: no "StateCompleted", no exit.
  EXPECT_EQ(RecorderOf(object)->Count(Crc("StateCompleted")), 0);
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"change none to a time in state 0 script exits 0 script enters 0",
                                                    "native enter a current a script enters 0", "native update a"}));
  EXPECT_EQ(machine->GetState(), Crc("a"));
  // "a" has no exit condition, so its gate matches the plain flags.
  EXPECT_EQ(machine->GetExitGate(), 0x47);

  // Both countdowns are set before the change so that the check after it shows them cleared.
  machine->SetCountdownTime(100, 0);
  machine->SetCountdownTime(100, 1);
  g_native_log.clear();
  RecorderOf(object)->on_message = [&](Obj::GameMessage& message) {
    if (message.GetId() == Crc("StateCompleted")) {
      g_native_log.push_back("completed, sent by the machine " +
                             std::to_string(message.GetPointer() == static_cast<void*>(machine)));
    }
  };
  // The transition makes b pending and keeps the message that triggered it.
  Send(object, "go_b");
  EXPECT_EQ(machine->GetPendingState()->name, Crc("b"));
  EXPECT_EQ(machine->GetLastMessage().GetId(), Crc("go_b"));
  Frame();
  // Worked order: the completion message is sent first, then a's native exit runs, then the change
  // callback runs.
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"completed, sent by the machine 1", "native exit a script exits 0",
                                                    "change a to b time in state 0 script exits 0 script enters 0"}));
  // The enter count is 1, from b's script enter.
  EXPECT_EQ(ScriptCount("enters"), 1);
  EXPECT_EQ(machine->GetState(), Crc("b"));
  EXPECT_EQ(Named(machine->GetPreviousState()), "a");
  // The change resets both countdowns to zero.
  EXPECT_EQ(machine->GetCountdownTime(0), 0);
  EXPECT_EQ(machine->GetCountdownTime(1), 0);
  int previous = 0;
  // The previous state is also written to the machine's info under "previous_state".
  EXPECT_TRUE(Obj::Description::Get(machine->GetInfo(), Crc("previous_state"), previous));
  EXPECT_EQ(static_cast<checksum32>(previous), Crc("a"));

  // A state without a native update: the copied update is gone.
  g_native_log.clear();
  Frame();
  // b has no native update, so the update copied from a no longer runs.
  EXPECT_TRUE(g_native_log.empty());
  // With nothing pending, ChangeState does nothing and runs no exit.
  machine->ChangeState();  // nothing pending
  EXPECT_EQ(machine->GetState(), Crc("b"));
  EXPECT_EQ(ScriptCount("exits"), 0);

  // Leaving a script exit: it runs before the change callback.
  machine->SetState(Crc("a"), false);
  Frame();
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"completed, sent by the machine 1",
                                                    "change b to a time in state 0 script exits 1 script enters 1",
                                                    "native enter a current a script enters 1", "native update a"}));
}

TEST_F(StateMachineTest, WithoutATranslatorTheStatesRunOnScriptFunctions) {
  StartWith(Basic());
  // The registrar with no translator and the unload that follows make the table rebuild without
  // natives.
  Obj::StateMachineRegistrar none(nullptr);
  Obj::StateMachineElementManager::Unload();
  StateMachineElement* machine = MachineOf(Machine(Desc().Ident("state_default", "b")));
  // Without a translator there is no change callback and no native function.
  EXPECT_EQ(machine->GetTable()->change_callback, nullptr);
  EXPECT_EQ(machine->GetTable()->FindState(Crc("a"))->native_enter, nullptr);
  // Only the init script runs, once.
  EXPECT_EQ(ScriptCount("inits"), 1);
  Frame();
  EXPECT_EQ(ScriptCount("enters"), 1);
  EXPECT_TRUE(g_native_log.empty());
  // Stop runs b's script exit but leaves b as the current state.
  machine->Stop();
  EXPECT_EQ(ScriptCount("exits"), 1);
  EXPECT_EQ(machine->GetState(), Crc("b"));
}

TEST_F(StateMachineTest, RequestsObeyPriorityAndTrapStates) {
  StartWith({State("a"), State("b"), State("high", {{"priority", ScriptLiteral::Int(5)}}),
             State("trap", {{"trap_state", ScriptLiteral::Bool(true)},
                            {"transitions", ScriptLiteral::Array({Transition("leave", "a")})}})});
  StateMachineElement* machine = MachineOf(Machine(Desc()));
  // An unknown state is refused even when forced.
  EXPECT_FALSE(machine->SetState(Crc("nowhere"), true));
  EXPECT_TRUE(machine->SetState(Crc("a"), false));
  // A request of equal priority replaces the pending one.
  EXPECT_TRUE(machine->SetState(Crc("b"), false));  // equal priority replaces
  EXPECT_EQ(Named(machine->GetPendingState()), "b");
  EXPECT_TRUE(machine->SetState(Crc("high"), false));
  // A request of lower priority than the pending "high" is refused.
  EXPECT_FALSE(machine->SetState(Crc("a"), false));  // lower fails
  // Forcing lets the trap state replace "high".
  EXPECT_TRUE(machine->SetState(Crc("trap"), true));
  machine->ChangeState();
  // Once the trap state is current, unforced requests are refused.
  EXPECT_FALSE(machine->SetState(Crc("a"), false));
  // The trap state's own transition is refused too, so nothing becomes pending.
  Send(machine->GetOwner(), "leave");  // its own transition is refused too
  EXPECT_EQ(machine->GetPendingState(), nullptr);
  // Only a forced request leaves the trap state.
  EXPECT_TRUE(machine->SetState(Crc("a"), true));
  machine->ChangeState();
  EXPECT_EQ(machine->GetState(), Crc("a"));
}

TEST_F(StateMachineTest, ACloneSharesTheTableAndRequestsTheDefaultAgain) {
  StartWith(Basic());
  StateMachineElement* machine = MachineOf(Machine(Desc().Ident("state_default", "b").Ident("state_idle", "idle")));
  Frame();
  auto* copy = static_cast<StateMachineElement*>(machine->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTable(), machine->GetTable());
  EXPECT_EQ(copy->GetIdleState(), machine->GetIdleState());
  // The clone has no current state yet and requests the default "b" again.
  EXPECT_EQ(copy->GetCurrentState(), nullptr);
  EXPECT_EQ(Named(copy->GetPendingState()), "b");
  copy->destroy();
}

TEST_F(StateMachineTest, TheExitGateWaitsForTheStateEndingMessages) {
  StartWith({State("anim_gated", {{"exit_condition", Ident("anim_finished")}}),
             State("gated", {{"exit_condition", Ident("landed")}}), State("a"), State("idle")});
  Obj::Object* object = Machine(Desc().Ident("state_default", "anim_gated").Ident("state_idle", "idle"));
  StateMachineElement* machine = MachineOf(object);
  Frame();
  ASSERT_EQ(machine->GetState(), Crc("anim_gated"));
  // The gated state is current, so this request waits for the gate.
  machine->SetState(Crc("a"), false);
  Frame();
  // The frame changes nothing while the gate is closed.
  EXPECT_EQ(machine->GetState(), Crc("anim_gated"));
  // "state_terminated" opens the gate, and the idle fall-back then replaces the request.
  machine->TerminateState();
  // Terminating leaves only the gate value 0x40.
  EXPECT_EQ(machine->GetExitGate(), 0x40);
  Frame();
  EXPECT_EQ(machine->GetState(), Crc("idle"));
  // The terminate sends "state_terminated" once.
  EXPECT_EQ(RecorderOf(object)->Count(Crc("state_terminated")), 1);
  // In the idle state, TerminateState sends nothing.
  machine->TerminateState();  // in the idle state: nothing is sent
  EXPECT_EQ(RecorderOf(object)->Count(Crc("state_terminated")), 1);

  machine->SetState(Crc("gated"), true);
  machine->ChangeState();
  machine->SetState(Crc("a"), false);
  // In "gated", terminating still leaves the gate shut; the request for a is replaced by the idle
  // fall-back.
  machine->TerminateState();
  Frame();
  EXPECT_EQ(machine->GetState(), Crc("gated"));
  EXPECT_EQ(Named(machine->GetPendingState()), "idle");
  // "animation_finished" opens this state's gate and lets the pending idle through.
  Send(object, "animation_finished");
  Frame();
  EXPECT_EQ(machine->GetState(), Crc("idle"));
}

TEST_F(StateMachineTest, ATransitionOnStateTerminatedComesBeforeTheIdleFallBack) {
  StartWith({State("a", {{"transitions", ScriptLiteral::Array({ScriptLiteral::Struct(
                                              {{"transition_key", Ident("state_terminated")},
                                               {"transition_function", Ident("native_refuse")},
                                               {"transition_to", Ident("idle")}}),
                                          Transition("state_terminated", "b")})}}),
             State("b"), State("idle")});
  StateMachineElement* machine = MachineOf(Machine(Desc().Ident("state_default", "a").Ident("state_idle", "idle")));
  Frame();
  g_native_log.clear();
  machine->TerminateState();
  // The guard of the first transition runs and refuses it.
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"native guard"}));
  Frame();
  // The second transition on "state_terminated" wins over the idle fall-back.
  EXPECT_EQ(machine->GetState(), Crc("b"));
}

TEST_F(StateMachineTest, HandlersRunByIdNamedOrNumbered) {
  StartWith({State("a", {{"handlers", ScriptLiteral::Array(
                                          {ScriptLiteral::Struct({{"handler_event", ScriptLiteral::Int(18)},
                                                                  {"handler_function", Ident("native_handler")}}),
                                           ScriptLiteral::Struct({{"handler_event", Ident("poke")},
                                                                  {"handler_function", Script("script_handler")}}),
                                           ScriptLiteral::Struct({{"handler_event", Ident("pause")},
                                                                  {"handler_function", Script("script_handler")}})})}})});
  // initial_update applies the default state during creation, so no frame is needed before the
  // check.
  Obj::Object* object = Machine(Desc().Ident("state_default", "a").Bool("initial_update", true));
  ASSERT_EQ(MachineOf(object)->GetState(), Crc("a"));
  g_native_log.clear();
  Obj::NullGameMessage moved(Obj::Message::kTransformChanged);
  // The handler keyed by the number 18 answers this message.
  MachineOf(object)->HandleMessage(moved);
  EXPECT_EQ(g_native_log, (std::vector<std::string>{"native handler 18"}));
  // Handlers named by identifier run when the matching message is sent.
  Send(object, "poke");
  EXPECT_EQ(ScriptCount("handled"), 1);
  // "pause" pauses the machine before any handler is looked at.
  Qel::Variant result;
  EXPECT_TRUE(MachineOf(object)->CallMemberFunction(Crc("FireStateEvent"), Desc().Ident("message", "pause"), result));
  // The machine is paused, and the script handler for "pause" did not run.
  EXPECT_TRUE(MachineOf(object)->IsPaused());
  EXPECT_EQ(ScriptCount("handled"), 1);
}

TEST_F(StateMachineTest, CountdownsFireOnceAndAFrameWithoutTimeChangesNothing) {
  StartWith(Basic());
  Obj::Object* object = Machine(Desc().Ident("state_default", "idle"));
  StateMachineElement* machine = MachineOf(object);
  // A frame with no time leaves even the initial pending change waiting.
  Frame(0);
  EXPECT_EQ(machine->GetCurrentState(), nullptr);  // the pending change waits too
  Frame();
  machine->SetCountdownTime(1, 0);
  // A countdown of 0 never fires.
  machine->SetCountdownTime(0, 1);
  machine->SetState(Crc("a"), false);
  const int32_t time_in_state = machine->GetTimeInState();
  // A frame with no time keeps the countdown, the time in state and the pending change as they
  // were.
  Frame(0);
  EXPECT_EQ(machine->GetCountdownTime(0), 1);
  EXPECT_EQ(machine->GetTimeInState(), time_in_state);
  EXPECT_EQ(machine->GetState(), Crc("idle"));
  std::vector<uint32_t> timers;
  RecorderOf(object)->on_message = [&](Obj::GameMessage& message) {
    if (message.GetId() == Crc("timer_expired")) timers.push_back(message.GetUnsigned());
  };
  Frame(1);
  Frame(1);
  // Countdown 0 fires once in the first 1 ms frame and not again in the second, while countdown 1
  // never fires.
  EXPECT_EQ(timers, (std::vector<uint32_t>{0}));
}

TEST_F(StateMachineTest, MemberFunctionsAndPause) {
  StartWith(Basic());
  Obj::Object* object = Machine(Desc().Ident("state_default", "a").Ident("state_idle", "idle"));
  StateMachineElement* machine = MachineOf(object);
  Frame();
  Qel::Variant result;
  EXPECT_TRUE(machine->CallMemberFunction(Crc("GetState"), Desc(), result));
  int state = 0;
  // GetState returns the state's checksum as an int.
  EXPECT_TRUE(result.Get(state));
  EXPECT_EQ(static_cast<checksum32>(state), Crc("a"));
  // SetState accepts a state named by identifier, or by its checksum as the next call shows.
  EXPECT_TRUE(machine->CallMemberFunction(Crc("SetState"), Desc().Ident("state", "b"), result));
  EXPECT_EQ(Named(machine->GetPendingState()), "b");
  EXPECT_TRUE(machine->CallMemberFunction(Crc("SetState"), Desc().Unsigned("state", Crc("high")), result));
  EXPECT_EQ(Named(machine->GetPendingState()), "?");
  // With no index given, the countdown set is number 0.
  EXPECT_TRUE(machine->CallMemberFunction(Crc("SetCountdownTime"), Desc().Int("time", 40), result));
  EXPECT_EQ(machine->GetCountdownTime(0), 40);
  // An unknown member function is refused.
  EXPECT_FALSE(machine->CallMemberFunction(Crc("Unknown"), Desc(), result));

  g_native_log.clear();
  Qel::Variant fired;
  EXPECT_TRUE(machine->CallMemberFunction(Crc("FireStateEvent"), Desc().Ident("message", "pause"), fired));
  bool answer = false;
  // FireStateEvent with "pause" answers true and pauses the machine.
  EXPECT_TRUE(fired.Get(answer) && answer);
  EXPECT_TRUE(machine->IsPaused());
  EXPECT_TRUE(machine->CallMemberFunction(Crc("FireStateEvent"), Desc().Ident("message", "unpause"), fired));
  EXPECT_FALSE(machine->IsPaused());
}

class SavedStateTest : public StateMachineTest {
 protected:
  void SetUp() override {
    StateMachineTest::SetUp();
    // Every saved-state test starts with these three states; "high" outranks the others.
    StartWith({State("a"), State("b"), State("high", {{"priority", ScriptLiteral::Int(5)}})});
  }
  static Obj::Object* Saving(const char* default_state = nullptr) {
    Desc description;
    description.Bool("save_state", true);
    // Without a default, a machine can only be given a state from its saved slot.
    if (default_state != nullptr) description.Ident("state_default", default_state);
    return Machine(description);
  }
  static void Destroy(Obj::Object* object) {
    // Marking and then updating purges the object at once.
    object->MarkForDelete(false);
    Obj::g_Manager->Update();
  }
  // The raw bytes of the "state_machine" entry that hold the saved slots.
  static uint8_t* Entry() { return Obj::g_GameStateManager->GetEntryByName(Crc("state_machine"), false)->GetData(); }
};

TEST_F(SavedStateTest, SlotsAreTakenInCreationOrderAndHoldBigEndianNames) {
  Obj::Object* first = Saving("a");
  Obj::Object* second = Saving("b");
  Obj::Object* third = Saving("a");  // no room left: saves nothing
  EXPECT_EQ(MachineOf(first)->GetSavedStateSlot(), Entry());
  // Slots are four bytes wide and taken in creation order, and this entry fits two of them.
  EXPECT_EQ(MachineOf(second)->GetSavedStateSlot(), Entry() + 4);
  EXPECT_EQ(MachineOf(third)->GetSavedStateSlot(), nullptr);
  Frame();
  // The names are stored big-endian once a frame has applied the states.
  EXPECT_EQ(Bytes::LoadBE32(Entry()), Crc("a"));
  EXPECT_EQ(Bytes::LoadBE32(Entry() + 4), Crc("b"));
}

TEST_F(SavedStateTest, ASavedStateWinsOverTheDefaultUnlessTheDefaultIsHigher) {
  Bytes::StoreBE32(Entry(), Crc("b"));
  Bytes::StoreBE32(Entry() + 4, Crc("a"));
  // The entry is marked initialized so that new machines read their slots instead of writing them.
  Obj::g_GameStateManager->GetEntryByName(Crc("state_machine"), false)->SetInitialized(true);
  StateMachineElement* low = MachineOf(Saving("a"));
  StateMachineElement* high = MachineOf(Saving("high"));
  // Worked case: the first slot holds b, and b of equal priority wins over the default a.
  EXPECT_EQ(Named(low->GetPendingState()), "b");
  EXPECT_EQ(Named(high->GetPendingState()), "?");
  // The default "high" has priority 5 and wins over the saved a.
  EXPECT_EQ(high->GetPendingState()->priority, 5);
}

TEST_F(SavedStateTest, DestroyingSomeMachinesKeepsTheSlotsOfTheOthers) {
  Obj::Object* first = Saving("a");
  Obj::Object* second = Saving("b");
  uint8_t* second_slot = MachineOf(second)->GetSavedStateSlot();
  Frame();
  Destroy(first);
  Obj::Object* third = Saving("a");
  // The entry is full while the second lives: the newcomer takes no slot of another.
  EXPECT_NE(MachineOf(third)->GetSavedStateSlot(), second_slot);
  EXPECT_EQ(MachineOf(third)->GetSavedStateSlot(), nullptr);
  Destroy(second);
  Destroy(third);
  // All gone: the layout starts again at the first slot, and the names stay.
  Obj::Object* fourth = Saving();
  // The fourth machine takes slot 0 again, where "a" is still stored.
  EXPECT_EQ(MachineOf(fourth)->GetSavedStateSlot(), Entry());
  // With no default given, the fourth machine's pending state comes from the kept name "a".
  EXPECT_EQ(Named(MachineOf(fourth)->GetPendingState()), "a");
}

}  // namespace
}  // namespace ObjTest
