/*
 * Checks the intrusive void-pointer list, whose links each carry a pointer to an integer item. The
 * fixture appends three links in order, so the list runs 10, 20, 30 from head to tail. The tests
 * index the list from either end, walk it by link and by iterator, and remove and re-add a link.
 */
#include <gtest/gtest.h>

#include "script/vm/vur_list.h"

namespace {

struct ThreeLinks : ::testing::Test {
  int items[3] = {10, 20, 30};
  VUR::VoidLink links[3] = {VUR::VoidLink(&items[0]), VUR::VoidLink(&items[1]),
                            VUR::VoidLink(&items[2])};
  VUR::VoidList list;

  void SetUp() override {
    // Appending in array order puts links[0] at the head and links[2] at the tail.
    for (auto& link : links) list.AddToTail(link);
  }
};

TEST_F(ThreeLinks, IndexesCountFromEitherEnd) {
  EXPECT_EQ(list.NumLinks(), 3);
  EXPECT_EQ(list.GetLink(0), &links[0]);
  EXPECT_EQ(list.GetLink(2), &links[2]);
  // Negative indexes count back from the tail: -1 is links[2], and -3 reaches the head of three.
  // Index 3 and index -4 are each one step past an end, so they give null.
  EXPECT_EQ(list.GetLink(-1), &links[2]);
  EXPECT_EQ(list.GetLink(-3), &links[0]);
  EXPECT_EQ(list.GetLink(3), nullptr);
  EXPECT_EQ(list.GetLink(-4), nullptr);
  EXPECT_EQ(list.GetItem(1), &items[1]);
  EXPECT_EQ(list.GetItem(5), nullptr);
}

TEST_F(ThreeLinks, WalksStopAtTheHead) {
  EXPECT_EQ(links[0].Next(), &items[1]);
  // A walk past the tail gives null instead of wrapping round to the head.
  EXPECT_EQ(links[2].Next(), nullptr);
  EXPECT_EQ(links[2].NextLink(), nullptr);
  EXPECT_EQ(links[0].PrevLink(), nullptr);

  VUR::VoidListIterator it(list);
  EXPECT_EQ(it.First(), &items[0]);
  EXPECT_EQ(it.Next(), &items[1]);
  EXPECT_EQ(it.Next(), &items[2]);
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(it.Next(), nullptr);
}

TEST_F(ThreeLinks, RemovedLinksAreSelfLinkedAndKeepTheirItem) {
  links[1].Remove();
  // Remove unlinks the link but leaves its item pointer in place. Only Reset clears the item.
  EXPECT_FALSE(links[1].IsLinked());
  EXPECT_EQ(links[1].Item(), &items[1]);
  EXPECT_EQ(list.NumLinks(), 2);
  EXPECT_EQ(links[0].Next(), &items[2]);

  list.AddToHead(links[1]);
  EXPECT_EQ(list.GetItem(0), &items[1]);
  links[1].Reset();
  EXPECT_EQ(links[1].Item(), nullptr);
}

TEST(VurVoidList, EmptyListHasNothing) {
  VUR::VoidList list;
  EXPECT_EQ(list.NumLinks(), 0);
  EXPECT_EQ(list.GetLink(0), nullptr);
  EXPECT_EQ(list.GetLink(-1), nullptr);
  VUR::VoidListIterator it(list);
  EXPECT_EQ(it.First(), nullptr);
}

}  // namespace
