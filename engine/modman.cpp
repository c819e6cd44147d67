/*
 * Keeps the registered modules in one intrusive list and moves each between the stopped and
 * running states, calling its start or stop only on a real change and never while it is locked.
 * Setup creates the manager and binds the "mdl" natives, which look a module up by the identifier
 * in their first argument and pass it to the manager's operations. Shutdown drops the script
 * module and clears the global before the destructor unlocks, stops and unlinks every module.
 */
#include "engine/modman.h"

#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"

namespace Mdl {

Manager* g_Manager = nullptr;

// The base ignores the call and leaves the result unchanged.
void Module::CallMemberFunction(checksum32, const Qel::HBHandle<Qel::StructInterface>&,
                                Qel::Variant&) {}

bool Manager::Setup() {
  // A second Setup does not register or bind again.
  if (g_Manager != nullptr) return true;
  g_Manager = new Manager();
  if (g_Manager == nullptr) return false;
  return g_Manager->bind_script_module();
}

bool Manager::bind_script_module() {
  Script::Manager* host = Script::g_Manager;
  if (host == nullptr || host->GetMachine() == nullptr) return false;
  // The installer must be registered before LoadModule can find "mdl".
  host->GetMachine()->RegisterModule(&modman_installer);
  script_module_ = host->LoadModule("mdl", Qel::Handle<Qel::ThreadInterface>());
  if (!script_module_) return false;
  // The result of Setup is this bind's, so a missing script leaves g_Manager set but returns
  // false.
  return script_module_->BindNativeFunctions(s_mdl_function_table);
}

void Manager::Shutdown() {
  Manager* manager = g_Manager;
  if (manager == nullptr) return;
  // g_Manager is cleared before the delete, so natives running during the modules' stops find no
  // manager and do nothing.
  manager->script_module_ = Qel::Handle<Qel::ModuleInterface>();
  g_Manager = nullptr;
  delete manager;
}

// Modules outlive the manager, so none may be left linked to its list head.
Manager::~Manager() {
  // Unlocking first lets the stop reach locked modules too, before all are unlinked.
  UnlockAllModules();
  StopAllModules();
  UnregisterAllModules();
}

void Manager::RegisterModule(Module& module) { modules_.Append(&module.node_); }

void Manager::UnregisterModule(Module& module) { module.node_.Remove(); }

void Manager::UnregisterAllModules() {
  for (Module* module : modules_) UnregisterModule(*module);
}

Module* Manager::GetModule(checksum32 name) const {
  for (Module* module : modules_) {
    if (module->GetName() == name) return module;
  }
  return nullptr;
}

void Manager::StartModule(Module& module) {
  // Start runs only from the stopped state, so a repeated start is ignored.
  if (module.locked_ || module.state_ != Module::kStopped) return;
  module.start();
  module.state_ = Module::kRunning;
}

void Manager::StopModule(Module& module) {
  if (module.locked_ || module.state_ != Module::kRunning) return;
  module.stop();
  module.state_ = Module::kStopped;
}

// An unknown name does nothing.
void Manager::StopModule(checksum32 name) {
  if (Module* module = GetModule(name)) StopModule(*module);
}

void Manager::RestartModule(Module& module) {
  if (module.locked_) return;
  if (module.state_ == Module::kStopped) {
    StartModule(module);
  } else if (module.state_ == Module::kRunning) {
    // The state stays kRunning across the stop and start.
    module.stop();
    module.start();
  }
}

// The walk fetches each successor before the module's stop runs.
void Manager::StopAllModules() {
  for (Module* module : modules_) {
    if (module->locked_ || module->state_ != Module::kRunning) continue;
    module->stop();
    module->state_ = Module::kStopped;
    // Only this walk clears the word; StopModule leaves it as it is.
    module->stop_all_word_ = 0;
  }
}

void Manager::UnlockAllModules() {
  for (Module* module : modules_) module->Unlock();
}

namespace {

using Qel::Handle;
using Qel::HBHandle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::Argument;

// The registered module that argument i names by identifier, or null.
Module* module_argument(const Params* params, int i) {
  HBHandle<Qel::IdentInterface> name;
  // A missing manager, a missing argument or a non-identifier all give null.
  if (g_Manager == nullptr || !Argument(params, i, name) || !name) return nullptr;
  return g_Manager->GetModule(name->CRC());
}

// One template serves start, stop and restart; the result is never set.
template <void (Manager::*Operation)(Module&)>
void on_module(Handle<ThreadInterface>, Params* params, Variant&) {
  if (Module* module = module_argument(params, 0)) (g_Manager->*Operation)(*module);
}

void s_module_function(Handle<ThreadInterface>, Params* params, Variant& result) {
  Module* module = module_argument(params, 0);
  HBHandle<Qel::IdentInterface> function;
  if (module == nullptr || !Argument(params, 1, function) || !function) return;
  HBHandle<Qel::StructInterface> parameters;
  // A missing or non-struct third argument leaves parameters empty, and the call still goes ahead.
  Argument(params, 2, parameters);
  module->CallMemberFunction(function->CRC(), parameters, result);
}

void s_module_is_running(Handle<ThreadInterface>, Params* params, Variant& result) {
  const Module* module = module_argument(params, 0);
  // An unknown module reads as not running.
  result = module != nullptr && module->Running();
}

}  // namespace

const Qel::NativeFunctionInfo s_mdl_function_table[] = {
    {"ModuleStart", &on_module<&Manager::StartModule>, 0},
    {"ModuleStop", &on_module<static_cast<void (Manager::*)(Module&)>(&Manager::StopModule)>, 0},
    {"ModuleFunction", &s_module_function, 0},
    {"ModuleRestart", &on_module<&Manager::RestartModule>, 0},
    {"ModuleIsRunning", &s_module_is_running, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller modman_installer("mdl", s_mdl_function_table, "mdl");

}  // namespace Mdl
