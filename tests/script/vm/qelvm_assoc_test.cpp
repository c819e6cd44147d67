/*
 * Tests the associative item shared by structs and tables, through StructObject and TableObject,
 * running each case in place and with compaction between steps. Helpers wrap raw cells in host
 * variants that hold their own count, build identifier and string keys, and make lettered structs
 * numbered from 1. Struct and table store rules differ: a struct takes identifier keys only, sets
 * only existing keys and keeps nil, while a table takes any key and removes on nil. Cases also
 * cover growth and removal order, checksum and index lookups, private and const entries,
 * flag-chosen interpreter reads, deep copy and merge, removal by lists of names, weak lists and
 * collector hooks.
 */
#include "script/vm/qelvm_assoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "script/vm/qelvm_thread_side.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Variant;
namespace VFlag = Qelvm::VFlag;
namespace VTag = Qelvm::VTag;
namespace VType = Qelvm::VType;
using Strings = std::vector<std::string>;

// Every case runs twice: as it stands, and with the heap compacted (every item moved)
// between any two of its steps.
class Assoc : public ::testing::TestWithParam<bool> {
 protected:
  // Each case gets a fresh machine, and the parameter decides whether the compactor built on it
  // acts at Step.
  Assoc() : compactor_(*machine_, GetParam()) {}

  // Host cells hold a reference of their own.
  static Qel::Variant H(const Variant& cell) {
    Qel::Variant host;
    // The raw copy is taken without a count and then acquired once, so the variant is balanced
    // when destroyed. Plain assignment would go through the host conversion, which drops flags
    // such as Owned that several cases need kept.
    host.RawSetWithNoAcquire(cell);
    host.Acquire();
    return host;
  }
  static Qel::Variant Int(int32_t value) { return H(Variant::Integer(value)); }
  Qel::Variant Id(const char* name) { return H(Support::IdentCell(*machine_, name)); }
  Qel::Variant Str(const char* text) { return H(Support::StringCell(*machine_, text)); }
  Qel::HBHandle<Qelvm::StructObject> Struct(int room = 0) {
    return Qelvm::StructObject::New(*machine_, room, nullptr);
  }
  Qel::HBHandle<Qelvm::TableObject> Table(int room = 0) {
    return Qelvm::TableObject::New(*machine_, room, nullptr);
  }
  // A struct of integer members named by the text's letters, valued 1, 2, 3 ...
  Qel::HBHandle<Qelvm::StructObject> Letters(const char* names) {
    Qel::HBHandle<Qelvm::StructObject> s = Struct();
    // Each store is followed by Step, so in the compacted run the struct moves between members;
    // "ab" gives a=1 and b=2.
    for (int i = 0; names[i]; ++i) {
      const char name[2] = {names[i], 0};
      EXPECT_TRUE(s->SetQelvmValue(Id(name), Int(i + 1), true, true, nullptr));
      Step();
    }
    return s;
  }
  // Answers -1 on a missing key, which stays distinct from stored values as long as they are
  // positive.
  int32_t IntAt(Qelvm::Assoc& assoc, const char* name) {
    Variant result;
    if (!assoc.GetQelvmValue(Id(name), result, nullptr)) return -1;
    return result.ToInteger();
  }
  void Step() { compactor_.Step(); }
  Strings Messages() const { return machine_.Messages(); }

  Support::VmMachine machine_;
  Support::VmCompactor compactor_;
};

TEST_P(Assoc, CapacityDoublesAndRemovalMovesTheLastEntryIn) {
  Qel::HBHandle<Qelvm::StructObject> s = Struct();
  std::vector<int> sizes;
  // Capacity grows 1, 2, 4 as three keys are added one by one.
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(s->AddValueByKey(Id(name), Int(1), false, false));
    Step();
    sizes.push_back(s->Size());
  }
  EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(Support::KeyTexts(*s.Get()), (Strings{"a", "b", "c"}));
  // Removing "a" moves the last entry, "c", into slot 0, so the order becomes c, b and the
  // capacity stays 4.
  EXPECT_EQ(s->RemoveKey(Id("a"), nullptr), 1);
  Step();
  EXPECT_EQ(Support::KeyTexts(*s.Get()), (Strings{"c", "b"}));
  EXPECT_EQ(s->Size(), 4);
  // The vacated slot is zeroed.
  EXPECT_TRUE(s->EntryTable()[2].key.IsNil());
}

