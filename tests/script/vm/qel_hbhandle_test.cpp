/*
 * Tests the counting handle that wraps a slot in the VM's object table. Each live handle adds one
 * count to its object: copies add one, moves pass it on, and Release or reassignment drops it.
 * Adopt and Detach hand a count in and out without changing it. A handle also converts to its
 * interface type, and Get follows the object when the heap compacts.
 */
#include "script/vm/qel_hbhandle.h"

#include <gtest/gtest.h>

#include <utility>

#include "script/vm/qel_string.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_string.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::StringObject;
using StringHandle = Qel::HBHandle<StringObject>;

class HBHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary that GetString returns is gone by the end of the statement, so a_ and b_ start
    // with no holder; each case's first count check relies on that.
    a_ = machine_->Strings()->GetString("a", nullptr).GetHandle();
    b_ = machine_->Strings()->GetString("b", nullptr).GetHandle();
  }
  int refs(uint32_t id) const { return machine_->Object(id)->RefCount(); }

  Support::VmMachine machine_;
  uint32_t a_ = 0;
  uint32_t b_ = 0;
};

TEST_F(HBHandleTest, EachHolderCountsOnce) {
  StringHandle first(a_);
  EXPECT_EQ(refs(a_), 1);
  {
    const StringHandle copy = first;
    EXPECT_EQ(refs(a_), 2);
  }
  EXPECT_EQ(refs(a_), 1);
  StringHandle moved = std::move(first);
  EXPECT_EQ(refs(a_), 1);
  EXPECT_FALSE(first);
  // Reassigning the slot already held must neither add a count nor let it fall to zero.
  moved.Assign(a_);  // the slot already held
  EXPECT_EQ(refs(a_), 1);
  moved.Assign(b_);
  // Switching to b_ releases a_ (1 to 0) and acquires b_ (0 to 1).
  EXPECT_EQ(refs(a_), 0);
  EXPECT_EQ(refs(b_), 1);
  const auto& itself = moved;  // self-assignment, through a name the compiler lets stand
  moved = itself;
  EXPECT_EQ(refs(b_), 1);
  moved.Release();
  EXPECT_EQ(refs(b_), 0);
  EXPECT_EQ(moved.Get(), nullptr);
}

TEST_F(HBHandleTest, AdoptAndDetachPassAReferenceOn) {
  machine_->Object(a_)->Acquire();  // a factory's counted result
  StringHandle adopted = StringHandle::Adopt(a_);
  EXPECT_EQ(refs(a_), 1);
  const uint32_t slot = adopted.Detach();
  EXPECT_EQ(slot, a_);
  EXPECT_FALSE(adopted);
  EXPECT_EQ(refs(a_), 1);
  machine_->Object(a_)->Release();
}

TEST_F(HBHandleTest, AnObjectsHandleServesAsItsInterface) {
  StringHandle string(a_);
  const Qel::HBHandle<Qel::StringInterface> shared = string;
  EXPECT_EQ(refs(a_), 2);
  EXPECT_STREQ(shared->Text(), "a");
  const Qel::HBHandle<Qel::StringInterface> taken = std::move(string);
  EXPECT_EQ(refs(a_), 2);
  EXPECT_EQ(taken.GetHandle(), a_);
}

TEST_F(HBHandleTest, TheHandleFollowsTheObjectWhenTheHeapMoves) {
  const std::string filler(200, 'f');
  machine_->Strings()->GetString(filler.c_str(), nullptr);
  const StringHandle late(machine_->Strings()->GetString("late", nullptr));
  machine_->Strings()->Flush();
  const StringObject* before = late.Get();
  machine_->ItemHeap().Compact();
  // The filler ahead of "late" is held by no handle, and Flush runs before Compact, so "late" is
  // expected to move; Get must look the slot up again rather than keep the old address.
  EXPECT_NE(late.Get(), before);
  EXPECT_STREQ(late->Text(), "late");
}

}  // namespace
