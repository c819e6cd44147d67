/*
 * Tests the host-side Variant: how integers, numbers, booleans and user pointers convert on read,
 * and which reads refuse a mismatched kind while leaving the output untouched. The scalar helpers
 * build variants by assignment, and parameterized suites pair float or integer inputs with the int
 * or unsigned value expected back. Handle cases run on a support machine and follow the reference
 * counts of tables and structs as variants are copied, moved, cleared and destroyed. Further cases
 * cover Params index bounds and a handle read back after compaction.
 */
#include "script/vm/qel_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

namespace VTag = Qelvm::VTag;
namespace VFlag = Qelvm::VFlag;

// Goes through operator= rather than a constructor, so the helpers exercise the same assignment
// path the tests check.
Qel::Variant number(float value) {
  Qel::Variant v;
  v = value;
  return v;
}

Qel::Variant integer(int value) {
  Qel::Variant v;
  v = value;
  return v;
}

struct IntCase {
  float number;
  int expected;
};

class VariantIntOfNumber : public ::testing::TestWithParam<IntCase> {};

TEST_P(VariantIntOfNumber, TruncatesTowardZeroAndSaturates) {
  // The sentinel 99 differs from every expected value, so a read that writes nothing cannot pass.
  int out = 99;
  ASSERT_TRUE(number(GetParam().number).Get(out));
  EXPECT_EQ(out, GetParam().expected);
}

// Truncation: 2.9 gives 2 and -2.9 gives -2. Values past the int range clamp to INT32_MAX or
// INT32_MIN, and NaN reads as INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Variant, VariantIntOfNumber,
    ::testing::Values(IntCase{2.9f, 2}, IntCase{-2.9f, -2}, IntCase{3e9f, INT32_MAX},
                      IntCase{-3e9f, INT32_MIN},
                      IntCase{std::numeric_limits<float>::quiet_NaN(), INT32_MIN}));

struct UnsignedCase {
  Qel::Variant (*make)();
  unsigned expected;
};

class VariantUnsigned : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(VariantUnsigned, KeepsIntegerBitsAndClampsNumbers) {
  unsigned out = 7;
  ASSERT_TRUE(GetParam().make().Get(out));
  EXPECT_EQ(out, GetParam().expected);
}

// An integer -1 keeps its bits and reads as 4294967295. Numbers clamp instead: -3.5 gives 0, 5e9
// gives 4294967295, and 12.75 truncates to 12.
INSTANTIATE_TEST_SUITE_P(
    Variant, VariantUnsigned,
    ::testing::Values(UnsignedCase{[] { return integer(-1); }, 4294967295u},
                      UnsignedCase{[] { return number(-3.5f); }, 0u},
                      UnsignedCase{[] { return number(5e9f); }, 4294967295u},
                      UnsignedCase{[] { return number(12.75f); }, 12u}));

TEST(Variant, NumbersAndIntegersReadAsEachOther) {
  float f = 0;
  ASSERT_TRUE(integer(7).Get(f));
  EXPECT_EQ(f, 7.0f);
  Qel::Variant v;
  // A double assignment is stored with the Number tag, so 0.1 reads back equal to 0.1f, not to the
  // double.
  v = 0.1;
  EXPECT_EQ(v.Tag(), VTag::Number);
  ASSERT_TRUE(v.Get(f));
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(v.Type(), Qel::VarType::Number);
}

TEST(Variant, BooleansAreReadOnlyFromBooleans) {
  bool out = true;
  // An integer 1 is not taken as a boolean, and the failed read leaves out at true.
  EXPECT_FALSE(integer(1).Get(out));
  EXPECT_TRUE(out);
  Qel::Boolean word{5};
  EXPECT_FALSE(number(1.0f).Get(word));
  EXPECT_EQ(word.value, 5u);

  Qel::Variant v;
  // Any nonzero Boolean is stored with payload 1, so both 42 and xbool(7) become 1.
  v = Qel::Boolean{42};
  EXPECT_EQ(v.Tag(), VTag::Boolean);
  EXPECT_EQ(v.Payload(), 1u);
  ASSERT_TRUE(v.Get(out));
  EXPECT_TRUE(out);
  v = xbool(7);
  EXPECT_EQ(v.Tag(), VTag::Boolean);
  EXPECT_EQ(v.Payload(), 1u);
  v = false;
  ASSERT_TRUE(v.Get(word));
  EXPECT_EQ(word.value, 0u);
  int i = 3;
  // A boolean cell refuses an int read, and i keeps 3.
  EXPECT_FALSE(v.Get(i));
  EXPECT_EQ(i, 3);
}

