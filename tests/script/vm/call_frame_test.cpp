/*
 * Checks how a thread opens and closes call frames with call_start and call_end. Natives receive
 * their arguments and push a result only when the caller wants one. Script calls reserve context
 * cells, locals and nil cells for parameters not passed. Growth up to the maximum fails with
 * StackOverflow and changes nothing. A native's arguments stay readable when a nested call or a
 * heap compaction moves the stack. The natives report what they saw through s_seen, which the
 * fixture resets for each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_pending_exception.h"
#include "script/vm/qelvm_thread.h"
#include "tests/support/vm_functions.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Thread;
using Qelvm::Variant;

// What the natives below saw.
struct Seen {
  // Each argument read as an integer, or -1 for a cell that is not one.
  std::vector<int> args;
  // Whether the stack block changed while the native ran.
  bool stack_moved = false;
};
// Natives receive only a thread, params and a result slot, so what they saw is kept here.
Seen s_seen;

// Reads each argument through Params::GetByIndex at the moment of the call, so the readings
// reflect wherever the cells are then.
void record_args(const Qel::Params* params) {
  s_seen.args.clear();
  for (int i = 0; i < params->count; ++i) {
    Qel::Variant value;
    int number = 0;
    params->GetByIndex(i, value);
    s_seen.args.push_back(value.Get(number) ? number : -1);
  }
}

// Adds the recorded arguments, for example 4 + 5 + 6 = 15, or 20 + 30 + 40 = 90.
void sum(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant& result) {
  record_args(params);
  int total = 0;
  for (int value : s_seen.args) total += value;
  result = total;
}

void count_args(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant& result) {
  // Answers how many arguments arrived, such as 300 from nested_growth.
  result = params->count;
}

class CallFrameTest : public ::testing::Test {
 protected:
  CallFrameTest() : functions_(*machine_) {
    // Each test starts with an empty s_seen and a fresh thread created with size 1024.
    s_seen = Seen();
    handle_ = machine_->NewThread("frames", 1024);
    thread_ = static_cast<Thread*>(handle_.Get());
  }

  // Pushes integer cells; answers the first one's index.
  int32_t push(std::initializer_list<int> values) {
    // For an empty list this is the index the next push would take.
    const int32_t first = stack().TopIndex() + 1;
    for (int value : values) EXPECT_TRUE(stack().Push(Variant::Integer(value)));
    return first;
  }
  Qelvm::Stack& stack() { return thread_->GetStack(); }

  Support::VmMachine machine_;
  Support::VmFunctions functions_;
  Qel::Handle<Qel::ThreadInterface> handle_;
  Thread* thread_ = nullptr;
};

TEST_F(CallFrameTest, ANativeSeesItsArgumentsAndItsResultIsPushedOnlyWhenWanted) {
  // The last call_start argument says whether the result is wanted. After the native returns,
  // depth is 0 and its three arguments are gone, so top rises by one only when the result is
  // pushed.
  const auto native = functions_.Native("sum", &sum);
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted);
    const int32_t top = stack().TopIndex();
    const int32_t args = push({4, 5, 6});
    ASSERT_TRUE(thread_->call_start(native.GetHandle(), args, 3, 0, 3, wanted));
    EXPECT_EQ(s_seen.args, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(thread_->Depth(), 0);
    EXPECT_FALSE(thread_->Error());
    ASSERT_EQ(stack().TopIndex(), top + (wanted ? 1 : 0));
    if (wanted) {
      EXPECT_EQ(stack().Top()->Tag(), Qelvm::VTag::Integer);
      EXPECT_EQ(stack().Top()->Payload(), 15u);
      stack().Pop();
    }
  }
}

TEST_F(CallFrameTest, AScriptCallReservesItsFrameWithNilForEveryParameterNotPassed) {
  // Nines are pushed and the top is rewound, so stale values sit where the frame goes. The
  // missing-parameter cells must read nil, not 9.
  const auto function = functions_.Script("f", {.params = 3, .locals = 2, .max_stack = 4});
  // Stale values where the frame will go.
  const int32_t top = stack().TopIndex();
  push({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  stack().SetTopIndex(top);

  ASSERT_TRUE(thread_->call_start(function.GetHandle(), top + 1, 0, 0, 0, false));
  const Qelvm::Context& call = thread_->CurrentContext();
  EXPECT_EQ(thread_->Depth(), 1);
  EXPECT_EQ(call.argc, 0);
  EXPECT_EQ(call.missing_count, 3);
  EXPECT_EQ(call.local_count, 2);
  // Layout after top: kContextCells context cells, then 2 locals, then 3 nil missing-parameter
  // cells. The frame base is the new top.
  EXPECT_EQ(call.locals, top + 1 + Qelvm::Stack::kContextCells);
  EXPECT_EQ(call.missing_params, call.locals + 2);
  EXPECT_EQ(call.pc, 0u);
  EXPECT_EQ(call.module, functions_.Module().Id());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(stack().Cell(call.missing_params + i)->IsNil());
  EXPECT_EQ(stack().TopIndex(), top + Qelvm::Stack::kContextCells + 2 + 3);
  EXPECT_EQ(stack().FrameBaseIndex(), stack().TopIndex());

  // call_end restores the old top and depth. A second call_end at depth 0 answers false.
  EXPECT_TRUE(thread_->call_end());
  EXPECT_EQ(stack().TopIndex(), top);
  EXPECT_EQ(thread_->Depth(), 0);
  EXPECT_EQ(thread_->CurrentContext().function, 0u);
  EXPECT_FALSE(thread_->call_end());
}

TEST_F(CallFrameTest, ArgumentsBeyondTheParametersStayCountedWithNoMissingCells) {
  const auto function = functions_.Script("f", {.params = 2, .locals = 1});
  const int32_t top = stack().TopIndex();
  const int32_t args = push({1, 2, 3, 4, 5});
  // Extra arguments stay in place and counted, params points at the first of them, and only the
  // one local follows the context cells.
  ASSERT_TRUE(thread_->call_start(function.GetHandle(), args, 5, 0, 5, true));
  const Qelvm::Context& call = thread_->CurrentContext();
  EXPECT_EQ(call.argc, 5);
  EXPECT_EQ(call.missing_count, 0);
  EXPECT_EQ(call.params, args);
  EXPECT_EQ(stack().TopIndex(), top + 5 + Qelvm::Stack::kContextCells + 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stack().Cell(args + i)->Payload(), uint32_t(i + 1));
  thread_->call_end();
  EXPECT_EQ(stack().TopIndex(), top);
}

TEST_F(CallFrameTest, ConstParametersMarkTheirArgumentCells) {
  // Bit 1 of the mask marks the second parameter, so only args + 1 gets both const flags.
  const auto function = functions_.Script("f", {.params = 3, .const_params = 0b010});
  const int32_t args = push({1, 2});
  ASSERT_TRUE(thread_->call_start(function.GetHandle(), args, 2, 0, 2, false));
  EXPECT_FALSE(stack().Cell(args)->IsConst());
  EXPECT_TRUE(stack().Cell(args + 1)->HasFlags(Qelvm::VFlag::Const | Qelvm::VFlag::ConstValue));
}

TEST_F(CallFrameTest, ANativeWithoutCodeLeavesItsFrameAndACodePending) {
  // A native with no code fails the call, leaves NoNativeCode pending and pops its argument.
  const auto native = functions_.Native("empty", nullptr);
  const int32_t top = stack().TopIndex();
  const int32_t args = push({1});
  EXPECT_FALSE(thread_->call_start(native.GetHandle(), args, 1, 0, 1, true));
  EXPECT_EQ(thread_->PendingCode(), Qelvm::PendingError::NoNativeCode);
  EXPECT_EQ(thread_->Depth(), 0);
  EXPECT_EQ(stack().TopIndex(), top);
}

TEST_F(CallFrameTest, GrowthStopsExactlyAtTheMaximumAndARequestBeyondItChangesNothing) {
  // The recursion runs until growth fails; the loop bound only stops an endless loop. The capacity
  // reached satisfies (Capacity() + 1) × 8 = 204800, that is 25599 cells.
  thread_->SetStackGrowSize(1024);
  thread_->SetStackMaxSize(204800);
  const auto function = functions_.Script("deep", {.locals = 20, .max_stack = 8});
  int calls = 0;
  while (thread_->call_start(function.GetHandle(), stack().TopIndex() + 1, 0, 0, 0, false)) {
    ASSERT_LT(++calls, 204800 / 8);
  }
  EXPECT_EQ(thread_->PendingCode(), Qelvm::PendingError::StackOverflow);
  EXPECT_EQ((stack().Capacity() + 1) * 8, 204800);
  EXPECT_EQ(thread_->Depth(), calls);

  const int32_t top = stack().TopIndex();
  const uint32_t block = stack().BlockHandle();
  // Even with the error cleared, a further call fails without moving the top, the block or the
  // depth.
  thread_->ClearError();
  EXPECT_FALSE(thread_->call_start(function.GetHandle(), top + 1, 0, 0, 0, false));
  EXPECT_EQ(stack().TopIndex(), top);
  EXPECT_EQ(stack().BlockHandle(), block);
  EXPECT_EQ(thread_->Depth(), calls);
}

// A need the stack cannot meet within any size, even with no size limit set, is a stack
// overflow, not a frame that runs past the block.
TEST_F(CallFrameTest, AStackNeedBeyondAnyStackIsAStackOverflow) {
  // A maximum of 0 and of 204800 both fail a function needing 1 << 28 cells, leaving nothing
  // pushed.
  for (const int max_size : {0, 204800}) {
    thread_->SetStackMaxSize(max_size);
    const auto function = functions_.Script("huge", {.locals = 250, .max_stack = 1 << 28});
    const int32_t top = stack().TopIndex();
    EXPECT_FALSE(thread_->call_start(function.GetHandle(), top + 1, 0, 0, 0, false));
    EXPECT_EQ(thread_->PendingCode(), Qelvm::PendingError::StackOverflow);
    EXPECT_EQ(stack().TopIndex(), top);
    EXPECT_EQ(thread_->Depth(), 0);
    thread_->ClearError();
  }
}

void nested_growth(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params,
                   Qel::Variant& result) {
  // The last argument is the callee. The 300 nil arguments make the nested Execute grow the stack,
  // and the native then reads its own arguments through params->args afterwards.
  auto* self = static_cast<Thread*>(thread.Get());
  const uint32_t block = self->GetStack().BlockHandle();
  const auto inner = Qel::HBHandle<Qel::FunctionInterface>(
      static_cast<uint32_t>(params->args[params->count - 1].Payload()));
  // More arguments than the stack holds: the nested call grows (and moves) it.
  std::vector<Qel::Variant> many(300);
  Qel::Params nested{300, many.data()};
  result = thread->Execute(inner, &nested);
  s_seen.stack_moved = self->GetStack().BlockHandle() != block;
  Qel::Params mine{params->count - 1, params->args};
  record_args(&mine);
}

TEST_F(CallFrameTest, ANativesArgumentsFollowTheStackWhenANestedCallMovesIt) {
  // The 300 from the inner native replaces the four argument cells, so top rises by exactly one.
  const auto outer = functions_.Native("outer", &nested_growth);
  const auto inner = functions_.Native("inner", &count_args);
  const int32_t top = stack().TopIndex();
  const int32_t args = push({7, 8, 9});
  ASSERT_TRUE(stack().Push(Variant(Qelvm::VTag::Function, inner.GetHandle())));
  ASSERT_TRUE(thread_->call_start(outer.GetHandle(), args, 4, 0, 4, true));
  EXPECT_TRUE(s_seen.stack_moved);
  EXPECT_EQ(s_seen.args, (std::vector<int>{7, 8, 9}));
  ASSERT_EQ(stack().TopIndex(), top + 1);
  EXPECT_EQ(stack().Top()->Payload(), 300u);
}

// Passes its arguments but the last (the callee) on to the callee, through a list of its
// own that no stack move updates.
void forward(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params, Qel::Variant& result) {
  const auto callee = Qel::HBHandle<Qel::FunctionInterface>(
      static_cast<uint32_t>(params->args[params->count - 1].Payload()));
  // passed points into the caller's cells, which are read only after the stack has grown.
  Qel::Params passed{params->count - 1, params->args};
  const uint32_t block = static_cast<Thread*>(thread.Get())->GetStack().BlockHandle();
  result = thread->Execute(callee, &passed);
  s_seen.stack_moved = static_cast<Thread*>(thread.Get())->GetStack().BlockHandle() != block;
}

TEST_F(CallFrameTest, ArgumentsPassedOnFromTheStackAreReadAfterItGrows) {
  const auto outer = functions_.Native("forward", &forward);
  const auto inner = functions_.Native("sum", &sum);
  // Leave the outer call room for its frame and less than its three arguments, so
  // pushing them again grows the stack.
  while (stack().Room() > Qelvm::Stack::kContextCells + 6) push({0});
  const int32_t args = push({20, 30, 40});
  ASSERT_TRUE(stack().Push(Variant(Qelvm::VTag::Function, inner.GetHandle())));
  ASSERT_GT(stack().Room(), Qelvm::Stack::kContextCells);
  ASSERT_LT(stack().Room() - Qelvm::Stack::kContextCells, 3);
  ASSERT_TRUE(thread_->call_start(outer.GetHandle(), args, 4, 0, 4, true));
  EXPECT_TRUE(s_seen.stack_moved);
  EXPECT_EQ(s_seen.args, (std::vector<int>{20, 30, 40}));
  EXPECT_EQ(stack().Top()->Payload(), 90u);
}

// Set only for the duration of the test's native call.
Support::VmCompactor* s_compactor = nullptr;

void compacting(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params,
                Qel::Variant& result) {
  auto* self = static_cast<Thread*>(thread.Get());
  const Variant* before = self->GetStack().Cell(0);
  // Stepping the compactor, then compacting, moves the thread's stack, which Cell(0) reveals by
  // its changed address.
  for (int i = 0; i < 8; ++i) s_compactor->Step();
  ASSERT_TRUE(self->GetMachine()->CompactHeap());
  s_seen.stack_moved = self->GetStack().Cell(0) != before;
  record_args(params);
  result = 1;
}

TEST_F(CallFrameTest, ANativesArgumentsFollowTheStackWhenTheHeapIsCompacted) {
  // A separate thread created with size 0 whose stack the compaction moves.
  Support::VmCompactor compactor(*machine_, true);
  s_compactor = &compactor;
  const Qel::Handle<Qel::ThreadInterface> handle = machine_->NewThread("moving", 0);
  auto* moving = static_cast<Thread*>(handle.Get());
  const auto native = functions_.Native("compacting", &compacting);
  const int32_t args = moving->GetStack().TopIndex() + 1;
  for (int value : {3, 1, 4}) ASSERT_TRUE(moving->GetStack().Push(Variant::Integer(value)));
  ASSERT_TRUE(moving->call_start(native.GetHandle(), args, 3, 0, 3, true));
  s_compactor = nullptr;
  EXPECT_TRUE(s_seen.stack_moved);
  EXPECT_EQ(s_seen.args, (std::vector<int>{3, 1, 4}));
  EXPECT_EQ(moving->GetStack().Top()->Payload(), 1u);
}

}  // namespace
