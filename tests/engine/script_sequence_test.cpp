// Script sequences run end to end on a manager the test makes: loading descriptions, the
// action description they build, incoming events offered to every enabled sequence, runs
// queued with their parameters, triggering by name, the natives of "script_sequence_man",
// and progress found again by sequences loaded again in the same order.

#include "engine/script_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "tests/support/native_call.h"
#include "tests/support/sequence_host.h"

namespace {

using Support::MemberOf;
using Support::NativeCall;

// Sequence ids and event targets are compared as this checksum of their names.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// Gives the handle of a struct or function value and 0 for anything else, so tests compare tables
// and functions by identity and not by contents.
uint32_t handle_of(const Qel::Variant& value) {
  Qel::HBHandle<Qel::StructInterface> fields;
  Qel::HBHandle<Qel::FunctionInterface> function;
  if (value.Get(fields)) return fields.GetHandle();
  if (value.Get(function)) return function.GetHandle();
  return 0;
}

// The path to the call component inside a sequence's own event table, as opposed to the table a
// queued run holds.
constexpr const char* kCall = "components.CallScriptFunction";
// A queued run holds the components alone.
constexpr const char* kComponent = "CallScriptFunction";

class ScriptSequences : public Support::SequenceHostTest {
 protected:
  void SetUp() override {
    SequenceHostTest::SetUp();
    // The host state is built before the "script_sequence_man" natives are registered with the
    // machine.
    Build(64);
    Machine().RegisterModule(&Obj::script_sequence_installer);
  }
  void TearDown() override {
    // The NativeCall was made from the base's Machine(), so it is released before the base tears
    // down.
    call_.reset();
    SequenceHostTest::TearDown();
  }

  Qel::Variant Id(const char* text) { return Values().Ident(text); }
  NativeCall& Script() {
    // Made on first use, so every native call in a test goes through one NativeCall.
    if (call_ == nullptr) call_ = std::make_unique<NativeCall>(Machine());
    return *call_;
  }
  void Post(const char* kind, const Qel::Variant& first, const Qel::Variant& second = Qel::Variant()) {
    std::vector<Qel::Variant> args{Script().Ident(kind), first};
    // A nil second value is dropped, so events that take one value post one argument; this helper
    // cannot post nil explicitly as a second argument.
    if (!second.IsNil()) args.push_back(second);
    Script()("script_sequence_man", "HandleEvent", args);
  }
  Obj::ScriptSequence* Load(const char* id, std::vector<Qel::Variant> conditions, const char* action = "act") {
    // Added with no module, so the action must already be a function value; "act" is used when
    // none is named.
    return Sequences().AddScriptSequence(Sequence(id, std::move(conditions), Action(action)), nullptr);
  }
  size_t Runs() { return Log().Runs().size(); }
  // at() throws on a run that was never queued, rather than reading past the log.
  Qel::Variant Table(size_t run) { return Log().Runs().at(run).components; }
  // The components of a sequence's own action table.
  static uint32_t ComponentsOf(const Obj::ScriptSequence* sequence) {
    Qel::Variant table;
    table = sequence->GetAction().GetEventTable();
    // Compared with handle_of(Table(n)) to tell whether a run queued this very table or a newly
    // built one.
    return handle_of(MemberOf(table, "components"));
  }
  bool IgnoredConditions(size_t run) {
    bool ignored = false;
    // The EXPECT fails the test if the flag is missing or not a boolean; the value returned is
    // then false.
    EXPECT_TRUE(MemberOf(Table(run), std::string(kComponent) + ".function_params.ignore_conditions").Get(ignored));
    return ignored;
  }

