// The game state built from configuration modules: the save block's bytes, where every
// entry lies, lookups under labels, resets, the sections the save files take and restore,
// the per-entry allocator and the "game_state" natives as scripts call them.

#include "engine/gamestate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "engine/modman.h"
#include "game/screens/mainmod.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/script_literal.h"

namespace {

using Obj::GameStateEntry;
using Obj::GameStateManager;
using Support::NativeCall;
using Support::ScriptLiteral;

// Entries are looked up by the checksum of their id.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// An entry struct: its id, size and the flags named (each set true).
ScriptLiteral Entry(const char* id, int size, std::initializer_list<const char*> flags = {}) {
  std::vector<ScriptLiteral::Member> members{{"id", ScriptLiteral::Ident(id)},
                                             {"size", ScriptLiteral::Int(size)}};
  for (const char* flag : flags) members.push_back({flag, ScriptLiteral::Bool(true)});
  return ScriptLiteral::Struct(members);
}

// A group puts its allocations under its label; groups can nest.
ScriptLiteral Group(const char* label, std::vector<ScriptLiteral> allocations) {
  return ScriptLiteral::Struct({{"label", ScriptLiteral::Ident(label)},
                                {"allocations", ScriptLiteral::Array(std::move(allocations))}});
}

class GameState : public Support::ScriptHostTest {
 protected:
  void TearDown() override {
    // The manager goes down before the script host.
    GameStateManager::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  // Boots the script host over a configuration declaring "gamestate" (and, when given,
  // "gamestate_auto.gamestate"), then sets the game state up.
  void Build(std::vector<ScriptLiteral> gamestate, std::vector<ScriptLiteral> automatic = {}) {
    // The entries land in the configuration module as "gamestate", and automatic ones as a second
    // array under "gamestate_auto.gamestate"; in their section the automatic ones follow the main
    // ones.
    std::vector<ScriptLiteral::Member> variables{{"gamestate", ScriptLiteral::Array(gamestate)}};
    if (!automatic.empty()) {
      variables.push_back({"gamestate_auto.gamestate", ScriptLiteral::Array(automatic)});
    }
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/gamestate/gamestate_config.o", Support::ModuleDeclaring(variables)}});
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(GameStateManager::Setup());
    ASSERT_NE(Obj::g_GameStateManager, nullptr);
  }

  static GameStateManager& State() { return *Obj::g_GameStateManager; }
  static GameStateEntry& Find(const char* id) {
    // false asks for the top level, ignoring the current label.
    GameStateEntry* entry = State().GetEntryByName(crc(id), false);
    if (entry != nullptr) return *entry;
    // A missing entry fails the test and returns a static placeholder, so the caller can go on.
    ADD_FAILURE() << "no entry " << id;
    static uint8_t bytes[64];
    static GameStateEntry none(bytes, bytes + 32, 0);
    return none;
  }
  // Key 0 gives the whole save block; a section's checksum gives that section.
  static uint8_t* Block() { return State().GetSaveData(0); }
  static uint8_t* Section(const char* name) { return State().GetSaveData(crc(name)); }
  static uint32_t SectionSize(const char* name) { return State().GetSaveDataSize(crc(name)); }
  // Where an entry's descriptor lies in the save block.
  static ptrdiff_t Offset(const char* id) { return Find(id).GetDescriptor() - Block(); }
  // True when the descriptor starts and the data ends inside the range.
  static bool LiesIn(const char* id, const uint8_t* start, uint32_t size) {
    const GameStateEntry& entry = Find(id);
    return entry.GetDescriptor() >= start && entry.GetData() + entry.GetSize() <= start + size;
  }
};

TEST_F(GameState, OneSavedGlobalEntryGivesTheWholeImage) {
  Build({Entry("score", 4, {"save", "global"})});
  const uint8_t* block = Block();
  ASSERT_NE(block, nullptr);
  // 128 is the budget for a 4-byte entry.
  EXPECT_EQ(State().GetSaveDataSize(0), 128u);
  // The global section starts 2 bytes into the block and its size is the budget plus 1, so it runs
  // to byte 131, past the 128 saved bytes and into the kSaveBlockExtra tail.
  EXPECT_EQ(Section("global"), block + 2);
  EXPECT_EQ(SectionSize("global"), 129u);
  // The descriptor lies 32 bytes in, and the data 32 bytes after it.
  EXPECT_EQ(Find("score").GetDescriptor(), block + 32);
  EXPECT_EQ(Find("score").GetData(), block + 64);

  // The whole fresh block, tail included, holds 0xDC except for its first two bytes and the
  // descriptor.
  std::vector<uint8_t> expected(128 + Obj::kSaveBlockExtra, 0xDC);
  expected[0] = 2;
  expected[1] = 12;
  // The descriptor holds the key and the size as big-endian 32-bit values, then the flag byte at
  // descriptor offset 8.
  Bytes::StoreBE32(&expected[32], crc("score"));
  Bytes::StoreBE32(&expected[36], 4);
  expected[40] = 0x60;
  EXPECT_EQ(std::vector<uint8_t>(block, block + expected.size()), expected);
}

TEST_F(GameState, BudgetsGrowInStepsOf32) {
  // A size of 0 or 1 costs 96, sizes 2 to 33 cost 128 and sizes 34 to 65 cost 160: each further 32
  // bytes of data add 32.
  const std::pair<uint32_t, uint32_t> costs[] = {{0, 96},  {1, 96},  {2, 128},
                                                 {33, 128}, {34, 160}, {65, 160}};
  for (const auto& [size, cost] : costs) EXPECT_EQ(Obj::GameStateBudget(size), cost) << size;

  Build({Entry("a", 0, {"save"}), Entry("b", 33, {"save"}), Entry("c", 65, {"save", "levels"}),
         Entry("unsaved", 100)});
  // Only the saved entries count: 96 for a, 128 for b and 160 for c.
  EXPECT_EQ(State().GetSaveDataSize(0), 96u + 128u + 160u);
  // c alone fills levels, plus the 1 that every section adds.
  EXPECT_EQ(SectionSize("levels"), 161u);
  EXPECT_EQ(State().GetNumEntries(), 4u);
  EXPECT_EQ(State().GetNumSavedEntries(), 3u);
}

TEST_F(GameState, SectionsFollowEachOtherAndEntriesFollowDeclarationOrder) {
  Build({Entry("rest", 8, {"save"}), Entry("lv", 4, {"save", "levels"}),
         Entry("pl", 4, {"save", "player"}), Entry("gl", 4, {"save", "global"}),
         Entry("temp", 16, {"global"}), Entry("gl2", 40, {"save", "global"})},
        {Entry("auto", 1, {"save", "global"})});
  EXPECT_EQ(Section("global"), Block() + 2);
  EXPECT_EQ(Section("player"), Section("global") + SectionSize("global"));
  EXPECT_EQ(Section("levels"), Section("player") + SectionSize("player"));
  // The global section holds gl, gl2 and the automatic entry.
  EXPECT_EQ(SectionSize("global"), Obj::GameStateBudget(4) + Obj::GameStateBudget(40) +
                                       Obj::GameStateBudget(1) + 1);

  EXPECT_TRUE(LiesIn("gl", Section("global"), SectionSize("global")));
  EXPECT_TRUE(LiesIn("pl", Section("player"), SectionSize("player")));
  EXPECT_TRUE(LiesIn("lv", Section("levels"), SectionSize("levels")));
  // Each descriptor at the first multiple of 32 after the entry before it.
  EXPECT_EQ(Offset("gl"), 32);
  // gl's data runs from 64 to 68, so gl2 lies at 96; gl2's data runs from 128 to 168, so auto lies
  // at 192.
  EXPECT_EQ(Offset("gl2"), 96);
  EXPECT_EQ(Offset("auto"), 192);
  const ptrdiff_t levels_end = Section("levels") + SectionSize("levels") - Block();
  // Saved entries outside every section follow the last section, starting at the next multiple of
  // 32.
  EXPECT_EQ(Offset("rest"), (levels_end + 31) / 32 * 32);
  // They still end inside the saved length.
  EXPECT_LE(Find("rest").GetData() + 8, Block() + State().GetSaveDataSize(0));

  // The unsaved entry lies in a heap of its own, its flags recorded.
  const GameStateEntry& temp = Find("temp");
  EXPECT_FALSE(temp.GetDescriptor() >= Block() &&
               temp.GetDescriptor() < Block() + State().GetSaveDataSize(0));
  // Only its configured kind, without kSave.
  EXPECT_EQ(temp.GetFlags(), Obj::GameStateFlag::kGlobal);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(temp.GetDescriptor()) % 32, 0u);
  EXPECT_EQ(temp.GetData(), temp.GetDescriptor() + 32);
  // Its descriptor holds its size just as a saved one does.
  EXPECT_EQ(Bytes::LoadBE32(temp.GetDescriptor() + 4), 16u);
}

TEST_F(GameState, AnEntryWithTwoSectionFlagsLiesInTheFirstAndTheBlockHoldsEverySection) {
  Build({Entry("both", 4, {"save", "global", "player"}), Entry("lv", 4, {"save", "levels"}),
         Entry("rest", 70, {"save"})});
  const uint32_t budget = Obj::GameStateBudget(4);
  EXPECT_EQ(SectionSize("global"), budget + 1);
  // The player section is sized for "both" as well, though the entry lies only in global.
  EXPECT_EQ(SectionSize("player"), budget + 1);
  EXPECT_TRUE(LiesIn("both", Section("global"), SectionSize("global")));
  // The saved length covers every section and the entries after them.
  const uint32_t length = State().GetSaveDataSize(0);
  // Global, player and levels take 128 each, plus 160 for rest.
  EXPECT_EQ(length, 3 * budget + Obj::GameStateBudget(70));
  EXPECT_TRUE(LiesIn("rest", Block(), length));
  // The levels section ends in the tail past the saved length.
  EXPECT_LE(Section("levels") + SectionSize("levels"), Block() + length + Obj::kSaveBlockExtra);
}

TEST_F(GameState, GroupsDeclareUnderTheirOwnLabelOnly) {
  // Only three of these declare entries; the empty group, the integer, the group without
  // allocations and the struct without an id add nothing.
  Build({Entry("x", 4), Group("outer", {Entry("x", 8), Group("inner", {Entry("x", 12)})}),
         Group("empty", {}), ScriptLiteral::Int(3),
         ScriptLiteral::Struct({{"label", ScriptLiteral::Ident("no_allocations")}}),
         ScriptLiteral::Struct({{"size", ScriptLiteral::Int(4)}})});
  EXPECT_EQ(State().GetNumEntries(), 3u);
  EXPECT_EQ(Find("x").GetSize(), 4u);
  // The key is the wrapping sum of the two checksums.
  const GameStateEntry* outer = State().GetEntryByName(crc("x") + crc("outer"), false);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetSize(), 8u);
  // The inner entry takes only the inner label, not outer's as well.
  const GameStateEntry* inner = State().GetEntryByName(crc("x") + crc("inner"), false);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetSize(), 12u);
  // The descriptor stores the combined key.
  EXPECT_EQ(Bytes::LoadBE32(inner->GetDescriptor()), crc("x") + crc("inner"));
}

