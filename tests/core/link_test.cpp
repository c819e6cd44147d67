#include <gtest/gtest.h>

#include "core/link.h"

namespace {

struct Item : Link::Node<Item> {
  explicit Item(int v) : Link::Node<Item>(this), value(v) {}
  int value;
};

TEST(LinkList, AppendAndPrepend) {
  Link::List<Item> list;
  Item a(1), b(2), c(3);
  list.Append(&a);
  list.Append(&b);
  list.Prepend(&c);
  std::vector<int> seen;
  for (Item* item : list) seen.push_back(item->value);
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));
}

}  // namespace
