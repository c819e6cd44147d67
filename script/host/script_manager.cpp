/*
 * Builds, runs and tears down the one script host g_Manager. Setup places a Manager in engine
 * memory; its constructor makes the heap, clock, output hook, machine and update task, and
 * initialize then installs the file system, handlers and image loader, configures and starts the
 * machine, registers the native modules and hooks the update task into the main loop. When the
 * machine needs an image it calls s_script_image_loader, which goes through Manager::LoadImage to
 * MakeImagePath and image_of_file. Each logic pass runs the thread module's update function.
 * Shutdown undoes Setup in reverse.
 */
#include "script/host/script_manager.h"

#include <cstdio>
#include <new>

#include "core/mainloop.h"
#include "core/mem.h"
#include "core/wad_manager.h"
#include "core/wad_zone.h"
#include "script/host/mainloop_module.h"
#include "script/host/script_heap.h"
#include "script/host/script_image_path.h"
#include "script/host/script_time_hook.h"
#include "script/vm/qel_machine_module.h"
#include "script/vm/qel_std_io.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_threads_module.h"
#include "script/vm/qelvm_machine.h"

namespace Script {

// Set by Setup and cleared by Shutdown; while it is null the image loader returns no image.
Manager* g_Manager = nullptr;
// Shutdown releases it before the manager and its machine are destroyed.
Qel::Handle<Qel::ModuleInterface> UserConfig;

namespace {

// The machine's configuration, read by its Init.
constexpr unsigned kMemHandles = 102400;
constexpr unsigned kInitialHeapSize = 102400;
constexpr unsigned kGCThreshold = 0x200000;
constexpr int kDefaultStackSize = 1024;
constexpr int kMaxModules = 250;

// The module and function found by load_thread_module; the task runs that function on every logic
// pass.
const char* const kThreadModule = "thread";
const char* const kUpdateFunction = "UpdateThreads";
const char* const kUserConfigModule = "user_config";

// Reads a whole archive file and hands its bytes to the machine. The result is empty when there is
// no archive manager, no such file, no data or a negative size.
Qel::ImageHandle image_of_file(Qel::MachineInterface& machine, const char* path) {
  if (Wad::g_Manager == nullptr) return {};
  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  // A negative size is turned away here because the cast below would make it a huge unsigned
  // length.
  if (!file || file->Data() == nullptr || file->Size() < 0) return {};
  return machine.LoadImage(file->Data(), static_cast<uint32_t>(file->Size()));
}

}  // namespace

// Only the file name is used, and the load always runs with an empty thread handle.
Qel::ImageHandle s_script_image_loader(Qel::MachineInterface* /*machine*/,
                                       const Qel::HBHandle<Qel::StringInterface>& /*module_name*/,
                                       const Qel::HBHandle<Qel::StringInterface>& file_name,
                                       Qel::Handle<Qel::ThreadInterface> /*thread*/) {
  // A load tried before Setup or after Shutdown yields an empty image.
  if (g_Manager == nullptr) return {};
  return g_Manager->LoadImage(file_name, Qel::Handle<Qel::ThreadInterface>());
}

void s_script_exception_handler(Qel::Handle<Qel::BaseInterface> /*machine*/,
                                Qel::Exception* /*exception*/) {}

// Installed as the machine's output hook, so whatever the machine prints is dropped.
void Manager::output_handler(const char* /*text*/, void* /*user_data*/) {}

// The Manager is built with placement new in Mem::Alloc memory, so Shutdown must call the
// destructor itself and then Mem::Free.
bool Manager::Setup(const char* app_name) {
  if (g_Manager != nullptr) return true;
  void* memory = Mem::Alloc(sizeof(Manager));
  if (memory == nullptr) return false;
  g_Manager = ::new (memory) Manager;
  if (!g_Manager->initialize(app_name)) return false;
  // The empty user-config module is made only once initialize has succeeded.
  g_Manager->load_user_config();
  return true;
}

// UserConfig and the pushed task lists are let go of even when no manager exists.
void Manager::Shutdown() {
  UserConfig.Release();
  ForgetPushedTaskLists();
  if (g_Manager == nullptr) return;
  g_Manager->~Manager();
  Mem::Free(g_Manager);
  g_Manager = nullptr;
}

// The heap comes first because the machine is created over it. Without a heap, machine_ stays null
// and initialize reports failure. The update task is built here but joins the main loop only in
// initialize.
Manager::Manager() : output_hook_(&Manager::output_handler, this) {
  script_heap_ = Mem::New<ScriptHeap>();
  if (script_heap_ != nullptr) script_heap_->Initialize(0);
  time_hook_ = Mem::New<TimeHook>();
  if (time_hook_ != nullptr && time_hook_->Init()) VUR::Time::Install(*time_hook_);
  VUR::AddOutputHook(output_hook_);
  if (script_heap_ != nullptr) machine_ = Qel::CreateMachine(script_heap_);
  update_task_ = new Tsk::Task<Manager>(&s_thread_process_code, *this, kUpdatePriority);
}

// The machine goes with its host: nothing else owns it, and the machine ids it holds are a
// process-wide resource.
Manager::~Manager() {
  file_system_.Release();
  // When our clock is the installed one, a static stopped clock replaces it so nothing is left
  // pointing at time_hook_ after it is deleted below.
  if (time_hook_ != nullptr && VUR::Time::the_time == time_hook_) {
    static VUR::VoidTime s_stopped_clock;
    VUR::Time::Install(s_stopped_clock);
  }
  Mem::Delete(time_hook_);
  app_name_.Release();
  update_function_.Release();
  thread_module_.Release();
  delete update_task_;
  // The machine was created over script_heap_, so it is deleted before the heap.
  if (machine_ != nullptr) machine_->Delete();
  machine_ = nullptr;
  Mem::Delete(script_heap_);
  output_hook_.Remove();
}

// The file system, exception handler and image loader are set before Init. The app-name string and
// the module registrations need the started machine and come after it. The task is added only when
// a main-loop manager exists.
bool Manager::initialize(const char* app_name) {
  if (machine_ == nullptr) return false;
  FileSystem* files = Mem::New<FileSystem>();
  file_system_ = files;
  machine_->SetFileSystem(file_system_);
  machine_->SetExceptionHandler(&s_script_exception_handler);
  machine_->SetImageLoader(&s_script_image_loader);
  if (!configure_machine()) return false;
  app_name_ = machine_->GetString(app_name != nullptr ? app_name : "");
  machine_->RegisterModule(&Qel::Modules::StdIO);
  machine_->RegisterModule(&Qel::Modules::Machine);
  machine_->RegisterModule(&Qel::Modules::Threads);
  load_thread_module();
  if (Mlp::g_Manager != nullptr && update_task_ != nullptr) {
    Mlp::g_Manager->AddLogicTask(*update_task_);
  }
  return true;
}

// Memory tracking is set before Init: the machine refuses it afterwards.
bool Manager::configure_machine() {
  machine_->ConfigMemHandles(kMemHandles, 0);
  machine_->SetInitialHeapSize(kInitialHeapSize, 0);
  machine_->SetGCThreshold(kGCThreshold);
  machine_->SetDefaultStackSize(kDefaultStackSize);
  machine_->TrackMemory(true);
  machine_->LockHeaps();
  machine_->SetDebugLevel(0);
  machine_->SetMaxModules(kMaxModules);
  // Init's result is what initialize, and through it Setup, reports.
  return machine_->Init();
}

void Manager::load_thread_module() {
  thread_module_ = LoadModule(kThreadModule, Qel::Handle<Qel::ThreadInterface>());
  // When the module or its "UpdateThreads" member is missing, update_function_ stays empty.
  if (!thread_module_) return;
  Qel::HBHandle<Qel::FunctionInterface> update;
  if (thread_module_->Get(machine_->GetIdent(kUpdateFunction), update)) update_function_ = update;
}

void Manager::load_user_config() {
  // The module is made empty here; nothing on the host side fills it.
  UserConfig = machine_->NewModule(kUserConfigModule, Qel::Handle<Qel::ThreadInterface>());
}

// Each logic pass runs the update function with no parameters, and its result is thrown away.
void Manager::s_thread_process_code(Tsk::Task<Manager>& task) {
  Manager& manager = task.GetData();
  manager.ExecuteScript(manager.update_function_, static_cast<Qel::Params*>(nullptr));
}

// The zone is pushed for the life of this call. The import, and any image load it sets off through
// s_script_image_loader, therefore resolves in that zone. A name with no file part yields an empty
// handle.
Qel::Handle<Qel::ModuleInterface> Manager::LoadModule(const char* name,
                                                      Qel::Handle<Qel::ThreadInterface> thread) {
  if (machine_ == nullptr || name == nullptr) return {};
  const Wad::ZoneNameStripper stripped(name);
  if (stripped.GetFilePart() == nullptr) return {};
  const Wad::ZonePusher zone(stripped.GetZoneName());
  return machine_->ImportModule(stripped.GetFilePart(), thread);
}

// With the "zone|name" form, "lvl|a/../b" pushes zone "lvl" and reads "scripts/b.o". The thread is
// not used.
Qel::ImageHandle Manager::LoadImage(const char* name,
                                    Qel::Handle<Qel::ThreadInterface> /*thread*/) {
  if (machine_ == nullptr || name == nullptr) return {};
  const Wad::ZoneNameStripper stripped(name);
  if (stripped.GetFilePart() == nullptr) return {};
  const Wad::ZonePusher zone(stripped.GetZoneName());
  char path[kImagePathSize];
  if (!MakeImagePath(stripped.GetFilePart(), path)) return {};
  return image_of_file(*machine_, path);
}

// An empty string handle yields an empty image; otherwise its text goes to the overload above.
Qel::ImageHandle Manager::LoadImage(const Qel::HBHandle<Qel::StringInterface>& name,
                                    Qel::Handle<Qel::ThreadInterface> thread) {
  if (!name) return {};
  return LoadImage(name->Text(), thread);
}

// No zone handling and no folding take place. "car" reads "models/car.o", and a path that would be
// cut short yields an empty handle. The module gets the given name exactly and is returned only
// when the image loads into it.
Qel::Handle<Qel::ModuleInterface> Manager::LoadModelModule(const char* name) {
  if (machine_ == nullptr || name == nullptr) return {};
  char path[kImagePathSize];
  const int length = std::snprintf(path, sizeof path, "models/%s.o", name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return {};
  const Qel::ImageHandle image = image_of_file(*machine_, path);
  if (!image) return {};
  Qel::Handle<Qel::ModuleInterface> module =
      machine_->NewModule(name, Qel::Handle<Qel::ThreadInterface>());
  if (!module || !module->Load(image, Qel::Handle<Qel::ThreadInterface>())) return {};
  return module;
}

Qel::Handle<Qel::ModuleInterface> Manager::FindModule(const char* name) const {
  if (machine_ == nullptr || name == nullptr) return {};
  return machine_->FindModule(name);
}

// The argument array wins over params when both are given. The two name-based ExecuteScript forms
// always pass null params.
Qel::Variant Manager::execute_member(const char* module, const char* function, Qel::Params* params,
                                     const Qel::HBHandle<Qel::ArrayInterface>* arguments) {
  const Qel::Handle<Qel::ModuleInterface> found = FindModule(module);
  if (!found || function == nullptr) return {};
  Qel::HBHandle<Qel::FunctionInterface> code;
  // Nil when the module has no member by that identifier.
  if (!found->Get(machine_->GetIdent(function), code)) return {};
  if (arguments != nullptr) return machine_->Execute(code, *arguments);
  return machine_->Execute(code, params);
}

Qel::Variant Manager::ExecuteScript(const char* module, const char* function) {
  return execute_member(module, function, nullptr, nullptr);
}

Qel::Variant Manager::ExecuteScript(const char* module, const char* function,
                                    const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  return execute_member(module, function, nullptr, &arguments);
}

// Nil when there is no machine; otherwise the function runs as given.
Qel::Variant Manager::ExecuteScript(const Qel::HBHandle<Qel::FunctionInterface>& function,
                                    Qel::Params* params) {
  if (machine_ == nullptr) return {};
  return machine_->Execute(function, params);
}

Qel::Variant Manager::ExecuteScript(const Qel::HBHandle<Qel::FunctionInterface>& function,
                                    const Qel::HBHandle<Qel::ArrayInterface>& arguments) {
  if (machine_ == nullptr) return {};
  return machine_->Execute(function, arguments);
}

// These wrappers return an empty handle when there is no machine, and the text-taking ones also do
// so for null text.
Qel::HBHandle<Qel::StringInterface> Manager::GetString(const char* text) {
  if (machine_ == nullptr || text == nullptr) return {};
  return machine_->GetString(text);
}

Qel::HBHandle<Qel::IdentInterface> Manager::GetIdent(const char* text) {
  if (machine_ == nullptr || text == nullptr) return {};
  return machine_->GetIdent(text);
}

Qel::HBHandle<Qel::IdentInterface> Manager::FindIdentByCrc(uint32_t checksum) const {
  if (machine_ == nullptr) return {};
  return machine_->FindIdentByCrc(checksum);
}

Qel::HBHandle<Qel::ArrayInterface> Manager::NewArray(int size) {
  if (machine_ == nullptr) return {};
  return machine_->NewArray(size);
}

Qel::HBHandle<Qel::StructInterface> Manager::NewStruct(int size) {
  if (machine_ == nullptr) return {};
  return machine_->NewStruct(size);
}

Qel::HBHandle<Qel::TableInterface> Manager::NewTable(int size) {
  if (machine_ == nullptr) return {};
  return machine_->NewTable(size);
}

Qel::Handle<Qel::ThreadInterface> Manager::NewThread(const char* name) {
  if (machine_ == nullptr) return {};
  return machine_->NewThread(name, 0);
}

}  // namespace Script
