/*
 * Drives Mlp::Manager through its task lists with Step objects that log their names, checking the
 * order in which a frame runs system, logic, render start, display and render end tasks. The tests
 * also cover replacing a registered render task, the re-entry guard and render gate around Render,
 * and two-pass rendering. Further tests push and pop the logic, system and display lists. Each
 * test gets a fresh manager from SetUp and shuts it down again in TearDown.
 */
#include "core/mainloop.h"
#include "core/render_gate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A task owner that writes its name to a shared log when it runs, then does its action.
struct Step {
  using Task = Tsk::Task<Step>;

  // The task keeps this Step as its data, which s_run reads back through GetData.
  Step(Log& log, std::string name, unsigned int priority = 1)
      : log(log), name(std::move(name)), task(&s_run, *this, priority) {}

  static void s_run(Task& task) {
    Step& step = task.GetData();
    step.log.push_back(step.name);
    if (step.action) step.action();
  }

  Log& log;
  std::string name;
  std::function<void()> action;
  Task task;
};

class MainLoopTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Mlp::Manager::Setup(), nullptr); }
  void TearDown() override {
    Mlp::Manager::Shutdown();
    EXPECT_EQ(Mlp::g_Manager, nullptr);
  }

  // A logic task that quits the loop when it has run `frames` times.
  void quit_after(Step& step, int frames) {
    // The run counter lives in the lambda, so assigning a new action restarts the count; QuitLoop
    // is called on the frames-th run.
    step.action = [frames, runs = 0]() mutable {
      if (++runs == frames) Mlp::g_Manager->QuitLoop();
    };
  }

  Log log;
};

TEST_F(MainLoopTest, AFrameRunsSystemLogicThenTheRenderPassAndQuitEndsItAfterTheFrame) {
  Step system(log, "system"), logic(log, "logic"), display(log, "display");
  Step start(log, "start"), end(log, "end");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddSystemTask(system.task);
  loop.AddLogicTask(logic.task);
  loop.AddDisplayTask(display.task);
  loop.RegisterRenderStartTask(start.task);
  loop.RegisterRenderEndTask(end.task);
  // Registered render tasks are kept apart from the task lists, so the start task is not in any
  // list.
  EXPECT_FALSE(start.task.InList());
  quit_after(logic, 2);
  loop.MainLoop();
  const Log frame{"system", "logic", "start", "display", "end"};
  Log two_frames = frame;
  two_frames.insert(two_frames.end(), frame.begin(), frame.end());
  // Quitting during the second logic step still lets that frame finish, so both frames are logged
  // in full.
  EXPECT_EQ(log, two_frames);

  // A loop that ended can run again.
  log.clear();
  quit_after(logic, 1);
  loop.MainLoop();
  EXPECT_EQ(log, frame);
}

TEST_F(MainLoopTest, ALaterRegistrationReplacesTheRenderTask) {
  Step first(log, "first"), second(log, "second"), display(log, "display");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(display.task);
  loop.RegisterRenderEndTask(first.task);
  loop.RegisterRenderEndTask(second.task);
  loop.Render();
  // Only the last registration runs, after the display tasks.
  EXPECT_EQ(log, (Log{"display", "second"}));
}

TEST_F(MainLoopTest, WithoutRenderTasksAndFromInsideARenderPassRenderStillBehaves) {
  Step display(log, "display");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(display.task);
  display.action = [&] { loop.Render(); };  // re-entry does nothing
  // The nested Render call during the pass logs nothing, while the second top-level call runs
  // normally, so the guard is cleared when a pass ends.
  loop.Render();
  EXPECT_EQ(log, (Log{"display"}));
  loop.Render();  // the guard was cleared
  EXPECT_EQ(log, (Log{"display", "display"}));
}

TEST_F(MainLoopTest, ARenderPassHoldsTheRenderGate) {
  Step display(log, "display");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(display.task);
  bool held_while_drawing = false;
  display.action = [&] { held_while_drawing = Mlp::RenderGate::IsHeld(); };
  loop.Render();
  EXPECT_TRUE(held_while_drawing);
  EXPECT_FALSE(Mlp::RenderGate::IsHeld());
}

TEST_F(MainLoopTest, TwoPassRenderRunsTheDisplayStackTwicePerFrame) {
  Step system(log, "system"), logic(log, "logic"), display(log, "display");
  Step start(log, "start"), end(log, "end");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddSystemTask(system.task);
  loop.AddLogicTask(logic.task);
  loop.AddDisplayTask(display.task);
  loop.RegisterRenderStartTask(start.task);
  loop.RegisterRenderEndTask(end.task);
  loop.SetTwoPassRender(true);
  quit_after(logic, 1);
  loop.MainLoop();
  EXPECT_EQ(log, (Log{"system", "logic", "start", "display", "end", "start", "display", "end"}));
}

TEST_F(MainLoopTest, APushedLogicListRunsAloneUntilItsPop) {
  // clock has the larger priority value and runs first even though it is added second.
  Step clock(log, "clock", 0xFFFFFFFF), game(log, "game", 5), pause(log, "pause");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddLogicTask(game.task);
  loop.AddLogicTask(clock.task);
  loop.DoGameLogic();
  EXPECT_EQ(log, (Log{"clock", "game"}));

  log.clear();
  // While the push is in effect, only the pushed list runs; popping takes pause out of its list
  // and the original clock, game order returns.
  ASSERT_TRUE(loop.PushLogicTasks());
  loop.AddLogicPushTask(pause.task);
  loop.DoGameLogic();
  loop.DoGameLogic();
  EXPECT_EQ(log, (Log{"pause", "pause"}));

  log.clear();
  loop.PopLogicTasks();
  EXPECT_FALSE(pause.task.InList());
  loop.DoGameLogic();
  EXPECT_EQ(log, (Log{"clock", "game"}));
}

TEST_F(MainLoopTest, APopBeforeThePushedListRanEmptiesTheListBelow) {
  Step system(log, "system"), pushed(log, "pushed");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddSystemTask(system.task);
  ASSERT_TRUE(loop.PushSystemTasks());
  loop.AddSystemPushTask(pushed.task);
  loop.PopSystemTasks();
  EXPECT_FALSE(system.task.InList());
  loop.DoSystemLogic();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(pushed.task.InList());  // its list was deleted by that run
}

TEST_F(MainLoopTest, ADisplayScreenPushedFromALogicTaskTakesOverTheNextRenderPass) {
  Step game(log, "game"), screen(log, "screen"), logic(log, "logic");
  Mlp::Manager& loop = *Mlp::g_Manager;
  loop.AddDisplayTask(game.task);
  loop.AddLogicTask(logic.task);
  // Frame 1 pushes a display list holding screen, so that frame's pass draws screen; frame 2 pops
  // and quits, and its pass draws game.
  logic.action = [&, frame = 0]() mutable {
    if (++frame == 1) {
      loop.PushDisplayTasks();
      loop.AddDisplayPushTask(screen.task);
    } else if (frame == 2) {
      loop.PopDisplayTasks();
      loop.QuitLoop();
    }
  };
  loop.MainLoop();
  // The pop empties the current (pushed) list; the game's list resumes the next frame.
  EXPECT_EQ(log, (Log{"logic", "screen", "logic", "game"}));
}

}  // namespace
