/*
 * Tests the machine's enums bank, which registers host-owned sets of enum items, fills in and
 * sorts their checksums in place, and answers value lookups by identifier checksum with the newest
 * set searched first. Adding reports name and checksum collisions but keeps the items, sets are
 * removed by name regardless of case, and List prints each set sorted by value using a copy that
 * it frees. EnumSet owns the host's item array so each test controls its lifetime.
 */
#include "script/vm/qelvm_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_enums.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_machine.h"

namespace {

using Qel::EnumItem;

// Two different names whose identifier checksums are equal.
constexpr const char* kCollidingA = "guszrictzu";
constexpr const char* kCollidingB = "kpgfslzdni";

// A host-side enum set: the items with their terminator, owned by the test.
struct EnumSet {
  // enums points into items, so items must not grow after this or the pointer would dangle; the
  // pushed item with a null name is the terminator.
  EnumSet(const char* name, std::vector<EnumItem> entries) : items(std::move(entries)) {
    items.push_back({0, nullptr, 0});
    enums = {name, items.data()};
  }
  std::vector<EnumItem> items;
  Qel::Enums enums;
};

// A named item starts with checksum 0 for Add to fill in from its name, while a pure item has no
// name and a fixed checksum.
EnumItem named(const char* name, int value) { return {0, name, value}; }
EnumItem pure(uint32_t crc, int value) { return {crc, nullptr, value}; }

class EnumsBankTest : public ::testing::Test {
 protected:
  // The machine's own build-option set is left out of these cases.
  EnumsBankTest() { bank().Clear(); }

  Qelvm::EnumsBank& bank() { return *machine_->Enums(); }
  // -999 stands for not found, since GetValue gives the outcome in its return value.
  int value_of(uint32_t crc) {
    int value = -999;
    return bank().GetValue(crc, value) ? value : -999;
  }

