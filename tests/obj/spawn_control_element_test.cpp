/*
 * Tests the spawn-control elements, which prune a spawn tree given to their "runlogic" member
 * function by clearing "spawner_selection" on candidate nodes and on the nodes below them. The
 * fixture starts a game state with a 16-byte "spawn_control" entry and registers the controls. It
 * builds trees in which every node starts selected, and after Run it reads the flags back through
 * the same struct handles. RandomSpawnControlElement keeps a given number of candidates and
 * records refused chances in the game-state bytes. QuestSpawnControlElement keeps or drops every
 * candidate according to the state of a quest or a task, using a quest-manager double.
 */
#include "obj/elements/spawn_control_element.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/gamestate.h"
#include "obj/elements/quest_spawn_control_element.h"
#include "obj/elements/random_spawn_control_element.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/dormant_managers.h"
#include "tests/support/native_call.h"
#include "tests/support/script_literal.h"

namespace ObjTest {
namespace {

using Obj::QuestSpawnControlElement;
using Obj::RandomSpawnControlElement;
using Obj::SpawnControlElement;
using Support::ScriptLiteral;

// A node of the spawn tree: its name and the names of its sub-nodes.
struct Node {
  std::string name;
  std::vector<std::string> children;
};

// Spawn controls over a game state with a 16-byte "spawn_control" entry.
class SpawnControlTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    // The module declares the single game-state entry that the controls write to, with its id and
    // its size of 16 bytes.
    Start({{"scripts/gamestate/gamestate_config.o",
            Support::ModuleDeclaring({{"gamestate", ScriptLiteral::Array({ScriptLiteral::Struct(
                                                         {{"id", ScriptLiteral::Ident("spawn_control")},
                                                          {"size", ScriptLiteral::Int(16)}})})}})}});
    // The game state must be set up from that config before any control can find its entry.
    ASSERT_TRUE(Obj::GameStateManager::Setup());
    Obj::RegisterSpawnControlElements();
  }
  void TearDown() override {
    // Objects and their elements are shut down first, then the element pool is reset, and the game
    // state the controls wrote to goes last.
    Obj::Manager::Shutdown();
    SpawnControlElement::s_memory_pool.Reset(true);
    Obj::GameStateManager::Shutdown();
    CreationTest::TearDown();
  }

  // Builds a script array of strings, used both for a node's "children" and for the list of
  // candidates.
  static Qel::Variant Strings(const std::vector<std::string>& names) {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      array->SetValueByIndex(static_cast<int>(i), Desc::Of(Script::g_Manager->GetString(names[i].c_str())));
    }
    return Desc::Of(array);
  }
  // The params of "runlogic": every node, each selected, and the candidates.
  Desc Tree(const std::vector<Node>& nodes, const std::vector<std::string>& candidates) {
    // Cleared on every call, so Selected only ever looks at the most recent tree.
    nodes_.clear();
    Desc node_array;
    for (const Node& node : nodes) {
      Desc entry;
      entry.Bool("spawner_selection", true);
      // A leaf gets no "children" key at all instead of an empty array.
      if (!node.children.empty()) entry.Value("children", Strings(node.children));
      node_array.Struct(node.name.c_str(), entry);
      // The kept Desc refers to the same struct as the entry in the tree, so whatever runlogic
      // writes there can be read back through it.
      nodes_.push_back({node.name, entry});
    }
    // The candidates sit in the top-level "children", next to the node_array whose entries are
    // keyed by name.
    return Desc().Struct("node_array", node_array).Value("children", Strings(candidates));
  }
  // Whether the node of the last tree is still selected.
  bool Selected(const std::string& name) const {
    // The first node with a matching name answers; a name that is not in the last tree reaches
    // ADD_FAILURE and reads as false.
    for (const auto& [node_name, node] : nodes_) {
      if (node_name != name) continue;
      Qel::Variant value;
      bool selected = false;
      // A missing key or a value that is not a bool fails the expectation for that name.
      EXPECT_TRUE(node.handle->GetValueByKeyCRC(Crc("spawner_selection"), value) && value.Get(selected)) << name;
      return selected;
    }
    ADD_FAILURE() << name;
    return false;
  }

  template <class T>
  static T* Control(const Desc& description, const char* object_name = "control") {
    // Each control gets a fresh object named object_name, so a test can list the control's own
    // owner as a candidate.
    Obj::Object* object = Create(Desc().Ident("name", object_name));
    EXPECT_NE(object, nullptr);
    // If the element is refused, the cast gives nullptr, which the tests assert against.
    return static_cast<T*>(object->CreateElement(T::kType, description));
  }
  // runlogic must be accepted as a member function; its result is not checked.
  static void Run(SpawnControlElement* element, const Desc& params) {
    Qel::Variant result;
    EXPECT_TRUE(element->CallMemberFunction(SpawnControlElement::kRunLogic, params, result));
  }
  // The raw bytes of the "spawn_control" entry, where the random control stores its refusals.
  static uint8_t* Memory() { return Obj::g_GameStateManager->GetEntryByName(Crc("spawn_control"), false)->GetData(); }

  // The flags come back in the order of the names, to compare against the expected vectors.
  std::vector<bool> Selection(const std::vector<std::string>& names) const {
    std::vector<bool> out;
    for (const std::string& name : names) out.push_back(Selected(name));
    return out;
  }

  std::vector<std::pair<std::string, Desc>> nodes_;
};

