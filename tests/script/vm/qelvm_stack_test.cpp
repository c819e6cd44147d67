/*
 * Exercises Qelvm::Stack, an array of 8-byte cells in one block of the machine's item heap. Cell 0
 * is never pushed to, so the block holds one cell more than Capacity. Push and Pop move TopIndex
 * between the frame base and Capacity. GrowStack swaps in a larger block that keeps every cell and
 * index, and reports through its out parameter how far cell 0 moved; growth obeys the step and
 * largest size given to SetGrowth. EnterFrame saves the caller's Context in kContextCells cells
 * above the pushed call, then lays out locals and missing parameters; LeaveFrame undoes this.
 */
#include "script/vm/qelvm_stack.h"

#include <gtest/gtest.h>

#include "script/vm/qelvm_machine.h"
#include "tests/support/vm_machine.h"

namespace {

class StackTest : public ::testing::Test {
 protected:
  // Ties the stack to the test machine: its item heap supplies the blocks, and its messages are
  // read by the failure test.
  StackTest() { stack_.set_thread(nullptr, machine_.Get()); }

  // Pushes integers from first up, one a cell.
  void push_run(int first, int count) {
    // An ASSERT here leaves only this helper, so the calling test goes on after a failed push.
    for (int i = 0; i < count; ++i) ASSERT_TRUE(stack_.Push(Qelvm::Variant::Integer(first + i)));
  }