TEST_F(GameState, LookupUnderTheCurrentLabelFallsBackToTheTopLevel) {
  Build({Entry("x", 4), Entry("x", 20), Group("L", {Entry("x", 8)}), Group("M", {Entry("y", 8)})});
  // The first declared of two equal keys wins.
  EXPECT_EQ(Find("x").GetSize(), 4u);

  State().SetCurrentLabel(crc("L"));
  // With true, the current label's entry is found first.
  EXPECT_EQ(State().GetEntryByName(crc("x"), true)->GetSize(), 8u);
  EXPECT_EQ(State().GetEntryByName(crc("x"), false)->GetSize(), 4u);
  State().SetCurrentLabel(crc("other"));
  // Under a label with no such entry the lookup falls back to the top level.
  EXPECT_EQ(State().GetEntryByName(crc("x"), true)->GetSize(), 4u);
  // The fallback reaches only the top level, so y, declared under M, is not found.
  EXPECT_EQ(State().GetEntryByName(crc("y"), true), nullptr);
  EXPECT_EQ(State().GetEntryByName(crc("absent"), false), nullptr);
}

TEST_F(GameState, ResetByKindClearsOnlyTheMatchingEntries) {
  Build({Entry("saved_global", 4, {"save", "global"}), Entry("unsaved_global", 4, {"global"}),
         Entry("unsaved", 4), Entry("saved_player", 4, {"save", "player"})});
  const char* ids[] = {"saved_global", "unsaved_global", "unsaved", "saved_player"};
  struct Case {
    const char* kind;
    std::vector<bool> initialized_after;
  };
  // global clears both global entries, nosave the two unsaved ones, save the two saved ones and
  // player only saved_player; levels matches no entry here, and an unknown kind clears nothing.
  const Case cases[] = {{"global", {false, false, true, true}},
                        {"nosave", {true, false, false, true}},
                        {"save", {false, true, true, false}},
                        {"player", {true, true, true, false}},
                        {"levels", {true, true, true, true}},
                        {"unknown", {true, true, true, true}}};
  for (const Case& test : cases) {
    // Every case starts with all four initialised.
    for (const char* id : ids) Find(id).SetInitialized(true);
    State().Reset(crc(test.kind));
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Find(ids[i]).IsInitialized(), test.initialized_after[i]) << test.kind << " " << ids[i];
    }
  }
  // With no kind, every entry is cleared.
  State().Reset();
  for (const char* id : ids) EXPECT_FALSE(Find(id).IsInitialized()) << id;
}