// Five candidates a to e, each with a sub-node; a and e share "shared", and c lies below
// itself through its sub-node.
const std::vector<Node> kFive = {
    {"a", {"a1", "shared"}}, {"b", {"b1"}}, {"c", {"c1", "c"}}, {"d", {"d1"}}, {"e", {"e1", "shared"}},
    {"a1", {}},              {"b1", {}},    {"c1", {"c"}},      {"d1", {}},    {"e1", {}},
    {"shared", {}},
};
// Only the top nodes are candidates; the sub-nodes fall only together with their parents.
const std::vector<std::string> kCandidates = {"a", "b", "c", "d", "e"};
// The order used by the expected vectors in the tests below.
const std::vector<std::string> kAll = {"a", "b", "c", "d", "e", "a1", "b1", "c1", "d1", "e1", "shared"};

TEST_F(SpawnControlTest, WithoutTheNetworkTheFirstCandidatesBeyondTheKeptNumberGoWithTheirBranches) {
  // Keeps 2 of the 5 candidates and runs without the network double.
  auto* control = Control<RandomSpawnControlElement>(Desc().Int("num_selected", 2));
  ASSERT_NE(control, nullptr);
  Run(control, Tree(kFive, kCandidates));
  // Worked case: 5 candidates with 2 kept drops the first 3 (a, b and c) together with a1, shared,
  // b1 and c1. Only d, e, d1 and e1 stay, and shared goes even though e also lists it, and the
  // walk through c, which lies below itself, still ends.
  EXPECT_EQ(Selection(kAll), (std::vector<bool>{false, false, false, true, true, false, false, false, true, true,
                                                false}));
  // After runlogic the control is dying, and it reports the base name shared by all spawn
  // controls.
  EXPECT_TRUE(control->IsDying());
  EXPECT_EQ(control->GetBaseName(), SpawnControlElement::kBaseName);
}

TEST_F(SpawnControlTest, KeepingAsManyAsThereAreCandidatesDeselectsNothing) {
  // 5 equals the number of candidates and 9 exceeds it; even a spawn_chance of 0 drops nothing
  // here.
  for (int kept : {5, 9}) {
    auto* control = Control<RandomSpawnControlElement>(Desc().Int("num_selected", kept).Int("spawn_chance", 0));
    ASSERT_NE(control, nullptr);
    Run(control, Tree(kFive, kCandidates));
    EXPECT_EQ(Selection(kAll), std::vector<bool>(kAll.size(), true)) << kept;
  }
  // Nor does a tree without its node array.
  auto* control = Control<RandomSpawnControlElement>(Desc());
  // The tree is built only to fill nodes_; the params passed below have no node_array, so the
  // control has nothing to clear.
  const Desc tree = Tree(kFive, kCandidates);
  Run(control, Desc().Value("children", Strings(kCandidates)));
  EXPECT_EQ(Selection(kAll), std::vector<bool>(kAll.size(), true));
}