  Support::VmMachine machine_;
};

TEST_F(EnumsBankTest, NamedItemsAreFoundByTheirIdentifierChecksum) {
  EnumSet set("Utensils", {named("KNIFE", 4), named("Whisk", 9), pure(0xABCD, 12)});
  ASSERT_TRUE(bank().Add(&set.enums));
  EXPECT_EQ(value_of(Qel::GetIdentCRC("knife")), 4);
  EXPECT_EQ(value_of(Qel::GetIdentCRC("WHISK")), 9);
  EXPECT_EQ(value_of(0xABCD), 12);
  EXPECT_EQ(value_of(Qel::GetIdentCRC("ladle")), -999);
  // The host's items were given their checksums and sorted by them in place.
  for (size_t i = 0; i + 2 < set.items.size(); ++i) {
    EXPECT_LT(set.items[i].crc, set.items[i + 1].crc);
  }
  EXPECT_EQ(set.items.back().crc, 0u);

  // The Variant overload returns the value as an Integer cell.
  Qelvm::Variant cell;
  ASSERT_TRUE(bank().GetValue(Qel::GetIdentCRC("whisk"), cell));
  EXPECT_EQ(cell.Tag(), Qelvm::VTag::Integer);
  EXPECT_EQ(cell.ToInteger(), 9);
  EXPECT_TRUE(machine_.Reports().empty());
}

TEST_F(EnumsBankTest, CollisionsAreReportedAndTheItemsKept) {
  ASSERT_EQ(Qel::GetIdentCRC(kCollidingA), Qel::GetIdentCRC(kCollidingB));
  EnumSet first("First", {named("Red", 1), named(kCollidingA, 2),
                          pure(Qel::GetIdentCRC("green"), 3), pure(0x1234, 4)});
  EnumSet second("Second",
                 {named("RED", 10), named(kCollidingB, 20), named("Green", 30), pure(0x1234, 40)});
  ASSERT_TRUE(bank().Add(&first.enums));
  ASSERT_TRUE(bank().Add(&second.enums));
  // Each clash in the second set is reported once: a name repeated in another case, two names with
  // one checksum, a name whose checksum matches a pure item, and a repeated pure checksum.
  EXPECT_EQ(machine_.Messages(),
            (std::vector<std::string>{"Enum RED multiply defined",
                                      std::string("CRC Collision: Enums ") + kCollidingB + " and " +
                                          kCollidingA + " have the same CRC value",
                                      "CRC Collision: Enum Green already defined as pure CRC enum",
                                      "Enum 0x00001234 already defined"}));
  EXPECT_EQ(machine_.Reports()[0].event, Qel::Exception::Error);
  // The newer set answers first.
  EXPECT_EQ(value_of(Qel::GetIdentCRC("red")), 10);
  EXPECT_EQ(value_of(0x1234), 40);
  // Removal matches the set name regardless of case, after which the older set's 0x1234 value is
  // found again.
  EXPECT_TRUE(bank().Remove("second"));
  EXPECT_EQ(value_of(0x1234), 4);
}

TEST_F(EnumsBankTest, APureEnumMeetingANamedOneNamesTheNamedOne) {
  EnumSet first("First", {named("Blue", 1)});
  EnumSet second("Second", {pure(Qel::GetIdentCRC("blue"), 2)});
  bank().Add(&first.enums);
  // The message names Blue from the earlier named item, even though the later pure item is the one
  // that collides.
  bank().Add(&second.enums);
  EXPECT_EQ(machine_.Messages(),
            std::vector<std::string>{"CRC Collision: Enum Blue already defined as pure CRC enum"});
}

TEST_F(EnumsBankTest, ASetNameRepeatedInAnotherCaseIsIgnored) {
  EnumSet first("Colours", {named("Red", 1)});
  EnumSet again("COLOURS", {named("Blue", 2)});
  ASSERT_TRUE(bank().Add(&first.enums));
  // The second set is accepted but skipped, so its names are not found and nothing is reported.
  EXPECT_TRUE(bank().Add(&again.enums));
  EXPECT_EQ(value_of(Qel::GetIdentCRC("blue")), -999);
  EXPECT_EQ(again.items[0].crc, 0u);  // not even looked at
  EXPECT_TRUE(machine_.Reports().empty());
}

TEST_F(EnumsBankTest, RemoveAndClear) {
  EnumSet a("A", {named("One", 1)});
  EnumSet b("B", {named("Two", 2)});
  EnumSet c("C", {named("Three", 3)});
  for (EnumSet* set : {&a, &b, &c}) bank().Add(&set->enums);
  // Each added set holds one block on the item heap, counted here to check that Remove and Clear
  // release them.
  const size_t blocks = machine_->ItemHeap().Allocations();
  EXPECT_FALSE(bank().Remove("D"));
  EXPECT_TRUE(bank().Remove("b"));  // from the middle of the list
  EXPECT_EQ(machine_->ItemHeap().Allocations(), blocks - 1);
  EXPECT_EQ(value_of(Qel::GetIdentCRC("two")), -999);
  EXPECT_EQ(value_of(Qel::GetIdentCRC("one")), 1);
  EXPECT_TRUE(bank().Remove("C"));  // the head
  EXPECT_EQ(value_of(Qel::GetIdentCRC("one")), 1);
  bank().Clear();
  EXPECT_EQ(value_of(Qel::GetIdentCRC("one")), -999);
  EXPECT_EQ(machine_->ItemHeap().Allocations(), blocks - 3);
  // The host's data stays the host's.
  EXPECT_STREQ(a.items[0].name, "One");
}

TEST_F(EnumsBankTest, ListingOrdersEachSetByValue) {
  EnumSet older("Older", {named("Zero", 0)});
  // Newer is printed first, and its items are listed in value order -1, 2, 3, not in the order
  // given.
  EnumSet newer("Newer", {named("Three", 3), named("MinusOne", -1), pure(0xC0FFEE, 2)});
  bank().Add(&older.enums);
  bank().Add(&newer.enums);
  machine_.Output().Clear();
  const unsigned base_blocks = machine_->BaseMemory().Allocations();
  bank().List();
  EXPECT_EQ(machine_->BaseMemory().Allocations(), base_blocks);  // the sorted copy is gone
  char expected[512];
  std::snprintf(expected, sizeof(expected),
                "\nNewer Enums:\n"
                "    Value    :     Hex    :     CRC    : Enum Name\n"
                "          -1 : 0xffffffff : 0x%08x : MinusOne\n"
                "           2 : 0x00000002 : 0x00c0ffee : \n"
                "           3 : 0x00000003 : 0x%08x : Three\n"
                "\nOlder Enums:\n"
                "    Value    :     Hex    :     CRC    : Enum Name\n"
                "           0 : 0x00000000 : 0x%08x : Zero\n",
                Qel::GetIdentCRC("minusone"), Qel::GetIdentCRC("three"), Qel::GetIdentCRC("zero"));
  EXPECT_EQ(machine_.Output().Joined(), expected);
}

TEST_F(EnumsBankTest, ListingFallsBackToChecksumOrder) {
  EnumSet set("Set", {named("Three", 3), named("MinusOne", -1), pure(0x10, 2)});
  bank().Add(&set.enums);
  // Failing the next allocation stops List from making its sorted copy.
  machine_.Memory().FailNext(1);
  machine_.Output().Clear();
  bank().List();
  const std::string listed = machine_.Output().Joined();
  const size_t pure_line = listed.find("           2 : 0x00000002 : 0x00000010 : \n");
  ASSERT_NE(pure_line, std::string::npos) << listed;
  // 0x10 sorts before any name's checksum here.
  const bool names_after = listed.find("MinusOne") > pure_line && listed.find("Three") > pure_line;
  EXPECT_TRUE(names_after) << listed;
}

TEST_F(EnumsBankTest, ListingWithNothingRegistered) {
  machine_.Output().Clear();
  bank().List();
  // With no sets registered, List prints this single line instead of any set headers.
  EXPECT_EQ(machine_.Output().Joined(), "   No enums defined\n");
}

}  // namespace