// A loaded image is outside input: its descriptors' flags count only for the initialised
// bit, so resets by kind follow the configured kinds whatever the image claims.
TEST_F(GameState, ARestoredImagesDescriptorFlagsLeaveResetsFollowingTheConfiguration) {
  namespace GameStateFlag = Obj::GameStateFlag;
  Build({Entry("saved_global", 4, {"save", "global"}), Entry("saved_player", 4, {"save", "player"}),
         Entry("saved_rest", 4, {"save"})});
  const char* ids[] = {"saved_global", "saved_player", "saved_rest"};
  const uint8_t configured[] = {GameStateFlag::kSave | GameStateFlag::kGlobal,
                                GameStateFlag::kSave | GameStateFlag::kPlayer, GameStateFlag::kSave};
  // The image swaps "global" and "player" and drops "save" from the last entry.
  const uint8_t claimed[] = {GameStateFlag::kInitialized | GameStateFlag::kSave | GameStateFlag::kPlayer,
                             GameStateFlag::kInitialized | GameStateFlag::kSave | GameStateFlag::kGlobal,
                             GameStateFlag::kInitialized};
  const uint32_t length = State().GetSaveDataSize(0);
  std::vector<char> image(Block(), Block() + length);
  // Overwrites the flag byte at descriptor offset 8 in the copy.
  for (size_t i = 0; i < 3; ++i) image[static_cast<size_t>(Offset(ids[i])) + 8] = static_cast<char>(claimed[i]);
  struct Case {
    const char* kind;
    std::vector<bool> initialized_after;
  };
  const Case cases[] = {{"global", {false, true, true}},
                        {"player", {true, false, true}},
                        {"save", {false, false, false}},
                        {"nosave", {true, true, true}}};
  for (const Case& test : cases) {
    // Each case restores the image again, so all three start initialised.
    State().SetSaveHeap(image.data(), length, 0);
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(Find(ids[i]).IsInitialized()) << ids[i];
      // The restore keeps the configured kinds and takes only the initialised bit from the image.
      EXPECT_EQ(Find(ids[i]).GetFlags(), configured[i] | GameStateFlag::kInitialized) << ids[i];
    }
    State().Reset(crc(test.kind));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Find(ids[i]).IsInitialized(), test.initialized_after[i]) << test.kind << " " << ids[i];
    }
  }
}