TEST_F(SpawnControlTest, WithTheNetworkBitEveryCandidateCanBeChosenHoweverMany) {
  // With the chance bit set through the network double, one draw decides out of 40 candidates.
  Support::NetworkManagerDouble network(RandomSpawnControlElement::kChanceBit);
  Support::SeededGenerator generator(7);
  std::vector<Node> nodes;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    // Appended: g++ 12 reports a false overlap for a one-letter literal put before a string.
    names.push_back(std::string("n").append(std::to_string(i)));
    nodes.push_back({names.back(), {}});
  }
  auto* control = Control<RandomSpawnControlElement>(Desc().Int("num_selected", 1));
  Run(control, Tree(nodes, names));
  int kept = 0;
  for (const std::string& name : names) kept += Selected(name) ? 1 : 0;
  // Exactly one candidate stays whatever the draw, so every candidate had a chance of being the
  // one kept.
  EXPECT_EQ(kept, 1);
}

TEST_F(SpawnControlTest, ARefusedChanceIsRememberedAcrossAResetOfTheMemory) {
  Support::NetworkManagerDouble network(RandomSpawnControlElement::kChanceBit);
  // FindSeed gives zero when no seed fits, which the asserts reject. The test expects a draw over
  // 500 to refuse a spawn_chance of 50 and a draw of 500 or less to let it pass.
  const unsigned int refusing = Support::SeededGenerator::FindSeed(1000, [](unsigned int r) { return r > 500; });
  const unsigned int passing = Support::SeededGenerator::FindSeed(1000, [](unsigned int r) { return r <= 500; });
  ASSERT_NE(refusing, 0u);
  ASSERT_NE(passing, 0u);
  const Desc keys = Desc().Number("spawn_chance", 50.0f).Int("num_selected", 5);
  {
    Support::SeededGenerator generator(refusing);
    Run(Control<RandomSpawnControlElement>(keys), Tree(kFive, kCandidates));
    EXPECT_EQ(Selection(kCandidates), std::vector<bool>(5, false));
    // The refusal drops all five candidates and is stored as 1 in the first byte.
    EXPECT_EQ(Memory()[0], 1);
  }
  {
    // The next call takes the next byte, which refused nothing.
    Support::SeededGenerator generator(passing);
    Run(Control<RandomSpawnControlElement>(keys), Tree(kFive, kCandidates));
    EXPECT_EQ(Selection(kCandidates), std::vector<bool>(5, true));
    // The passing draw leaves this byte at zero.
    EXPECT_EQ(Memory()[4], 0);
  }
  Support::NativeCall call(Machine());
  bool answer = true;
  // The reset is called as a native of the "spawn_control" module and answers false.
  EXPECT_TRUE(call("spawn_control", "ResetNoSpawnMemory").Get(answer));
  EXPECT_FALSE(answer);
  {
    // Bound again at the first byte, whose refusal stands whatever the draw.
    Support::SeededGenerator generator(passing);
    Run(Control<RandomSpawnControlElement>(keys), Tree(kFive, kCandidates));
    // The first byte still holds the earlier 1, so the passing draw is overruled and all five are
    // dropped.
    EXPECT_EQ(Selection(kCandidates), std::vector<bool>(5, false));
  }
}

class QuestSpawnControlTest : public SpawnControlTest {
 protected:
  void SetUp() override {
    SpawnControlTest::SetUp();
    // "done" is completed, "open" is active, and "step" is an active task of "done".
    quests.emplace();
    Obj::Quest* done = quests->AddQuest(Crc("done"), false, Obj::kQuestCompleted);
    quests->AddQuest(Crc("open"), true, 1);
    ASSERT_NE(done, nullptr);
    quests->AddTask(*done, Crc("step"), true, 1);
  }
  void TearDown() override {
    quests.reset();
    SpawnControlTest::TearDown();
  }
  // Checks only the candidates, since keeping them leaves their sub-nodes untouched.
  bool AllKept(const Desc& keys) {
    Run(Control<QuestSpawnControlElement>(keys), Tree(kFive, kCandidates));
    std::vector<bool> selection = Selection(kCandidates);
    return selection == std::vector<bool>(5, true);
  }
  // Checks every node, so the sub-nodes must be cleared along with their parents.
  bool NoneKept(const Desc& keys) {
    Run(Control<QuestSpawnControlElement>(keys), Tree(kFive, kCandidates));
    return Selection(kAll) == std::vector<bool>(kAll.size(), false);
  }

