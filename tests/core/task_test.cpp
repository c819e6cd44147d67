/*
 * Checks the Tsk task lists and the stack of lists built on them. A Probe owns a Tsk::Task whose
 * code logs the probe's id and then runs an optional action. Each pass over a list thus yields the
 * order the tasks ran in, and actions can change the list in the middle of a pass. The tests pin
 * down ordering by unsigned priority, what a pass does when tasks are removed, added, re-added or
 * destroyed mid-walk, and how Push and Pop decide which list of a Stack runs. They also cover
 * failed allocations, which leave a task unlisted or a stack unchanged.
 */
#include "core/task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A task owner that writes its id to a shared log when it runs, then does its action.
struct Probe {
  using Task = Tsk::Task<Probe>;

  // The task is built last, from the probe itself, so GetData in s_run returns this probe.
  Probe(std::vector<int>& log, int id, unsigned int priority)
      : log(log), id(id), task(&s_run, *this, priority) {}

  static void s_run(Task& task) {
    Probe& probe = task.GetData();
    probe.log.push_back(probe.id);
    // The action runs after the id is logged, so any list change it makes shows from the next task
    // on.
    if (probe.action) probe.action();
  }

  std::vector<int>& log;
  int id;
  std::function<void()> action;
  Task task;
};

// Public: the change cases below act on it from outside.
class TaskListTest : public testing::Test {
 public:
  // A new probe with the next id (1, 2, ...), added to `list` unless told otherwise.
  Probe& make(unsigned int priority, bool add = true) {
    // Ids follow creation order, so probe(id) reads probes at id - 1.
    probes.push_back(std::make_unique<Probe>(log, static_cast<int>(probes.size()) + 1, priority));
    if (add) list.AddTask(probes.back()->task);
    return *probes.back();
  }

  Probe& probe(int id) { return *probes[id - 1]; }

  std::vector<int> pass() {
    log.clear();
    list.Process();
    return log;
  }

  std::vector<int> log;
  std::vector<std::unique_ptr<Probe>> probes;  // declared before the list: outlives it
  Tsk::List list;
};

using Ids = std::vector<int>;

TEST_F(TaskListTest, RunsByDescendingUnsignedPriorityNewestFirstAmongEquals) {
  make(5);
  make(9);
  make(5);
  // Priorities 5, 9, 5: the 9 runs first, then the later of the two 5s.
  EXPECT_EQ(pass(), (Ids{2, 3, 1}));

  make(0);
  make(0xFFFFFFFF);
  make(0x80000000);
  // 0xFFFFFFFF and 0x80000000 run above 9, so priorities compare unsigned; the 0 task runs last.
  EXPECT_EQ(pass(), (Ids{5, 6, 2, 3, 1, 4}));
  // A second pass gives the same order, so a pass leaves the order unchanged.
  EXPECT_EQ(pass(), (Ids{5, 6, 2, 3, 1, 4}));
}

// Three tasks A (id 1, priority 30), B (id 2, 20), C (id 3, 10); B does something during the
// first pass.
struct ChangeCase {
  const char* name;
  // Runs once, from inside B's code during the first pass.
  std::function<void(TaskListTest&)> during_b;
  // Ids logged in the first pass, then in the second.
  Ids first_pass;
  Ids second_pass;
};

class TaskListChange : public TaskListTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(TaskListChange, EveryRemainingTaskRunsOnceAndThePassEnds) {
  make(30);
  make(20);
  make(10);
  // The first flag makes the change happen only in the first pass, so the second pass shows the
  // list it left behind.
  probe(2).action = [this, first = true]() mutable {
    if (!first) return;
    first = false;
    GetParam().during_b(*this);
  };
  EXPECT_EQ(pass(), GetParam().first_pass);
  EXPECT_EQ(pass(), GetParam().second_pass);
}