TEST_F(GameState, SectionsAreTakenWholeAndRestoredOnlyWhenTheyFit) {
  Build({Entry("gl", 4, {"save", "global"}), Entry("lv", 4, {"save", "levels"})});
  // No entry has "player", so that section is absent.
  EXPECT_EQ(Section("player"), nullptr);
  EXPECT_EQ(SectionSize("player"), 0u);
  // An unknown section name gives the whole block and its saved length.
  EXPECT_EQ(State().GetSaveData(crc("other")), Block());
  EXPECT_EQ(State().GetSaveDataSize(crc("other")), State().GetSaveDataSize(0));

  const std::vector<char> too_big(SectionSize("global") + 1, 7);
  // One byte more than the section is refused, and the section keeps the fresh fill.
  State().SetSaveHeap(too_big.data(), SectionSize("global") + 1, crc("global"));
  EXPECT_EQ(Section("global")[0], 0xDC);
  const std::vector<char> fits(SectionSize("global"), 7);
  // An exact fit is copied whole; the levels section after it is untouched.
  State().SetSaveHeap(fits.data(), SectionSize("global"), crc("global"));
  EXPECT_EQ(Section("global")[SectionSize("global") - 1], 7);
  EXPECT_EQ(Section("levels")[0], 0xDC);
}