TEST_P(Assoc, CompactionMovesItemsAndKeepsTheirLists) {
  Qel::HBHandle<Qelvm::StructObject> s = Letters("xyz");
  const void* before = s.Get();
  Step();
  // Only the compacted run must move the struct; the in-place run may keep its address.
  if (GetParam()) {
    EXPECT_NE(static_cast<const void*>(s.Get()), before);
  }
  EXPECT_EQ(IntAt(*s.Get(), "y"), 2);
  // The live list records the struct's slot, which stays valid after the move.
  EXPECT_EQ(machine_->Lists().live_items, s.GetHandle());
}

TEST_P(Assoc, TableAndStructStoreRules) {
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  ASSERT_TRUE(t->SetValueByKey(Str("k"), Int(5)));
  Step();
  EXPECT_EQ(t->Entries(), 1);
  // Nil removes an existing key, and does nothing for a missing one.
  EXPECT_TRUE(t->SetValueByKey(Str("k"), Qel::Variant()));
  EXPECT_TRUE(t->SetValueByKey(Str("gone"), Qel::Variant()));
  Step();
  EXPECT_EQ(t->Entries(), 0);

  Qel::HBHandle<Qelvm::StructObject> s = Struct();
  // A struct refuses to set a key it lacks and logs nothing; once the key is added, setting it
  // succeeds.
  EXPECT_FALSE(s->SetValueByKey(Id("m"), Int(1)));
  EXPECT_EQ(s->Entries(), 0);
  EXPECT_TRUE(s->AddValueByKey(Id("m"), Int(1), false, false));
  Step();
  // A struct stores nil.
  EXPECT_TRUE(s->SetValueByKey(Id("m"), Qel::Variant()));
  EXPECT_EQ(s->Entries(), 1);
  EXPECT_TRUE(s->EntryTable()[0].value.IsNil());
  EXPECT_TRUE(Messages().empty());

  // Both set and add refuse a string key on a struct, each with its own message.
  EXPECT_FALSE(s->SetValueByKey(Str("m"), Int(1)));
  EXPECT_FALSE(s->AddValueByKey(Str("m"), Int(1), false, false));
  EXPECT_EQ(Messages(),
            (Strings{"Set(): Key must be an identifier.", "Add(): Key must be an identifier."}));
  Variant result;
  EXPECT_FALSE(s->GetQelvmValue(Str("m"), result, nullptr));
  EXPECT_EQ(Messages().back(), "Get() - Key must be an identifier");
}

TEST_P(Assoc, LookupByChecksum) {
  Qel::HBHandle<Qelvm::StructObject> s = Letters("ab");
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  t->SetQelvmValue(Str("Name"), Int(9), false, true, nullptr);
  Step();
  Qel::Variant result;
  // 77 is a marker. The table answers true for a missing checksum and the struct false, and both
  // leave result at 77.
  result.RawSetWithNoAcquire(Int(77));
  EXPECT_TRUE(t->GetValueByKeyCRC(Qel::GetIdentCRC("missing"), result));
  EXPECT_EQ(result.ToInteger(), 77);
  EXPECT_FALSE(s->GetValueByKeyCRC(Qel::GetIdentCRC("missing"), result));
  EXPECT_EQ(result.ToInteger(), 77);
  // Identifier keys answer their name checksum, string keys their case-sensitive one.
  EXPECT_TRUE(s->GetValueByKeyCRC(Qel::GetIdentCRC("B"), result));
  EXPECT_EQ(result.ToInteger(), 2);
  EXPECT_TRUE(t->GetValueByKeyCRC(Str("Name").CRC(), result));
  EXPECT_EQ(result.ToInteger(), 9);
  // Setting by checksum replaces an existing struct member but fails on a missing one, while the
  // table accepts the new checksum.
  EXPECT_TRUE(s->SetValueByKeyCRC(Qel::GetIdentCRC("a"), Int(10)));
  EXPECT_FALSE(s->SetValueByKeyCRC(Qel::GetIdentCRC("zz"), Int(10)));
  EXPECT_TRUE(t->SetValueByKeyCRC(Qel::GetIdentCRC("zz"), Int(10)));
  EXPECT_EQ(IntAt(*s.Get(), "a"), 10);
}

