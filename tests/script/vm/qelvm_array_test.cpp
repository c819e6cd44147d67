/*
 * Tests the VM array item through ArrayObject, running each case twice: once in place and once
 * with the compactor moving items at each Step. The cases cover size limits and const refusal,
 * host indexing (0-based) and interpreter indexing (1-based, integers only), copy versus assign of
 * owned struct elements, and the collector's marking, reference search and clearing. Message lists
 * are compared whole, so each case expects exactly the errors it raises, in order.
 */
#include "script/vm/qelvm_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::ArrayObject;
using Qelvm::Variant;
namespace VFlag = Qelvm::VFlag;
namespace VTag = Qelvm::VTag;
using Strings = std::vector<std::string>;

class Array : public ::testing::TestWithParam<bool> {
 protected:
  // The compactor is built from the test parameter, which decides whether Step compacts.
  Array() : compactor_(*machine_, GetParam()) {}

  Qel::HBHandle<ArrayObject> New(int size) { return ArrayObject::New(*machine_, size, nullptr); }
  void Step() { compactor_.Step(); }

  Support::VmMachine machine_;
  Support::VmCompactor compactor_;
};

TEST_P(Array, SizesAndResize) {
  Qel::HBHandle<ArrayObject> empty = New(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Entries(), 0);
  EXPECT_FALSE(New(-1));
  // One above the largest valid size is refused, and the logged message states the accepted range.
  EXPECT_FALSE(New(268435452));
  Qel::HBHandle<ArrayObject> three = New(3);
  Step();
  EXPECT_TRUE(three->Cells()[2].IsNil());
  // The first Resize(10) fails without logging. Only the two const refusals after MakeConstItem
  // join the messages.
  EXPECT_FALSE(three->Resize(10));
  EXPECT_EQ(three->Size(), 3);
  three->MakeConstItem(true);
  EXPECT_FALSE(three->Resize(10));
  EXPECT_FALSE(three->SetValueByIndex(0, Qel::Variant()));
  EXPECT_EQ(machine_.Messages(),
            (Strings{"Illegal array size of -1. Valid sizes 0..268435451 ",
                     "Illegal array size of 268435452. Valid sizes 0..268435451 ",
                     "Item has is const. Cannot resize.", "Cannot modify const item"}));
}

TEST_P(Array, IndexingFromTheHostAndTheInterpreter) {
  Qel::HBHandle<ArrayObject> a = New(2);
  a->SetQelvmValue(0, Variant::Integer(10));
  a->SetQelvmValue(1, Variant::Integer(20));
  Step();
  Qel::Variant result;
  EXPECT_FALSE(a->GetValueByIndex(2, result));
  // For index 1, passing true answers 2 and passing false answers 1.
  ASSERT_TRUE(a->GetKeyByIndex(1, result, true));
  EXPECT_EQ(result.ToInteger(), 2);
  ASSERT_TRUE(a->GetKeyByIndex(1, result, false));
  EXPECT_EQ(result.ToInteger(), 1);
  EXPECT_EQ(a->Type(1), Qel::VarType::Integer);
  // An out-of-range Type is 0, and neither it nor the failed host read logs anything.
  EXPECT_EQ(a->Type(2), 0);
  EXPECT_TRUE(machine_.Messages().empty());

  Variant cell;
  // The interpreter path is 1-based: integer 2 reaches the second cell (20). Integer 0 is out of
  // bounds and logs, and a KeyIndex flag or a number key is refused as an illegal mode.
  ASSERT_TRUE(a->GetItemValue(Variant::Integer(2), cell, nullptr));
  EXPECT_EQ(cell.ToInteger(), 20);
  EXPECT_FALSE(a->GetItemValue(Variant::Integer(0), cell, nullptr));
  // The failed lookup leaves cell nil.
  EXPECT_TRUE(cell.IsNil());
  EXPECT_FALSE(a->GetItemValue(Variant(VTag::Integer | VFlag::KeyIndex, 1), cell, nullptr));
  EXPECT_FALSE(a->GetItemValue(Variant::Number(1.0f), cell, nullptr));
  EXPECT_EQ(machine_.Messages(), (Strings{"index (0) is out of bounds. Array size is 2",
                                          "illegal indexing mode for arrays",
                                          "illegal indexing mode for arrays"}));
}