  std::unique_ptr<NativeCall> call_;
};

TEST_F(ScriptSequences, TheActionDescriptionCallsTheActionFunctionWithoutIgnoringConditions) {
  Obj::ScriptSequence* sequence = Load("dinner", {Condition("GoTo", {{"location", Id("door")}})});
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->GetId(), crc("dinner"));
  const Obj::EventData& action = sequence->GetAction();
  // An action built at load time has no object, a position of (0,0,0,1) and an identity matrix.
  EXPECT_EQ(action.GetObject(), nullptr);
  EXPECT_EQ(action.GetPosition().w, 1.0f);
  EXPECT_EQ(action.GetPosition().x, 0.0f);
  EXPECT_EQ(action.GetMatrix()[0].x, 1.0f);
  EXPECT_EQ(action.GetMatrix()[1].y, 1.0f);
  Qel::Variant table;
  table = action.GetEventTable();
  // The same function object, not just one with the same name.
  EXPECT_EQ(handle_of(MemberOf(table, std::string(kCall) + ".script_function")), handle_of(Action("act")));
  bool ignored = true;
  EXPECT_TRUE(MemberOf(table, std::string(kCall) + ".function_params.ignore_conditions").Get(ignored));
  EXPECT_FALSE(ignored);
}

TEST_F(ScriptSequences, TwoSequencesWaitingForOneLocationBothRunWithTheActivatingObject) {
  Load("first", {Condition("GoTo", {{"location", Id("door")}})});
  Load("second", {Condition("GoTo", {{"location", Id("door")}})}, "other");
  Load("elsewhere", {Condition("GoTo", {{"location", Id("gate")}})});
  // Only the two sequences waiting at "door" match; their runs are queued in load order, so run 0
  // is "act" and run 1 is "other".
  Post("GoTo", Script().Ident("door"));
  ASSERT_EQ(Runs(), 2u);
  EXPECT_EQ(handle_of(MemberOf(Table(0), std::string(kComponent) + ".script_function")), handle_of(Action("act")));
  EXPECT_EQ(handle_of(MemberOf(Table(1), std::string(kComponent) + ".script_function")), handle_of(Action("other")));
  for (size_t run = 0; run < 2; ++run) {
    EXPECT_TRUE(Log().Runs()[run].local);
    EXPECT_FALSE(IgnoredConditions(run));
    int activating = -1;
    EXPECT_TRUE(MemberOf(Table(run), std::string(kComponent) + ".function_params.activating_object").Get(activating));
    // Events posted through the native carry an activating object of 0.
    EXPECT_EQ(activating, 0) << "scripts post no activating object";
  }
}

TEST_F(ScriptSequences, TheFourKindsThatCarryAnActivatingObjectPassIt) {
  const char* const carrying[] = {"GoTo", "ActivateObject", "TriggerActivated", "TriggerDeactivated"};
  Load("go", {Condition("GoTo", {{"location", Id("x")}})});
  Load("activate", {Condition("ActivateObject", {{"object_name", Id("x")}})});
  Load("on", {Condition("TriggerActivated", {{"object_name", Id("x")}})});
  Load("off", {Condition("TriggerDeactivated", {{"object_name", Id("x")}})});
  Obj::ScriptSequence* talk = Load("talk", {Condition("TalkTo", {{"npc", Id("x")}})});

  // These events are built directly, so an activating object can be set on each before it is
  // handled.
  Obj::ScriptEvent_GoTo go(crc("x"));
  Obj::ScriptEvent_ActivateObject activate(crc("x"));
  Obj::ScriptEvent_TriggerActivated on(crc("x"));
  Obj::ScriptEvent_TriggerDeactivated off(crc("x"));
  Obj::ScriptEvent* const events[] = {&go, &activate, &on, &off};
  go.SetActivatingObject(7);
  activate.SetActivatingObject(8);
  on.SetActivatingObject(9);
  off.SetActivatingObject(10);
  // Each kind matches only the sequence loaded for it, so each event adds one run, carrying 7 + i;
  // for i = 2 that is TriggerActivated with 9.
  for (size_t i = 0; i < 4; ++i) {
    Sequences().HandleEvent(events[i]);
    ASSERT_EQ(Runs(), i + 1) << carrying[i];
    int activating = -1;
    EXPECT_TRUE(MemberOf(Table(i), std::string(kComponent) + ".function_params.activating_object").Get(activating))
        << carrying[i];
    EXPECT_EQ(activating, static_cast<int>(7 + i)) << carrying[i];
  }

  Post("TalkTo", Script().Ident("x"));
  ASSERT_EQ(Runs(), 5u);
  // TalkTo carries no activating object, so its run reuses the sequence's own load-time table,
  // where that member is absent.
  EXPECT_EQ(handle_of(Table(4)), ComponentsOf(talk)) << "the load-time table";
  EXPECT_TRUE(MemberOf(Table(4), std::string(kComponent) + ".function_params.activating_object").IsNil());
}

