/*
 * Checks the library's text and name-table types against the counting client heap: how composed
 * text grows and how it behaves when memory is refused, resizing, the string-to-index map's dense
 * indices and lookups, the fixed indices of the basic type names, and the cleanup list that frees
 * lazily made statics. Each test gets a fresh heap from LibraryHeapTest, whose teardown fails the
 * test if any block is still live.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/cleanup.h"
#include "motion/sstring.h"
#include "motion/string_to_int_map.h"
#include "motion/type_dictionary.h"
#include "tests/motion/test_heap.h"

namespace {

using MotionTest::ClientMemory;
using ZiDivu::sstring;
using ZiDivu::stringToIntMap;

class Text : public MotionTest::LibraryHeapTest {};

TEST_F(Text, ComposedTextGrowsByAdding) {
  sstring name;
  EXPECT_EQ(name.length(), 0u);
  EXPECT_STREQ(name.c_str(), "");
  ASSERT_TRUE(name.add("consolePersistList<"));
  ASSERT_TRUE(name.add("int32"));
  ASSERT_TRUE(name.add(">"));
  EXPECT_STREQ(name.c_str(), "consolePersistList<int32>");
  // The last request is 25 characters plus the terminator, 26 bytes, plus the heap's payload
  // header.
  EXPECT_EQ(name.length(), 25u);
  EXPECT_EQ(ClientMemory::live.size(), 1u) << "the old array is freed at each add";
  EXPECT_EQ(ClientMemory::requests.back(), 26u + ZiDivu::genericmm::payloadOffset);
}

TEST_F(Text, AddThatFindsNoMemoryKeepsTheText) {
  sstring name;
  ASSERT_TRUE(name.add("abc"));
  // With refuse_after at 0 the next request gets null, so add fails and the earlier text is kept.
  ClientMemory::refuse_after = 0;
  EXPECT_FALSE(name.add("def"));
  EXPECT_STREQ(name.c_str(), "abc");
}

TEST_F(Text, ResizeKeepsWhatFitsAndZeroFills) {
  sstring text;
  ASSERT_TRUE(text.assign("abcdef", 6));
  ASSERT_TRUE(text.resize(3));
  EXPECT_STREQ(text.c_str(), "abc");
  // Growing zero-fills the new bytes, so the text still ends after "abc" and length stays 3.
  // Resizing to 0 then releases the array and leaves data null.
  ASSERT_TRUE(text.resize(5));
  EXPECT_EQ(text.length(), 3u);
  ASSERT_TRUE(text.resize(0));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), nullptr);
}

// Indices start at 0 and follow the order of first insertion. Adding an existing name returns its
// index and does not grow the table, and indices outside 0 to size - 1 give a null name.
TEST_F(Text, NamesGetDenseIndicesInOrderOfFirstInsertion) {
  stringToIntMap map;
  EXPECT_EQ(map.add("motion"), 0);
  EXPECT_EQ(map.add("alpha"), 1);
  EXPECT_EQ(map.add("zeta"), 2);
  EXPECT_EQ(map.add("alpha"), 1);
  EXPECT_EQ(map.getSize(), 3);
  EXPECT_STREQ(map.getName(0), "motion");
  EXPECT_STREQ(map.getName(2), "zeta");
  EXPECT_EQ(map.getName(-1), nullptr);
  EXPECT_EQ(map.getName(3), nullptr);
}

TEST_F(Text, LookupWithoutInsertLeavesTheTableAlone) {
  stringToIntMap map;
  map.add("motion");
  // find with false only looks the name up, and the table size stays 1.
  EXPECT_EQ(map.find("metadata", false), -1);
  EXPECT_EQ(map.getIndex("metadata"), -1);
  EXPECT_EQ(map.getSize(), 1);
}

// Names are matched by content, not by pointer, so the second string finds the index of the first.
TEST_F(Text, EqualTextsAtDifferentAddressesAreOneName) {
  const std::string first = "nameMap";
  const std::string second = "nameMap";
  stringToIntMap map;
  map.add("a");
  EXPECT_EQ(map.add(first.c_str()), 1);
  EXPECT_EQ(map.getIndex(second.c_str()), 1);
}

TEST_F(Text, ManyNamesStayFindable) {
  std::vector<std::string> names;
  // (i * 37) % 200 visits 0 to 199 once each because 37 and 200 share no factor, so there are 200
  // distinct names in scrambled order and names[i] should get index i.
  for (int i = 0; i < 200; ++i) names.push_back("type" + std::to_string((i * 37) % 200));
  stringToIntMap map;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(map.add(names[i].c_str()), i);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(map.getIndex(names[i].c_str()), i);
}

TEST_F(Text, FullHeapGivesNoIndex) {
  stringToIntMap map;
  ClientMemory::refuse_after = 0;
  // A refused allocation gives no index, and the table keeps no partial entry.
  EXPECT_EQ(map.add("motion"), -1);
  EXPECT_EQ(map.getSize(), 0);
}

TEST_F(Text, BasicTypeNamesHoldTheirFixedIndices) {
  stringToIntMap table;
  ASSERT_TRUE(ZiDivu::typeDictionary::init(table));
  EXPECT_EQ(table.getSize(), 13);
  EXPECT_EQ(table.getIndex("int16"), ZiDivu::int16Type);
  EXPECT_EQ(ZiDivu::int16Type, 2);
  EXPECT_EQ(table.getIndex("int32"), 4);
  EXPECT_EQ(table.getIndex("uint32"), 5);
  EXPECT_EQ(table.getIndex("bool"), 8);
  EXPECT_EQ(table.getIndex("float"), 9);
  EXPECT_EQ(table.getIndex("longDouble"), 11);
  EXPECT_EQ(table.getIndex("string"), 12);
}

// A cleanup object guarding a lazily made text, as the library's statics do.
struct LazyName : ZiDivu::cleanupObject {
  void cleanup() override {
    ZiDivu::heapDelete(text);
    text = nullptr;
    order.push_back(tag);
  }
  sstring* text = nullptr;
  char tag = '?';
  static inline std::string order;
};

TEST_F(Text, CleanupsRunNewestFirstAndTwiceIsHarmless) {
  LazyName::order.clear();
  LazyName older;
  older.tag = 'a';
  LazyName newer;
  newer.tag = 'b';
  newer.ref();
  older.text = ZiDivu::heapNew<sstring>();
  newer.text = ZiDivu::heapNew<sstring>();
  ASSERT_TRUE(newer.text->add("made lazily"));

  // The first pass runs the newer object's cleanup before the older one's, so the tags read "ba".
  // Only the first two characters are checked, because a second pass may add more.
  ZiDivu::cleanupObject::cleanupAll();
  EXPECT_EQ(older.text, nullptr);
  EXPECT_EQ(newer.text, nullptr);
  ZiDivu::cleanupObject::cleanupAll();
  EXPECT_EQ(LazyName::order.substr(0, 2), "ba");
  // Both texts, including the one that grew by add, are back in the client heap.
  EXPECT_TRUE(ClientMemory::live.empty());
}

}  // namespace