TEST_P(Assoc, IndexedAccessAndItsErrors) {
  Qel::HBHandle<Qelvm::StructObject> s = Letters("abc");
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  for (int i = 0; i < 3; ++i) t->SetQelvmValue(Int(i), Int(i), false, true, nullptr);
  Step();
  // An out-of-range Type on a table is 0 and logs nothing, while the struct logs one message for
  // the same index.
  EXPECT_EQ(t->Type(5), 0);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(s->Type(5), 0);
  EXPECT_EQ(s->Type(1), Qel::VarType::Integer);
  Qel::Variant result;
  // Index 3 is one past the three members, and -1 fails GetKeyByIndex; all four messages are
  // compared in order.
  EXPECT_FALSE(s->GetValueByIndex(3, result));
  EXPECT_FALSE(s->GetKeyByIndex(-1, result, true));
  EXPECT_FALSE(s->SetValueByIndex(3, Int(0)));
  EXPECT_EQ(Messages(), (Strings{"index (5) out of bounds. Valid range is 0..2",
                                 "index (3) out of bounds. Valid range is 0..2",
                                 "GetKey(): Assoc index (-1) out of bounds. Assoc size = 3",
                                 "SetValue(): index (3) out of bounds"}));
  ASSERT_TRUE(s->GetKeyByIndex(2, result, true));
  EXPECT_EQ(Support::CellText(result), "c");
  // A nil stored by index removes a table's entry.
  EXPECT_TRUE(t->SetValueByIndex(0, Qel::Variant()));
  EXPECT_EQ(t->Entries(), 2);
  result.Clear();
}

TEST_P(Assoc, PrivateAndConstEntries) {
  Qel::HBHandle<Qelvm::StructObject> s = Struct();
  // The third and fourth arguments make "secret" private and "fixed" const.
  ASSERT_TRUE(s->AddValueByKey(Id("secret"), Int(1), true, false));
  ASSERT_TRUE(s->AddValueByKey(Id("fixed"), Int(2), false, true));
  Step();
  // Re-storing over a private entry keeps it private.
  ASSERT_TRUE(s->SetValueByKey(Id("secret"), Int(3)));
  Step();
  EXPECT_TRUE(s->EntryTable()[0].value.IsPrivate());
  EXPECT_EQ(s->EntryTable()[0].value.ToInteger(), 3);
  // Both the key path and the index path refuse the const entry, each logging its own text.
  EXPECT_FALSE(s->SetValueByKey(Id("fixed"), Int(4)));
  EXPECT_FALSE(s->SetValueByIndex(1, Int(4)));
  EXPECT_EQ(Messages(),
            (Strings{"Set(): cannot modify const entry", "SetValue(): cannot modify const entry"}));
  // A const item refuses every change through the checked operations.
  s->MakeConstItem(true);
  EXPECT_FALSE(s->AddValueByKey(Id("more"), Int(1), false, false));
  EXPECT_FALSE(s->Resize(10));
  EXPECT_EQ(Messages().back(), "Item has is const. Cannot resize.");
  // Add is refused with the general const-item message, third in the log, and Resize logs its own
  // message last.
  EXPECT_EQ(Messages()[2], "Cannot modify const item");
}

TEST_P(Assoc, StoreRuleKeepsLiteralOnlyWithOwned) {
  Qel::HBHandle<Qelvm::StructObject> s = Letters("a");
  Qel::HBHandle<Qelvm::StructObject> inner = Struct();
  // Without Owned, the Literal flag is dropped on store and only Struct remains; with Owned both
  // flags are kept.
  ASSERT_TRUE(s->SetQelvmValue(Id("a"), Variant(VTag::Struct | VFlag::Literal, inner.GetHandle()),
                               false, true, nullptr));
  EXPECT_EQ(s->EntryTable()[0].value.Tag(), VTag::Struct);
  const uint32_t owned = VTag::Struct | VFlag::Literal | VFlag::Owned;
  ASSERT_TRUE(s->SetQelvmValue(Id("a"), Variant(owned, inner.GetHandle()), false, true, nullptr));
  EXPECT_EQ(s->EntryTable()[0].value.Tag(), owned);
}

