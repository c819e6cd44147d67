#pragma once
// Screen modules and their manager. Every screen of the game is a module: registered once
// with the manager, then started and stopped as the game moves between screens, mostly by
// scripts through the native module "mdl", sometimes from code. The manager only lists the
// modules; their owners create, register, unregister and delete them.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_variant.h"

namespace Qel {
class StructInterface;
}

namespace Mdl {

class Manager;

class Module : public Mem::Allocated {
 public:
  enum State : uint32_t { kStopped = 0, kRunning = 1 };

  Module() = default;
  // Leaves the manager's list.
  virtual ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // A script's call addressed to the module ("mdl"'s "ModuleFunction"); the base ignores
  // every call and leaves the result as it is.
  virtual void CallMemberFunction(checksum32 function,
                                  const Qel::HBHandle<Qel::StructInterface>& params,
                                  Qel::Variant& result);
  // The checksum of the module's name.
  virtual checksum32 GetName() const = 0;

  bool Running() const { return state_ == kRunning; }
  bool Locked() const { return locked_; }
  void Unlock() { locked_ = false; }

 protected:
  // Brings the screen up (on 0 -> 1) and takes it down (on 1 -> 0); only the manager calls
  // them.
  virtual void start() = 0;
  virtual void stop() = 0;

  // A locked module is left alone by start, stop, restart and stop-all.
  void Lock() { locked_ = true; }
  // Cleared together with the state when all modules are stopped.
  uint32_t stop_all_word_ = 0;

 private:
  friend class Manager;

  uint32_t state_ = kStopped;
  bool locked_ = false;
  Link::Node<Module> node_{this};
};

class Manager : public Mem::Allocated {
 public:
  // Makes g_Manager, registers the installer of "mdl", loads that module and binds its
  // natives: whether they were bound (false when the module's script "mdl" is missing or
  // there is no script host). A manager that exists is kept and answers true.
  static bool Setup();
  // Lets go of "mdl", unlocks and stops every running module, unlinks them all and
  // destroys g_Manager.
  static void Shutdown();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Appends the module at the tail, leaving any list it was in; registration order is the
  // order of every walk.
  void RegisterModule(Module& module);
  void UnregisterModule(Module& module);
  void UnregisterAllModules();
  // The first registered module of that name, or null.
  Module* GetModule(checksum32 name) const;

  void StartModule(Module& module);
  void StopModule(Module& module);
  void StopModule(checksum32 name);
  // A running module is stopped and started again without leaving the running state; a
  // stopped one is only started.
  void RestartModule(Module& module);
  // Stops every running module that is not locked, in registration order. A module may
  // unregister itself from its stop.
  void StopAllModules();
  void UnlockAllModules();

  const Qel::Handle<Qel::ModuleInterface>& GetScriptModule() const { return script_module_; }

 private:
  Manager() = default;
  ~Manager();

  bool bind_script_module();

  Link::List<Module> modules_;
  Qel::Handle<Qel::ModuleInterface> script_module_;
};

extern Manager* g_Manager;

extern const Qel::NativeFunctionInfo s_mdl_function_table[];
// "mdl", with the natives above and the script image "mdl".
extern const Qel::ModuleInstaller modman_installer;

}  // namespace Mdl
