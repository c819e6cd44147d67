/*
 * Tests the per-image index map, which interns each identifier and string in index order and
 * copies the data32 and data64 constants. Out-of-range lookups return 0 and raise the machine's
 * exception. If interning fails, every reference taken so far is released and no map is kept. A
 * map holds its interned references until IndexMaps().Flush deletes it, which happens after its
 * image has been flushed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qelvm_images.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_image_machine.h"

namespace {

using Qel::ImageHandle;

// Three identifiers, two of them differing only in case, two strings, an integer and a float in
// data32, and one data64 value.
constexpr const char* kSource = R"(
.expression
.ident Alpha
.ident beta
.ident ALPHA
.string "one"
.string "two"
.data32 -5
.data32 float 0.5
.data64 0x0102030405060708
  push_int 0
  return
)";

class IndexMaps : public ::testing::Test {
 protected:
  ImageHandle load(const char* source) {
    const std::vector<uint8_t> bytes = Support::AssembleScript(source);
    return machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  Support::VmImageMachine machine_;
};

TEST_F(IndexMaps, InternEveryTextInIndexOrderAndCopyTheConstants) {
  const ImageHandle image = load(kSource);
  ASSERT_TRUE(image);
  const Qelvm::IndexMapHandle& map = static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->NumIdents(), 3);
  EXPECT_EQ(map->NumStrings(), 2);
  EXPECT_EQ(map->GetString(1), machine_.FindString("two"));
  EXPECT_EQ(map->GetIdent(0), machine_.FindIdent("alpha"));
  // Identifiers are one object whatever their case; the first spelling stays.
  EXPECT_EQ(map->GetIdent(2), map->GetIdent(0));
  EXPECT_STREQ(map->IdentText(2), "Alpha");
  EXPECT_STREQ(map->StringText(0), "one");
  // StringText past the end answers null without raising, as the empty Exceptions check at the end
  // confirms.
  EXPECT_EQ(map->StringText(2), nullptr);
  EXPECT_EQ(map->GetData32(0), static_cast<uint32_t>(-5));
  EXPECT_EQ(map->GetData32(1), std::bit_cast<uint32_t>(0.5f));
  EXPECT_EQ(map->GetData64(0), 0x0102030405060708ull);
  EXPECT_EQ(map->Data64Table()[0], 0x0102030405060708ull);
  // The data64 table is 8-byte aligned, so its values can be read as uint64_t in place.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(map->Data64Table()) % 8, 0u);
  // Five references are three identifiers plus two strings. There is one per entry, even though
  // ALPHA shares Alpha's object.
  EXPECT_EQ(machine_.InternedReferences(), 5);
  EXPECT_TRUE(machine_.Exceptions().empty());
}

TEST_F(IndexMaps, IndexesOutOfRangeRaiseTheMachinesException) {
  const ImageHandle image = load(kSource);
  const Qelvm::IndexMapObject& map =
      *static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap().Get();
  EXPECT_EQ(map.GetString(2), 0u);
  EXPECT_EQ(map.GetIdent(-1), 0u);
  EXPECT_EQ(map.GetData32(2), 0u);
  EXPECT_EQ(map.GetData64(1), 0u);
  std::vector<std::string> messages;
  for (const auto& raised : machine_.Exceptions()) {
    // Lookups made outside any thread raise with a null thread.
    EXPECT_EQ(raised.thread, nullptr);
    messages.push_back(raised.message);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Qelvm::IndexMap::GetString() index out of range",
                                      "Qelvm::IndexMap::GetIdent() index out of range",
                                      "Qelvm::IndexMap::GetData32() index out of range",
                                      "Qelvm::IndexMap::GetData64() index out of range"}));
}

TEST_F(IndexMaps, ReferencesAnswerForStringsAndIdentifiersOnly) {
  const ImageHandle image = load(kSource);
  const Qelvm::IndexMapObject& map =
      *static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap().Get();
  const uint32_t one = machine_.FindString("one");
  const uint32_t beta = machine_.FindIdent("beta");
  // A reference matches only under its own kind's tag. A different tag, or a zero reference,
  // answers false.
  EXPECT_TRUE(map.References(0x405, one));
  EXPECT_TRUE(map.References(0x406, beta));
  EXPECT_FALSE(map.References(0x406, one));
  EXPECT_FALSE(map.References(0x8003, one));
  EXPECT_FALSE(map.References(0x405, 0));
}

TEST_F(IndexMaps, AMapOfNoTablesHasOnlyItsFixedPart) {
  const ImageHandle image = load(".expression\n push_nil\n return\n");
  ASSERT_TRUE(image);
  const Qelvm::IndexMapObject& map =
      *static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap().Get();
  // Even with empty tables, the block holds the whole fixed object, rounded to a multiple of 8.
  EXPECT_EQ(map.BlockSize() % 8, 0u);
  EXPECT_GE(map.BlockSize(), sizeof(Qelvm::IndexMapObject));
  map.GetString(0);
  map.GetIdent(0);
  map.GetData32(0);
  map.GetData64(0);
  // Each lookup on an empty table raises once, giving four exceptions.
  EXPECT_EQ(machine_.Exceptions().size(), 4u);
}

TEST_F(IndexMaps, AFailedInterningKeepsNothing) {
  // The limit falls below the five texts, so interning stops partway through and the load fails.
  machine_.intern_limit = 3;
  EXPECT_FALSE(load(kSource));
  EXPECT_EQ(machine_.Errors(), (std::vector<std::string>{"Unable to intern an image identifier."}));
  EXPECT_EQ(machine_.IndexMaps().Count(), 0);
  EXPECT_EQ(machine_.InternedReferences(), 0);
  machine_.FlushAll();
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
}

TEST_F(IndexMaps, NoMemoryForTheMapIsRaisedOnTheThread) {
  const ImageHandle image = load(kSource);
  machine_.Fixed().FailNext(1);
  // The pointer is only compared against the raised exception's thread.
  auto* thread = reinterpret_cast<Qelvm::Thread*>(0x1000);
  EXPECT_FALSE(machine_.IndexMaps().NewIndexMap(*image.Get(), thread));
  ASSERT_EQ(machine_.Exceptions().size(), 1u);
  EXPECT_EQ(machine_.Exceptions()[0].thread, thread);
  EXPECT_EQ(machine_.Exceptions()[0].message, "Unable to allocate Qelvm::IndexMap");
}

TEST_F(IndexMaps, DeletingAMapReleasesWhatItInterned) {
  ImageHandle image = load(kSource);
  image.Release();
  EXPECT_EQ(machine_.Images().Flush(), 1);
  EXPECT_EQ(machine_.InternedReferences(), 5);  // the map is not flushed yet
  EXPECT_EQ(machine_.IndexMaps().Flush(), 1);
  EXPECT_EQ(machine_.InternedReferences(), 0);
}

}  // namespace
