// The save files as scripts use them: the "memcard" natives over the game state's save
// block, the callbacks and their structs, single sections restored from a load, slot
// deletes, and the error identifiers.

#include "core/memcard_man.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mem.h"
#include "core/x_memcard_man.h"
#include "engine/gamestate.h"
#include "platform/nand.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/script_literal.h"
#include "tests/support/script_values.h"

namespace {

using Support::NativeCall;
using Support::ScriptLiteral;

// Struct keys, section names and entry ids are all looked up by this CRC of their text.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// "OnDone" counts its calls and keeps its argument in "got".
const char* const kCallbackModule = R"(
.body
  push_int 0
  declare 'calls'->slot
  assign
  push_nil
  declare 'got'->slot
  assign
  push_nil
  return
.end
.function OnDone
.param info
  push_ident 'calls'
  push_data 'calls'
  push_int 1
  add
  ref module ->slot
  assign
  push_ident 'got'
  push_param info
  ref module ->slot
  assign
  push_nil
  return
.end
)";

// Makes a config entry with the given id and size, marked for saving, with the flag named by
// section set; that flag is what places the entry in that section of the save block.
ScriptLiteral Entry(const char* id, int size, const char* section) {
  return ScriptLiteral::Struct({{"id", ScriptLiteral::Ident(id)},
                                {"size", ScriptLiteral::Int(size)},
                                {"save", ScriptLiteral::Bool(true)},
                                {section, ScriptLiteral::Bool(true)}});
}

class MemcardModule : public Support::ScriptHostTest {
 protected:
  // Runs in this order: reset and mount NAND on the test folder, write and boot the scripts, set
  // up the game state from the config module (three 40-byte entries, one per section), register
  // the memcard module, start its manager, and load the callback module last so OnDone can be
  // fetched from it.
  void SetUp() override {
    ScriptHostTest::SetUp();
    Plat::Test::ResetNand();
    ASSERT_TRUE(Plat::Nand::Mount(storage_.Path().c_str()));
    const std::vector<ScriptLiteral::Member> config{
        {"gamestate", ScriptLiteral::Array({Entry("g", 40, "global"), Entry("p", 40, "player"),
                                            Entry("l", 40, "levels")})}};
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/gamestate/gamestate_config.o", Support::ModuleDeclaring(config)},
                  {"scripts/cb.o", kCallbackModule}});
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(Obj::GameStateManager::Setup());
    ASSERT_TRUE(Machine().RegisterModule(&Memcard::MEMCARD_Module));
    ASSERT_TRUE(Memcard::Manager::Setup());
    callbacks_ = Host().LoadModule("cb", {});
    ASSERT_TRUE(callbacks_);
    ASSERT_TRUE(callbacks_->Get("OnDone", on_done_));
    call_ = std::make_unique<NativeCall>(Machine());
    values_ = std::make_unique<Support::ScriptValues>(Machine());
  }
  void TearDown() override {
    // Handles into the script machine are dropped before the managers and the host shut down.
    call_.reset();
    values_.reset();
    on_done_ = {};
    callbacks_ = {};
    Memcard::Manager::Shutdown();
    Obj::GameStateManager::Shutdown();
    Plat::Test::ResetNand();
    ScriptHostTest::TearDown();
  }

  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) { return (*call_)("memcard", name, args); }
  // Wraps the OnDone function handle in the variant form that natives take as their callback
  // argument.
  Qel::Variant OnDone() const {
    Qel::Variant function;
    function = on_done_;
    return function;
  }
  // A struct holding the flags given, as a value and as the handle the test reads back.
  Qel::HBHandle<Qel::StructInterface> Params(std::vector<Support::ScriptValues::Member> members = {}) {
    // An empty list gets a placeholder member, so the struct always has at least one.
    if (members.empty()) members.push_back({"unused", NativeCall::Int(0)});
    return values_->StructHandle(members);
  }
  // The same struct goes to the native as a value. The natives write success, should_retry and
  // slot into it, and Field reads them back through the handle.
  static Qel::Variant Value(const Qel::HBHandle<Qel::StructInterface>& params) {
    Qel::Variant value;
    value = params;
    return value;
  }
  static Qel::Variant Field(const Qel::HBHandle<Qel::StructInterface>& params, const char* name) {
    Qel::Variant value;
    // A key the natives never wrote leaves the variant empty, so Get on it returns false.
    params->GetValueByKeyCRC(crc(name), value);
    return value;
  }
  // How many times OnDone has run, read from the callback module's 'calls'.
  static int Calls() { return Support::ModuleInteger("cb", "calls"); }

  static Obj::GameStateManager& State() { return *Obj::g_GameStateManager; }
  // Sections are addressed by the CRC of their name.
  static uint8_t* Section(const char* name) { return State().GetSaveData(crc(name)); }
  static void FillSection(const char* name, uint8_t value) {
    std::memset(Section(name), value, State().GetSaveDataSize(crc(name)));
  }
  // Whether the data of the section's one entry holds the value in every byte.
  static bool SectionHolds(const char* name, uint8_t value) {
    // The entry id is the first letter of the section name, matching the ids g, p and l given in
    // SetUp's config.
    const char id[2] = {name[0], '\0'};
    const Obj::GameStateEntry* entry = State().GetEntryByName(crc(id), false);
    if (entry == nullptr) return false;
    return std::vector<uint8_t>(entry->GetData(), entry->GetData() + entry->GetSize()) ==
           std::vector<uint8_t>(entry->GetSize(), value);
  }
  std::vector<uint8_t> HomeBytes(const std::string& name) const {
    // A missing file gives an empty vector.
    std::ifstream file(storage_.Path() + "/title/ruko/data/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
  }
  std::vector<uint8_t> Block() const {
    // The whole save block, which the tests compare byte for byte with a slot file.
    return std::vector<uint8_t>(State().GetSaveData(0), State().GetSaveData(0) + State().GetSaveDataSize(0));
  }

  Support::DiscFolder storage_;
  Qel::Handle<Qel::ModuleInterface> callbacks_;
  Qel::HBHandle<Qel::FunctionInterface> on_done_;
  std::unique_ptr<NativeCall> call_;
  std::unique_ptr<Support::ScriptValues> values_;
};

