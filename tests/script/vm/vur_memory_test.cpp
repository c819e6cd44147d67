/*
 * Tests the VUR memory bank and the placement new that takes flags and a source. GetMemory gives
 * the current source for index 0 and a slot's stored source for other indices, and null for 63, 64
 * and 0x400. The new allocates through the given source, or through the bank slot named by the
 * flags when no source is given. It records the size and flags, and yields null without
 * constructing when allocation fails or the slot is empty.
 */
#include <gtest/gtest.h>

#include "script/vm/vur_memory.h"
#include "tests/support/vm_memory.h"

namespace {

struct Widget {
  // Counts live widgets: the constructor adds one and the destructor takes one away. A count of
  // zero after a test shows DeleteOn destroyed each widget and that no failed new ran a
  // constructor.
  static int constructed;
  explicit Widget(int v) : value(v) { ++constructed; }
  ~Widget() { --constructed; }
  int value;
};
int Widget::constructed = 0;

TEST(VurMemoryBank, IndexZeroIsTheCurrentSourceAndAbove63IsNothing) {
  Support::VmMallocMemory current, slot;
  VUR::MemoryBank::m_current = &current;
  VUR::MemoryBank::m_memory[5] = &slot;
  EXPECT_EQ(VUR::MemoryBank::GetMemory(0), &current);
  EXPECT_EQ(VUR::MemoryBank::GetMemory(5), &slot);
  EXPECT_EQ(VUR::MemoryBank::GetMemory(63), nullptr);
  EXPECT_EQ(VUR::MemoryBank::GetMemory(64), nullptr);
  EXPECT_EQ(VUR::MemoryBank::GetMemory(0x400), nullptr);

  // With no source given, the flags name the bank slot.
  Widget* w = new (5u, nullptr) Widget(3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(slot.BlocksInUse(), 1u);
  VUR::DeleteOn(&slot, w);
  EXPECT_EQ(slot.BlocksInUse(), 0u);

  // The bank is static and shared by later tests, so both entries are cleared before `current` and
  // `slot` go out of scope.
  VUR::MemoryBank::m_current = nullptr;
  VUR::MemoryBank::m_memory[5] = nullptr;
}

TEST(VurMemoryNew, CreatesOnTheGivenSourceOrGivesNull) {
  Support::VmMallocMemory memory;
  Widget* w = new (0x400u, &memory) Widget(7);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 7);
  EXPECT_EQ(memory.Requests()[0].size, sizeof(Widget));
  EXPECT_EQ(memory.Requests()[0].flags, 0x400u);
  VUR::DeleteOn(&memory, w);
  EXPECT_EQ(Widget::constructed, 0);

  memory.FailNext(1);
  EXPECT_EQ(new (0u, &memory) Widget(1), nullptr);
  EXPECT_EQ(new (7u, nullptr) Widget(1), nullptr);  // an empty bank slot
  EXPECT_EQ(Widget::constructed, 0);
}

}  // namespace