TEST_F(GameState, ASectionIsRestoredOnlyFromTheBytesTheImageHas) {
  Build({Entry("gl", 4, {"save", "global"}), Entry("lv", 4, {"save", "levels"})});
  // The last section reaches past the saved length: the image ends inside it.
  const uint32_t length = State().GetSaveDataSize(0);
  const ptrdiff_t levels = Section("levels") - Block();
  ASSERT_GT(levels + SectionSize("levels"), length);
  std::vector<char> image(length, 5);
  // The copy stops where the image ends: bytes up to the saved length become 5, and the rest of
  // the section keeps the fill.
  EXPECT_TRUE(State().RestoreSaveSection(image.data(), length, crc("levels")));
  EXPECT_EQ(Section("levels")[0], 5);
  EXPECT_EQ(Section("levels")[length - levels - 1], 5);
  EXPECT_EQ(Section("levels")[length - levels], 0xDC);
  EXPECT_EQ(Section("global")[0], 0xDC);
  // A section with no entries cannot be restored.
  EXPECT_FALSE(State().RestoreSaveSection(image.data(), length, crc("player")));
  // An image that ends before the section changes nothing in it.
  EXPECT_TRUE(State().RestoreSaveSection(image.data(), 2, crc("global")));
  EXPECT_EQ(Section("global")[0], 0xDC);
}

TEST_F(GameState, WithoutAConfigurationThereIsNothing) {
  // Only the thread module is written, so there is no gamestate configuration.
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(GameStateManager::Setup());
  EXPECT_EQ(State().GetNumEntries(), 0u);
  EXPECT_EQ(State().GetEntryByName(crc("Settings"), false), nullptr);
  for (const char* section : {"global", "player", "levels"}) {
    EXPECT_EQ(Section(section), nullptr);
    EXPECT_EQ(SectionSize(section), 0u);
  }
  EXPECT_EQ(Block(), nullptr);
  EXPECT_EQ(State().GetSaveDataSize(0), 0u);
  const char byte = 1;
  // Restoring zero bytes with no block must simply return.
  State().SetSaveHeap(&byte, 0, 0);
}

TEST_F(GameState, TheMainModuleBringsItUpAndTakesItDown) {
  const std::string config = Support::ModuleDeclaring(
      {{"gamestate", ScriptLiteral::Array({Entry("Settings", 64, {"save", "global"}), Entry("session", 8)})}});
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                {"scripts/mdl.o", Support::kEmptyModule},
                {"scripts/startup.o", Support::kEmptyModule},
                {"scripts/permanent.o", Support::kEmptyModule},
                {"scripts/gamestate/gamestate_config.o", config}});
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Mdl::Manager::Setup());
  {
    Mdl::Main main;
    // Starting the main module sets the game state up and registers "game_state" with the machine.
    Mdl::g_Manager->RegisterModule(main);
    Mdl::g_Manager->StartModule(main);
    ASSERT_NE(Obj::g_GameStateManager, nullptr);
    EXPECT_EQ(State().GetNumEntries(), 2u);
    EXPECT_EQ(State().GetSaveDataSize(0), Obj::GameStateBudget(64));
    // "game_state" is registered with the machine.
    bool answer = false;
    EXPECT_TRUE(NativeCall(Machine())("game_state", "Reset").Get(answer) && answer);
    // Stopping the modules shuts the game state down again.
    Mdl::g_Manager->StopAllModules();
    EXPECT_EQ(Obj::g_GameStateManager, nullptr);
    // Unregistered before main leaves scope.
    Mdl::g_Manager->UnregisterModule(main);
  }
  Mdl::Manager::Shutdown();
}

