/*
 * Drives the mainloop module's natives through the rows of its function table, calling each with
 * hand-built arguments the way the script machine would, against a loop manager set up for each
 * test. Noted tasks write their names into a shared log and hold a host-object entry, so they can
 * be passed to the rows as pointers. Pass runs one game-logic pass and returns what it logged. The
 * tests check how Push and Pop switch the list a stack runs, which pointers the task rows accept,
 * and how Run, QuitLoop and SetActive behave.
 */
#include "script/host/mainloop_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mainloop.h"
#include "script/host/host_objects.h"

namespace {

// Runs a row of the table the way the machine calls it: the arguments, then the result.
Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) {
  // The table ends at a row with a null name; the first row whose name matches exactly is called.
  for (const Qel::NativeFunctionInfo* row = Script::s_mlp_function_table; row->name; ++row) {
    if (std::strcmp(row->name, name) != 0) continue;
    Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
    Qel::Variant result;
    // A default thread handle is a call with no script thread behind it.
    row->function(Qel::Handle<Qel::ThreadInterface>(), &params, result);
    return result;
  }
  // A name missing from the table fails the test, and the call answers a default Variant.
  ADD_FAILURE() << "no row " << name;
  return {};
}

Qel::Variant PointerValue(const Qel::UserPointer& pointer) {
  Qel::Variant value;
  value = pointer;
  return value;
}

// A task that notes its name in a shared log each time it runs, and is handed to scripts.
class Noted {
 public:
  // entry_ is initialised from task_, which is declared before it, so the task already exists when
  // its entry is made.
  Noted(std::vector<std::string>& log, const char* name, unsigned int priority = 1)
      : log_(log), name_(name), task_(&s_run, *this, priority), entry_(task_) {}

  Tsk::Task<Noted>& Task() { return task_; }
  Qel::Variant Value() const { return PointerValue(Script::HostObjects::PointerTo(task_)); }

 private:
  // The task's data is the owning Noted, so its name goes into that Noted's log.
  static void s_run(Tsk::Task<Noted>& task) { task.GetData().log_.push_back(task.GetData().name_); }

  std::vector<std::string>& log_;
  const char* name_;
  Tsk::Task<Noted> task_;
  Script::HostObjectEntry entry_;
};

class MainLoopModule : public testing::Test {
 protected:
  void SetUp() override { loop_ = Mlp::Manager::Setup(); }
  void TearDown() override {
    Mlp::Manager::Shutdown();
    Script::ForgetPushedTaskLists();
  }
  // Clears the log before the pass, so the result names only the tasks that ran in that pass.
  std::vector<std::string> Pass() {
    log_.clear();
    loop_->DoGameLogic();
    return log_;
  }

  Mlp::Manager* loop_ = nullptr;
  std::vector<std::string> log_;
};

using Names = std::vector<std::string>;

TEST(MainLoopTable, HoldsItsTwentyOneRowsAndTheScriptFile) {
  int rows = 0;
  for (const Qel::NativeFunctionInfo* row = Script::s_mlp_function_table; row->name; ++row) ++rows;
  EXPECT_EQ(rows, 21);
  EXPECT_STREQ(Script::MainLoop.name, "mainloop");
  EXPECT_STREQ(Script::MainLoop.file_name, "mdl");
  EXPECT_EQ(Script::MainLoop.functions, Script::s_mlp_function_table);
}

TEST_F(MainLoopModule, APushedListTakesTheTasksAddedToItAtOnceAndRunsAlone) {
  Noted below(log_, "below");
  Noted pushed(log_, "pushed");
  Noted late(log_, "late");
  Call("AddLogicTask", {below.Value()});
  EXPECT_EQ(Pass(), Names{"below"});

  Call("PushLogicTasks");
  Call("AddLogicPushTask", {pushed.Value()});
  Call("AddLogicTask", {late.Value()});  // the list about to be suspended
  EXPECT_EQ(Pass(), Names{"pushed"});
  EXPECT_EQ(Pass(), Names{"pushed"});

  Call("PopLogicTasks");  // empties the list that ran, then drops it
  EXPECT_FALSE(pushed.Task().InList());
  // Two tasks run after the pop, one of them late; the test leaves their order open.
  const Names resumed = Pass();
  EXPECT_EQ(resumed.size(), 2u);
  EXPECT_NE(std::find(resumed.begin(), resumed.end(), "late"), resumed.end());
}

TEST_F(MainLoopModule, APopRightAfterAPushEmptiesTheRunningListAndDropsTheNewOne) {
  Noted below(log_, "below");
  Noted pushed(log_, "pushed");
  Call("AddLogicTask", {below.Value()});
  Pass();
  Call("PushLogicTasks");
  Call("AddLogicPushTask", {pushed.Value()});
  Call("PopLogicTasks");
  // The pop emptied the running list, which held below, so nothing runs until below is added
  // again.
  EXPECT_FALSE(below.Task().InList());
  EXPECT_EQ(Pass(), Names{});
  Call("AddLogicTask", {below.Value()});
  EXPECT_EQ(Pass(), Names{"below"}) << "the stack keeps a list to add to";
}