TEST_F(MemcardModule, ErrorCodesHaveTheirIdentifiers) {
  const char* const identifiers[] = {"vMC_ERROR_General",         "vMC_ERROR_FileNotFound",
                                     "vMC_ERROR_BadData",         "vMC_ERROR_Authentication",
                                     "vMC_ERROR_InsufficientSpace", "vMC_ERROR_InsufficientBlocks",
                                     "vMC_ERROR_AllocationFailed"};
  // Codes 0 to 6 map in order onto the identifiers above; code 7 has none and gives nil.
  for (int code = 0; code < 7; ++code) {
    Memcard::g_Manager->SetErrorCode(code);
    EXPECT_EQ(Support::Describe(Call("GetSaveLoadError")), Support::Describe(call_->Ident(identifiers[code])));
  }
  Memcard::g_Manager->SetErrorCode(7);
  EXPECT_EQ(Call("GetSaveLoadError").Type(), 0);  // nil
}

TEST_F(MemcardModule, AMissingSlotFailsTheLoadWithFileNotFound) {
  const Qel::HBHandle<Qel::StructInterface> params = Params();
  // Slot 3 was never saved.
  Call("Load", {NativeCall::Int(3), OnDone(), Value(params)});
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorFileNotFound);
  EXPECT_EQ(Support::Describe(Call("GetSaveLoadError")), Support::Describe(call_->Ident("vMC_ERROR_FileNotFound")));
  // The callback still runs once on failure, and the struct says not to retry and names the slot
  // that was asked for.
  EXPECT_EQ(Calls(), 1);
  bool success = true;
  bool retry = true;
  int slot = -1;
  EXPECT_TRUE(Field(params, "success").Get(success) && !success);
  EXPECT_TRUE(Field(params, "should_retry").Get(retry) && !retry);
  EXPECT_TRUE(Field(params, "slot").Get(slot));
  EXPECT_EQ(slot, 3);
}

TEST_F(MemcardModule, ALoadOfThePlayerSectionChangesOnlyThePlayerSection) {
  FillSection("global", 0x11);
  FillSection("player", 0x22);
  FillSection("levels", 0x33);
  const Qel::HBHandle<Qel::StructInterface> saved = Params();
  // Saved with 0x11, 0x22 and 0x33 in the three sections; slot 1's file then equals the block.
  Call("Save", {NativeCall::Int(1), OnDone(), Value(saved)});
  ASSERT_EQ(HomeBytes("save1.dat"), Block());
  bool success = false;
  EXPECT_TRUE(Field(saved, "success").Get(success) && success);

  FillSection("global", 0x44);
  FillSection("player", 0x55);
  FillSection("levels", 0x66);
  // load_player_heap limits the load to the player section, so the other two keep the 0x44 and
  // 0x66 they were given after the save.
  const Qel::HBHandle<Qel::StructInterface> params = Params({{"load_player_heap", NativeCall::Bool(true)}});
  Call("Load", {NativeCall::Int(1), OnDone(), Value(params)});
  EXPECT_TRUE(Field(params, "success").Get(success) && success);
  EXPECT_TRUE(SectionHolds("player", 0x22));
  EXPECT_TRUE(SectionHolds("global", 0x44));
  EXPECT_TRUE(SectionHolds("levels", 0x66));

  // Without a section flag the whole block is loaded.
  Call("Load", {NativeCall::Int(1), OnDone(), Value(Params())});
  EXPECT_TRUE(SectionHolds("global", 0x11));
  EXPECT_TRUE(SectionHolds("levels", 0x33));
  // One save and two loads, each reporting through OnDone.
  EXPECT_EQ(Calls(), 3);
}