// ---- the per-entry allocator ----------------------------------------------------------------

class GameStateMemory : public GameState {
 protected:
  void SetUp() override {
    GameState::SetUp();
    // Two entries are named machine: 40 bytes saved at the top level and 16 bytes under label L;
    // other is 8 bytes and unsaved.
    Build({Entry("machine", 40, {"save"}), Entry("other", 8), Group("L", {Entry("machine", 16)})});
  }

  Obj::GameStateMemoryManager memory_;
};

TEST_F(GameStateMemory, InitializeStartsFreshOnceAfterEachReset) {
  GameStateEntry& entry = Find("machine");
  std::memset(entry.GetData(), 9, 40);
  // Initialize binds the entry, zeroes its data and marks it initialised, returning true.
  EXPECT_TRUE(memory_.Initialize(crc("machine"), false));
  EXPECT_EQ(memory_.GetBase(), entry.GetData());
  EXPECT_EQ(entry.GetData()[39], 0);
  EXPECT_TRUE(entry.IsInitialized());

  // Bound: nothing changes.
  EXPECT_FALSE(memory_.Initialize(crc("other"), false));
  EXPECT_EQ(memory_.GetEntry(), &entry);

  // Reset(false) unbinds but leaves the entry initialised, so the next Initialize returns false
  // and keeps the data.
  memory_.Reset(false);
  entry.GetData()[0] = 3;
  EXPECT_FALSE(memory_.Initialize(crc("machine"), false));
  EXPECT_EQ(entry.GetData()[0], 3);
  // Reset(true) also clears the initialised flag, so the following Initialize starts fresh and
  // zeroes the data again.
  memory_.Reset(true);
  EXPECT_FALSE(entry.IsInitialized());
  EXPECT_EQ(memory_.GetBase(), nullptr);
  EXPECT_TRUE(memory_.Initialize(crc("machine"), false));
  EXPECT_EQ(entry.GetData()[0], 0);

  Obj::GameStateMemoryManager labelled;
  State().SetCurrentLabel(crc("L"));
  // With true the lookup uses the current label and finds the 16-byte machine.
  EXPECT_TRUE(labelled.Initialize(crc("machine"), true));
  EXPECT_EQ(labelled.GetSize(), 16u);
  Obj::GameStateMemoryManager missing;
  // An absent entry fails and leaves nothing to hand out.
  EXPECT_FALSE(missing.Initialize(crc("absent"), false));
  EXPECT_EQ(missing.Get(0, 1), nullptr);
}

TEST_F(GameStateMemory, GetAlignsAndFailsPastTheEntryForGood) {
  ASSERT_TRUE(memory_.Initialize(crc("machine"), false));
  uint8_t* base = memory_.GetBase();
  // Get takes a size and an alignment and hands out the 40 bytes in order: 1 byte at 0, 4 bytes
  // aligned to 4 at offset 4, and 32 bytes aligned to 8 at offset 8, which fills the entry.
  EXPECT_EQ(memory_.Get(1, 1), base);
  EXPECT_EQ(memory_.Get(4, 4), base + 4);
  EXPECT_EQ(memory_.Get(32, 8), base + 8);
  // After the failed request even a zero-byte one fails, though it would fit.
  EXPECT_EQ(memory_.Get(1, 1), nullptr);
  EXPECT_EQ(memory_.Get(0, 1), nullptr);
  memory_.Reset(false);
  ASSERT_FALSE(memory_.Initialize(crc("machine"), false));
  // After Reset(false) and an Initialize that returns false, requests still fail, a negative size
  // among them.
  EXPECT_EQ(memory_.Get(-8, 1), nullptr);
  EXPECT_EQ(memory_.Get(4, 1), nullptr);
}