  // Held in an optional so that a test can remove the manager and TearDown can drop it before the
  // base teardown.
  std::optional<Support::QuestManagerDouble> quests;
};

TEST_F(QuestSpawnControlTest, TheQuestsStateKeepsOrDropsEveryCandidate) {
  // The completed quest is kept under create_if_completed, while the open quest is dropped under
  // the same key.
  EXPECT_TRUE(AllKept(Desc().Unsigned("quest_id", Crc("done")).Bool("create_if_completed", true)));
  EXPECT_TRUE(NoneKept(Desc().Unsigned("quest_id", Crc("open")).Bool("create_if_completed", true)));
  EXPECT_TRUE(AllKept(Desc().Unsigned("quest_id", Crc("open")).Bool("create_if_not_completed", true)));
  EXPECT_TRUE(AllKept(Desc().Unsigned("quest_id", Crc("open")).Bool("create_if_active", true)));
  // The task's state counts, not the quest's.
  EXPECT_TRUE(AllKept(Desc().Unsigned("quest_id", Crc("done")).Unsigned("task_id", Crc("step")).Bool(
      "create_if_active", true)));
  // The task "step" is active although its quest is completed, so create_if_completed drops
  // everything.
  EXPECT_TRUE(NoneKept(Desc().Unsigned("quest_id", Crc("done")).Unsigned("task_id", Crc("step")).Bool(
      "create_if_completed", true)));
  // An unknown task drops everything, even under create_if_not_completed.
  EXPECT_TRUE(NoneKept(Desc().Unsigned("quest_id", Crc("done")).Unsigned("task_id", Crc("none")).Bool(
      "create_if_not_completed", true)));
}

TEST_F(QuestSpawnControlTest, AnUnknownQuestDropsNodesAndDeletesNamedObjectsAtThePurge) {
  Obj::Object* crate = Create(Desc().Ident("name", "crate"));
  ASSERT_NE(crate, nullptr);
  const uint32_t crate_id = crate->GetId();
  // The owner is named "self" so that it can appear among the candidates.
  auto* control = Control<QuestSpawnControlElement>(
      Desc().Unsigned("quest_id", Crc("lost")).Bool("create_if_not_completed", true), "self");
  ASSERT_NE(control, nullptr);
  Obj::Object* own = control->GetOwner();
  const uint32_t own_id = own->GetId();
  // The candidates mix a tree node, two object names and a name that matches neither.
  Run(control, Tree(kFive, {"a", "crate", "nothing", "self"}));
  EXPECT_FALSE(Selected("a"));
  EXPECT_FALSE(Selected("shared"));
  // b is not a candidate in this tree, so it keeps its selection.
  EXPECT_TRUE(Selected("b"));
  // A candidate that names an object marks that object for delete, including the control's own
  // owner.
  EXPECT_TRUE(crate->IsMarkedForDelete());
  EXPECT_TRUE(own->IsMarkedForDelete());
  EXPECT_TRUE(control->IsDying());
  // The dying flag stops nothing.
  Run(control, Tree(kFive, {"b"}));
  // b is a candidate this time and is dropped even though the control is dying.
  EXPECT_FALSE(Selected("b"));
  // The purge at the manager's update removes both marked objects.
  Obj::g_Manager->Update();
  EXPECT_EQ(Find(crate_id), nullptr);
  EXPECT_EQ(Find(own_id), nullptr);
}

TEST_F(QuestSpawnControlTest, WithoutAQuestManagerEveryCandidateGoes) {
  quests.reset();
  // With no quest manager, even a completed quest under create_if_completed drops everything.
  EXPECT_TRUE(NoneKept(Desc().Unsigned("quest_id", Crc("done")).Bool("create_if_completed", true)));
  // A clone has no description: its keys are the defaults.
  auto* control = Control<QuestSpawnControlElement>(Desc().Bool("create_if_not_completed", true));
  auto* copy = static_cast<SpawnControlElement*>(control->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDerivedName(), QuestSpawnControlElement::kType);
  Run(copy, Tree(kFive, kCandidates));
  // The clone runs on the default keys, which keep no candidate.
  EXPECT_EQ(Selection(kCandidates), std::vector<bool>(5, false));
  copy->destroy();
}

}  // namespace
}  // namespace ObjTest
