/*
 * Checks consolePersistList against hand-built little-endian byte streams: how type names are
 * composed, how lists of basic values, strings, nested lists, inline objects and pointers are laid
 * out, and how loading resizes, overwrites and deletes. StoreField and LoadField wrap one list as
 * the field "field" through the Store and Load helpers, so the bytes hold that field's encoding
 * alone. The PersistenceTest fixture registers the test types before each test and closes the
 * library's statics after it, so every test starts with the writer's type table at its 13 basic
 * names. The last tests cover failed loads, resizing under a refusing heap, swapping and
 * arrayIterator copies.
 */
#include "motion/persist_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/motion/storable_types.h"
#include "tests/support/byte_builder.h"

namespace {

using Bytes::Order;
using MotionTest::bigNode;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::node;
using MotionTest::sample;
using MotionTest::Store;
using Support::ByteBuilder;
using ZiDivu::archive;
using ZiDivu::consolePersistList;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;
using ZiDivu::sstring;

// Every expected stream is little-endian to match what the binary archive writes, so a count of 3
// is the bytes 3, 0, 0, 0.
ByteBuilder Stream() { return ByteBuilder(Order::Little); }

template <class T>
ByteList StoreField(T& field) {
  // A basic or list field is written with no tag or name of its own, so these bytes are exactly
  // the field's encoding.
  return Store([&](archive& out) { out.persist("field", field); });
}

template <class T>
bool LoadField(const ByteList& bytes, T& field) {
  // The result is the archive's finishLoading, so a load that failed inside the lambda still shows
  // as false.
  return Load(bytes, [&](archive& in) { in.persist("field", field); });
}

std::vector<int> Values(const consolePersistList<int>& list) {
  return std::vector<int>(list.begin(), list.end());
}

// The fixture resets the registry after each test, which keeps the type indices in the streams
// below stable from test to test.
class PersistList : public MotionTest::PersistenceTest {};

TEST_F(PersistList, TypeNamesAreComposedFromTheElementNames) {
  struct Case {
    const char* got;
    const char* expected;
  };
  // Element names compose recursively: int is int32, short is int16, a pointer wraps its target as
  // ptr<...>, and a nested list nests its own list name.
  const Case cases[] = {
      {consolePersistList<int>::typeName(), "consolePersistList<int32>"},
      {consolePersistList<short>::typeName(), "consolePersistList<int16>"},
      {consolePersistList<float>::typeName(), "consolePersistList<float>"},
      {consolePersistList<sstring>::typeName(), "consolePersistList<string>"},
      {consolePersistList<node>::typeName(), "consolePersistList<node>"},
      {consolePersistList<node*>::typeName(), "consolePersistList<ptr<node>>"},
      {consolePersistList<consolePersistList<int>>::typeName(),
       "consolePersistList<consolePersistList<int32>>"},
      {consolePersistList<ZiDivu::matrixDynamic<float>*>::typeName(),
       "consolePersistList<ptr<matrixDynamic<float>>>"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.got, c.expected);
  consolePersistList<node*> list;
  EXPECT_STREQ(list.getTypeName(), "consolePersistList<ptr<node>>");
}

TEST_F(PersistList, EmptyListStoresOnlyItsSizeAndLoadsEmpty) {
  consolePersistList<int> empty;
  const ByteList bytes = StoreField(empty);
  EXPECT_EQ(bytes, (ByteList{0, 0, 0, 0}));

  consolePersistList<int> loaded;
  // The list starts non-empty so the test shows that loading replaces its contents rather than
  // appending to them.
  loaded.push_back(7);
  ASSERT_TRUE(LoadField(bytes, loaded));
  EXPECT_TRUE(loaded.empty());
}

TEST_F(PersistList, BasicListsAreTheirSizeThenTheirValues) {
  consolePersistList<int> ints;
  for (int v : {1, -2, 300}) ints.push_back(v);
  EXPECT_EQ(StoreField(ints), Stream().S32(3).S32(1).S32(-2).S32(300).Bytes());

  consolePersistList<short> shorts;
  shorts.push_back(static_cast<short>(-2));
  // The count stays 32-bit even when each element is only 16-bit.
  EXPECT_EQ(StoreField(shorts), Stream().S32(1).S16(-2).Bytes());

  consolePersistList<sstring> names;
  // push_back with no argument appends a default element, here an empty sstring.
  names.push_back();
  names.push_back();
  names[1].add("ab");
  // Each string is a 16-bit length and then its characters with no terminator, so the empty string
  // is just S16(0) and "ab" is S16(2) followed by 'a' and 'b'.
  EXPECT_EQ(StoreField(names), Stream().S32(2).S16(0).S16(2).Text("ab", false).Bytes());
}

TEST_F(PersistList, LoadingResizesToTheStoredCountAndOverwritesKeptElements) {
  const ByteList bytes = Stream().S32(2).S32(10).S32(20).Take();
  struct Case {
    std::vector<int> before;
  };
  // The list holds fewer, then fewer again, then more elements than the two stored, and each case
  // must end holding exactly 10 and 20.
  for (const Case& c : {Case{{}}, Case{{1}}, Case{{1, 2, 3, 4, 5}}}) {
    consolePersistList<int> list;
    for (int v : c.before) list.push_back(v);
    ASSERT_TRUE(LoadField(bytes, list));
    EXPECT_EQ(Values(list), (std::vector<int>{10, 20})) << c.before.size() << " before";
  }
}

TEST_F(PersistList, ListOfListsStoresEveryCountBeforeItsElements) {
  consolePersistList<consolePersistList<int>> table;
  // resize fills the table with three empty inner lists.
  table.resize(3);
  table[0].push_back(5);
  table[2].push_back(6);
  table[2].push_back(7);
  ByteBuilder expected = Stream();
  // Outer count 3, then each inner list as its count followed by its elements: 1 [5], 0 [], 2 [6,
  // 7].
  expected.S32(3).S32(1).S32(5).S32(0).S32(2).S32(6).S32(7);
  const ByteList bytes = StoreField(table);
  EXPECT_EQ(bytes, expected.Bytes());

  consolePersistList<consolePersistList<int>> loaded;
  ASSERT_TRUE(LoadField(bytes, loaded));
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(Values(loaded[0]), (std::vector<int>{5}));
  EXPECT_TRUE(loaded[1].empty());
  EXPECT_EQ(Values(loaded[2]), (std::vector<int>{6, 7}));
}

TEST_F(PersistList, ObjectElementsStoreInlineWithoutTypeNames) {
  consolePersistList<sample> samples;
  // The three floats are forwarded to the sample constructor.
  samples.push_back(1.0f, 2.0f, 3.0f);
  samples.push_back(-1.0f, 0.5f, 0.0f);
  const ByteList bytes = StoreField(samples);
  // Elements stored by value go through their own persist alone, with no pointer tag, stream index
  // or type name: the count 2 and then six floats.
  EXPECT_EQ(bytes, Stream().S32(2).F32(1).F32(2).F32(3).F32(-1).F32(0.5f).F32(0).Bytes());

  consolePersistList<sample> loaded;
  ASSERT_TRUE(LoadField(bytes, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].x, -1.0f);
  EXPECT_EQ(loaded[1].y, 0.5f);
}

TEST_F(PersistList, BaseFieldStoresOnlyTheBasesFieldsInline) {
  bigNode big;
  big.value = 4;
  big.extra = 9;
  // A null pointer carries the writer's index of its field's type, "node": 13 when the
  // field is a node, 14 when the writer met "bigNode" first.
  ByteBuilder base_only = Stream();
  // Only node's fields appear: value 4, then two null pointers, each written as tag 0, type index
  // 13 and id -1; extra is not written.
  base_only.S32(4).U8(0).S32(13).S32(-1).U8(0).S32(13).S32(-1);
  EXPECT_EQ(StoreField(static_cast<node&>(big)), base_only.Bytes());

  ByteBuilder whole = Stream();
  // Storing the bigNode itself writes its "@node" part inline first, with the null pointers now at
  // index 14, and then extra as S16(9).
  whole.S32(4).U8(0).S32(14).S32(-1).U8(0).S32(14).S32(-1).S16(9);
  EXPECT_EQ(StoreField(big), whole.Bytes()) << "\"@node\" first, then its own field";
}

TEST_F(PersistList, PointerListStoresASharedObjectOnceAndANullAsNull) {
  node* shared = heapNew<node>(8);
  consolePersistList<node*> list;
  list.push_back(shared);
  list.push_back(nullptr);
  list.push_back(shared);

  // The writer's type table: the list's type 13, "ptr<node>" 14, "node" 15.
  ByteBuilder expected = Stream();
  // Three slots.
  expected.S32(3);
  // The first slot brings a new object: tag 1, stream index 0, the 4-character name "node", then
  // its value 8.
  expected.U8(1).S32(0).S16(4).Text("node", false).S32(8);
  expected.U8(0).S32(15).S32(-1).U8(0).S32(15).S32(-1);
  expected.U8(0).S32(15).S32(-1);
  // The third slot is a reference, tag 0, to object id 0, which is the object the first slot
  // brought, so it is not written again.
  expected.U8(0).S32(15).S32(0);
  EXPECT_EQ(StoreField(list), expected.Bytes());

  consolePersistList<node*> loaded;
  ASSERT_TRUE(LoadField(expected.Bytes(), loaded));
  ASSERT_EQ(loaded.size(), 3u);
  ASSERT_NE(loaded[0], nullptr);
  // Loading makes a new object rather than reusing the stored one.
  EXPECT_NE(loaded[0], shared);
  // Both references to id 0 resolve to the same loaded object.
  EXPECT_EQ(loaded[0], loaded[2]);
  EXPECT_EQ(loaded[1], nullptr);
  EXPECT_EQ(loaded[0]->value, 8);
}

TEST_F(PersistList, PointerListDeletesTheOldObjectOfEverySlotItLoads) {
  // One slot holding a null pointer of type index 13.
  const ByteList one_null = Stream().S32(1).U8(0).S32(13).S32(-1).Take();
  node* kept_slot = heapNew<node>(1);
  node* dropped_slot = heapNew<node>(2);
  consolePersistList<node*> list;
  list.push_back(kept_slot);
  list.push_back(dropped_slot);
  // The stored count is 1, so slot 0 is loaded over and slot 1 is dropped; the node left in the
  // dropped slot is freed by the fixture's TearDown.
  ASSERT_TRUE(LoadField(one_null, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(node::live().count(kept_slot), 0u) << "the loaded slot's object is deleted";
  EXPECT_EQ(node::live().count(dropped_slot), 1u) << "a dropped slot's object is not";

  // One object in two slots is deleted once.
  node* twice = heapNew<node>(3);
  consolePersistList<node*> doubled;
  doubled.push_back(twice);
  doubled.push_back(twice);
  const ByteList two_nulls = Stream().S32(2).U8(0).S32(13).S32(-1).U8(0).S32(13).S32(-1).Take();
  ASSERT_TRUE(LoadField(two_nulls, doubled));
  // The node sat in both loaded slots and is gone afterwards; live() holds each node at most once,
  // so a count of 0 means it is no longer alive.
  EXPECT_EQ(node::live().count(twice), 0u);
}

TEST_F(PersistList, ListReachedThroughAPointerLoadsUnderItsTypeName) {
  auto* list = heapNew<consolePersistList<int>>();
  list->push_back(42);
  // The list is itself a persistent, so it can be stored through a pointer like any object.
  ZiDivu::persistent* root = list;
  ByteBuilder expected = Stream();
  // Through a pointer the list is a new object: tag 1, stream index 0, its 25-character type name,
  // then its count 1 and the value 42.
  expected.U8(1).S32(0).S16(25).Text("consolePersistList<int32>", false).S32(1).S32(42);
  EXPECT_EQ(MotionTest::StoreRoot(root), expected.Bytes());
  heapDelete(root);

  auto* loaded = dynamic_cast<consolePersistList<int>*>(
      MotionTest::LoadRoot<ZiDivu::persistent>(expected.Bytes()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Values(*loaded), (std::vector<int>{42}));
  heapDelete(loaded);
}

TEST_F(PersistList, PointerToAnObjectWithAVirtualPersistentPart) {
  // sample reaches persistent only through a virtual base, so converting between sample* and
  // persistent* has to go through the object's runtime layout instead of a fixed offset.
  sample* original = heapNew<sample>(1.5f, 2.5f, 3.5f);
  const ByteList bytes = MotionTest::StoreRoot(original);
  heapDelete(original);
  sample* loaded = MotionTest::LoadRoot<sample>(bytes);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->x, 1.5f);
  EXPECT_EQ(loaded->z, 3.5f);
  heapDelete(loaded);
}

TEST_F(PersistList, HostileSizesFailTheLoadAndLeaveTheListAsItWas) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  // Each case's count is negative, larger than the elements that follow, INT32_MAX, or written in
  // only two of the four bytes a count needs.
  const Case cases[] = {
      {"negative", Stream().S32(-1).S32(5).Take()},
      {"larger than the stream", Stream().S32(3).S32(1).S32(2).Take()},
      {"largest", Stream().S32(INT32_MAX).S32(1).Take()},
      {"cut short", Stream().U16(1).Take()},
  };
  for (const Case& c : cases) {
    consolePersistList<int> list;
    list.push_back(9);
    EXPECT_FALSE(LoadField(c.bytes, list)) << c.what;
    // The failed load must leave the single 9 in place.
    EXPECT_EQ(Values(list), (std::vector<int>{9})) << c.what;
  }
  // A count that the bytes can hold is taken, and strings need two bytes each.
  consolePersistList<sstring> names;
  EXPECT_TRUE(LoadField(Stream().S32(2).S16(0).S16(0).Take(), names));
  // Three strings need at least 3 × 2 = 6 bytes, but only 4 follow the count, so the load is
  // refused.
  EXPECT_FALSE(LoadField(Stream().S32(3).S16(0).S16(0).Take(), names));
}

TEST_F(PersistList, ResizeSwapAndAppend) {
  consolePersistList<sstring> a;
  // resize and push_back report success as a bool.
  ASSERT_TRUE(a.resize(20));
  for (uint32_t i = 0; i < a.size(); ++i) a[i].add(std::to_string(i).c_str());
  ASSERT_TRUE(a.push_back());
  EXPECT_EQ(a.size(), 21u);
  // Growing from 20 to 21 elements keeps the strings already written.
  EXPECT_STREQ(a[19].c_str(), "19") << "elements survive growth";
  ASSERT_TRUE(a.resize(2));
  EXPECT_STREQ(a[1].c_str(), "1");

  consolePersistList<sstring> b;
  // swap exchanges the two lists' contents.
  a.swap(b);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.size(), 2u);

  // With refuse_after at 0 the test heap gives nothing, so the resize must fail and leave b as it
  // was; -1 lifts the limit again.
  MotionTest::ClientMemory::refuse_after = 0;
  EXPECT_FALSE(b.resize(1000));
  EXPECT_EQ(b.size(), 2u) << "nothing changed when the heap gave nothing";
  MotionTest::ClientMemory::refuse_after = -1;
}

TEST_F(PersistList, ArrayIteratorCopyStartsAtTheCurrentElement) {
  int values[4] = {1, 2, 3, 4};
  ZiDivu::arrayIterator<int> walk(values, 4);
  // One step forward: the iterator now sits on 2, with 2, 3 and 4 left.
  ++walk;
  ZiDivu::arrayIterator<int>* copy = walk.newCopy();
  ASSERT_NE(copy, nullptr);
  // getCount counts from the current position: 4 elements minus one step is 3.
  EXPECT_EQ(copy->getCount(), 3);
  EXPECT_EQ(**copy, 2);
  ZiDivu::arrayIterator<int> other(values, 1);
  // other was built over one element; after the assignment it has copy's position and end, so one
  // step reaches 3 instead of running off its own end.
  other = *copy;
  ++other;
  EXPECT_EQ(*other, 3) << "assignment takes over the position and the end";
  heapDelete(copy);
}

}  // namespace
