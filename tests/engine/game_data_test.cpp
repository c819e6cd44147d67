// The engine's game-data store: the binary search over its sorted records, slot writes of
// each kind, and the "game_data" natives with arguments of the right and the wrong type.

#include "engine/game_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/crc.h"
#include "tests/support/native_call.h"
#include "tests/support/vm_machine.h"

namespace {

using GameData::Record;
using Support::NativeCall;

// Record keys are CRCs of names, the same keys the natives use for their identifier arguments.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// Fills every slot byte, so bytes a write leaves alone stay visible as the fill value.
Record record(uint32_t key, uint8_t fill) {
  Record made{key, {}};
  std::memset(made.slot, fill, sizeof(made.slot));
  return made;
}

// Copies the slot's first four bytes, enough to check that a bool write touches only byte 0.
std::array<uint8_t, 4> slot_bytes(const Record& from) {
  std::array<uint8_t, 4> bytes;
  std::memcpy(bytes.data(), from.slot, 4);
  return bytes;
}

TEST(GameDataTable, BinarySearchFindsEveryKeyAndNothingElse) {
  Record one[] = {record(0x80000000u, 0)};
  const GameData::GameData single(one, 1);
  EXPECT_EQ(single.GetIndex(0x80000000u), 0);
  // Checks the neighbours of the only key on both sides of the sign bit; each must miss.
  for (uint32_t other : {0u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu}) EXPECT_EQ(single.GetIndex(other), -1);

  // Keys ordered as unsigned numbers, the largest above 0x80000000.
  std::vector<Record> many;
  // Sorted as unsigned numbers, with 0x90000000 and above after 0x7FFFFFFF. A search that compared
  // keys as signed would lose the last three.
  for (uint32_t key : {1u, 5u, 9u, 0x7FFFFFFFu, 0x90000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) many.push_back(record(key, 0));
  const GameData::GameData table(many.data(), static_cast<uint32_t>(many.size()));
  for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(table.GetIndex(many[i].key), static_cast<int>(i));
  for (uint32_t absent : {0u, 2u, 6u, 0x80000000u, 0xFFFFFFFEu}) EXPECT_EQ(table.GetIndex(absent), -1);
  // A default-built table has no records, so every lookup gives -1.
  EXPECT_EQ(GameData::GameData().GetIndex(1), -1);
}

TEST(GameDataTable, ABoolWritesOnlyTheFirstByteOfItsSlot) {
  Record records[] = {record(3, 0xAA), record(7, 0xAA)};
  GameData::GameData table(records, 2);
  table.SetVariable(7, true);
  // Only byte 0 becomes 1; the other three keep 0xAA.
  EXPECT_EQ(slot_bytes(records[1]), (std::array<uint8_t, 4>{1, 0xAA, 0xAA, 0xAA}));
  bool flag = false;
  EXPECT_TRUE(table.GetVariable(7, flag));
  EXPECT_TRUE(flag);

  // A float and then an int reuse record 3's slot, and each reads back as written.
  table.SetVariable(3, 2.5f);
  float number = 0;
  EXPECT_TRUE(table.GetVariable(3, number));
  EXPECT_EQ(number, 2.5f);
  table.SetVariable(3, -4);
  int integer = 0;
  EXPECT_TRUE(table.GetVariable(3, integer));
  EXPECT_EQ(integer, -4);

  const std::array<uint8_t, 4> before = slot_bytes(records[0]);
  // Key 5 is absent: neither record changes, GetVariable returns false, and the output keeps its
  // earlier -4.
  table.SetVariable(5, 1);
  EXPECT_EQ(slot_bytes(records[0]), before);
  EXPECT_EQ(slot_bytes(records[1]), (std::array<uint8_t, 4>{1, 0xAA, 0xAA, 0xAA}));
  EXPECT_FALSE(table.GetVariable(5, integer));
  EXPECT_EQ(integer, -4);
}

class GameDataNatives : public testing::Test {
 protected:
  // Keys are sorted because GetIndex does a binary search. The table then becomes the global
  // manager's data, which the natives read.
  GameDataNatives() {
    EXPECT_TRUE(machine_->RegisterModule(&GameData::GameDataInstaller));
    for (const char* name : {"flag", "count", "speed", "place"}) records_.push_back(record(crc(name), 0));
    std::sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    manager_.data = GameData::GameData(records_.data(), static_cast<uint32_t>(records_.size()));
    GameData::g_Manager = &manager_;
  }
  // Clears the global so no later test reaches this fixture's destroyed manager.
  ~GameDataNatives() override { GameData::g_Manager = nullptr; }

  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args) {
    return call_("game_data", name, std::move(args));
  }
  Qel::Variant Ident(const char* text) const { return call_.Ident(text); }
  // Compares described results as strings, so a Variant of any kind can be checked against an
  // expected one.
  std::string Read(const char* getter, const char* name) { return Support::Describe(Call(getter, {Ident(name)})); }

  Support::VmMachine machine_;
  NativeCall call_{*machine_};
  std::vector<Record> records_;
  GameData::Manager manager_;
};

TEST_F(GameDataNatives, EachKindIsStoredAndReadBack) {
  Call("SetBooleanVariable", {Ident("flag"), NativeCall::Bool(true)});
  Call("SetIntegerVariable", {Ident("count"), NativeCall::Int(-7)});
  Call("SetFloatingPointVariable", {Ident("speed"), NativeCall::Number(1.5f)});
  Call("SetIdentifierVariable", {Ident("place"), Ident("kitchen")});
  EXPECT_EQ(Read("GetBooleanVariable", "flag"), Support::Describe(NativeCall::Bool(true)));
  EXPECT_EQ(Read("GetIntegerVariable", "count"), Support::Describe(NativeCall::Int(-7)));
  EXPECT_EQ(Read("GetFloatingPointVariable", "speed"), Support::Describe(NativeCall::Number(1.5f)));
  // An identifier is stored as its CRC and read back as an integer.
  EXPECT_EQ(Read("GetIdentifierVariable", "place"),
            Support::Describe(NativeCall::Int(static_cast<int>(crc("kitchen")))));
}

TEST_F(GameDataNatives, ArgumentsOfAnotherTypeChangeNothingAndGettersStayUnset) {
  Call("SetIntegerVariable", {Ident("count"), NativeCall::Int(4)});
  Call("SetFloatingPointVariable", {Ident("speed"), NativeCall::Number(4.0f)});
  // Each setter here gets a value of the wrong kind, or a non-identifier key, and is ignored, so
  // the earlier 4 and 4.0 stay.
  Call("SetIntegerVariable", {Ident("count"), NativeCall::Number(2.0f)});
  Call("SetFloatingPointVariable", {Ident("speed"), NativeCall::Int(2)});
  Call("SetBooleanVariable", {Ident("flag"), NativeCall::Int(1)});
  Call("SetIdentifierVariable", {Ident("place"), NativeCall::Int(1)});
  Call("SetIntegerVariable", {NativeCall::Int(0), NativeCall::Int(9)});
  EXPECT_EQ(Read("GetIntegerVariable", "count"), Support::Describe(NativeCall::Int(4)));
  EXPECT_EQ(Read("GetFloatingPointVariable", "speed"), Support::Describe(NativeCall::Number(4.0f)));
  // The flag and place records were zero-filled and never written, so they read false and 0.
  EXPECT_EQ(Read("GetBooleanVariable", "flag"), Support::Describe(NativeCall::Bool(false)));
  EXPECT_EQ(Read("GetIdentifierVariable", "place"), Support::Describe(NativeCall::Int(0)));

  // Getters give nil for an unknown key, a key that is not an identifier, a missing argument, or
  // no global manager.
  EXPECT_TRUE(Call("GetIntegerVariable", {Ident("absent")}).IsNil());
  EXPECT_TRUE(Call("GetBooleanVariable", {NativeCall::Int(1)}).IsNil());
  EXPECT_TRUE(Call("GetFloatingPointVariable", {}).IsNil());
  GameData::g_Manager = nullptr;
  EXPECT_TRUE(Call("GetIntegerVariable", {Ident("count")}).IsNil());
}

}  // namespace