// Removing or destroying C during B keeps C out of that pass; a task added mid-pass, above or
// below B, first runs in the next pass; re-adding a task that already ran does not run it again.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskListChange,
    testing::Values(
        ChangeCase{"RemovesItself", [](TaskListTest& t) { t.probe(2).task.Remove(); }, {1, 2, 3}, {1, 3}},
        ChangeCase{"RemovesTheNextTask", [](TaskListTest& t) { t.probe(3).task.Remove(); }, {1, 2}, {1, 2}},
        ChangeCase{"RemovesATaskThatRan", [](TaskListTest& t) { t.probe(1).task.Remove(); }, {1, 2, 3}, {2, 3}},
        ChangeCase{"DestroysTheNextTask", [](TaskListTest& t) { t.probes[2].reset(); }, {1, 2}, {1, 2}},
        ChangeCase{"EmptiesTheList", [](TaskListTest& t) { t.list.RemoveAllTasks(); }, {1, 2}, {}},
        ChangeCase{"AddsAHigherPriorityTask", [](TaskListTest& t) { t.make(99); }, {1, 2, 3}, {4, 1, 2, 3}},
        ChangeCase{"AddsALowerPriorityTask", [](TaskListTest& t) { t.make(1); }, {1, 2, 3}, {1, 2, 3, 4}},
        ChangeCase{"RemovesAndReAddsTheNextTask",
                   [](TaskListTest& t) {
                     // C leaves and rejoins during B, and that pass still does not reach it.
                     t.probe(3).task.Remove();
                     t.list.AddTask(t.probe(3).task);
                   },
                   {1, 2}, {1, 2, 3}},
        ChangeCase{"ReAddsATaskThatRan", [](TaskListTest& t) { t.list.AddTask(t.probe(1).task); }, {1, 2, 3}, {1, 2, 3}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(TaskListTest, ATaskThatDestroysItselfLetsTheRestRun) {
  make(3);
  make(2);
  make(1);
  // B destroys its own probe while its code runs, and C still runs in that pass.
  probe(2).action = [this] { probes[1].reset(); };
  EXPECT_EQ(pass(), (Ids{1, 2, 3}));
  EXPECT_EQ(pass(), (Ids{1, 3}));
}

TEST_F(TaskListTest, EachTaskRunsOncePerPassAcrossCounterWraps) {
  make(7);
  make(7);
  std::vector<int> runs(4, 0);
  for (int i = 0; i < 600; ++i) {
    if (i == 255) make(8);   // added between passes just before the counter wraps
    if (i == 256) make(6);   // and just after
    // Something changes the list in every pass, so every pass also takes the restart path.
    probe(1).action = [this] { list.SignalListChange(); };
    for (int id : pass()) ++runs[id - 1];
  }
  // Task 3 joins before pass 255 and runs in passes 255 to 599, 345 = 600 - 255 times; task 4
  // likewise 600 - 256.
  EXPECT_EQ(runs, (std::vector<int>{600, 600, 600 - 255, 600 - 256}));
}

TEST_F(TaskListTest, AddingToAnotherListMovesTheTask) {
  Tsk::List other;
  Probe& moved = make(5);
  make(4);
  // AddTask on another list takes the task out of its old one.
  other.AddTask(moved.task);
  EXPECT_EQ(moved.task.GetList(), &other);
  EXPECT_EQ(pass(), (Ids{2}));
  log.clear();
  other.Process();
  EXPECT_EQ(log, (Ids{1}));
  moved.task.Remove();
  EXPECT_TRUE(other.IsEmpty());
}

TEST_F(TaskListTest, RemoveLeavesTheListAndIsHarmlessOutsideOne) {
  Probe& p = make(1, false);
  EXPECT_FALSE(p.task.InList());
  EXPECT_EQ(p.task.GetList(), nullptr);
  // Remove on an unlisted task does nothing, and a second Remove after a real one does nothing
  // too.
  p.task.Remove();
  list.AddTask(p.task);
  EXPECT_TRUE(p.task.InList());
  EXPECT_EQ(p.task.GetList(), &list);
  EXPECT_EQ(p.task.GetPriority(), 1u);
  p.task.Remove();
  p.task.Remove();
  EXPECT_FALSE(p.task.InList());
  EXPECT_TRUE(list.IsEmpty());
  // GetCode gives back the function the task was built with.
  EXPECT_EQ(p.task.GetCode(), reinterpret_cast<Tsk::BaseTask::CodeAddress>(&Probe::s_run));
}

TEST(TaskList, DestroyingAListLetsItsTasksGo) {
  std::vector<int> log;
  Probe a(log, 1, 1), b(log, 2, 2);
  {
    Tsk::List list;
    list.AddTask(a.task);
    list.AddTask(b.task);
  }
  // The list's destructor unlists both tasks without running them.
  EXPECT_FALSE(a.task.InList());
  EXPECT_EQ(a.task.GetList(), nullptr);
  EXPECT_EQ(b.task.GetList(), nullptr);
  EXPECT_TRUE(log.empty());
  // Re-listing and destroying them afterwards touches nothing of the old list.
  Tsk::List next;
  next.AddTask(a.task);
  next.Process();
  EXPECT_EQ(log, (Ids{1}));
}

// A stack with task 1 in its first list.
class TaskStackTest : public testing::Test {
 protected:
  Probe& make(unsigned int priority) {
    probes.push_back(std::make_unique<Probe>(log, static_cast<int>(probes.size()) + 1, priority));
    return *probes.back();
  }
  void SetUp() override { stack.AddTask(make(1).task); }

  std::vector<int> frame() {
    log.clear();
    stack.Process();
    return log;
  }

  std::vector<int> log;
  std::vector<std::unique_ptr<Probe>> probes;
  Tsk::Stack stack;
};

TEST_F(TaskStackTest, APushedListRunsAloneAndTasksAddedBeforeItRunsGoBelow) {
  EXPECT_EQ(frame(), (Ids{1}));
  // Push makes a new list, but until the next Process AddTask still goes to the list below and
  // AddPushTask to the new one.
  ASSERT_TRUE(stack.Push());
  stack.AddTask(make(2).task);      // still the list below
  stack.AddPushTask(make(3).task);  // the pushed list
  // Only the top list runs, so tasks 1 and 2 below it are skipped.
  EXPECT_EQ(frame(), (Ids{3}));
  stack.AddTask(make(4).task);  // the pushed list is current now
  // After that Process the pushed list is current, so AddTask lands in it.
  EXPECT_EQ(frame(), (Ids{4, 3}));
  stack.RemoveAllTasks();
  stack.Pop();
  // Pop returns to the list below, where task 2 was added earlier.
  EXPECT_EQ(frame(), (Ids{2, 1}));
}

TEST_F(TaskStackTest, APopBeforeTheNextProcessDiscardsThePushedList) {
  ASSERT_TRUE(stack.Push());
  Probe& pushed = make(5);
  stack.AddPushTask(pushed.task);
  // Popped before any Process, the pushed list is discarded along with its task's place in it.
  stack.Pop();
  stack.AddTask(make(3).task);
  EXPECT_EQ(frame(), (Ids{3, 1}));
  EXPECT_FALSE(pushed.task.InList());  // its list is gone
}

TEST_F(TaskStackTest, ATaskThatPopsItsOwnListFinishesAndTheListGoesAfterTheWalk) {
  ASSERT_TRUE(stack.Push());
  Probe& popper = make(9);
  Probe& after = make(8);
  stack.AddPushTask(popper.task);
  stack.AddPushTask(after.task);
  popper.action = [&] {
    stack.Pop();
    log.push_back(90);  // still running, in a list not yet deleted
    EXPECT_TRUE(popper.task.InList());
  };
  // The popping task finishes its code, and task 3 in the same list still runs; the popped list is
  // deleted only after the walk.
  EXPECT_EQ(frame(), (Ids{2, 90, 3}));
  EXPECT_FALSE(popper.task.InList());
  EXPECT_FALSE(after.task.InList());
  EXPECT_EQ(frame(), (Ids{1}));
}

TEST_F(TaskStackTest, TwoPushesAndOnePopBeforeAProcessLeaveTheFirstPushOnTop) {
  ASSERT_TRUE(stack.Push());
  stack.AddPushTask(make(2).task);
  ASSERT_TRUE(stack.Push());
  stack.AddPushTask(make(3).task);
  // This Pop undoes the second push, leaving the first on top.
  stack.Pop();
  EXPECT_EQ(frame(), (Ids{2}));
  stack.RemoveAllTasks();
  stack.Pop();
  EXPECT_EQ(frame(), (Ids{1}));
}

TEST_F(TaskStackTest, APopOfTheLastListIsRefusedAndTasksStillArrive) {
  // The base list cannot be popped.
  EXPECT_FALSE(stack.Pop());
  ASSERT_TRUE(stack.Push());
  EXPECT_TRUE(stack.Pop());
  EXPECT_FALSE(stack.Pop());
  stack.AddTask(make(2).task);
  EXPECT_EQ(frame(), (Ids{2, 1}));
  stack.AddTask(make(3).task);
  EXPECT_EQ(frame(), (Ids{3, 2, 1}));
}

TEST_F(TaskStackTest, DestroyingTheStackLetsEveryListedTaskGo) {
  auto doomed = std::make_unique<Tsk::Stack>();
  Probe& below = make(2);
  Probe& pushed = make(3);
  doomed->AddTask(below.task);
  ASSERT_TRUE(doomed->Push());
  doomed->AddPushTask(pushed.task);
  doomed->Process();
  doomed->Push();
  doomed->Pop();  // one list dead, awaiting deletion
  // Destroying the stack unlists the tasks in every list, the one below the top included.
  doomed.reset();
  EXPECT_FALSE(below.task.InList());
  EXPECT_FALSE(pushed.task.InList());
}

// With a memory manager: what the task and stack allocations come from.
class TaskMemoryTest : public testing::Test {
 protected:
  // A checksum no allocator is set up under; making it current makes allocations fail, as the
  // tests below show.
  static constexpr checksum32 kNoSuchAllocator = 0x12345678;

  void SetUp() override {
    Mem::Settings settings;
    settings.main_size = 64 * 1024;
    settings.debug_size = 4096;
    settings.alignment = 16;
    ASSERT_TRUE(Mem::Manager::Setup(&settings));
  }
  void TearDown() override { Mem::Manager::Shutdown(); }

  static uint32_t used(checksum32 heap) { return Mem::g_Manager->GetAllocator(heap)->NumUsedBlocks(); }

  std::vector<int> log;
};

TEST_F(TaskMemoryTest, TheNodeComesFromTheAllocatorCurrentAtConstruction) {
  const uint32_t before = used(Mem::heap_main_back);
  auto probe = [&] {
    // The task's list node is allocated while the Probe is built, from the current allocator, here
    // the back of the main heap.
    Mem::ScopedAllocator back(Mem::heap_main_back);
    return std::make_unique<Probe>(log, 1, 1);
  }();
  EXPECT_EQ(used(Mem::heap_main_back), before + 1);
  Tsk::List list;
  list.AddTask(probe->task);
  // Destroying the probe frees its node and takes it out of the list.
  probe.reset();
  EXPECT_EQ(used(Mem::heap_main_back), before);
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(TaskMemoryTest, ATaskWithoutANodeIsNeverListed) {
  std::unique_ptr<Probe> probe;
  {
    // With no usable allocator the task gets no node, and AddTask then leaves it unlisted.
    Mem::ScopedAllocator none(kNoSuchAllocator);
    probe = std::make_unique<Probe>(log, 1, 7);
  }
  Tsk::List list;
  list.AddTask(probe->task);
  EXPECT_FALSE(probe->task.InList());
  EXPECT_EQ(probe->task.GetList(), nullptr);
  list.Process();
  EXPECT_TRUE(log.empty());
}

TEST_F(TaskMemoryTest, APushThatGetsNoMemoryLeavesTheStackAsItWas) {
  Tsk::Stack stack;
  Probe probe(log, 1, 1);
  stack.AddTask(probe.task);
  {
    Mem::ScopedAllocator none(kNoSuchAllocator);
    // A failed Push leaves the base list current, so task 1 still runs.
    EXPECT_FALSE(stack.Push());
  }
  stack.Process();
  EXPECT_EQ(log, (Ids{1}));
}

TEST_F(TaskMemoryTest, AStackThatCouldNotMakeItsFirstListSaysSo) {
  // The stack cannot allocate its first list: IsValid is false, Pop fails and a task added to it
  // never runs.
  Mem::ScopedAllocator none(kNoSuchAllocator);
  Tsk::Stack stack;
  EXPECT_FALSE(stack.IsValid());
  EXPECT_FALSE(stack.Pop());
  Probe probe(log, 1, 1);
  stack.AddTask(probe.task);
  stack.Process();
  EXPECT_TRUE(log.empty());
}

}  // namespace