  Support::VmMachine machine_;
  Qelvm::Stack stack_;
};

TEST_F(StackTest, InitHoldsOneCellMoreThanItOffersAndStartsEmpty) {
  // 1029 bytes give 1029 / 8 = 128 cells offered, and the block holds 129 because cell 0 is
  // reserved. An empty stack has its top and frame base at 0.
  ASSERT_TRUE(stack_.Init(1029));
  EXPECT_EQ(stack_.Capacity(), 128);
  EXPECT_GE(stack_.MemSize(), 129u * 8u);
  EXPECT_EQ(stack_.TopIndex(), 0);
  EXPECT_EQ(stack_.FrameBaseIndex(), 0);
  EXPECT_NE(stack_.BlockHandle(), 0u);
}

TEST_F(StackTest, PushesFillExactlyTheCapacityAndNeverCellZero) {
  ASSERT_TRUE(stack_.Init(4 * 8));
  // Cell 0 is written directly to show that pushes start at 1. The fourth push fills index 4 =
  // Capacity, and a fifth is refused.
  stack_.Cell(0)[0] = Qelvm::Variant(0x77, 0x77);
  push_run(1, 4);
  EXPECT_FALSE(stack_.Push(Qelvm::Variant::Integer(99)));
  EXPECT_EQ(stack_.TopIndex(), 4);
  EXPECT_EQ(stack_.Cell(0)->Payload(), 0x77u);
  EXPECT_EQ(stack_.Top()->Payload(), 4u);
  EXPECT_TRUE(stack_.Pop());
  EXPECT_EQ(stack_.Top()->Payload(), 3u);
}

TEST_F(StackTest, PopStopsAtTheFrameBase) {
  ASSERT_TRUE(stack_.Init(64));
  push_run(1, 3);
  // With the base at 2 and the top at 3, one pop reaches the base and the next is refused.
  stack_.SetFrameBaseIndex(2);
  EXPECT_TRUE(stack_.Pop());
  EXPECT_FALSE(stack_.Pop());
  EXPECT_EQ(stack_.TopIndex(), 2);
}

TEST_F(StackTest, AFailedInitIsReportedWithTheRequestedSize) {
  // Capping memory at what is already in use makes any new block fail. The message carries the
  // requested 1 << 20 = 1048576 bytes, and the stack is left empty.
  machine_.Memory().SetLimit(machine_.Memory().BytesInUse());
  EXPECT_FALSE(stack_.Init(1 << 20));
  EXPECT_EQ(machine_.Messages().back(), "Falied to allocate stack of 1048576 bytes");
  EXPECT_EQ(stack_.Capacity(), 0);
  EXPECT_EQ(stack_.MemSize(), 0u);
}

TEST_F(StackTest, GrowthKeepsCellsAndIndexesAndReportsTheMove) {
  ASSERT_TRUE(stack_.Init(8 * 8));
  push_run(100, 8);
  stack_.SetFrameBaseIndex(5);
  const uint32_t old_handle = stack_.BlockHandle();
  const auto old_base = reinterpret_cast<intptr_t>(stack_.Cell(0));
  int moved = 1;
  // moved starts at 1 to show that GrowStack overwrites it with the byte distance between the old
  // and new cell 0.
  ASSERT_TRUE(stack_.GrowStack(4, moved));
  EXPECT_EQ(reinterpret_cast<intptr_t>(stack_.Cell(0)) - old_base, moved);
  // The new block is the old 9 cells (72 bytes) plus 1024 bytes: 1096 / 8 = 137 cells, 136 of them
  // offered.
  EXPECT_EQ(stack_.Capacity(), (9 * 8 + 1024) / 8 - 1);
  EXPECT_NE(stack_.BlockHandle(), old_handle);
  EXPECT_EQ(stack_.TopIndex(), 8);
  EXPECT_EQ(stack_.FrameBaseIndex(), 5);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(stack_.Cell(i)->Payload(), 99u + i);
  EXPECT_EQ(stack_.ResolveMemory(), 0);
}

TEST_F(StackTest, AStackWithoutABlockNeitherGrowsNorTakesPushes) {
  int moved = 0;
  // Without Init there is no block, so both growth and pushing fail and Capacity stays 0.
  EXPECT_FALSE(stack_.GrowStack(4, moved));
  EXPECT_FALSE(stack_.Push(Qelvm::Variant::Integer(1)));
  EXPECT_EQ(stack_.Capacity(), 0);
}

TEST_F(StackTest, GrowthTakesAtLeastWhatIsMissing) {
  ASSERT_TRUE(stack_.Init(8));
  // A largest size of 0 leaves growth unbounded here. The 1024-byte step from a 2-cell block gives
  // only 130 cells, so the stack grows to exactly the 500 asked for.
  stack_.SetGrowth(1024, 0);
  int moved = 0;
  ASSERT_TRUE(stack_.GrowStack(500, moved));
  EXPECT_GE(stack_.Room(), 500);
  EXPECT_EQ(stack_.Capacity(), 500);
}

TEST_F(StackTest, GrowthStopsExactlyAtTheLargestSize) {
  ASSERT_TRUE(stack_.Init(1024 - 8));
  stack_.SetGrowth(1024, 204800);
  int moved = 0;
  // Each request asks for one cell more than the room left, forcing growth until the largest size
  // refuses. The last block is exactly 204800 bytes: 25600 cells, 25599 offered.
  while (stack_.GrowStack(stack_.Room() + 1, moved)) {
  }
  EXPECT_EQ((stack_.Capacity() + 1) * 8, 204800);
  EXPECT_EQ(stack_.Room(), 204800 / 8 - 1);
}

TEST_F(StackTest, ARequestBeyondTheLargestSizeChangesNothing) {
  ASSERT_TRUE(stack_.Init(1024 - 8));
  stack_.SetGrowth(1024, 4096);
  push_run(1, 10);
  const uint32_t handle = stack_.BlockHandle();
  int moved = 7;
  // 4096 bytes hold 512 cells, 511 offered. 10 in use plus 512 asked is more than that, so the
  // call fails and the block, top and cells stay as they were.
  EXPECT_FALSE(stack_.GrowStack(4096 / 8, moved));
  EXPECT_EQ(stack_.Capacity(), 1024 / 8 - 1);
  EXPECT_EQ(stack_.BlockHandle(), handle);
  EXPECT_EQ(stack_.TopIndex(), 10);
  EXPECT_EQ(stack_.Top()->Payload(), 10u);
  // What fits within the largest size is still granted, capped there.
  EXPECT_TRUE(stack_.GrowStack(4096 / 8 - 1 - 10, moved));
  EXPECT_EQ((stack_.Capacity() + 1) * 8, 4096);
}

TEST_F(StackTest, ASavedContextComesBackWordForWord) {
  ASSERT_TRUE(stack_.Init(256));
  Qelvm::Context context;
  context.function = 0x1234;
  context.index_map = 0x55;
  context.module = 3;
  context.self = 0x99;
  context.pc = 40;
  context.previous = 7;
  context.locals = 20;
  context.params = 4;
  context.missing_params = 22;
  context.pop_count = 5;
  context.base_index = 24;
  context.argc = 1;
  context.missing_count = 2;
  context.local_count = 2;
  context.live_locals = 1;
  context.thread_entry = true;
  context.want_result = true;
  push_run(1, 3);
  // The context is written into the cells from index 4, just above the three pushed values.
  // Growing afterwards moves the block, and LoadContext at the same index must still read every
  // field back.
  stack_.SaveContext(stack_.TopIndex() + 1, context);
  int moved = 0;
  ASSERT_TRUE(stack_.GrowStack(200, moved));
  const Qelvm::Context back = stack_.LoadContext(4);
  EXPECT_EQ(back.function, 0x1234u);
  EXPECT_EQ(back.index_map, 0x55u);
  EXPECT_EQ(back.module, 3u);
  EXPECT_EQ(back.self, 0x99u);
  EXPECT_EQ(back.pc, 40u);
  EXPECT_EQ(back.previous, 7);
  EXPECT_EQ(back.locals, 20);
  EXPECT_EQ(back.params, 4);
  EXPECT_EQ(back.missing_params, 22);
  EXPECT_EQ(back.pop_count, 5);
  EXPECT_EQ(back.base_index, 24);
  EXPECT_EQ(back.argc, 1);
  EXPECT_EQ(back.missing_count, 2);
  EXPECT_EQ(back.local_count, 2);
  EXPECT_EQ(back.live_locals, 1);
  EXPECT_TRUE(back.thread_entry);
  EXPECT_TRUE(back.want_result);
  EXPECT_EQ(stack_.Cell(3)->Payload(), 3u);
}

TEST_F(StackTest, DestructionGivesTheBlockBack) {
  // Inside the scope only one handle more than before is in use, so growth frees the old block;
  // destruction returns the count to where it began.
  const unsigned before = machine_->ItemHeap().HandlesInUse();
  {
    Qelvm::Stack stack;
    stack.set_thread(nullptr, machine_.Get());
    ASSERT_TRUE(stack.Init(512));
    int moved = 0;
    ASSERT_TRUE(stack.GrowStack(600, moved));
    EXPECT_EQ(machine_->ItemHeap().HandlesInUse(), before + 1);
  }
  EXPECT_EQ(machine_->ItemHeap().HandlesInUse(), before);
}

class FrameTest : public StackTest {
 protected:
  // A caller with its frame base at cell 2 that pushed a callee cell and argc arguments
  // (100, 101, ...) and the count: what a script call leaves before entering.
  Qelvm::CallShape push_call(int params, int locals, int argc) {
    // Each call sets up a fresh 4096-byte stack, so tests that call this in a loop start from the
    // same layout.
    EXPECT_TRUE(stack_.Init(4096));
    push_run(1, 2);
    stack_.SetFrameBaseIndex(2);
    caller_.function = 0x41;
    caller_.base_index = 2;
    caller_.pc = 12;
    push_run(900, 1);
    Qelvm::CallShape call;
    // args is the index of the first argument, just above the callee cell at 3.
    call.args = stack_.TopIndex() + 1;
    push_run(100, argc);
    push_run(argc, 1);
    call.function = 0x77;
    call.index_map = 0x78;
    call.module = 2;
    call.code_start = 0;
    call.params = params;
    call.locals = locals;
    call.max_stack = 6;
    call.argc = argc;
    // argc + 2 counts the callee cell, the arguments and the count cell, all of which LeaveFrame
    // drops.
    call.pop_count = argc + 2;
    call.want_result = true;
    return call;
  }