TEST_P(Assoc, InterpreterReadsByKeyAndByEntryNumber) {
  // A test thread side records the error codes that interpreter reads raise.
  struct Side : Qelvm::ThreadSide {
    void SetPendingError(Qelvm::Thread*, int code) override { codes.push_back(code); }
    Variant Execute(Qelvm::Thread*, uint32_t, const Qelvm::CallArguments&, uint32_t) override {
      return {};
    }
    std::vector<int> codes;
  } side;
  machine_->SetThreadSide(&side);
  Qel::HBHandle<Qelvm::StructObject> s = Letters("ab");
  s->AddValueByKey(Id("p"), Int(3), true, false);
  Step();
  Variant result;
  EXPECT_TRUE(s->GetItemValue(Id("b"), result, nullptr));
  EXPECT_EQ(result.ToInteger(), 2);
  // A plain key cannot read the private member and raises code 14 through the side, while the same
  // key made private reads 3.
  EXPECT_FALSE(s->GetItemValue(Id("p"), result, nullptr));
  EXPECT_EQ(side.codes, (std::vector<int>{14}));
  Variant private_key = Id("p");
  private_key.MakePrivate();
  EXPECT_TRUE(s->GetItemValue(private_key, result, nullptr));
  EXPECT_EQ(result.ToInteger(), 3);
  // KeyIndex answers the key at a 1-based position (2 gives "b"), and ValueIndex answers the value
  // (1 gives 1). Position 4 is past the three entries, and a string index is refused.
  EXPECT_TRUE(s->GetItemValue(Variant(VTag::Integer | VFlag::KeyIndex, 2), result, nullptr));
  EXPECT_EQ(Support::CellText(result), "b");
  EXPECT_TRUE(s->GetItemValue(Variant(VTag::Integer | VFlag::ValueIndex, 1), result, nullptr));
  EXPECT_EQ(result.ToInteger(), 1);
  EXPECT_FALSE(s->GetItemValue(Variant(VTag::Integer | VFlag::ValueIndex, 4), result, nullptr));
  EXPECT_FALSE(s->GetItemValue(Variant(VTag::String | VFlag::ValueIndex, 0), result, nullptr));
  EXPECT_EQ(Messages(), (Strings{"index (4) out of bounds. Assoc size = 3",
                                 "index must evaluate to an integer"}));
  // A miss is success only on a table, and only without the probe flag.
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  EXPECT_FALSE(s->GetItemValue(Id("zz"), result, nullptr));
  EXPECT_TRUE(t->GetItemValue(Id("zz"), result, nullptr));
  EXPECT_TRUE(result.IsNil());
  // The Probe flag turns a table miss into failure.
  EXPECT_FALSE(t->GetItemValue(Variant(VTag::Ident | VFlag::Probe, Id("zz").Payload()), result,
                               nullptr));
  // The side is a local, so it is detached before it goes out of scope.
  machine_->SetThreadSide(nullptr);
}

TEST_P(Assoc, CopySharesUnownedAndCopiesOwnedNestedStructs) {
  Qel::HBHandle<Qelvm::StructObject> outer = Letters("a");
  Qel::HBHandle<Qelvm::StructObject> owned = Letters("x");
  Qel::HBHandle<Qelvm::StructObject> shared = Letters("y");
  outer->AddValueByKey(Id("owned"),
                       H(Variant(VTag::Struct | VFlag::Owned | VFlag::Literal, owned.GetHandle())),
                       false, false);
  Step();
  outer->AddValueByKey(Id("shared"), H(Variant(VTag::Struct, shared.GetHandle())), false, false);
  Step();
  // Copy keeps the key order and sizes its capacity to the three entries.
  Qel::HBHandle<Qel::StructInterface> copy = outer->Copy();
  ASSERT_TRUE(copy);
  Step();
  EXPECT_EQ(Support::KeyTexts(*copy.Get()), (Strings{"a", "owned", "shared"}));
  EXPECT_EQ(copy->Size(), 3);
  const Variant copied_owned = copy->EntryTable()[1].value;
  // The owned nested struct gets a new slot with its flags kept, while the unowned one is shared
  // by slot.
  EXPECT_NE(copied_owned.Payload(), owned.GetHandle());
  EXPECT_TRUE(copied_owned.HasFlags(VFlag::Owned | VFlag::Literal));
  EXPECT_EQ(copy->EntryTable()[2].value.Payload(), shared.GetHandle());
  // The nested copy is independent of the original.
  auto* nested = static_cast<Qelvm::Assoc*>(copied_owned.Referent());
  ASSERT_TRUE(nested->SetQelvmValue(Id("x"), Int(50), false, true, nullptr));
  Step();
  EXPECT_EQ(IntAt(*owned.Get(), "x"), 1);
  // A cell copy of the struct goes the same way.
  Variant cell;
  // Copying a raw cell also produces a new struct, and Clear releases the cell's count before the
  // memory check.
  ASSERT_TRUE(cell.Copy(Variant(VTag::Struct, outer.GetHandle()), nullptr));
  EXPECT_NE(cell.Payload(), outer.GetHandle());
  cell.Clear();
  // And the memory count includes the owned nested struct only.
  EXPECT_EQ(outer->MemoryUsed(), outer->TotalItemSize() + owned->TotalItemSize());
}

