#pragma once
// The main loop: three task stacks (system, logic, display) and the two render tasks that
// the 3D manager registers, run once per frame in a fixed order: system tasks, logic tasks,
// then the render pass (render-start task, display stack, render-end task). Frame pacing is
// the render tasks' business, not the loop's.
//
// Code outside MainLoop may drive frames itself through DoSystemLogic, DoGameLogic and
// Render (scripts do; the disc-error screen keeps drawing while it waits for the disc).
// Modal screens push a stack, fill the pushed list with the push variants and pop it when
// they end. A pop empties the stack's current list first, so a pop in the same frame as its
// push, before the stack ran, empties the list below instead.
//
// Main thread only.

#include "core/mem.h"
#include "core/task.h"

namespace Mlp {

class Manager : public Mem::Allocated {
 public:
  // Creates the manager (from the current allocator) and stores it in g_Manager; returns it,
  // or null when it (or the first list of any of its stacks) could not be made. An existing
  // manager is returned as it is.
  static Manager* Setup();
  // Destroys g_Manager: its system, then display, then logic stack.
  static void Shutdown();

  // Runs frames until QuitLoop; the frame in which it is called still runs all its phases.
  void MainLoop();
  void QuitLoop() { quit_ = true; }

  void DoSystemLogic() { system_.Process(); }
  void DoGameLogic() { logic_.Process(); }
  // One render pass; a pass entered from inside a pass does nothing.
  void Render();

  // The task is called directly around the display stack, without priority or stamp, and
  // is put in no list. A later registration replaces it.
  void RegisterRenderStartTask(Tsk::BaseTask& task) { render_start_ = &task; }
  void RegisterRenderEndTask(Tsk::BaseTask& task) { render_end_ = &task; }

  void AddSystemTask(Tsk::BaseTask& task) { system_.AddTask(task); }
  void AddLogicTask(Tsk::BaseTask& task) { logic_.AddTask(task); }
  void AddDisplayTask(Tsk::BaseTask& task) { display_.AddTask(task); }

  void AddSystemPushTask(Tsk::BaseTask& task) { system_.AddPushTask(task); }
  void AddLogicPushTask(Tsk::BaseTask& task) { logic_.AddPushTask(task); }
  void AddDisplayPushTask(Tsk::BaseTask& task) { display_.AddPushTask(task); }

  bool PushSystemTasks() { return system_.Push(); }
  bool PushLogicTasks() { return logic_.Push(); }
  bool PushDisplayTasks() { return display_.Push(); }

  void PopSystemTasks() { pop(system_); }
  void PopLogicTasks() { pop(logic_); }
  void PopDisplayTasks() { pop(display_); }

  void RemoveAllSystemTasks() { system_.RemoveAllTasks(); }
  void RemoveAllLogicTasks() { logic_.RemoveAllTasks(); }
  void RemoveAllDisplayTasks() { display_.RemoveAllTasks(); }

  // Two-pass anti-aliasing: every frame runs the render pass twice. The graphics back end
  // sets it from its render mode.
  void SetTwoPassRender(bool on) { two_pass_render_ = on; }
  bool IsTwoPassRender() const { return two_pass_render_; }

  static void SetActive(bool active) { s_active = active; }
  static inline bool s_active = false;

 private:
  Manager() = default;
  ~Manager() = default;

  static void pop(Tsk::Stack& stack);

  bool quit_ = false;
  // Destroyed in the reverse order: system, display, logic.
  Tsk::Stack logic_;
  Tsk::Stack display_;
  Tsk::Stack system_;
  Tsk::BaseTask* render_start_ = nullptr;
  Tsk::BaseTask* render_end_ = nullptr;
  bool rendering_ = false;
  bool two_pass_render_ = false;
};

extern Manager* g_Manager;

}  // namespace Mlp
