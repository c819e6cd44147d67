/*
 * Checks the identifier bank, which interns names without regard to case, keeps the spelling of a
 * name's first use and hashes by its lowercase text. Each identifier holds the interned string of
 * its spelling. GetIdent hands out counted handles and GetIdentHandle bare ids. Flush drops
 * identifiers that nobody counts or has marked, after which the string bank's own flush can drop
 * their strings. Compaction, the listing format and the reports for a missing string bank or
 * exhausted handles are covered as well.
 */
#include "script/vm/qelvm_ident.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::IdentObject;
using IdentHandle = Qel::HBHandle<IdentObject>;

class IdentBankTest : public ::testing::Test {
 protected:
  Qelvm::IdentBank& bank() { return *machine_->Idents(); }
  // Returns a counted handle, unlike GetIdentHandle.
  IdentHandle get(const char* text) { return bank().GetIdent(text, nullptr); }

  Support::VmMachine machine_;
};

// Three spellings meet on one identifier, which keeps "SpiceRack"; its CRC is that of the
// lowercase text, and its length is the 9 characters.
TEST_F(IdentBankTest, CaseInsensitiveAndKeepingTheFirstSpelling) {
  const IdentHandle first = get("SpiceRack");
  const IdentHandle lower = get("spicerack");
  const IdentHandle upper = get("SPICERACK");
  ASSERT_TRUE(first);
  EXPECT_EQ(lower.GetHandle(), first.GetHandle());
  EXPECT_EQ(upper.GetHandle(), first.GetHandle());
  EXPECT_STREQ(upper->Text(), "SpiceRack");
  EXPECT_EQ(first->CRC(), Qel::GetIdentCRC("spicerack"));
  EXPECT_EQ(first->Length(), 9);
  EXPECT_FALSE(first->IsBlank());
  // Its spelling is the interned string of the first use.
  const Qel::HBHandle<Qel::StringInterface> spelling = first->String();
  EXPECT_EQ(spelling.GetHandle(), machine_->Strings()->FindString("SpiceRack").GetHandle());
  // Looking the name up in other spellings creates no second string.
  EXPECT_FALSE(machine_->Strings()->FindString("spicerack"));
  EXPECT_EQ(bank().GetIdentHandle("sPiCeRaCk", nullptr), first.GetHandle());
  EXPECT_TRUE(machine_.Reports().empty());
}

// A bare id adds no count; a live handle adds one and gives it back when it goes out of scope.
TEST_F(IdentBankTest, GetIdentCountsAndGetIdentHandleDoesNot) {
  const uint32_t id = bank().GetIdentHandle("knife", nullptr);
  IdentObject* knife = static_cast<IdentObject*>(machine_->Object(id));
  EXPECT_EQ(knife->RefCount(), 0);
  {
    const IdentHandle held = get("Knife");
    EXPECT_EQ(knife->RefCount(), 1);
  }
  EXPECT_EQ(knife->RefCount(), 0);
  // A null name gives id 0.
  EXPECT_EQ(bank().GetIdentHandle(nullptr, nullptr), 0u);
}

// Lookups by text in any case, or by the CRC of the lowercase text, return only identifiers that
// already exist.
TEST_F(IdentBankTest, FindingNeverCreates) {
  EXPECT_FALSE(bank().FindIdent("Whisk"));
  const IdentHandle whisk = get("Whisk");
  EXPECT_EQ(bank().FindIdent("WHISK").GetHandle(), whisk.GetHandle());
  EXPECT_EQ(bank().FindIdentByCrc(Qel::GetIdentCRC("whisk")).GetHandle(), whisk.GetHandle());
  EXPECT_FALSE(bank().FindIdentByCrc(Qel::GetIdentCRC("ladle")));
  EXPECT_FALSE(bank().FindIdent(nullptr));
}

// ConcatIdents joins the texts and looks the result up like any name: "ab" + "C" finds the
// existing "ABC", while "C" + "ab" makes "Cab", keeping both parts' spellings.
TEST_F(IdentBankTest, ConcatenationFindsOrMakesTheWholeName) {
  const IdentHandle ab = get("ab");
  const IdentHandle c = get("C");
  const IdentHandle abc = get("ABC");
  EXPECT_EQ(bank().ConcatIdents(ab, c, nullptr).GetHandle(), abc.GetHandle());
  const IdentHandle cab = bank().ConcatIdents(c, ab, nullptr);
  ASSERT_TRUE(cab);
  EXPECT_STREQ(cab->Text(), "Cab");
  EXPECT_EQ(cab->CRC(), Qel::GetIdentCRC("cab"));
  EXPECT_EQ(get("CAB").GetHandle(), cab.GetHandle());
}

TEST_F(IdentBankTest, FlushReleasesTheSpelling) {
  const IdentHandle kept = get("Kept");
  get("Dropped");
  // Counted by its identifier, and by the handle FindString answers.
  EXPECT_EQ(machine_->Strings()->FindString("Dropped")->RefCount(), 2);
  // Only "Dropped" has no holder, so Flush removes exactly one identifier.
  EXPECT_EQ(bank().Flush(), 1);
  EXPECT_FALSE(bank().FindIdent("dropped"));
  // The string went unreferenced with its identifier and goes with the strings' flush.
  EXPECT_EQ(machine_->Strings()->FindString("Dropped")->RefCount(), 1);
  EXPECT_EQ(machine_->Strings()->Flush(), 1);
  EXPECT_TRUE(bank().FindIdent("kept"));
  EXPECT_TRUE(machine_->Strings()->FindString("Kept"));
}