TEST_P(Assoc, MergeReplacesOrKeepsAndRecursesIntoNestedStructs) {
  Qel::HBHandle<Qelvm::StructObject> mine = Letters("ab");
  Qel::HBHandle<Qelvm::StructObject> theirs = Struct();
  theirs->AddValueByKey(Id("b"), Int(20), false, false);
  theirs->AddValueByKey(Id("c"), Int(30), false, false);
  Step();
  // The first flag chooses replacement: false keeps mine's b at 2 and only adds c as 30, and Merge
  // with true then sets b to 20.
  ASSERT_TRUE(mine->MergeQelvm(theirs.GetHandle(), false, false, nullptr));
  Step();
  EXPECT_EQ(IntAt(*mine.Get(), "b"), 2);
  EXPECT_EQ(IntAt(*mine.Get(), "c"), 30);
  ASSERT_TRUE(mine->Merge(theirs, true, false));
  EXPECT_EQ(IntAt(*mine.Get(), "b"), 20);

  // Recursive: nested structs under one key are merged; an unowned one is first copied.
  Qel::HBHandle<Qelvm::StructObject> inner_mine = Letters("x");
  Qel::HBHandle<Qelvm::StructObject> inner_theirs = Letters("xy");
  mine->AddValueByKey(Id("n"), H(Variant(VTag::Struct, inner_mine.GetHandle())), true, false);
  theirs->AddValueByKey(Id("n"), H(Variant(VTag::Struct, inner_theirs.GetHandle())), false, false);
  Step();
  // Recursive merge without replacement. Mine's private n points to an unowned struct, so it is
  // copied before theirs' y is added, and inner_mine itself keeps only x.
  ASSERT_TRUE(mine->MergeQelvm(theirs.GetHandle(), false, true, nullptr));
  Step();
  const Variant n = mine->EntryTable()[3].value;
  EXPECT_NE(n.Payload(), inner_mine.GetHandle());
  // The merged nested value carries Owned and Literal and keeps the Private flag of the entry it
  // replaced.
  EXPECT_TRUE(n.HasFlags(VFlag::Owned | VFlag::Literal | VFlag::Private));
  auto* merged = static_cast<Qelvm::Assoc*>(n.Referent());
  EXPECT_EQ(Support::KeyTexts(*merged), (Strings{"x", "y"}));
  EXPECT_EQ(IntAt(*merged, "x"), 1);
  EXPECT_EQ(Support::KeyTexts(*inner_mine.Get()), (Strings{"x"}));
  // Without recursion the whole value is replaced.
  ASSERT_TRUE(mine->MergeQelvm(theirs.GetHandle(), true, false, nullptr));
  // Replacement without recursion stores theirs' struct by slot, and the entry stays private.
  EXPECT_EQ(mine->EntryTable()[3].value.Payload(), inner_theirs.GetHandle());
  EXPECT_TRUE(mine->EntryTable()[3].value.IsPrivate());
}

TEST_P(Assoc, RemoveKeyByNamesInArraysAndStructs) {
  Qel::HBHandle<Qelvm::StructObject> s = Letters("abcdef");
  Qel::HBHandle<Qelvm::StructObject> names = Letters("bc");
  Qel::HBHandle<Qelvm::ArrayObject> list = Qelvm::ArrayObject::New(*machine_, 3, nullptr);
  list->SetQelvmValue(0, Id("e"));
  list->SetQelvmValue(1, Int(7));
  list->SetQelvmValue(2, Variant(VTag::Struct, names.GetHandle()));
  Step();
  // Removing by an array removes each identifier element and each key of a struct element: e, b
  // and c, three in all. The integer 7 is skipped with a message.
  EXPECT_EQ(s->RemoveKey(Variant(VTag::Array, list.GetHandle()), nullptr), 3);
  Step();
  EXPECT_EQ(Support::KeyTexts(*s.Get()), (Strings{"a", "d", "f"}));
  EXPECT_EQ(Messages(), (Strings{"RemoveKey(): Cannot remove type integer form a struct\n"}));
  // Repeating the struct removes nothing, since b and c are gone, and a missing identifier also
  // returns 0.
  EXPECT_EQ(s->RemoveKey(Variant(VTag::Struct, names.GetHandle()), nullptr), 0);
  EXPECT_EQ(s->RemoveKey(Id("zz"), nullptr), 0);
  // A table removes only the key itself.
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  t->SetQelvmValue(Id("b"), Int(1), false, true, nullptr);
  // The table looks for the struct itself as a key, finds none, and keeps b.
  EXPECT_EQ(t->RemoveKey(Variant(VTag::Struct, names.GetHandle()), nullptr), 0);
  EXPECT_EQ(t->Entries(), 1);
}

