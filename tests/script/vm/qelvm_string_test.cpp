/*
 * Exercises StringBank, the machine's intern table. GetString returns the one StringObject for a
 * text and makes it on first use. Matching is case-sensitive, CRC() equals VUR::StringCRC32 of the
 * text with 0xFFFFFFFF, and each held handle adds to the count. FindString and FindStringByCrc
 * only look up, and ConcatStrings interns the joined text. Flush frees strings that no handle
 * counts and no mark keeps, clearing marks as it goes. Strings live in the machine's item heap and
 * keep their handles through compaction.
 */
#include "script/vm/qelvm_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_machine.h"
#include "tests/support/tool_run.h"

namespace {

using Qelvm::StringObject;
using StringHandle = Qel::HBHandle<StringObject>;

class StringBankTest : public ::testing::Test {
 protected:
  Qelvm::StringBank& bank() { return *machine_->Strings(); }
  StringHandle get(const char* text) { return bank().GetString(text, nullptr); }

  Support::VmMachine machine_;
};

TEST_F(StringBankTest, InternsEachTextOnce) {
  const StringHandle first = get("Stove");
  const StringHandle again = get("Stove");
  const StringHandle other_case = get("stove");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.GetHandle(), again.GetHandle());
  EXPECT_NE(first.GetHandle(), other_case.GetHandle());
  // Two live handles to the same text give a count of 2. A null text yields an empty handle and no
  // report.
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_STREQ(first->Text(), "Stove");
  EXPECT_EQ(first->Length(), 5);
  EXPECT_EQ(first->CRC(), VUR::StringCRC32("Stove", 0xFFFFFFFF));
  EXPECT_FALSE(get(nullptr));
  EXPECT_TRUE(machine_.Reports().empty());
}

TEST_F(StringBankTest, FindingNeverCreates) {
  EXPECT_FALSE(bank().FindString("pan"));
  EXPECT_FALSE(bank().FindStringByCrc(VUR::StringCRC32("pan", 0xFFFFFFFF)));
  const StringHandle pan = get("pan");
  EXPECT_EQ(bank().FindString("pan").GetHandle(), pan.GetHandle());
  EXPECT_FALSE(bank().FindString("PAN"));
  EXPECT_EQ(bank().FindStringByCrc(pan->CRC()).GetHandle(), pan.GetHandle());
  EXPECT_FALSE(bank().FindString(nullptr));
}

TEST_F(StringBankTest, ConcatenationFindsOrMakesTheWholeText) {
  const StringHandle ab = get("ab");
  const StringHandle c = get("c");
  const StringHandle abc = get("abc");
  // Both splits of abc find the existing string instead of making another.
  EXPECT_EQ(bank().ConcatStrings(ab, c, nullptr).GetHandle(), abc.GetHandle());

  const StringHandle a = get("a");
  const StringHandle bc = get("bc");
  EXPECT_EQ(bank().ConcatStrings(a, bc, nullptr).GetHandle(), abc.GetHandle());

  // cab did not exist, so the join creates and interns it, and a later GetString finds the same
  // handle.
  const StringHandle cab = bank().ConcatStrings(c, ab, nullptr);
  ASSERT_TRUE(cab);
  EXPECT_STREQ(cab->Text(), "cab");
  EXPECT_EQ(cab->CRC(), VUR::StringCRC32("cab", 0xFFFFFFFF));
  EXPECT_EQ(get("cab").GetHandle(), cab.GetHandle());

  const StringHandle empty = get("");
  // Joining with the empty string gives back the other string's handle.
  EXPECT_EQ(bank().ConcatStrings(empty, ab, nullptr).GetHandle(), ab.GetHandle());
}

TEST_F(StringBankTest, BlankMeansNothingAboveASpace) {
  struct Case {
    const char* text;
    bool blank;
  };
  const Case cases[] = {
      {"", true}, {" \t\n", true}, {"\x80\xff", true}, {"  x ", false}, {"!", false}};
  for (const Case& c : cases) EXPECT_EQ(get(c.text)->IsBlank(), c.blank) << c.text;
}

TEST_F(StringBankTest, FlushFreesWhatNothingHoldsOrMarked) {
  const StringHandle held = get("held");
  // Only the numbers are kept from these temporaries, so no handle counts marked or loose
  // afterwards. The Variant below marks marked without counting it.
  const uint32_t marked = get("marked").GetHandle();
  const uint32_t loose = get("loose").GetHandle();
  Qelvm::Variant entry(Qelvm::VTag::String, marked);  // a container entry: uncounted
  entry.Mark();

  // The first flush frees only loose: held is counted and marked is marked. The flush also resets
  // marked's mark word to 0.
  EXPECT_EQ(bank().Flush(), 1);
  EXPECT_FALSE(bank().FindString("loose"));
  EXPECT_EQ(machine_->Object(loose), nullptr);
  ASSERT_TRUE(bank().FindString("marked"));
  EXPECT_EQ(static_cast<StringObject*>(machine_->Object(marked))->MarkWord(), 0u);

  // Its mark was cleared: unless it is marked again, the next flush takes it.
  EXPECT_EQ(bank().Flush(), 1);
  EXPECT_FALSE(bank().FindString("marked"));
  EXPECT_TRUE(bank().FindString("held"));
  EXPECT_EQ(bank().Flush(), 0);
}