  Qelvm::Context caller_;
};

TEST_F(FrameTest, MissingParametersAreNilCellsAfterTheLocals) {
  Qelvm::CallShape call = push_call(3, 2, 0);
  const int32_t top = stack_.TopIndex();
  Qelvm::Context current = caller_;
  int moved = 0;
  ASSERT_TRUE(stack_.EnterFrame(current, call, moved));
  // With params 3, locals 2 and argc 0, the top is 4 (1, 2, callee, count). The context goes at 5
  // and the locals follow its kContextCells cells. The three missing parameters follow the two
  // locals, and the top ends on the last of them.
  EXPECT_EQ(current.previous, top + 1);
  EXPECT_EQ(current.locals, top + 1 + Qelvm::Stack::kContextCells);
  EXPECT_EQ(current.missing_params, current.locals + 2);
  EXPECT_EQ(current.missing_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(stack_.Cell(current.missing_params + i)->IsNil());
  // The callee's operand stack starts empty above every reserved cell.
  EXPECT_EQ(stack_.TopIndex(), current.missing_params + 2);
  EXPECT_EQ(stack_.FrameBaseIndex(), stack_.TopIndex());
  EXPECT_EQ(current.base_index, stack_.TopIndex());
  EXPECT_EQ(current.function, 0x77u);
  EXPECT_EQ(current.index_map, 0x78u);
  EXPECT_EQ(current.module, 2u);
  EXPECT_EQ(current.live_locals, 0);
  EXPECT_FALSE(current.thread_entry);
  EXPECT_TRUE(current.want_result);
}

TEST_F(FrameTest, LocalsStartAsNilWhateverTheCellsHeld) {
  Qelvm::CallShape call = push_call(0, 3, 0);
  const int32_t first_local = stack_.TopIndex() + 1 + Qelvm::Stack::kContextCells;
  // Integers are planted where the locals will land, to show EnterFrame clears those cells instead
  // of keeping what they held.
  for (int i = 0; i < 3; ++i) *stack_.Cell(first_local + i) = Qelvm::Variant::Integer(7);
  Qelvm::Context current = caller_;
  int moved = 0;
  ASSERT_TRUE(stack_.EnterFrame(current, call, moved));
  ASSERT_EQ(current.locals, first_local);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(stack_.Cell(current.locals + i)->IsNil()) << i;
}

TEST_F(FrameTest, ArgumentsBeyondTheParametersLeaveNoStrayCells) {
  Qelvm::CallShape call = push_call(1, 0, 4);
  const int32_t top = stack_.TopIndex();
  Qelvm::Context current = caller_;
  int moved = 0;
  ASSERT_TRUE(stack_.EnterFrame(current, call, moved));
  EXPECT_EQ(current.missing_count, 0);
  EXPECT_EQ(current.argc, 4);
  // With four arguments for one parameter and no locals, the frame adds only the context cells.
  // The arguments stay where the caller pushed them, and params indexes the first.
  EXPECT_EQ(stack_.TopIndex(), top + Qelvm::Stack::kContextCells);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stack_.Cell(current.params + i)->Payload(), 100u + i);
}

TEST_F(FrameTest, LeavingRestoresTheCallerAndDropsWhatItPushed) {
  Qelvm::CallShape call = push_call(2, 3, 1);
  Qelvm::Context current = caller_;
  int moved = 0;
  ASSERT_TRUE(stack_.EnterFrame(current, call, moved));
  push_run(5, 3);
  // The three values pushed in the callee go with the frame, and so do the caller's callee cell,
  // argument and count. The top returns to 2, the caller's base.
  ASSERT_TRUE(stack_.LeaveFrame(current));
  EXPECT_EQ(current.function, 0x41u);
  EXPECT_EQ(current.pc, 12u);
  EXPECT_EQ(current.previous, -1);
  EXPECT_EQ(stack_.FrameBaseIndex(), 2);
  EXPECT_EQ(stack_.TopIndex(), 2);
  EXPECT_EQ(stack_.Top()->Payload(), 2u);
  // A second leave fails because the restored caller's previous is -1, and it leaves the stack
  // alone.
  EXPECT_FALSE(stack_.LeaveFrame(current));
  EXPECT_EQ(stack_.TopIndex(), 2);
}

TEST_F(FrameTest, EnteringGrowsTheStackAndTheArgumentsMoveWithIt) {
  Qelvm::CallShape call = push_call(2, 40, 2);
  const uint32_t handle = stack_.BlockHandle();
  // Fill the block up to a few cells short of its end.
  push_run(0, stack_.Room() - 3);
  Qelvm::Context current = caller_;
  int moved = 0;
  // Forty locals cannot fit in the three cells left, so EnterFrame grows the block. params is an
  // index, so it still finds 100 and 101 after the move.
  ASSERT_TRUE(stack_.EnterFrame(current, call, moved));
  EXPECT_NE(stack_.BlockHandle(), handle);
  EXPECT_GT(stack_.Room(), call.max_stack);
  EXPECT_EQ(stack_.Cell(current.params)->Payload(), 100u);
  EXPECT_EQ(stack_.Cell(current.params + 1)->Payload(), 101u);
}

TEST_F(FrameTest, NoRoomWithinTheLargestSizeChangesNothing) {
  Qelvm::CallShape call = push_call(0, 0, 0);
  // Init(4096) made a block of 513 cells, 4104 bytes, so a largest size of 4096 + 8 allows no
  // growth. EnterFrame must fail with the top and the context untouched.
  stack_.SetGrowth(1024, 4096 + 8);
  push_run(0, stack_.Room() - 3);
  const int32_t top = stack_.TopIndex();
  Qelvm::Context current = caller_;
  int moved = 0;
  EXPECT_FALSE(stack_.EnterFrame(current, call, moved));
  EXPECT_EQ(stack_.TopIndex(), top);
  EXPECT_EQ(current.function, 0x41u);
  EXPECT_EQ(current.previous, -1);
}

// Needs no stack can hold: a negative one, and ones whose cell counts overflow an int
// when worked out in bytes. None may enter a frame, with or without a size limit.
TEST_F(FrameTest, AStackNeedNoStackCanHoldIsRefusedWithNothingChanged) {
  // A max_size of 0 is the unlimited case, and push_call rebuilds the caller layout each round. 1
  // << 28 cells make 2^31 bytes and 400000000 cells make 3.2e9 bytes, both past INT32_MAX.
  for (const int max_size : {0, 204800}) {
    stack_.SetGrowth(1024, max_size);
    for (const int32_t need : {-1000, 1 << 28, 400000000, INT32_MAX}) {
      Qelvm::CallShape call = push_call(0, 250, 0);
      call.max_stack = need;
      const int32_t top = stack_.TopIndex();
      const int32_t capacity = stack_.Capacity();
      Qelvm::Context current = caller_;
      int moved = 0;
      EXPECT_FALSE(stack_.EnterFrame(current, call, moved)) << need;
      EXPECT_EQ(stack_.TopIndex(), top);
      EXPECT_EQ(stack_.Capacity(), capacity);
      EXPECT_EQ(current.previous, -1);
    }
  }
}

TEST_F(StackTest, GrowingPastTheLargestBlockFailsInsteadOfWrapping) {
  ASSERT_TRUE(stack_.Init(64));
  int moved = 0;
  // 1 << 28 cells of 8 bytes make 2^31 bytes, past INT32_MAX. Both failures leave Capacity at the
  // 8 that Init(64) gave.
  EXPECT_FALSE(stack_.GrowStack(1 << 28, moved));
  EXPECT_FALSE(stack_.GrowStack(INT32_MAX, moved));
  EXPECT_EQ(stack_.Capacity(), 8);
}

}  // namespace