// The identifier is marked but uncounted, so it survives one bank flush, and the string it holds
// survives the string bank's flush.
TEST_F(IdentBankTest, AMarkedIdentifierKeepsItsString) {
  const uint32_t id = bank().GetIdentHandle("Marked", nullptr);
  machine_->Object(id)->Mark();
  EXPECT_EQ(bank().Flush(), 0);
  EXPECT_EQ(machine_->Strings()->Flush(), 0);
  EXPECT_TRUE(bank().FindIdent("marked"));
  // Both marks were cleared by their flushes.
  EXPECT_EQ(bank().Flush(), 1);
  EXPECT_EQ(machine_->Strings()->Flush(), 1);
}

// Thirty names are made and only the fifteen odd-numbered ones kept. After both flushes and a
// compaction, kept[k] must still read "Name" followed by 2k+1 (kept[0] is Name1, kept[14] is
// Name29), and lookup by text must return the same handle.
TEST_F(IdentBankTest, IdentifiersSurviveCompaction) {
  std::vector<IdentHandle> kept;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "Name" + std::to_string(i);
    IdentHandle ident = get(name.c_str());
    if (i % 2) kept.push_back(ident);
  }
  bank().Flush();
  machine_->Strings()->Flush();
  machine_->ItemHeap().Compact();
  for (size_t k = 0; k < kept.size(); ++k) {
    const std::string name = "Name" + std::to_string(2 * k + 1);
    EXPECT_STREQ(kept[k]->Text(), name.c_str());
    EXPECT_EQ(bank().FindIdent(name.c_str()).GetHandle(), kept[k].GetHandle());
  }
}

// After a two-line header, each identifier is listed as its handle in eight hex digits, its count
// in seven columns and its quoted text; Oven's count of 1 is the handle held here.
TEST_F(IdentBankTest, ListingQuotesTheText) {
  const IdentHandle ident = get("Oven");
  machine_.Output().Clear();
  bank().List();
  char line[64];
  std::snprintf(line, sizeof(line), "0x%08x:%7u : 'Oven'\n", ident.GetHandle(), 1u);
  const std::string listed = machine_.Output().Joined();
  EXPECT_EQ(listed.rfind("Identifier List:\nHandle    :  Refs  : Identifier Text\n", 0), 0u);
  EXPECT_NE(listed.find(line), std::string::npos) << listed;
  // The machine's five predefined identifiers are listed as well.
  unsigned bytes = machine_->ItemHeap().GetRealSize(ident.Get());
  for (const IdentHandle* predefined :
       {&machine_->ModuleIdent(), &machine_->BaseIdent(), &machine_->InitIdent(),
        &machine_->DeinitIdent(), &machine_->ClassIdent()}) {
    bytes += machine_->ItemHeap().GetRealSize(predefined->Get());
  }
  EXPECT_NE(listed.find("Total idents: 6 (" + std::to_string(bytes) + " bytes)\n"),
            std::string::npos)
      << listed;
}

// Before Init, GetIdentHandle returns 0 and reports nothing; Init refuses a size of 0 and accepts
// 8, even when called twice.
TEST(IdentBank, FailuresAreRaised) {
  Support::VmMachine machine(false);
  Qelvm::IdentBank bank(machine.Get());
  EXPECT_EQ(bank.GetIdentHandle("x", nullptr), 0u);
  EXPECT_TRUE(machine.Reports().empty());
  EXPECT_FALSE(bank.Init(0));
  EXPECT_TRUE(bank.Init(8));
  EXPECT_TRUE(bank.Init(8));
  // No string bank exists before Init, so no string can be made for the name.
  EXPECT_EQ(bank.GetIdentHandle("x", nullptr), 0u);
  EXPECT_EQ(machine.Messages(),
            (std::vector<std::string>{"Unable to create string 'x'",
                                      "unable to create string for ident 'x'"}));
}

// With 1000 handles and all but one taken by 8-byte blocks, the name's string takes the last
// handle and the identifier itself fails, reporting the heap's message and then the bank's.
TEST(IdentBank, FailedAllocationsAreRaised) {
  Support::VmMachine machine(false);
  machine->ConfigMemHandles(1000, 0);
  ASSERT_TRUE(machine->Init());
  VUR::HBMemManager& heap = machine->ItemHeap();
  uint32_t id = 0;
  while (heap.TotalHandles() - heap.HandlesInUse() > 1) ASSERT_TRUE(machine->NewBlock(8, id));

  // The last handle serves the name's string; none is left for the identifier.
  EXPECT_FALSE(machine->Idents()->GetIdent("stuck", nullptr));
  // The heap's shortage is the machine's error before the bank reports its own.
  EXPECT_EQ(machine.Messages(), (std::vector<std::string>{"Out of memory handles",
                                                          "unable to create ident 'stuck'"}));
  // Held, so that the collection the next shortage runs cannot free its handle.
  const Qel::HBHandle<Qelvm::StringObject> stuck = machine->Strings()->FindString("stuck");
  EXPECT_TRUE(stuck);

  // Now the string cannot be made either.
  machine.ClearReports();
  EXPECT_FALSE(machine->Idents()->GetIdent("other", nullptr));
  const std::vector<std::string> messages = machine.Messages();
  // The four reports come in order: the heap's, the string allocator's (checked only by its
  // prefix), the string bank's and the identifier bank's.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Out of memory handles");
  EXPECT_EQ(messages[1].rfind("cannot allocate string of ", 0), 0u);
  EXPECT_EQ(messages[2], "Unable to create string 'other'");
  EXPECT_EQ(messages[3], "unable to create string for ident 'other'");
}

}  // namespace
