/*
 * Tests the fixed-capacity Stack, which copies values in from pointers and out to caller-given
 * places. Pushes beyond capacity fail, pops come out in reverse, a refused Pop or Top leaves its
 * destination alone, and Pop(nullptr) still removes. The memory tests check that the array is
 * taken from the current allocator only when the capacity is positive, and that a stack without an
 * array refuses every push.
 */
#include "core/stack.h"

#include <gtest/gtest.h>

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

TEST(Stack, FloatStackOfTwoRefusesTheThirdAndPopsInReverse) {
  Stack::Stack<float> stack(2);
  const float a = 1.5f, b = 2.5f, c = 3.5f;
  EXPECT_TRUE(stack.Push(&a));
  EXPECT_TRUE(stack.Push(&b));
  EXPECT_FALSE(stack.Push(&c));
  float top = 0;
  EXPECT_TRUE(stack.Top(&top));
  EXPECT_EQ(top, 2.5f);
  float out = 0;
  EXPECT_TRUE(stack.Pop(&out));
  EXPECT_EQ(out, 2.5f);
  EXPECT_TRUE(stack.Pop(&out));
  EXPECT_EQ(out, 1.5f);
  EXPECT_FALSE(stack.Pop(&out));
  EXPECT_FALSE(stack.Top(&out));
  EXPECT_EQ(out, 1.5f);  // a refused pop leaves the place alone
}

TEST(Stack, PopWithoutAPlaceStillRemoves) {
  Stack::Stack<int> stack(8);
  // Pushes 0, 1 and 2; the null pop discards 2, leaving 1 on top.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stack.Push(&i));
  }
  EXPECT_TRUE(stack.Pop(nullptr));
  int top = -1;
  EXPECT_TRUE(stack.Top(&top));
  EXPECT_EQ(top, 1);
}

// Both a zero and a negative capacity refuse every push and pop.
TEST(Stack, ZeroOrNegativeCapacityHoldsNothing) {
  for (int capacity : {0, -3}) {
    Stack::Stack<int> stack(capacity);
    const int value = 7;
    EXPECT_FALSE(stack.Push(&value));
    EXPECT_FALSE(stack.Pop(nullptr));
  }
}

using StackMemory = Support::CountedMemoryTest;

TEST_F(StackMemory, ItsArrayConsumesAOncePushOnlyWhenThereIsOne) {
  auto* back = Mem::g_Manager->GetAllocator(Mem::heap_main_back);
  Mem::UseAllocator(Mem::heap_main_back, true);
  {
    Stack::Stack<int> none(0);
    // A zero-capacity stack allocates nothing, so the once-push is still there and the depth stays
    // at 2.
    EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 2);
    Stack::Stack<float> stack(16);
    // The 16-float array used up the once-push, dropping the depth to 1.
    EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 1);
    // 16 × 4 = 64 bytes, the array alone.
    EXPECT_EQ(back->MemUsed(), 16 * sizeof(float));
  }
  EXPECT_EQ(back->NumUsedBlocks(), 0u);
}

TEST_F(StackMemory, AnArrayThatCannotBeHadLeavesAStackThatRefusesPushes) {
  // This allocator yields nothing, so the stack gets no array.
  Mem::ScopedAllocator nothing(0x12345678);
  Stack::Stack<int> stack(4);
  const int value = 1;
  EXPECT_FALSE(stack.Push(&value));
  EXPECT_FALSE(stack.Pop(nullptr));
}

}  // namespace
