/*
 * Binds the "mainloop" script natives to the main-loop manager. Each row of the function table is
 * a small wrapper that looks up Mlp::g_Manager and does nothing while it is null. Templates stamp
 * out the rows that differ only in the manager method they call. Pushes and pops are counted per
 * stack in one file-wide PushedLists, so a pop goes through only against an earlier successful
 * push.
 */
#include "script/host/mainloop_module.h"

#include "core/mainloop.h"
#include "script/host/host_objects.h"

namespace Script {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

Mlp::Manager* loop() { return Mlp::g_Manager; }

// The live task argument 0 names, or null: a user pointer to anything else is ignored.
Tsk::BaseTask* task_argument(const Params* params) {
  Variant argument;
  if (params == nullptr || !params->GetByIndex(0, argument)) return nullptr;
  // HostObjects::FindTask decides whether the argument names a live task.
  return HostObjects::FindTask(argument);
}

// A stack's lists as the natives have pushed them. A pop with none pushed would leave the
// stack without a list, and every task added to it afterwards would be lost, so such a pop
// is refused.
struct PushedLists {
  int logic = 0;
  int display = 0;
  int system = 0;
};
// Shared by every script; ForgetPushedTaskLists is its only reset.
PushedLists s_pushed;

void s_run(Handle<ThreadInterface>, Params*, Variant&) {
  if (loop() != nullptr) loop()->MainLoop();
}

void s_quit_loop(Handle<ThreadInterface>, Params*, Variant&) {
  if (loop() != nullptr) loop()->QuitLoop();
}

void s_do_game_logic(Handle<ThreadInterface>, Params*, Variant&) {
  if (loop() != nullptr) loop()->DoGameLogic();
}

void s_render(Handle<ThreadInterface>, Params*, Variant&) {
  if (loop() != nullptr) loop()->Render();
}

void s_do_system_logic(Handle<ThreadInterface>, Params*, Variant&) {
  if (loop() != nullptr) loop()->DoSystemLogic();
}

void s_set_active(Handle<ThreadInterface>, Params* params, Variant&) {
  bool active = true;
  Variant argument;
  // Active stays true when there is no argument; SetActive is static, so it runs even with no
  // manager.
  if (params != nullptr && params->GetByIndex(0, argument)) argument.Get(active);
  Mlp::Manager::SetActive(active);
}

// The twelve rows that differ only in their stack.
template <void (Mlp::Manager::*Operation)()>
void on_loop(Handle<ThreadInterface>, Params*, Variant&) {
  // Only the manager method differs between these rows; no count is touched.
  if (loop() != nullptr) (loop()->*Operation)();
}

template <bool (Mlp::Manager::*Operation)(), int PushedLists::*Count>
void push(Handle<ThreadInterface>, Params*, Variant&) {
  // The count rises only when the manager reports that the push succeeded, so a refused push earns
  // no pop.
  if (loop() != nullptr && (loop()->*Operation)()) ++(s_pushed.*Count);
}

template <void (Mlp::Manager::*Operation)(), int PushedLists::*Count>
void pop(Handle<ThreadInterface>, Params*, Variant&) {
  // Example: two pushes then three pops; the third pop finds the count at 0 and is dropped.
  if (loop() == nullptr || s_pushed.*Count == 0) return;
  --(s_pushed.*Count);
  (loop()->*Operation)();
}

template <void (Mlp::Manager::*Operation)(Tsk::BaseTask&)>
void add_task(Handle<ThreadInterface>, Params* params, Variant&) {
  // An argument that names no live task adds nothing.
  Tsk::BaseTask* task = task_argument(params);
  if (loop() != nullptr && task != nullptr) (loop()->*Operation)(*task);
}

}  // namespace

// The null row ends the table.
const Qel::NativeFunctionInfo s_mlp_function_table[] = {
    {"Run", &s_run, 0},
    {"QuitLoop", &s_quit_loop, 0},
    {"DoGameLogic", &s_do_game_logic, 0},
    {"Render", &s_render, 0},
    {"DoSystemLogic", &s_do_system_logic, 0},
    {"SetActive", &s_set_active, 0},
    {"RemoveAllDisplayTasks", &on_loop<&Mlp::Manager::RemoveAllDisplayTasks>, 0},
    {"RemoveAllLogicTasks", &on_loop<&Mlp::Manager::RemoveAllLogicTasks>, 0},
    {"RemoveAllSystemTasks", &on_loop<&Mlp::Manager::RemoveAllSystemTasks>, 0},
    {"PushLogicTasks", &push<&Mlp::Manager::PushLogicTasks, &PushedLists::logic>, 0},
    {"PushDisplayTasks", &push<&Mlp::Manager::PushDisplayTasks, &PushedLists::display>, 0},
    {"PushSystemTasks", &push<&Mlp::Manager::PushSystemTasks, &PushedLists::system>, 0},
    {"PopLogicTasks", &pop<&Mlp::Manager::PopLogicTasks, &PushedLists::logic>, 0},
    {"PopDisplayTasks", &pop<&Mlp::Manager::PopDisplayTasks, &PushedLists::display>, 0},
    {"PopSystemTasks", &pop<&Mlp::Manager::PopSystemTasks, &PushedLists::system>, 0},
    {"AddLogicTask", &add_task<&Mlp::Manager::AddLogicTask>, 0},
    {"AddDisplayTask", &add_task<&Mlp::Manager::AddDisplayTask>, 0},
    {"AddSystemTask", &add_task<&Mlp::Manager::AddSystemTask>, 0},
    {"AddLogicPushTask", &add_task<&Mlp::Manager::AddLogicPushTask>, 0},
    {"AddDisplayPushTask", &add_task<&Mlp::Manager::AddDisplayPushTask>, 0},
    {"AddSystemPushTask", &add_task<&Mlp::Manager::AddSystemPushTask>, 0},
    {nullptr, nullptr, 0},
};

void ForgetPushedTaskLists() { s_pushed = {}; }

// InstallModules registers this installer with the machine.
const Qel::ModuleInstaller MainLoop("mainloop", s_mlp_function_table, "mdl");

}  // namespace Script