TEST_F(ScriptSequences, ADisabledSequenceIgnoresEventsButRunsWhenTriggeredByName) {
  Load("lunch", {Condition("TalkTo", {{"npc", Id("chef")}})});
  // Disabling stops incoming events, but triggering by name still queues the run.
  Script()("script_sequence_man", "DisableScriptSequence", {Script().Ident("lunch"), NativeCall::Bool(true)});
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 0u);
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("lunch")});
  EXPECT_EQ(Runs(), 1u);

  // An integer 0 is not a boolean, so the flag is left as it was and the chef event below is still
  // ignored.
  Script()("script_sequence_man", "DisableScriptSequence", {Script().Ident("lunch"), NativeCall::Int(0)});
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 1u) << "the flag needs a boolean";
  Script()("script_sequence_man", "DisableScriptSequence", {Script().Ident("lunch"), NativeCall::Bool(false)});
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 2u);
  // An unknown name matches no sequence and queues nothing.
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("nobody")});
  EXPECT_EQ(Runs(), 2u);
}

TEST_F(ScriptSequences, TriggeringThatIgnoresConditionsQueuesANewTableAndLeavesTheLoadedOneAlone) {
  Obj::ScriptSequence* sequence = Load("tea", {Condition("CastSpell", {{"spell", Id("boil")}})});
  const uint32_t loaded = ComponentsOf(sequence);
  // Only a boolean true ignores conditions: that call gets a new table with the flag set; the call
  // with no flag and the call with Int(1) both reuse the loaded table.
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("tea"), NativeCall::Bool(true)});
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("tea")});
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("tea"), NativeCall::Int(1)});
  ASSERT_EQ(Runs(), 3u);
  EXPECT_NE(handle_of(Table(0)), loaded);
  EXPECT_TRUE(IgnoredConditions(0));
  EXPECT_EQ(handle_of(MemberOf(Table(0), std::string(kComponent) + ".script_function")), handle_of(Action("act")));
  EXPECT_EQ(handle_of(Table(1)), loaded);
  EXPECT_FALSE(IgnoredConditions(1));
  EXPECT_EQ(handle_of(Table(2)), loaded) << "not a boolean: false";
  Qel::Variant table;
  // Building the ignoring table did not change the flag in the sequence's own table.
  table = sequence->GetAction().GetEventTable();
  bool ignored = true;
  EXPECT_TRUE(MemberOf(table, std::string(kCall) + ".function_params.ignore_conditions").Get(ignored));
  EXPECT_FALSE(ignored);
}

TEST_F(ScriptSequences, ACompletedCounterRunsTheActionOnEveryFurtherMatch) {
  Load("pest", {Condition("Kill", {{"target", Id("rat")}, {"required_kills", NativeCall::Int(2)}})});
  // The first kill counts toward 2, the second completes the counter and runs, and the third and
  // fourth run again, giving 3 runs from 4 kills.
  for (int i = 0; i < 4; ++i) Post("Kill", Script().Ident("rat"));
  EXPECT_EQ(Runs(), 3u);
}

TEST_F(ScriptSequences, AnIdentifierActionNamesAFunctionOnlyWhenAModuleIsGiven) {
  // The action is given as an identifier, not as a function value.
  const Qel::HBHandle<Qel::StructInterface> named =
      Sequence("named", {Condition("TalkTo", {{"npc", Id("chef")}})}, Id("other"));
  Qel::Variant description;
  description = named;
  // Loaded through the native, which passes no module: the identifier names no function, and
  // neither triggering nor a matching event queues a run.
  Script()("script_sequence_man", "LoadScriptSequence", {description});
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("named")});
  EXPECT_EQ(Runs(), 0u) << "loaded through the native: no module, no action";
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 0u) << "and no conditions";

  const Qel::Handle<Qel::ModuleInterface> actions = Host().FindModule("actions");
  // With the "actions" module given, the identifier resolves to that module's "other" function.
  Sequences().AddScriptSequence(Sequence("with_module", {Condition("TalkTo", {{"npc", Id("cook")}})}, Id("other")),
                                &actions);
  Post("TalkTo", Script().Ident("cook"));
  ASSERT_EQ(Runs(), 1u);
  EXPECT_EQ(handle_of(MemberOf(Table(0), std::string(kComponent) + ".script_function")), handle_of(Action("other")));

  // This description has no conditions member; triggering it by name queues nothing.
  Sequences().AddScriptSequence(Values().StructHandle({{"id", Id("no_events")}, {"action_function", Action("act")}}),
                                nullptr);
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("no_events")});
  EXPECT_EQ(Runs(), 1u);
}