// A stack is never left without a list: every task added later would be lost.
TEST_F(MainLoopModule, PoppingTheLastListOfAStackDoesNothing) {
  Noted system(log_, "system");
  Noted later(log_, "later");
  Call("AddSystemTask", {system.Value()});
  // Two pops on a stack with one list: the list stays, and later is added to it.
  Call("PopSystemTasks");
  Call("PopSystemTasks");
  Call("AddSystemTask", {later.Value()});
  log_.clear();
  loop_->DoSystemLogic();
  // Both system and later run, so the first pop did not drop the list or its task.
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(MainLoopModule, DisplayTasksWaitWhileTheirStackIsPushed) {
  Noted drawn(log_, "drawn");
  Call("AddDisplayTask", {drawn.Value()});
  Call("Render");
  EXPECT_EQ(log_, Names{"drawn"});
  Call("PushDisplayTasks");
  // While the stack is pushed, the active list is the new, empty one, so drawn is not logged.
  Call("Render");
  Call("Render");
  EXPECT_EQ(log_, Names{"drawn"});
  Call("PopDisplayTasks");  // the pushed list ran: it is the one emptied
  Call("Render");
  EXPECT_EQ(log_, (Names{"drawn", "drawn"}));
  Call("RemoveAllDisplayTasks");
  Call("Render");
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(MainLoopModule, TaskRowsTakeOnlyLiveTasks) {
  std::vector<std::string> log;
  Tsk::Task<std::vector<std::string>> unlisted([](Tsk::Task<std::vector<std::string>>& task) {
    task.GetData().push_back("unlisted");
  }, log, 1);
  Noted live(log_, "live");
  // The live task's address carried with the tag 3; the rows refuse it.
  const Qel::UserPointer typed_wrong{&live.Task(), 3};
  // unlisted is given no host-object entry here, so its pointer is refused.
  Call("AddLogicTask", {PointerValue(Script::HostObjects::PointerTo(unlisted))});
  Call("AddLogicTask", {PointerValue(typed_wrong)});
  Call("AddLogicTask", {Qel::Variant()});
  Call("AddLogicTask");
  Qel::Variant number;
  number = 3;
  Call("AddLogicPushTask", {number});
  EXPECT_EQ(Pass(), Names{});
  EXPECT_FALSE(unlisted.InList());

  Qel::Variant stale;
  {
    Noted gone(log_, "gone");
    // The value outlives gone; once that Noted is destroyed, the pointer names no live object.
    stale = gone.Value();
  }
  Call("AddLogicTask", {stale});
  EXPECT_EQ(Pass(), Names{});
  Call("AddLogicTask", {live.Value()});
  EXPECT_EQ(Pass(), Names{"live"});
}

TEST_F(MainLoopModule, RunClearsTheQuitFlagAndANestedRunEndsWhenATaskQuitsIt) {
  struct Frames {
    int count = 0;
    int quit_at = 0;
  } frames;
  Tsk::Task<Frames> counter([](Tsk::Task<Frames>& task) {
    // Quits the loop on the frame where count reaches quit_at.
    if (++task.GetData().count == task.GetData().quit_at) Mlp::g_Manager->QuitLoop();
  }, frames, 0xFFFFFFFF);
  loop_->AddSystemTask(counter);

  frames.quit_at = 3;
  // The flag is set before Run, yet the loop runs until the counter quits at frame 3, because Run
  // clears the flag first.
  Call("QuitLoop");
  Call("Run");
  EXPECT_EQ(frames.count, 3);

  // A logic task runs "Run" inside the outer loop; the nested loop ends at frame 6, and
  // the outer loop with it.
  struct Nesting {
    int calls = 0;
  } nesting;
  Tsk::Task<Nesting> nest([](Tsk::Task<Nesting>& task) {
    // Only the first call starts a nested Run. Every frame of the nested loop runs this task
    // again, so calls reaches 6 alongside the counter.
    if (task.GetData().calls++ == 0) Call("Run");
  }, nesting, 1);
  loop_->AddLogicTask(nest);
  frames.count = 0;
  frames.quit_at = 6;
  loop_->MainLoop();
  EXPECT_EQ(frames.count, 6);
  EXPECT_EQ(nesting.calls, 6);
}

TEST_F(MainLoopModule, PassesRunByHand) {
  Noted logic(log_, "logic");
  Noted system(log_, "system");
  Call("AddLogicTask", {logic.Value()});
  Call("AddSystemTask", {system.Value()});
  Call("DoGameLogic");
  Call("DoSystemLogic");
  EXPECT_EQ(log_, (Names{"logic", "system"}));
  Call("RemoveAllLogicTasks");
  Call("RemoveAllSystemTasks");
  Call("DoGameLogic");
  Call("DoSystemLogic");
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(MainLoopModule, SetActiveWithoutAnArgumentStoresTrue) {
  // Starts from false, so the bare call below visibly changes the flag.
  Mlp::Manager::SetActive(false);
  Call("SetActive");
  EXPECT_TRUE(Mlp::Manager::s_active);
  Qel::Variant no;
  no = false;
  Call("SetActive", {no});
  EXPECT_FALSE(Mlp::Manager::s_active);
  Qel::Variant number;
  number = 0;
  Call("SetActive", {number});
  EXPECT_TRUE(Mlp::Manager::s_active) << "not a boolean: the default";
  EXPECT_TRUE(Call("QuitLoop").IsNil()) << "no row sets a result";
}

}  // namespace