TEST_F(GameStateMemory, ALoadedImageCannotWidenAnEntry) {
  // A save image whose descriptor claims 4000 bytes for the 40-byte entry.
  const uint32_t length = State().GetSaveDataSize(0);
  std::vector<char> image(Block(), Block() + length);
  const ptrdiff_t descriptor = Find("machine").GetDescriptor() - Block();
  // The copied descriptor claims 4000 bytes for the 40-byte entry.
  Bytes::StoreBE32(&image[descriptor + 4], 4000);
  State().SetSaveHeap(image.data(), length, 0);

  // The copy was taken before any Initialize, so the entry is not initialised and starts fresh.
  EXPECT_TRUE(memory_.Initialize(crc("machine"), false));
  // The size stays the configured 40, and the byte after the data keeps its fill.
  EXPECT_EQ(memory_.GetSize(), 40u);
  EXPECT_EQ(Find("machine").GetData()[40], 0xDC);
  // The whole 40 bytes can be had, and nothing more.
  EXPECT_NE(memory_.Get(40, 1), nullptr);
  EXPECT_EQ(memory_.Get(1, 1), nullptr);
}

TEST_F(GameStateMemory, ALoadedImageCountsOnlyWhileItsDescriptorNamesTheEntry) {
  // Initialising sets the initialised bit that the copy below carries.
  ASSERT_TRUE(memory_.Initialize(crc("machine"), false));
  memory_.Reset(false);
  std::memset(Find("machine").GetData(), 7, 40);
  const uint32_t length = State().GetSaveDataSize(0);
  const std::vector<char> faithful(Block(), Block() + length);
  const ptrdiff_t descriptor = Find("machine").GetDescriptor() - Block();

  // An image of another configuration: the place holds another entry, with every flag set.
  std::vector<char> foreign = faithful;
  // A foreign key, with every flag bit set, at this descriptor.
  Bytes::StoreBE32(&foreign[descriptor], crc("other"));
  foreign[descriptor + 8] = static_cast<char>(0xFF);
  State().SetSaveHeap(foreign.data(), length, 0);
  // A descriptor naming another key leaves the entry uninitialised.
  EXPECT_FALSE(Find("machine").IsInitialized());
  EXPECT_EQ(Find("machine").GetFlags(), Obj::GameStateFlag::kSave);  // the kinds are the configuration's
  EXPECT_TRUE(memory_.Initialize(crc("machine"), false));  // starts afresh
  EXPECT_EQ(Find("machine").GetData()[0], 0);
  // Initialize also wrote the entry's own key back into the descriptor.
  EXPECT_EQ(Bytes::LoadBE32(Find("machine").GetDescriptor()), crc("machine"));
  memory_.Reset(false);

  // The image the entry wrote itself keeps its data.
  State().SetSaveHeap(faithful.data(), length, 0);
  // The faithful image has the entry's key and the initialised bit, so the entry stays initialised
  // and Initialize keeps its data.
  EXPECT_TRUE(Find("machine").IsInitialized());
  EXPECT_FALSE(memory_.Initialize(crc("machine"), false));
  EXPECT_EQ(Find("machine").GetData()[0], 7);
}

// ---- "game_state" ---------------------------------------------------------------------------

class GameStateNatives : public GameState {
 protected:
  void SetUp() override {
    GameState::SetUp();
    // Settings is 16 bytes, saved and global, at the top level, and 8 bytes under L.
    Build({Entry("Settings", 16, {"save", "global"}), Group("L", {Entry("Settings", 8)})});
    // The call needs the machine that Build booted.
    call_.emplace(Machine());
  }
  // The call's thread goes before the machine.
  void TearDown() override {
    call_.reset();
    GameState::TearDown();
  }

  // Calls a "game_state" native and returns its result.
  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) {
    return (*call_)("game_state", name, std::move(args));
  }
  Qel::Variant Ident(const char* text) const { return call_->Ident(text); }

  std::optional<NativeCall> call_;
};

