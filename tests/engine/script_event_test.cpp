// Script events as conditions and as incoming events: each kind's keys and matching rule,
// its progress in the sequence manager's game-state memory, the comparison operators, the
// answers without progress, one sequence's list of conditions, and the quest lookups.

#include "engine/script_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "engine/quest.h"
#include "tests/support/native_call.h"
#include "tests/support/sequence_host.h"

namespace {

using Obj::ScriptEvent;
using Support::NativeCall;
using Support::ScriptValues;

// Type names and identifiers are keyed by this CRC; GetQuest finding "dinner" under "DINNER" shows
// that names differing only in case give one key.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// Built on SequenceHostTest, which supplies the game-state memory (Build, Progress), script values
// and incoming events; Build's first argument is the memory's size in bytes, as the four-byte
// cases show.
class ScriptEvents : public Support::SequenceHostTest {
 protected:
  Qel::Variant Id(const char* text) { return Values().Ident(text); }

  // A condition of the type made from the members, as a sequence's loading makes it.
  std::unique_ptr<ScriptEvent> Make(const char* type, std::vector<ScriptValues::Member> members) {
    // Unknown type names give null, so the later calls are skipped and only the expectation fails.
    std::unique_ptr<ScriptEvent> condition(Obj::NewScriptEvent(crc(type)));
    EXPECT_NE(condition, nullptr) << type;
    if (condition == nullptr) return nullptr;
    // The "type" member goes first, matching the struct a sequence's loading hands to Init, which
    // reads the condition's keys from it.
    members.insert(members.begin(), {"type", Id(type)});
    condition->Init(Values().StructHandle(members));
    return condition;
  }
  // What the condition answers to an incoming event of its own kind.
  int Answer(ScriptEvent& condition, const char* type, const Qel::Variant& first,
             const Qel::Variant& second = Qel::Variant()) {
    // A condition answers 0 when the event does not concern it, 1 when it does without completing
    // it, and 2 when it completes it; -1 marks an incoming event that could not be made.
    const std::unique_ptr<ScriptEvent> incoming = Incoming(type, first, second);
    EXPECT_NE(incoming, nullptr) << type;
    return incoming != nullptr ? condition.HandleEvent(incoming.get()) : -1;
  }
  // Each event gets the default second value, so kinds needing one are driven through Answer
  // instead.
  std::vector<int> Answers(ScriptEvent& condition, const char* type, const std::vector<Qel::Variant>& firsts) {
    std::vector<int> answers;
    for (const Qel::Variant& first : firsts) answers.push_back(Answer(condition, type, first));
    return answers;
  }
};

TEST_F(ScriptEvents, AKillConditionCountsItsTargetUpToTheRequiredKillsAndStaysComplete) {
  Build(64);
  // "RAT" counts as "rat"; the third rat reaches the three required kills, and the fourth still
  // answers 2.
  auto kill = Make("Kill", {{"target", Id("rat")}, {"required_kills", NativeCall::Int(3)}});
  EXPECT_EQ(Answer(*kill, "Kill", Id("fly")), 0);
  EXPECT_EQ(Answers(*kill, "Kill", {Id("rat"), Id("RAT"), Id("rat"), Id("rat")}), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_TRUE(kill->IsFulfilled());
  // Counting goes on past required_kills: four kills leave 4 in the first four bytes.
  EXPECT_EQ(Bytes::LoadBE32(Progress()), 4u) << "the counter lies big-endian in the entry";
  kill->Reset();
  EXPECT_FALSE(kill->IsFulfilled());
}

TEST_F(ScriptEvents, ACollectConditionAddsTheAmountsOfItsItem) {
  Build(64);
  // Item 13 does not concern it; one event whose second value is 5 fills the five required at
  // once.
  auto five = Make("Collect", {{"item", NativeCall::Int(12)}, {"num_required", NativeCall::Int(5)}});
  EXPECT_EQ(Answer(*five, "Collect", NativeCall::Int(13), NativeCall::Int(5)), 0);
  EXPECT_EQ(Answer(*five, "Collect", NativeCall::Int(12), NativeCall::Int(5)), 2);

  auto two = Make("Collect", {{"item", NativeCall::Int(3)}, {"num_required", NativeCall::Int(2)}});
  EXPECT_EQ(Answers(*two, "Collect", {NativeCall::Int(3), NativeCall::Int(3)}), (std::vector<int>{1, 2}))
      << "the amount is 1 unless given";
  // An item that is not an integer yields no incoming event.
  EXPECT_EQ(Incoming("Collect", Id("not_an_integer")), nullptr);
}

TEST_F(ScriptEvents, AUseItemConditionCountsAnywhereOrOnlyAtItsLocation) {
  Build(64);
  // Without a location every use of the key counts, whatever the second value: two uses complete
  // the two required.
  auto anywhere = Make("UseItem", {{"item", Id("key")}, {"num_required_uses", NativeCall::Int(2)}});
  EXPECT_EQ(Answer(*anywhere, "UseItem", Id("key"), Id("door")), 1);
  EXPECT_EQ(Answer(*anywhere, "UseItem", Id("key"), Id("gate")), 2);
  EXPECT_EQ(Answer(*anywhere, "UseItem", Id("spoon"), Id("gate")), 0);

  auto at_door = Make("UseItem", {{"item", Id("key")}, {"location", Id("door")}});
  // With a location, uses elsewhere or with no location still concern the condition but do not
  // advance it; one use at the door meets the requirement.
  EXPECT_EQ(Answer(*at_door, "UseItem", Id("key"), Id("gate")), 1);
  EXPECT_EQ(Answer(*at_door, "UseItem", Id("key")), 1);
  EXPECT_FALSE(at_door->IsFulfilled()) << "a use elsewhere does not count";
  EXPECT_EQ(Answer(*at_door, "UseItem", Id("key"), Id("door")), 2);
}

TEST_F(ScriptEvents, TheRightObjectInTheWrongStatusConcernsAnObjectButNotAnNPCCondition) {
  Build(64);
  auto object = Make("ObjectStatus", {{"object", Id("oven")}, {"status", Id("hot")}});
  auto npc = Make("NPCStatus", {{"NPC", Id("chef")}, {"status", Id("angry")}});
  // The object condition answers 1 for its object in another status, whereas the NPC condition
  // answers 0 for its NPC in another status.
  EXPECT_EQ(Answer(*object, "ObjectStatus", Id("oven"), Id("cold")), 1);
  EXPECT_EQ(Answer(*npc, "NPCStatus", Id("chef"), Id("calm")), 0);
  EXPECT_EQ(Answer(*object, "ObjectStatus", Id("sink"), Id("hot")), 0);
  EXPECT_FALSE(object->IsFulfilled());
  EXPECT_EQ(Answer(*object, "ObjectStatus", Id("oven"), Id("hot")), 2);
  EXPECT_EQ(Answer(*npc, "NPCStatus", Id("chef"), Id("angry")), 2);
  EXPECT_TRUE(object->IsFulfilled());
  EXPECT_TRUE(npc->IsFulfilled());
}

TEST_F(ScriptEvents, EveryNameKindCompletesOnItsOwnNameOnly) {
  Build(128);
  const std::pair<const char*, const char*> kinds[] = {
      {"GoTo", "location"},           {"TalkTo", "npc"},
      {"ActivateObject", "object_name"}, {"CastSpell", "spell"},
      {"TimerExpired", "timer_name"}, {"TimerPeriod", "timer_name"},
      {"TriggerActivated", "object_name"}, {"TriggerDeactivated", "object_name"},
      {"OnTransition", "entry_trigger_name"}};
  for (const auto& [type, key] : kinds) {
    // Each name kind completes on a single matching event, ignoring case, and does not react to
    // another name.
    auto condition = Make(type, {{key, Id("here")}});
    EXPECT_EQ(Answer(*condition, type, Id("there")), 0) << type;
    EXPECT_FALSE(condition->IsFulfilled()) << type;
    EXPECT_EQ(Answer(*condition, type, Id("HERE")), 2) << type;
    EXPECT_TRUE(condition->IsFulfilled()) << type;
    EXPECT_EQ(Incoming(type, NativeCall::Int(1)), nullptr) << type << ": the name must be an identifier";
  }
}

TEST_F(ScriptEvents, AnIntegerVariableFlagFollowsTheLastComparison) {
  Build(64);
  // The flag follows each comparison rather than latching: 10 is not below 10 (1), 9 is (2), and
  // 12 clears it again (1); another variable's event answers 0.
  auto below = Make("GlobalIntegerVariable",
                    {{"variable_name", Id("coins")}, {"operator", Id("LessThan")}, {"value", NativeCall::Int(10)}});
  const char* const type = "GlobalIntegerVariable";
  EXPECT_EQ(Answer(*below, type, Id("coins"), NativeCall::Int(10)), 1);
  EXPECT_FALSE(below->IsFulfilled());
  EXPECT_EQ(Answer(*below, type, Id("coins"), NativeCall::Int(9)), 2);
  EXPECT_TRUE(below->IsFulfilled());
  EXPECT_EQ(Answer(*below, type, Id("coins"), NativeCall::Int(12)), 1);
  EXPECT_FALSE(below->IsFulfilled());
  EXPECT_EQ(Answer(*below, type, Id("stars"), NativeCall::Int(1)), 0);
  EXPECT_EQ(Answer(*below, type, Id("coins"), NativeCall::Int(-5)), 2) << "integers compare signed";
}

TEST_F(ScriptEvents, TheOperatorsPutTheIncomingValueOnTheLeft) {
  Build(512);
  struct Case {
    const char* op;
    int incoming;
    bool holds;
  };
  // The incoming value is the left operand: ("LessThan", 4) holds because 4 < 5. AboutEqualTo
  // answers 1 even for equal values.
  const Case cases[] = {
      {"EqualTo", 5, true},           {"EqualTo", 6, false},          {"NotEqualTo", 6, true},
      {"NotEqualTo", 5, false},       {"LessThan", 4, true},          {"LessThan", 5, false},
      {"LessThanEqualTo", 5, true},   {"LessThanEqualTo", 6, false},  {"GreaterThan", 6, true},
      {"GreaterThan", 5, false},      {"GreaterThanEqualTo", 5, true}, {"GreaterThanEqualTo", 4, false},
      {"AboutEqualTo", 5, false},
  };
  for (const Case& c : cases) {
    auto integer = Make("GlobalIntegerVariable",
                        {{"variable_name", Id("v")}, {"operator", Id(c.op)}, {"value", NativeCall::Int(5)}});
    auto number = Make("GlobalFloatingPointVariable",
                       {{"variable_name", Id("v")}, {"operator", Id(c.op)}, {"value", NativeCall::Number(0.5f)}});
    // An operator that holds answers 2, one that fails answers 1.
    const int expected = c.holds ? 2 : 1;
    EXPECT_EQ(Answer(*integer, "GlobalIntegerVariable", Id("v"), NativeCall::Int(c.incoming)), expected) << c.op;
    // The float condition compares against 0.5, so dividing by ten keeps each case's order: 4
    // becomes 0.4 and 6 becomes 0.6.
    const float incoming = static_cast<float>(c.incoming) / 10.0f;
    EXPECT_EQ(Answer(*number, "GlobalFloatingPointVariable", Id("v"), NativeCall::Number(incoming)), expected)
        << c.op;
  }
}

TEST_F(ScriptEvents, BooleansAndIdentifiersOnlyCompareForEquality) {
  Build(128);
  // LessThan on a boolean never holds, so every event answers 1 whatever its value.
  auto never = Make("GlobalBooleanVariable",
                    {{"variable_name", Id("lit")}, {"operator", Id("LessThan")}, {"value", NativeCall::Bool(true)}});
  for (bool value : {false, true, false}) {
    EXPECT_EQ(Answer(*never, "GlobalBooleanVariable", Id("lit"), NativeCall::Bool(value)), 1);
  }
  EXPECT_FALSE(never->IsFulfilled());

  auto lit = Make("GlobalBooleanVariable",
                  {{"variable_name", Id("lit")}, {"operator", Id("NotEqualTo")}, {"value", NativeCall::Bool(true)}});
  // NotEqualTo works on booleans: false differs from true and completes it.
  EXPECT_EQ(Answer(*lit, "GlobalBooleanVariable", Id("lit"), NativeCall::Bool(false)), 2);

  auto mode = Make("GlobalIdentifierVariable",
                   {{"variable_name", Id("mode")}, {"operator", Id("EqualTo")}, {"value", Id("dinner")}});
  EXPECT_EQ(Answer(*mode, "GlobalIdentifierVariable", Id("mode"), Id("lunch")), 1);
  // Identifier equality ignores case, so "Dinner" matches "dinner".
  EXPECT_EQ(Answer(*mode, "GlobalIdentifierVariable", Id("mode"), Id("Dinner")), 2);
  auto ordered = Make("GlobalIdentifierVariable",
                      {{"variable_name", Id("mode")}, {"operator", Id("GreaterThan")}, {"value", Id("a")}});
  // GreaterThan on identifiers does not hold, even for "b" against "a".
  EXPECT_EQ(Answer(*ordered, "GlobalIdentifierVariable", Id("mode"), Id("b")), 1);
}

TEST_F(ScriptEvents, ProgressIsAFlagByteOrACounterAtMultiplesOfFourClearedWhenTaken) {
  Build(64);
  Rebuild();
  // The first 16 bytes are dirtied so the test shows which bytes each new condition clears.
  std::fill(Progress(), Progress() + 16, uint8_t{0xAA});
  auto go = Make("GoTo", {{"location", Id("a")}});
  auto kill = Make("Kill", {{"target", Id("b")}});
  auto talk = Make("TalkTo", {{"npc", Id("c")}});
  // GoTo takes byte 0, Kill the counter in bytes 4 to 7, TalkTo byte 8; each starts at a multiple
  // of four, and the flags clear only their own byte, leaving 0xAA in bytes 1 to 3 and 9 to 11.
  const std::vector<uint8_t> expected = {0, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::vector<uint8_t>(Progress(), Progress() + 12), expected);
  EXPECT_EQ(Answer(*go, "GoTo", Id("a")), 2);
  // The completed GoTo sets its flag byte to 1.
  EXPECT_EQ(Progress()[0], 1);
}

TEST_F(ScriptEvents, WithoutProgressEachKindAnswersItsOwnWayAndNeverChanges) {
  // The false argument gives the conditions no progress memory.
  Build(64, false);
  struct Case {
    const char* type;
    std::vector<ScriptValues::Member> members;
    Qel::Variant first;
    Qel::Variant second;
    int answer;
    bool fulfilled;
  };
  // Without progress each kind has a fixed answer and fixed fulfilled state: GoTo answers 2 yet
  // never reports fulfilled, while Kill answers 1 and reports fulfilled from the start.
  const Case cases[] = {
      {"GoTo", {{"location", Id("a")}}, Id("a"), {}, 2, false},
      {"Kill", {{"target", Id("a")}}, Id("a"), {}, 1, true},
      {"Collect", {{"item", NativeCall::Int(1)}}, NativeCall::Int(1), {}, 1, true},
      {"TalkTo", {{"npc", Id("a")}}, Id("a"), {}, 2, true},
      {"UseItem", {{"item", Id("a")}}, Id("a"), {}, 1, true},
      {"ActivateObject", {{"object_name", Id("a")}}, Id("a"), {}, 2, true},
      {"CastSpell", {{"spell", Id("a")}}, Id("a"), {}, 2, true},
      {"ObjectStatus", {{"object", Id("a")}, {"status", Id("s")}}, Id("a"), Id("s"), 2, true},
      {"NPCStatus", {{"NPC", Id("a")}, {"status", Id("s")}}, Id("a"), Id("s"), 2, true},
      {"TimerExpired", {{"timer_name", Id("a")}}, Id("a"), {}, 2, true},
      {"TimerPeriod", {{"timer_name", Id("a")}}, Id("a"), {}, 2, true},
      {"TriggerActivated", {{"object_name", Id("a")}}, Id("a"), {}, 2, false},
      {"TriggerDeactivated", {{"object_name", Id("a")}}, Id("a"), {}, 2, false},
      {"OnTransition", {{"entry_trigger_name", Id("a")}}, Id("a"), {}, 2, false},
      {"GlobalBooleanVariable",
       {{"variable_name", Id("a")}, {"operator", Id("EqualTo")}, {"value", NativeCall::Bool(true)}},
       Id("a"), NativeCall::Bool(true), 2, false},
      {"GlobalIntegerVariable",
       {{"variable_name", Id("a")}, {"operator", Id("EqualTo")}, {"value", NativeCall::Int(1)}},
       Id("a"), NativeCall::Int(1), 2, false},
      {"GlobalFloatingPointVariable",
       {{"variable_name", Id("a")}, {"operator", Id("EqualTo")}, {"value", NativeCall::Number(1.0f)}},
       Id("a"), NativeCall::Number(1.0f), 2, false},
      {"GlobalIdentifierVariable",
       {{"variable_name", Id("a")}, {"operator", Id("EqualTo")}, {"value", Id("v")}},
       Id("a"), Id("v"), 2, false},
  };
  for (const Case& c : cases) {
    auto condition = Make(c.type, c.members);
    EXPECT_EQ(condition->IsFulfilled(), c.fulfilled) << c.type;
    // Asking twice and then resetting show that neither the answer nor the state ever changes.
    EXPECT_EQ(Answer(*condition, c.type, c.first, c.second), c.answer) << c.type;
    EXPECT_EQ(Answer(*condition, c.type, c.first, c.second), c.answer) << c.type;
    condition->Reset();
    EXPECT_EQ(condition->IsFulfilled(), c.fulfilled) << c.type;
  }
}

TEST_F(ScriptEvents, AConditionPastTheEndOfTheMemoryHasNoProgress) {
  // Four bytes hold only the first Kill's counter.
  Build(4);
  auto first = Make("Kill", {{"target", Id("rat")}, {"required_kills", NativeCall::Int(2)}});
  auto second = Make("Kill", {{"target", Id("rat")}, {"required_kills", NativeCall::Int(2)}});
  EXPECT_FALSE(first->IsFulfilled());
  // The second condition lies past the memory's end: it is fulfilled from the start and every
  // matching event answers 1.
  EXPECT_TRUE(second->IsFulfilled());
  EXPECT_EQ(Answer(*second, "Kill", Id("rat")), 1);
  EXPECT_EQ(Answer(*second, "Kill", Id("rat")), 1);
}

TEST_F(ScriptEvents, OfTwoConditionsOfOneKindTheFirstToTakeTheEventHidesItFromTheSecond) {
  Build(64);
  Obj::ScriptEventsManager conditions;
  // Only the three entries that are structs with a known type become conditions; the integer, the
  // struct without "type" and "Teleport" are skipped and take no memory.
  Qel::Variant array = Values().Array({Condition("GoTo", {{"location", Id("door")}}),
                                       NativeCall::Int(3),
                                       Values().Struct({{"location", Id("door")}}),
                                       Condition("Teleport", {{"location", Id("door")}}),
                                       Condition("GoTo", {{"location", Id("door")}}),
                                       Condition("Kill", {{"target", Id("rat")}})});
  Qel::HBHandle<Qel::ArrayInterface> events;
  ASSERT_TRUE(array.Get(events));
  conditions.AddScriptEvents(events);

  // The first GoTo takes the event, so the answer is 2 and the second GoTo never sees it.
  EXPECT_EQ(conditions.HandleEvent(Incoming("GoTo", Id("door")).get()), 2);
  EXPECT_EQ(Progress()[0], 1) << "the first GoTo";
  EXPECT_EQ(Progress()[4], 0) << "the second GoTo did not see it";
  // The Kill condition follows at byte 8; one kill meets its default of one required kill.
  EXPECT_EQ(conditions.HandleEvent(Incoming("Kill", Id("rat")).get()), 2);
  EXPECT_EQ(Bytes::LoadBE32(Progress() + 8), 1u) << "only three conditions were added";
  // Events no condition takes answer 0: another target, or a kind with no condition in the list.
  EXPECT_EQ(conditions.HandleEvent(Incoming("Kill", Id("cat")).get()), 0);
  EXPECT_EQ(conditions.HandleEvent(Incoming("TalkTo", Id("door")).get()), 0);
}

TEST_F(ScriptEvents, QuestsAndTheirTasksAreFoundByIdFirstInListOrder) {
  Build(4);
  // The global quest manager is still null; the QuestManager below is a local one.
  EXPECT_EQ(Obj::g_QuestManager, nullptr);
  Obj::QuestManager quests;
  Obj::Quest* first = quests.AddQuest(crc("dinner"));
  // Adding an id twice is allowed; lookups return the quest added first.
  Obj::Quest* second = quests.AddQuest(crc("dinner"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(quests.GetQuest(crc("DINNER")), first);
  EXPECT_EQ(quests.GetQuest(crc("lunch")), nullptr);
  // A task belongs to the quest that added it; the second quest with the same id has none.
  Obj::QuestTask* task = first->AddQuestTask(crc("set_table"));
  EXPECT_EQ(first->GetQuestTask(crc("set_table")), task);
  EXPECT_EQ(second->GetQuestTask(crc("set_table")), nullptr);

  // Index 0 holds 0; the indicator names start at index 1.
  EXPECT_EQ(Obj::QuestIndicatorTypeCRC[0], 0u);
  EXPECT_EQ(Obj::QuestIndicatorTypeCRC[1], crc("indicator_unstarted"));
  EXPECT_EQ(Obj::QuestIndicatorTypeCRC[2], crc("indicator_in_progress"));
  EXPECT_EQ(Obj::QuestIndicatorTypeCRC[3], crc("indicator_ready_for_completion"));
}

}  // namespace