TEST_P(Array, CopyCopiesOwnedElementsAndAssignSharesThem) {
  Qel::HBHandle<Qelvm::StructObject> owned = Qelvm::StructObject::New(*machine_, 0, nullptr);
  Qel::HBHandle<Qelvm::StructObject> shared = Qelvm::StructObject::New(*machine_, 0, nullptr);
  Qel::HBHandle<ArrayObject> a = New(3);
  a->SetQelvmValue(0, Variant(VTag::Struct | VFlag::Owned | VFlag::Literal, owned.GetHandle()));
  a->SetQelvmValue(1, Variant(VTag::Struct | VFlag::Literal, shared.GetHandle()));
  a->SetQelvmValue(2, Variant::Integer(3));
  Step();
  // CopyQelvm gives the owned element a new struct that keeps its Owned and Literal flags, and
  // shares the unowned one by slot.
  Qel::HBHandle<ArrayObject> copy = a->CopyQelvm(nullptr);
  ASSERT_TRUE(copy);
  Step();
  EXPECT_NE(copy->Cells()[0].Payload(), owned.GetHandle());
  EXPECT_TRUE(copy->Cells()[0].HasFlags(VFlag::Owned | VFlag::Literal));
  EXPECT_EQ(copy->Cells()[1].Payload(), shared.GetHandle());
  EXPECT_EQ(copy->Cells()[1].Tag(), VTag::Struct);
  EXPECT_EQ(copy->Cells()[2].ToInteger(), 3);
  // Memory used counts the array plus the owned struct only, not the shared one.
  EXPECT_EQ(a->MemoryUsed(), a->TotalItemSize() + owned->TotalItemSize());

  Qel::HBHandle<ArrayObject> shorter = New(2);
  // Assign into a shorter array succeeds and shares even the owned element, dropping Owned and
  // keeping Literal; an empty handle is refused.
  ASSERT_TRUE(shorter->Assign(a));
  EXPECT_EQ(shorter->Cells()[0].Payload(), owned.GetHandle());
  EXPECT_EQ(shorter->Cells()[0].Tag(), VTag::Struct | VFlag::Literal);
  EXPECT_FALSE(shorter->Assign({}));
}

TEST_P(Array, CollectorHooks) {
  Qel::HBHandle<Qelvm::StructObject> held = Qelvm::StructObject::New(*machine_, 0, nullptr);
  Qel::HBHandle<ArrayObject> a = New(1);
  a->SetQelvmValue(0, Variant(VTag::Struct, held.GetHandle()));
  Step();
  // MarkAllItems marks the struct an element refers to.
  a->MarkAllItems();
  EXPECT_TRUE(held->ItemFlags() & Qelvm::ItemFlag::Marked);
  EXPECT_TRUE(a->References(Variant(VTag::Struct, held.GetHandle())));
  a->ClearItem();
  EXPECT_TRUE(a->Cells()[0].IsNil());
  // The search memo keeps the first answer until the searcher clears it.
  EXPECT_TRUE(a->References(Variant(VTag::Struct, held.GetHandle())));
  a->ClearSearchMemo();
  // With the memo cleared, the search runs again over the now-nil cell and fails.
  EXPECT_FALSE(a->References(Variant(VTag::Struct, held.GetHandle())));
}

// Names the two runs after the parameter, so the test names show which mode ran.
INSTANTIATE_TEST_SUITE_P(Compaction, Array, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CompactedBetweenSteps" : "InPlace";
                         });

}  // namespace
