#include "core/mainloop.h"

#include "core/render_gate.h"

namespace Mlp {

Manager* g_Manager = nullptr;

Manager* Manager::Setup() {
  if (g_Manager != nullptr) return g_Manager;
  auto* manager = new Manager;
  // A stack without its first list would drop every task added to it.
  if (manager != nullptr &&
      !(manager->logic_.IsValid() && manager->display_.IsValid() && manager->system_.IsValid())) {
    delete manager;
    manager = nullptr;
  }
  g_Manager = manager;
  return g_Manager;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

void Manager::MainLoop() {
  quit_ = false;
  while (!quit_) {
    DoSystemLogic();
    DoGameLogic();
    Render();
    if (two_pass_render_) Render();
  }
  quit_ = true;
}

void Manager::Render() {
  if (rendering_) return;
  RenderGate::Enter();
  rendering_ = true;
  if (render_start_ != nullptr) render_start_->vCall();
  display_.Process();
  if (render_end_ != nullptr) render_end_->vCall();
  rendering_ = false;
  RenderGate::Leave();
}

void Manager::pop(Tsk::Stack& stack) {
  // A stack with one list keeps it and its tasks.
  if (!stack.CanPop()) return;
  stack.RemoveAllTasks();
  stack.Pop();
}

}  // namespace Mlp
