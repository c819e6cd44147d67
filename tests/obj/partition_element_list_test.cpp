/*
 * Tests Partition's lists of entries, one list per element base name, each list a chain of
 * entries. They cover where new lists and entries are placed and the two ways of removing them.
 * They also cover how filing stops when the fixed entry pool is used up and resumes once blocks
 * are freed. Elements come from PartitionFixture's AddBox on one object made in SetUp.
 */
#include "obj/partition_element_list.h"

#include <gtest/gtest.h>

#include "core/mem.h"
#include "obj/partition_cell.h"
#include "tests/obj/partition_fixture.h"

namespace ObjTest {
namespace {

// A second base name, so that filing makes two lists.
constexpr checksum32 kOtherClass = 0xBDCF4E21;

class PartitionElementListTest : public PartitionFixture {
 protected:
  void SetUp() override {
    PartitionFixture::SetUp();
    object_ = MakeObject();
  }

  Obj::Object* object_ = nullptr;
};

TEST_F(PartitionElementListTest, NewListsAndEntriesGoAtTheHeadOfTheirChains) {
  BoxElement* first = AddBox(*object_, Box(0, 0, 1, 1));
  BoxElement* second = AddBox(*object_, Box(0, 0, 1, 1));
  BoxElement* other = AddBox(*object_, Box(0, 0, 1, 1));
  // Giving this element a different base name sends it to its own list.
  other->base_name = kOtherClass;
  Obj::Partition partition;
  Obj::PartitionableElement* elements[] = {first, second, other, nullptr};
  // Elements are filed in order from a nullptr-terminated array. The list for kOtherClass, made
  // last, ends up first, and second's entry comes before first's; each entry records the element's
  // own partition element.
  ASSERT_TRUE(partition.AddElements(first->PartitionElement().Get(), elements));

  const Obj::PartitionElementList* list = partition.GetLists().GetFirst();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetType(), kOtherClass);
  const Obj::PartitionElementList* boxes = list->GetNext();
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(boxes->GetType(), BoxElement::s_Type());
  EXPECT_EQ(boxes->GetNext(), nullptr);
  ASSERT_EQ(boxes->CountEntries(), 2);
  EXPECT_EQ(boxes->GetFirstEntry()->element, second);
  EXPECT_EQ(boxes->GetFirstEntry()->partition_element, second->PartitionElement().Get());
  EXPECT_EQ(boxes->GetFirstEntry()->next->element, first);
}

TEST_F(PartitionElementListTest, RemovingTakesTheFirstEntryOfAnElementOrEveryEntryOfAPartitionElement) {
  BoxElement* first = AddBox(*object_, Box(0, 0, 1, 1));
  // Passing own = false makes this element take the object's existing partition element for its
  // class.
  BoxElement* shared = AddBox(*object_, Box(0, 0, 1, 1), false);
  Obj::Partition partition;
  Obj::PartitionableElement* both[] = {first, shared, nullptr};
  // Filing both elements twice gives four entries in the one box list.
  ASSERT_TRUE(partition.AddElements(nullptr, both));
  ASSERT_TRUE(partition.AddElements(nullptr, both));
  const Obj::PartitionElementList* list = partition.GetLists().Find(BoxElement::s_Type());
  ASSERT_EQ(list->CountEntries(), 4);

  // Only one of first's two entries goes, which leaves 3 entries, one of them first's.
  partition.RemovePartitionableElement(first);
  EXPECT_EQ(list->CountEntries(), 3);
  EXPECT_EQ(EntriesIn(partition, first), 1);
  // Both elements are filed through one partition element: every entry goes, the list stays.
  partition.RemovePartitionElement(first->PartitionElement().Get());
  EXPECT_EQ(partition.GetLists().Find(BoxElement::s_Type()), list);
  EXPECT_EQ(list->CountEntries(), 0);
}

TEST_F(PartitionElementListTest, WhenThePoolRunsOutFilingStopsAndResumesAfterRemovals) {
  Mem::Allocator* pool = Mem::g_Manager->GetAllocator(Obj::PartitionElementLists::kEntryPool);
  ASSERT_NE(pool, nullptr);
  BoxElement* first = AddBox(*object_, Box(0, 0, 1, 1));
  BoxElement* second = AddBox(*object_, Box(0, 0, 1, 1));
  Obj::Partition partition;
  Obj::PartitionableElement* one[] = {first, nullptr};
  // One list and 11,263 entries fill the 11,264 items.
  for (uint32_t n = 1; n < Obj::PartitionElementLists::kEntryPoolCount; ++n) {
    ASSERT_TRUE(partition.AddElements(nullptr, one)) << n;
  }
  EXPECT_EQ(pool->NumUsedBlocks(), Obj::PartitionElementLists::kEntryPoolCount);
  Obj::PartitionableElement* two[] = {second, first, nullptr};
  // The pool is full, so filing fails before second gets an entry.
  EXPECT_FALSE(partition.AddElements(nullptr, two));
  EXPECT_EQ(EntriesIn(partition, second), 0);

  // Room for one more entry: the second element's.
  partition.RemovePartitionableElement(first);
  // The one freed block goes to second's entry, so second is filed; first then finds no room, and
  // the call still reports failure.
  EXPECT_FALSE(partition.AddElements(nullptr, two));
  EXPECT_EQ(EntriesIn(partition, second), 1);
  // Every entry made through first's partition element goes, while second has its own, which
  // leaves the list's block and second's entry.
  partition.RemovePartitionElement(first->PartitionElement().Get());
  EXPECT_EQ(pool->NumUsedBlocks(), 2u);  // the list and the second element's entry
  // With blocks free again, filing succeeds.
  EXPECT_TRUE(partition.AddElements(nullptr, one));
}

}  // namespace
}  // namespace ObjTest
