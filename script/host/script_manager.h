#pragma once
// The engine's host of the one script machine. It feeds the machine memory, a clock, a
// file system over the engine's files, a silent output hook and exception handler and an
// image loader over the archives; configures it; installs the machine's built-in native
// modules; loads the module "thread" and runs its "UpdateThreads" once per logic pass,
// which advances every script thread. For the rest of the engine it is the way into the
// scripts: load modules and images, run script functions, make script values.
//
// Main thread only.

#include <cstdint>

#include "core/task.h"
#include "script/host/script_file_system.h"
#include "script/vm/qel_machine_interface.h"
#include "script/vm/vur_output.h"

namespace Script {

class ScriptHeap;
class TimeHook;

class Manager {
 public:
  // The update task's priority: after the game clock, before everything else.
  static constexpr unsigned int kUpdatePriority = 0x7FFFFFFF;

  // Makes g_Manager and brings the machine up; true at once when it exists. False when the
  // machine could not be made or initialised (the half-made host stays until Shutdown).
  static bool Setup(const char* app_name);
  // Lets go of UserConfig and destroys g_Manager.
  static void Shutdown();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  Qel::MachineInterface* GetMachine() const { return machine_; }

  // Imports the module; a "zone|name" looks in that archive zone's context when the zone
  // exists. A module that exists is returned as it is. Empty when nothing loads.
  Qel::Handle<Qel::ModuleInterface> LoadModule(const char* name,
                                               Qel::Handle<Qel::ThreadInterface> thread);
  // The compiled image for the module name (see MakeImagePath), from the archives.
  Qel::ImageHandle LoadImage(const char* name, Qel::Handle<Qel::ThreadInterface> thread);
  Qel::ImageHandle LoadImage(const Qel::HBHandle<Qel::StringInterface>& name,
                             Qel::Handle<Qel::ThreadInterface> thread);
  // The module named exactly so, loaded from "models/NAME.o".
  Qel::Handle<Qel::ModuleInterface> LoadModelModule(const char* name);
  // Only a module that already exists; nothing is loaded.
  Qel::Handle<Qel::ModuleInterface> FindModule(const char* name) const;

  // Runs the function of a module that already exists; nil when the module, the member or
  // a function there is missing.
  Qel::Variant ExecuteScript(const char* module, const char* function);
  Qel::Variant ExecuteScript(const char* module, const char* function,
                             const Qel::HBHandle<Qel::ArrayInterface>& arguments);
  Qel::Variant ExecuteScript(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             Qel::Params* params);
  Qel::Variant ExecuteScript(const Qel::HBHandle<Qel::FunctionInterface>& function,
                             const Qel::HBHandle<Qel::ArrayInterface>& arguments);

  Qel::HBHandle<Qel::StringInterface> GetString(const char* text);
  Qel::HBHandle<Qel::IdentInterface> GetIdent(const char* text);
  Qel::HBHandle<Qel::IdentInterface> FindIdentByCrc(uint32_t checksum) const;
  Qel::HBHandle<Qel::ArrayInterface> NewArray(int size);
  Qel::HBHandle<Qel::StructInterface> NewStruct(int size);
  Qel::HBHandle<Qel::TableInterface> NewTable(int size);
  Qel::Handle<Qel::ThreadInterface> NewThread(const char* name);

  const Qel::Handle<Qel::ModuleInterface>& GetThreadModule() const { return thread_module_; }
  const Qel::HBHandle<Qel::FunctionInterface>& GetUpdateFunction() const {
    return update_function_;
  }
  Tsk::BaseTask& GetUpdateTask() const { return *update_task_; }

 private:
  Manager();
  ~Manager();

  bool initialize(const char* app_name);
  bool configure_machine();
  void load_thread_module();
  void load_user_config();
  Qel::Variant execute_member(const char* module, const char* function, Qel::Params* params,
                              const Qel::HBHandle<Qel::ArrayInterface>* arguments);

  static void s_thread_process_code(Tsk::Task<Manager>& task);
  static void output_handler(const char* text, void* user_data);

  VUR::Handle<VUR::FileSystemInterface> file_system_;
  Qel::MachineInterface* machine_ = nullptr;
  ScriptHeap* script_heap_ = nullptr;
  TimeHook* time_hook_ = nullptr;
  Qel::HBHandle<Qel::StringInterface> app_name_;
  Qel::Handle<Qel::ModuleInterface> thread_module_;
  Qel::HBHandle<Qel::FunctionInterface> update_function_;
  Tsk::Task<Manager>* update_task_ = nullptr;
  VUR::OutputHook output_hook_{nullptr, nullptr};
};

extern Manager* g_Manager;
// The module that the game's overrides are read from: made empty at Setup, filled only by
// scripts.
extern Qel::Handle<Qel::ModuleInterface> UserConfig;

// The image loader installed into the machine: the image of the module's file name.
Qel::ImageHandle s_script_image_loader(Qel::MachineInterface* machine,
                                       const Qel::HBHandle<Qel::StringInterface>& module_name,
                                       const Qel::HBHandle<Qel::StringInterface>& file_name,
                                       Qel::Handle<Qel::ThreadInterface> thread);
// Script errors are neither shown nor logged.
void s_script_exception_handler(Qel::Handle<Qel::BaseInterface> machine, Qel::Exception* exception);

}  // namespace Script
