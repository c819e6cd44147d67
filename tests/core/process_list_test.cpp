/*
 * ProcessList holds item pointers up to a fixed capacity. Append refuses when the list is full and
 * leaves what it holds unchanged. Clear empties it for reuse, and begin/end iterate in append
 * order.
 */
#include "core/process_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The refused third append leaves both earlier items in place. After Clear, the refused item goes
// into slot 0.
TEST(ProcessListTest, AppendsUpToItsCapacityAndKeepsWhatItHasWhenFull) {
  int items[3] = {};
  Tsk::ProcessList<int> list(2);
  EXPECT_EQ(list.GetCapacity(), 2);
  EXPECT_TRUE(list.Append(&items[0]));
  EXPECT_TRUE(list.Append(&items[1]));
  EXPECT_TRUE(list.IsFull());
  EXPECT_FALSE(list.Append(&items[2]));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(std::vector<int*>(list.begin(), list.end()), (std::vector<int*>{&items[0], &items[1]}));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.Append(&items[2]));
  EXPECT_EQ(list.Get(0), &items[2]);
}

// With capacity 0 every append fails and begin equals end.
TEST(ProcessListTest, ACapacityOfZeroTakesNothing) {
  int item = 0;
  Tsk::ProcessList<int> list(0);
  EXPECT_FALSE(list.Append(&item));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.begin(), list.end());
}

}  // namespace
