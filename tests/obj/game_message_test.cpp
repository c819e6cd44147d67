/*
 * Tests the game message kinds. Null and generic messages are checked to build no script parameter
 * array from a VM machine. Checksum and user-pointer messages are checked to build an array with
 * one struct, holding the checksum's bits as a signed int and the pointer with user type -1. The
 * value accessors are checked to give back each value unchanged, including a float's bits and a
 * full-width host pointer.
 */
#include "obj/game_message.h"

#include <gtest/gtest.h>

#include "script/vm/qel_string.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/vm_machine.h"

namespace {

class GameMessageTest : public testing::Test {
 protected:
  // Entry 0 of the params, which must be their only entry, as a struct.
  Qel::HBHandle<Qel::StructInterface> OnlyStruct(const Qel::HBHandle<Qel::ArrayInterface>& params) {
    Qel::HBHandle<Qel::StructInterface> members;
    EXPECT_TRUE(params);
    if (!params) return members;
    EXPECT_EQ(params->Size(), 1);
    Qel::Variant entry;
    EXPECT_TRUE(params->GetValueByIndex(0, entry));
    EXPECT_TRUE(entry.Get(members));
    return members;
  }

  Support::VmMachine machine_;
};

TEST_F(GameMessageTest, NullAndGenericMessagesHaveNoParamsEvenWithAValue) {
  int target = 0;
  EXPECT_FALSE(Obj::NullGameMessage(0x10).GetParams(*machine_));
  EXPECT_FALSE(Obj::GenericGameMessage(0x10, &target).GetParams(*machine_));
  EXPECT_FALSE(Obj::GenericGameMessage(0x10, 7u).GetParams(*machine_));
  EXPECT_FALSE(Obj::GenericGameMessage(0x10, 1.0f).GetParams(*machine_));
}

TEST_F(GameMessageTest, AChecksumMessageKeepsTheBitsAsAnInteger) {
  const Obj::ChecksumGameMessage message(0x55, 0x80000001);
  Qel::HBHandle<Qel::StructInterface> members = OnlyStruct(message.GetParams(*machine_));
  ASSERT_TRUE(members);
  Qel::Variant value;
  ASSERT_TRUE(members->GetValueByKeyCRC(Crc::GenerateCRCFromString("checksum"), value));
  int checksum = 0;
  ASSERT_TRUE(value.Get(checksum));
  // The bits 0x80000001 read as a 32-bit signed integer give -2147483647, while GetChecksum still
  // returns them unsigned.
  EXPECT_EQ(checksum, -2147483647);
  EXPECT_EQ(message.GetChecksum(), 0x80000001u);
}

TEST_F(GameMessageTest, AUserPointerMessageGivesAPointerOfUserTypeMinusOne) {
  int target = 0;
  const Obj::UserPointerGameMessage message(0x56, &target);
  Qel::HBHandle<Qel::StructInterface> members = OnlyStruct(message.GetParams(*machine_));
  ASSERT_TRUE(members);
  Qel::Variant value;
  ASSERT_TRUE(members->GetValueByKeyCRC(Crc::GenerateCRCFromString("pointer"), value));
  Qel::UserPointer pointer;
  ASSERT_TRUE(value.Get(pointer));
  EXPECT_EQ(pointer.pointer, &target);
  EXPECT_EQ(pointer.type, -1);
}

TEST(GameMessageValueTest, EachKindCarriesItsValueInFull) {
  // 0x3F800000 is the IEEE-754 bit pattern of 1.0f, so GetUnsigned returns a float's bits
  // unchanged.
  EXPECT_EQ(Obj::GenericGameMessage(1, 1.0f).GetUnsigned(), 0x3F800000u);
  EXPECT_FLOAT_EQ(Obj::GenericGameMessage(1, 1.0f).GetFloat(), 1.0f);
  EXPECT_EQ(Obj::GenericGameMessage(1, 0xFFFFFFFFu).GetUnsigned(), 0xFFFFFFFFu);
  // A host pointer is wider than 32 bits and arrives whole.
  void* high = reinterpret_cast<void*>(uintptr_t{0x00007FFF12345678});
  EXPECT_EQ(Obj::GenericGameMessage(1, high).GetPointer(), high);
  EXPECT_EQ(Obj::UserPointerGameMessage(1, high).GetPointer(), high);

  // A default NullGameMessage has the id kTargetDestroyed and reads as zero and as null.
  const Obj::NullGameMessage none;
  EXPECT_EQ(none.GetId(), Obj::Message::kTargetDestroyed);
  EXPECT_EQ(none.GetUnsigned(), 0u);
  EXPECT_EQ(none.GetPointer(), nullptr);
  // Message ids are the CRCs of their names.
  EXPECT_EQ(Obj::NullGameMessage(Obj::Message::kHide).GetId(), Crc::GenerateCRCFromString("hide"));
  EXPECT_EQ(Obj::Message::kUnhide, Crc::GenerateCRCFromString("unhide"));
}

}  // namespace