TEST(Variant, UserPointerRoundTripsWithoutTouchingFlags) {
  int target = 0;
  Qel::Variant v;
  v = Qel::UserPointer{&target, -1};
  EXPECT_EQ(v.Tag(), VTag::UserPointer);
  EXPECT_EQ(v.Type(), Qel::VarType::UserPointer);
  // MakeConst adds the Const flag to the tag. Get still reads the pointer and type, and the flag
  // stays set afterward.
  v.MakeConst();
  Qel::UserPointer out;
  ASSERT_TRUE(v.Get(out));
  EXPECT_EQ(out.pointer, &target);
  EXPECT_EQ(out.type, -1);
  EXPECT_EQ(v.Tag(), VTag::UserPointer | VFlag::Const);

  Qel::Variant other;
  other = Qel::UserPointer{&target, 12};
  ASSERT_TRUE(other.Get(out));
  EXPECT_EQ(out.type, 12);
  // The raw payload put into an integer variant is not a user pointer, so the id cannot be read
  // back that way.
  EXPECT_FALSE(integer(int(other.Payload())).Get(out));
}

TEST(Variant, AnUnknownUserPointerIdIsMissing) {
  // A payload id the machine never handed out is refused, and out keeps its type 3.
  const Qel::Variant forged(VTag::UserPointer, 0xFFFFFF);
  Qel::UserPointer out{&out, 3};
  EXPECT_FALSE(forged.Get(out));
  EXPECT_EQ(out.type, 3);
}

class VariantHandles : public ::testing::Test {
 protected:
  Support::VmMachine machine_;
};

TEST_F(VariantHandles, HandleKindsAreExact) {
  Qel::HBHandle<Qelvm::TableObject> table = Qelvm::TableObject::New(*machine_, 0, nullptr);
  Qel::Variant v;
  v = Qel::HBHandle<Qel::TableInterface>(table);
  EXPECT_EQ(v.Tag(), VTag::Table);
  EXPECT_EQ(v.Type(), Qel::VarType::Table);
  Qel::HBHandle<Qel::StructInterface> as_struct;
  // The variant carries the Table tag, so a struct read fails and leaves the output empty.
  EXPECT_FALSE(v.Get(as_struct));
  EXPECT_FALSE(as_struct);
  Qel::HBHandle<Qel::TableInterface> as_table;
  ASSERT_TRUE(v.Get(as_table));
  EXPECT_EQ(as_table.GetHandle(), table.GetHandle());
  // The table, the variant and the handle read out each hold one.
  EXPECT_EQ(table->RefCount(), 3);
  v.MakeNil();
  EXPECT_TRUE(v.IsNil());
  // MakeNil drops the variant's count, 3 to 2.
  EXPECT_EQ(table->RefCount(), 2);
}

TEST_F(VariantHandles, AThreadOrModuleReadOfAnotherKindLeavesTheOutputAsItWas) {
  const Qel::Handle<Qel::ThreadInterface> thread = machine_->NewThread("kept", 0);
  const Qel::Handle<Qel::ModuleInterface> module = machine_->NewModule("kept", {});
  ASSERT_TRUE(thread);
  ASSERT_TRUE(module);
  Qel::Variant number;
  number = 5;
  Qel::Handle<Qel::ThreadInterface> thread_out = thread;
  Qel::Handle<Qel::ModuleInterface> module_out = module;
  // A failed read leaves each thread and module output holding its earlier handle rather than
  // null.
  EXPECT_FALSE(number.Get(thread_out));
  EXPECT_FALSE(number.Get(module_out));
  EXPECT_EQ(thread_out.Get(), thread.Get());
  EXPECT_EQ(module_out.Get(), module.Get());

  Qel::Variant as_module;
  as_module = module;
  EXPECT_FALSE(as_module.Get(thread_out));
  EXPECT_EQ(thread_out.Get(), thread.Get());
  Qel::Handle<Qel::ModuleInterface> read;
  ASSERT_TRUE(as_module.Get(read));
  EXPECT_EQ(read.Get(), module.Get());
}

TEST_F(VariantHandles, ANullHandleMakesNil) {
  Qel::Variant v;
  v = 5;
  // Assigning an empty handle replaces the integer 5 with nil, tag 0.
  v = Qel::HBHandle<Qel::StringInterface>();
  EXPECT_TRUE(v.IsNil());
  EXPECT_EQ(v.Tag(), 0u);
}