TEST_F(ScriptSequences, HandleEventPostsOnlyKindsItKnowsWithTheirFirstValue) {
  Load("gather", {Condition("Collect", {{"item", NativeCall::Int(4)}, {"num_required", NativeCall::Int(3)}})});
  // "Gather" is not a kind HandleEvent knows, and an identifier item does not match the integer 4;
  // a Collect with no value is posted next, and none of the three adds progress.
  Post("Gather", NativeCall::Int(4), NativeCall::Int(3));
  Post("Collect", Script().Ident("four"), NativeCall::Int(3));
  Script()("script_sequence_man", "HandleEvent", {Script().Ident("Collect")});
  EXPECT_EQ(Bytes::LoadBE32(Progress()), 0u);
  // A second value that is not an integer counts as 1, so progress becomes 1 of 3 and nothing runs
  // yet.
  Post("Collect", NativeCall::Int(4), Script().Ident("three"));
  EXPECT_EQ(Bytes::LoadBE32(Progress()), 1u) << "a mistyped amount is 1";
  EXPECT_EQ(Runs(), 0u);
  // 1 + 2 reaches num_required 3, so the sequence runs once.
  Post("Collect", NativeCall::Int(4), NativeCall::Int(2));
  EXPECT_EQ(Runs(), 1u);
}

TEST_F(ScriptSequences, WithoutTheManagerTheNativesDoNothing) {
  Load("kept", {Condition("TalkTo", {{"npc", Id("chef")}})});
  // With the manager gone, each native returns without acting and raises no script error, even for
  // a sequence loaded before.
  Obj::ScriptSequenceManager::Shutdown();
  Qel::Variant description;
  description = Sequence("lost", {Condition("TalkTo", {{"npc", Id("chef")}})}, Action("act"));
  Script()("script_sequence_man", "LoadScriptSequence", {description});
  Script()("script_sequence_man", "DisableScriptSequence", {Script().Ident("kept"), NativeCall::Bool(true)});
  Script()("script_sequence_man", "TriggerScriptSequence", {Script().Ident("kept")});
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 0u);
  EXPECT_FALSE(Script().Raised());
}

TEST_F(ScriptSequences, SequencesLoadedAgainInTheSameOrderFindTheirProgressWhereItWas) {
  // Progress is laid out by load order, so both loads must add the sequences in the same order for
  // the saved bytes to line up.
  const auto load_all = [this] {
    Load("goto", {Condition("GoTo", {{"location", Id("door")}})});
    Load("kills", {Condition("Kill", {{"target", Id("rat")}, {"required_kills", NativeCall::Int(3)}}),
                   Condition("TalkTo", {{"npc", Id("chef")}})});
  };
  load_all();
  Post("Kill", Script().Ident("rat"));
  Post("Kill", Script().Ident("rat"));
  // The TalkTo completes a condition of "kills" while the kill count is still 2 of 3.
  Post("TalkTo", Script().Ident("chef"));
  EXPECT_EQ(Runs(), 1u);
  // What a save file would bring back.
  std::vector<uint8_t> saved(Progress(), Progress() + 12);
  // The first 12 bytes cover both sequences; the kill count is the big-endian word at offset 4,
  // and offset 8 holds a byte of 1.
  EXPECT_EQ(Bytes::LoadBE32(&saved[4]), 2u);
  EXPECT_EQ(saved[8], 1);

  Rebuild();
  load_all();
  std::memcpy(Progress(), saved.data(), saved.size());
  // The restored bytes go back before any event, and the log is cleared so only runs after the
  // restore are counted.
  Log().Clear();
  Post("Kill", Script().Ident("rat"));
  // The restored 2 plus this kill reaches required_kills 3.
  EXPECT_EQ(Runs(), 1u) << "the third kill completes the restored count";
}

}  // namespace