TEST_F(StringBankTest, FlushUnlinksFromTheMiddleOfABucketChain) {
  // The table has 2048 buckets: these checksums collide in one.
  std::vector<std::string> texts;
  // Texts s0, s1 and so on are tried until three share the bucket of s0, s0 itself being the
  // first, so they form one chain.
  const uint32_t bucket = VUR::StringCRC32("s0", 0xFFFFFFFF) % 2048;
  for (int i = 0; texts.size() < 3; ++i) {
    std::string text(1, 's');
    text += std::to_string(i);
    if (VUR::StringCRC32(text.c_str(), 0xFFFFFFFF) % 2048 == bucket) texts.push_back(text);
  }
  const StringHandle first = get(texts[0].c_str());
  get(texts[1].c_str());
  const StringHandle last = get(texts[2].c_str());
  EXPECT_EQ(bank().Flush(), 1);
  EXPECT_TRUE(bank().FindString(texts[0].c_str()));
  EXPECT_FALSE(bank().FindString(texts[1].c_str()));
  EXPECT_TRUE(bank().FindString(texts[2].c_str()));
}

TEST_F(StringBankTest, StringsSurviveCompaction) {
  std::vector<StringHandle> kept;
  for (int i = 0; i < 40; ++i) {
    const std::string text = "text number " + std::to_string(i);
    StringHandle string = get(text.c_str());
    // Every third of the 40 strings is held, 14 in all. The flush frees the other 26 and leaves
    // gaps for compaction to close.
    if (i % 3 == 0) kept.push_back(string);
  }
  bank().Flush();
  const void* before = kept.back().Get();
  machine_->ItemHeap().Compact();
  // The last held string sits after freed ones, so compaction moves it. kept[k] holds the text
  // made at i = 3k, and its handle still resolves and is still found by text.
  EXPECT_NE(kept.back().Get(), before);
  for (size_t k = 0; k < kept.size(); ++k) {
    const std::string text = "text number " + std::to_string(k * 3);
    EXPECT_STREQ(kept[k]->Text(), text.c_str());
    EXPECT_EQ(bank().FindString(text.c_str()).GetHandle(), kept[k].GetHandle());
  }
}

TEST_F(StringBankTest, ListingPrintsEveryString) {
  const StringHandle tab = get("a\tb");
  const StringHandle extra = tab;
  const std::string long_text(80, 'x');
  const StringHandle longer = get(long_text.c_str());
  machine_.Output().Clear();
  bank().List();
  const std::string listed = machine_.Output().Joined();
  char line[64];
  // The refs column reads 2 because tab and extra both hold the string, and the tab prints
  // escaped.
  std::snprintf(line, sizeof(line), "0x%08x:%7u : \"a\\tb\"\n", tab.GetHandle(), 2u);
  EXPECT_NE(listed.find(line), std::string::npos) << listed;
  // The 80-character text is cut to 57 characters followed by three full stops.
  const std::string cut = std::string(57, 'x') + "...";
  EXPECT_NE(listed.find(": \"" + cut + "\"\n"), std::string::npos) << listed;
  unsigned bytes =
      machine_->ItemHeap().GetRealSize(tab.Get()) + machine_->ItemHeap().GetRealSize(longer.Get());
  // The strings of the machine's five predefined identifiers are listed as well.
  for (const Qel::HBHandle<Qelvm::IdentObject>* predefined :
       {&machine_->ModuleIdent(), &machine_->BaseIdent(), &machine_->InitIdent(),
        &machine_->DeinitIdent(), &machine_->ClassIdent()}) {
    bytes += machine_->ItemHeap().GetRealSize(machine_->Object((*predefined)->StringHandle()));
  }
  // And the name of the machine's own thread.
  bytes += machine_->ItemHeap().GetRealSize(
      machine_->Object(machine_->FindString("(machine)").GetHandle()));
  // rfind at position 0 checks that the listing starts with the header.
  EXPECT_EQ(listed.rfind("String List:\nHandle    :  Refs  : String\n", 0), 0u);
  // The 8 strings are the two made here, five identifier spellings and the thread name. The byte
  // total sums their real heap sizes.
  EXPECT_NE(listed.find("Total strings: 8 (" + std::to_string(bytes) + " bytes)\n"),
            std::string::npos)
      << listed;
}

TEST(StringBank, ReportsAMissingTableAndFailedAllocations) {
  Support::VmMachine machine(false);
  Qelvm::StringBank bank(machine.Get());
  // Before Init the bank has no table: GetString reports that, and FindStringByCrc finds nothing.
  // Init refuses a size of 0 and a second Init.
  EXPECT_FALSE(bank.GetString("x", nullptr));
  EXPECT_EQ(machine.Messages(), std::vector<std::string>{"String table has not been initialized"});
  EXPECT_FALSE(bank.FindStringByCrc(0));
  EXPECT_FALSE(bank.Init(0));
  EXPECT_TRUE(bank.Init(16));
  EXPECT_FALSE(bank.Init(16));

  // The bank's machine has no heap before Init.
  machine.ClearReports();
  EXPECT_FALSE(bank.GetString("x", nullptr));
  ASSERT_EQ(machine.Reports().size(), 1u);
  // The report starts with the fixed prefix and ends in a newline.
  EXPECT_EQ(machine.Reports()[0].message.rfind("cannot allocate string of ", 0), 0u);
  EXPECT_EQ(machine.Reports()[0].message.back(), '\n');
}

}  // namespace