TEST_F(VariantHandles, CopiesCountAndDestructionReleases) {
  Qel::HBHandle<Qelvm::StructObject> s = Qelvm::StructObject::New(*machine_, 2, nullptr);
  {
    Qel::Variant v;
    v = Qel::HBHandle<Qel::StructInterface>(s);
    EXPECT_EQ(v.Tag(), VTag::Struct);
    const Qel::Variant& itself = v;  // self-assignment, through a name the compiler lets stand
    v = itself;
    // After the self-assignment the count is 2: the holder s and the variant.
    EXPECT_EQ(s->RefCount(), 2);
    Qel::Variant copy(v);
    EXPECT_EQ(s->RefCount(), 3);
    // The move passes the copy's count on, so the total stays 3.
    Qel::Variant moved(std::move(copy));
    EXPECT_EQ(s->RefCount(), 3);
    // An entry's owned flag stays behind with the entry.
    Qel::Variant owned;
    // Assigning from a raw cell keeps only the Struct tag and acquires, 3 to 4; replacing it with
    // 3 releases back to 3.
    owned = Qelvm::Variant(VTag::Struct | VFlag::Owned, s.GetHandle());
    EXPECT_EQ(owned.Tag(), VTag::Struct);
    EXPECT_EQ(s->RefCount(), 4);
    owned = 3;
    EXPECT_EQ(s->RefCount(), 3);
  }
  // Leaving the block destroys v and moved, so only s remains.
  EXPECT_EQ(s->RefCount(), 1);
}

TEST_F(VariantHandles, ConstItemsAreToldFromConstCells) {
  Qel::HBHandle<Qelvm::StructObject> s = Qelvm::StructObject::New(*machine_, 0, nullptr);
  Qel::Variant v;
  v = Qel::HBHandle<Qel::StructInterface>(s);
  // IsConst reports the cell's flag, and IsConstItem reports the referenced item's own setting;
  // each changes independently of the other.
  EXPECT_FALSE(v.IsConstItem());
  v.MakeConst();
  EXPECT_TRUE(v.IsConst());
  EXPECT_FALSE(v.IsConstItem());
  s->MakeConstItem(true);
  EXPECT_TRUE(v.IsConstItem());
  // A string is no item, whatever its cell says.
  Qel::Variant text;
  text = Qel::HBHandle<Qel::StringInterface>(machine_->GetQelvmString("t", nullptr));
  EXPECT_FALSE(text.IsConstItem());
  EXPECT_TRUE(Qel::Nil.IsNil());
}

TEST_F(VariantHandles, ParamsCopyOnlyTheirArguments) {
  Qel::Variant cells[2];
  cells[0] = 10;
  cells[1] = Qel::HBHandle<Qel::StringInterface>(machine_->GetQelvmString("two", nullptr));
  // Params views the two cells in place. GetByIndex accepts 0 and 1 only, and a refused index
  // leaves out holding 77.
  const Qel::Params params{2, cells};
  Qel::Variant out;
  out = 77;
  EXPECT_FALSE(params.GetByIndex(-1, out));
  EXPECT_FALSE(params.GetByIndex(2, out));
  int value = 0;
  ASSERT_TRUE(out.Get(value));
  EXPECT_EQ(value, 77);
  ASSERT_TRUE(params.GetByIndex(1, out));
  Qel::HBHandle<Qel::StringInterface> text;
  ASSERT_TRUE(out.Get(text));
  EXPECT_STREQ(text->Text(), "two");
}

TEST_F(VariantHandles, AHostHandleFollowsItsObjectAcrossCompaction) {
  // With true the compactor relocates items when stepped; the test expects the struct's address to
  // change after two steps.
  Support::VmCompactor compactor(*machine_, true);
  Qel::HBHandle<Qel::StructInterface> held = Qelvm::StructObject::New(*machine_, 4, nullptr);
  ASSERT_TRUE(held->AddValueByIdentString("score", integer(41), false, false));
  const void* before = held.Get();
  compactor.Step();
  compactor.Step();
  EXPECT_NE(held.Get(), before);
  Qel::Variant v;
  // The variant is built after the move, and the handle read from it must still reach the member
  // stored before it.
  v = held;
  Qel::HBHandle<Qel::StructInterface> read;
  ASSERT_TRUE(v.Get(read));
  Qel::Variant score;
  ASSERT_TRUE(read->GetValueByIdentString("score", score));
  int value = 0;
  ASSERT_TRUE(score.Get(value));
  EXPECT_EQ(value, 41);
}

}  // namespace
