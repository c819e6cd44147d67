/*
 * Tests the two-sided bookkeeping between makers and targets. MakeReference puts one record on the
 * maker's list and one on the target's dependents list, and destroying either side notifies the
 * other and clears every record naming it. The Listener maker logs each HandleRefMessage call and
 * returns a chosen answer, so tests can check message 0 on destruction, where NotifyDependents
 * stops, and receivers that delete records or makers during a walk. The memory tests check which
 * allocator supplies both records, and that a failed allocation leaves neither list changed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/ref.h"

#include "core/mem.h"
#include "tests/support/counted_memory.h"

namespace {

using Ref::Maker;
using Ref::ObjRef;
using Ref::Target;

// One notification as the listener saw it. The tag is read during the call, because by the time a
// test checks, the sender may be gone and its pointer is only compared.
struct Heard {
  const ObjRef* sender;
  int message;
  void* data;
  uint32_t sender_tag;
};

// A maker that records every message and answers as it is told; `on_message` lets a test
// act from inside the notification.
class Listener : public Maker {
 public:
  // The message is logged before the hook runs, so anything the hook deletes or destroys happens
  // after the record exists. The return value goes back to NotifyDependents, where exactly 1 ends
  // the walk.
  int HandleRefMessage(ObjRef* sender, int message, void* data) override {
    heard.push_back({sender, message, data, sender->GetTypeTag()});
    if (on_message) on_message(sender, message);
    return answer;
  }

  // A receiver that, hearing message 0, drops everything it holds on the dying sender.
  void ForgetSenderOnDeath() {
    // The cast assumes the dying sender is a Target, which holds in every test that installs this
    // hook. Passing true also clears the target's side of each record.
    on_message = [this](ObjRef* sender, int message) {
      if (message == 0) DeleteReference(static_cast<Target*>(sender), true);
    };
  }

  std::vector<Heard> heard;
  // Returned for every message; the default 0 never stops a walk.
  int answer = 0;
  std::function<void(ObjRef*, int)> on_message;
};

// The tag is set in the constructor so a test can check that it is still readable from inside the
// destruction notification.
class TaggedTarget : public Target {
 public:
  explicit TaggedTarget(uint32_t tag) { SetTypeTag(tag); }
};

// Counts records whose GetObjectRef is object. On a target's dependents list, this is how many
// references a given maker holds there.
int CountNaming(const Ref::ReferenceList& list, const ObjRef* object) {
  int count = 0;
  for (Ref::Reference* record : list)
    if (record->GetObjectRef() == object) ++count;
  return count;
}

// Counts only the non-null entries of a list.
int Count(const Ref::ReferenceList& list) {
  int count = 0;
  for (Ref::Reference* record : list) count += record != nullptr;
  return count;
}

// Each of two makers holds one reference. Destroying the target sends each maker message 0 with
// null data, with the target still taggable, and empties each maker's own list.
TEST(Ref, DestroyingATargetTellsEveryMakerAndLeavesNoRecords) {
  Listener a, b;
  auto target = std::make_unique<TaggedTarget>(0x2A67F9DBu);
  const ObjRef* sender = target.get();
  Ref::Reference* record = a.MakeReference(target.get());
  ASSERT_NE(record, nullptr);
  // The record returned on the maker's side names the maker itself, not the target.
  EXPECT_EQ(record->GetObjectRef(), &a);
  b.MakeReference(target.get());
  ASSERT_EQ(Count(target->GetDependents()), 2);

  target.reset();

  for (Listener* maker : {&a, &b}) {
    ASSERT_EQ(maker->heard.size(), 1u);
    EXPECT_EQ(maker->heard[0].sender, sender);
    EXPECT_EQ(maker->heard[0].message, 0);
    EXPECT_EQ(maker->heard[0].data, nullptr);
    EXPECT_EQ(maker->heard[0].sender_tag, 0x2A67F9DBu);
    EXPECT_EQ(Count(maker->GetReferences()), 0);
  }
}

// The maker holds one record on first and two on second, and the watcher references both the maker
// and first. Destroying the maker removes all three of its records and notifies the watcher once,
// which drops only its record naming the maker. So first ends with 1 dependent and second with 0.
TEST(Ref, DestroyingAMakerClearsItFromEveryTargetAndTellsItsDependents) {
  Target first, second;
  Listener watcher;
  auto maker = std::make_unique<Listener>();
  const ObjRef* dying = maker.get();
  maker->MakeReference(&first);
  maker->MakeReference(&second);
  maker->MakeReference(&second);
  watcher.MakeReference(maker.get());
  watcher.MakeReference(&first);

  maker.reset();

  EXPECT_EQ(CountNaming(first.GetDependents(), dying), 0);
  EXPECT_EQ(Count(second.GetDependents()), 0);
  EXPECT_EQ(Count(first.GetDependents()), 1);  // the watcher's own reference stays
  ASSERT_EQ(watcher.heard.size(), 1u);
  EXPECT_EQ(watcher.heard[0].sender, dying);
  EXPECT_EQ(watcher.heard[0].message, 0);
  EXPECT_EQ(CountNaming(watcher.GetReferences(), dying), 0);
  EXPECT_EQ(Count(watcher.GetReferences()), 1);
}

// Makers are referenced in order 0, 1, 2, and the expectations rely on the walk visiting them in
// that order. With all answering 0, each hears 5 with the payload and the result is 0. Once
// makers[1] answers 1, it and makers[0] hear 6, makers[2] is skipped, and the walk returns 1.
TEST(Ref, NotifyDependentsStopsAtTheFirstMakerAnsweringOne) {
  Target target;
  Listener makers[3];
  for (Listener& m : makers) m.MakeReference(&target);
  int payload = 7;

  EXPECT_EQ(target.NotifyDependents(5, &payload), 0);
  for (Listener& m : makers) {
    ASSERT_EQ(m.heard.size(), 1u);
    EXPECT_EQ(m.heard[0].message, 5);
    EXPECT_EQ(m.heard[0].data, &payload);
  }

  makers[1].answer = 1;
  makers[2].answer = 1;
  EXPECT_EQ(target.NotifyDependents(6, nullptr), 1);
  EXPECT_EQ(makers[0].heard.size(), 2u);
  EXPECT_EQ(makers[1].heard.size(), 2u);
  EXPECT_EQ(makers[2].heard.size(), 1u);

  // Only an answer of exactly 1 stops the walk.
  makers[1].answer = 2;
  makers[2].answer = 0;
  EXPECT_EQ(target.NotifyDependents(7, nullptr), 0);
  EXPECT_EQ(makers[2].heard.size(), 2u);
}

TEST(Ref, DeleteReferenceRemovesEveryRecordAndTellsTheTargetOnlyWhenAsked) {
  Target target;
  Listener maker;
  maker.MakeReference(&target);
  maker.MakeReference(&target);
  ASSERT_EQ(Count(maker.GetReferences()), 2);
  ASSERT_EQ(Count(target.GetDependents()), 2);

  // With false, only the maker's list is emptied. The target keeps both records until
  // DeleteDependent removes every record naming the maker.
  maker.DeleteReference(&target, false);
  EXPECT_EQ(Count(maker.GetReferences()), 0);
  EXPECT_EQ(Count(target.GetDependents()), 2);
  target.DeleteDependent(&maker);
  EXPECT_EQ(Count(target.GetDependents()), 0);

  maker.MakeReference(&target);
  maker.MakeReference(&target);
  // With true, both sides drop both records in one call.
  maker.DeleteReference(&target, true);
  EXPECT_EQ(Count(maker.GetReferences()), 0);
  EXPECT_EQ(Count(target.GetDependents()), 0);

  // Parties that are not listed are left alone.
  Target other;
  // Each call finds no records and changes nothing. MakeReference with a null target returns null.
  maker.DeleteReference(&other, true);
  other.DeleteDependent(&maker);
  EXPECT_EQ(maker.MakeReference(nullptr), nullptr);
}

// The twice listener holds two records. On the first message its hook deletes both, including the
// one the walk would visit next, yet the walk still reaches after. Each listener hears exactly
// once.
TEST(Ref, ReceiversMayDeleteTheRecordTheyWereReachedThroughAndTheOnesAfterIt) {
  Listener twice, after;
  twice.ForgetSenderOnDeath();
  after.ForgetSenderOnDeath();
  auto target = std::make_unique<Target>();
  twice.MakeReference(target.get());
  twice.MakeReference(target.get());  // the record after the one being handled goes too
  after.MakeReference(target.get());

  target.reset();

  EXPECT_EQ(twice.heard.size(), 1u);
  EXPECT_EQ(after.heard.size(), 1u);
  EXPECT_EQ(Count(twice.GetReferences()), 0);
  EXPECT_EQ(Count(after.GetReferences()), 0);
}

// The first receiver destroys doomed in the middle of the walk, and doomed's destructor removes
// its record. The walk still reaches last, and the dependents drop from 3 to 2.
TEST(Ref, AReceiverMayDestroyAMakerFurtherDownTheList) {
  Target target;
  Listener first, last;
  auto doomed = std::make_unique<Listener>();
  first.MakeReference(&target);
  doomed->MakeReference(&target);
  last.MakeReference(&target);
  first.on_message = [&](ObjRef*, int) { doomed.reset(); };

  EXPECT_EQ(target.NotifyDependents(3, nullptr), 0);

  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(last.heard.size(), 1u);
  EXPECT_EQ(Count(target.GetDependents()), 2);
}

using RefMemory = Support::CountedMemoryTest;

// While the maker lives, the back heap holds 2 blocks, one record per side. Destroying the maker
// returns both, even though the back heap is no longer current by then.
TEST_F(RefMemory, BothRecordsComeFromTheCurrentAllocatorAndGoBackToIt) {
  auto* back = Mem::g_Manager->GetAllocator(Mem::heap_main_back);
  Target target;
  {
    Listener maker;
    {
      Mem::ScopedAllocator use(Mem::heap_main_back);
      EXPECT_NE(maker.MakeReference(&target), nullptr);
    }
    EXPECT_EQ(back->NumUsedBlocks(), 2u);
  }
  EXPECT_EQ(back->NumUsedBlocks(), 0u);
  EXPECT_EQ(Count(target.GetDependents()), 0);
}

// The once-push of the back heap is used up by the maker's record, so the target's record asks the
// allocator below it, which yields nothing. MakeReference then returns null, neither list changes,
// and the maker's block goes back to the back heap.
TEST_F(RefMemory, AReferenceWhoseRecordsCannotBeHadIsNotMadeOnEitherSide) {
  Target target;
  Listener maker;
  // The maker's record comes from "BackHeap"; the target's finds nothing.
  Mem::UseAllocator(0x12345678);
  Mem::UseAllocator(Mem::heap_main_back, true);
  EXPECT_EQ(maker.MakeReference(&target), nullptr);
  Mem::ReleaseAllocator();
  EXPECT_EQ(Count(maker.GetReferences()), 0);
  EXPECT_EQ(Count(target.GetDependents()), 0);
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Mem::heap_main_back)->NumUsedBlocks(), 0u);
}

}  // namespace