TEST_F(GameStateNatives, SetBitAndGetBitOnlyCheckTheirArguments) {
  const Qel::Variant id = Ident("Settings");
  struct Case {
    std::vector<Qel::Variant> args;
    bool set_bit;
  };
  // Only an ident, an integer and a boolean make SetBit return true; a float index, an integer
  // value, a non-ident id or a missing value give false.
  const Case cases[] = {
      {{id, NativeCall::Int(3), NativeCall::Bool(true)}, true},
      {{id, NativeCall::Number(3.0f), NativeCall::Bool(true)}, false},
      {{id, NativeCall::Int(3), NativeCall::Int(1)}, false},
      {{NativeCall::Int(1), NativeCall::Int(3), NativeCall::Bool(false)}, false},
      {{id, NativeCall::Int(3)}, false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Support::Describe(Call("SetBit", test.args)),
              Support::Describe(NativeCall::Bool(test.set_bit)));
  }
  // With valid arguments GetBit returns nil; with a missing or float index or a non-ident id it
  // returns the integer 0.
  EXPECT_TRUE(Call("GetBit", {id, NativeCall::Int(3)}).IsNil());
  for (const std::vector<Qel::Variant>& args :
       {std::vector<Qel::Variant>{id}, {id, NativeCall::Number(1.0f)}, {NativeCall::Int(0), NativeCall::Int(3)}}) {
    EXPECT_EQ(Support::Describe(Call("GetBit", args)), Support::Describe(NativeCall::Int(0)));
  }
}

TEST_F(GameStateNatives, GetDataHandsOutTheEntryWithoutLabel) {
  State().SetCurrentLabel(crc("L"));
  Qel::UserPointer pointer;
  // The current label L is ignored: GetData hands out the top-level 16-byte entry.
  ASSERT_TRUE(Call("GetData", {Ident("Settings")}).Get(pointer));
  EXPECT_EQ(pointer.pointer, Find("Settings").GetData());
  EXPECT_EQ(pointer.type, static_cast<int16_t>(0xFFFF));
  // An unknown id or no id gives the integer 0.
  EXPECT_EQ(Support::Describe(Call("GetData", {Ident("absent")})), Support::Describe(NativeCall::Int(0)));
  EXPECT_EQ(Support::Describe(Call("GetData")), Support::Describe(NativeCall::Int(0)));

  // GetSaveData hands out the start of the whole block, with the same pointer type.
  ASSERT_TRUE(Call("GetSaveData").Get(pointer));
  EXPECT_EQ(pointer.pointer, Block());
  EXPECT_EQ(pointer.type, static_cast<int16_t>(0xFFFF));
}

TEST_F(GameStateNatives, ResetsAndTheCurrentLabel) {
  GameStateEntry& entry = Find("Settings");
  entry.SetInitialized(true);
  // ResetData clears the named entry.
  Call("ResetData", {Ident("Settings")});
  EXPECT_FALSE(entry.IsInitialized());

  entry.SetInitialized(true);
  // Reset by "player" returns true but leaves the global Settings initialised; "global" clears it.
  EXPECT_EQ(Support::Describe(Call("Reset", {Ident("player")})), Support::Describe(NativeCall::Bool(true)));
  EXPECT_TRUE(entry.IsInitialized());
  EXPECT_EQ(Support::Describe(Call("Reset", {Ident("global")})), Support::Describe(NativeCall::Bool(true)));
  EXPECT_FALSE(entry.IsInitialized());
  entry.SetInitialized(true);
  // A non-ident argument also returns true and clears the entry here.
  EXPECT_EQ(Support::Describe(Call("Reset", {NativeCall::Int(4)})), Support::Describe(NativeCall::Bool(true)));
  EXPECT_FALSE(entry.IsInitialized());

  Call("SetCurrentLabel", {Ident("L")});
  EXPECT_EQ(State().GetCurrentLabel(), crc("L"));
  // A non-ident label is ignored, and L stays current.
  Call("SetCurrentLabel", {NativeCall::Int(5)});
  EXPECT_EQ(State().GetCurrentLabel(), crc("L"));
  EXPECT_EQ(State().GetEntryByName(crc("Settings"), true)->GetSize(), 8u);
}

}  // namespace