TEST_P(Assoc, WeakFlagsRefileTheItem) {
  Qel::HBHandle<Qelvm::TableObject> other = Table();
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  const Qelvm::ItemLists& lists = machine_->Lists();
  // The item made last, t, heads the live list.
  EXPECT_EQ(lists.live_items, t.GetHandle());
  // Weak keys move t from the live list to the weak list, leaving other at the live head.
  t->MakeKeysWeak(true);
  Step();
  EXPECT_EQ(lists.weak_items, t.GetHandle());
  EXPECT_EQ(lists.live_items, other.GetHandle());
  // Clearing weak values alone keeps t on the weak list while its keys are still weak.
  t->MakeValuesWeak(false);
  EXPECT_TRUE(t->HasWeakKeys());
  EXPECT_EQ(lists.weak_items, t.GetHandle());
  // Clearing the last weak flag moves t back to the head of the live list, linked ahead of other.
  t->MakeKeysWeak(false);
  Step();
  EXPECT_EQ(lists.weak_items, 0u);
  EXPECT_EQ(lists.live_items, t.GetHandle());
  EXPECT_EQ(t->NextItem(), other.GetHandle());
  EXPECT_EQ(other->PreviousItem(), t.GetHandle());
}

TEST_P(Assoc, CollectorHooks) {
  Qel::HBHandle<Qelvm::TableObject> t = Table();
  Qel::HBHandle<Qelvm::StructObject> key = Struct();
  Qel::HBHandle<Qelvm::StructObject> value = Struct();
  t->SetQelvmValue(Variant(VTag::Struct, key.GetHandle()), Variant(VTag::Struct, value.GetHandle()),
                   false, true, nullptr);
  t->MakeKeysWeak(true);
  Step();
  // With weak keys, marking reaches the value struct but not the key struct.
  t->MarkAllItems();
  EXPECT_FALSE(key->ItemFlags() & Qelvm::ItemFlag::Marked);
  EXPECT_TRUE(value->ItemFlags() & Qelvm::ItemFlag::Marked);
  // Only the unmarked key is swept; it goes onto the garbage list, and its cell reports IsGarbage.
  EXPECT_FALSE(t->SweepGarbage());
  EXPECT_FALSE(value->SweepGarbage());
  EXPECT_TRUE(key->SweepGarbage());
  EXPECT_EQ(machine_->Lists().garbage_items, key.GetHandle());
  EXPECT_TRUE(Variant(VTag::Struct, key.GetHandle()).IsGarbage());
  Step();
  // A dependents search finds the value through the table.
  EXPECT_TRUE(t->References(Variant(VTag::Struct, value.GetHandle())));
  // PurgeWeakItems drops the entry whose key is garbage, leaving the table empty.
  t->PurgeWeakItems();
  EXPECT_EQ(t->Entries(), 0);
}

TEST_P(Assoc, SizesOutsideTheLimitsAreRefused) {
  // One past the largest valid count is refused for a struct, and -1 for a table; both messages
  // state the same range.
  EXPECT_FALSE(Qelvm::StructObject::New(*machine_, 134217726, nullptr));
  EXPECT_FALSE(Qelvm::TableObject::New(*machine_, -1, nullptr));
  EXPECT_EQ(Messages(),
            (Strings{"Illegal Qel::Struct size of 134217726. Valid sizes 0..134217725 ",
                     "Illegal Qel::Table size of -1. Valid sizes 0..134217725 "}));
}

// Names the two runs after the parameter, so the test names show which mode ran.
INSTANTIATE_TEST_SUITE_P(Compaction, Assoc, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CompactedBetweenSteps" : "InPlace";
                         });

}  // namespace