TEST_F(MemcardModule, NoMemoryForTheSeparateBufferFailsTheLoad) {
  FillSection("player", 0x22);
  // Saved with no callback or struct.
  Call("Save", {NativeCall::Int(0)});
  FillSection("player", 0x55);
  const Qel::HBHandle<Qel::StructInterface> params = Params({{"load_player_heap", NativeCall::Bool(true)}});
  Call("Load", {NativeCall::Int(0), OnDone(), Value(params)});  // sets the callback and its struct
  ASSERT_TRUE(SectionHolds("player", 0x22));
  FillSection("player", 0x55);

  uint32_t size = 0;
  // Selects an allocator under a name no allocator has, so allocating the separate load buffer
  // fails.
  ASSERT_TRUE(Mem::UseAllocator(crc("no such allocator")));
  void* buffer = Memcard::g_Manager->GetLoadBuffer(size);
  Mem::ReleaseAllocator();
  EXPECT_EQ(buffer, nullptr);
  // size is still set to the whole block's size even though no buffer comes back.
  EXPECT_EQ(size, State().GetSaveDataSize(0));
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorAllocationFailed);
  // The failed buffer request changes no section.
  EXPECT_TRUE(SectionHolds("player", 0x55));

  // The native reports such a load as failed, and the block keeps what it holds.
  Memcard::g_Manager->SetErrorCode(Memcard::kErrorGeneral);
  const int calls = Calls();
  ASSERT_TRUE(Mem::UseAllocator(crc("no such allocator")));
  Call("Load", {NativeCall::Int(0), OnDone(), Value(params)});
  Mem::ReleaseAllocator();
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorAllocationFailed);
  EXPECT_EQ(Calls(), calls + 1);
  bool success = true;
  EXPECT_TRUE(Field(params, "success").Get(success) && !success);
  // The player section keeps 0x55 rather than the saved 0x22.
  EXPECT_TRUE(SectionHolds("player", 0x55));
}

TEST_F(MemcardModule, DeletingASlotWritesItAgainWithTheCurrentBlock) {
  const Qel::HBHandle<Qel::StructInterface> saved = Params();
  Call("Save", {NativeCall::Int(2), OnDone(), Value(saved)});
  ASSERT_EQ(Calls(), 1);
  FillSection("levels", 0x77);
  // Delete with a slot rewrites that slot from the current block, so save2.dat now carries the
  // levels section's 0x77.
  Call("Delete", {NativeCall::Int(2)});
  EXPECT_EQ(HomeBytes("save2.dat"), Block());
  EXPECT_EQ(Calls(), 2);  // reported through the save callback
  bool success = false;
  EXPECT_TRUE(Field(saved, "success").Get(success) && success);

  // Without a slot every file goes, from slot 0 on: the missing first one stops it.
  Memcard::g_Manager->SetErrorCode(-1);
  Call("Delete");
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_TRUE(std::filesystem::exists(storage_.Path() + "/title/ruko/data/save2.dat"));
}

// Without a game state there is no block to write: "Save" and a slot's "Delete" refuse,
// say so through the save callback and leave the slot's file as it was.
TEST_F(MemcardModule, WithoutAGameStateSaveAndDeleteRefuseAndKeepTheSlot) {
  FillSection("player", 0x22);
  Call("Save", {NativeCall::Int(1)});
  // Kept so the refused calls below can be shown to leave slot 1's file unchanged.
  const std::vector<uint8_t> good = HomeBytes("save1.dat");
  ASSERT_EQ(good, Block());
  Obj::GameStateManager::Shutdown();

  const Qel::HBHandle<Qel::StructInterface> saved = Params();
  // Reset before each call so that the General read after it comes from that call.
  Memcard::g_Manager->SetErrorCode(-1);
  Call("Save", {NativeCall::Int(1), OnDone(), Value(saved)});
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_EQ(Calls(), 1);
  bool success = true;
  EXPECT_TRUE(Field(saved, "success").Get(success) && !success);
  EXPECT_EQ(HomeBytes("save1.dat"), good);

  Memcard::g_Manager->SetErrorCode(-1);
  Call("Delete", {NativeCall::Int(1)});
  EXPECT_EQ(Memcard::g_Manager->GetErrorCode(), Memcard::kErrorGeneral);
  EXPECT_EQ(Calls(), 2);  // reported through the save callback
  // Reset to true so the check proves the delete wrote false.
  success = true;
  EXPECT_TRUE(Field(saved, "success").Get(success) && !success);
  EXPECT_EQ(HomeBytes("save1.dat"), good);
}

}  // namespace
