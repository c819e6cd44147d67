/*
 * Builds the "qel:threads" module. Its install handler binds the module-level natives and creates
 * ThreadClass, a class with one member, "Handle", and the methods of s_methods. Script thread
 * objects come from ThreadInterface::GetThreadObject. Every method finds its target by reading
 * "Handle" from the calling thread's Self, so a call on an object whose Handle holds no thread
 * leaves the result at the fallback the method set first, or untouched. The module functions work
 * on the machine directly or on the caller's own thread.
 */
#include "script/vm/qel_threads_module.h"

#include <cstdint>

#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_user_pointer.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_thread.h"

namespace Qel::Modules {

namespace {

using Builtin::Argument;
using Builtin::ArgumentOr;
using Builtin::MachineOf;
using Builtin::ValueArgument;

// The name under which the class is made at install and looked up when checking for an earlier
// install.
constexpr const char* kClassName = "ThreadClass";
// The member of a thread object that holds the thread it stands for; target_of reads it.
constexpr const char* kHandleMember = "Handle";
// The user type of the code address "PCAddress" answers.
constexpr int16_t kCodeAddressType = static_cast<int16_t>(0xFFFF);

// Gives the text the "State" method answers; codes outside 0 to 4 give "<unknown>".
const char* state_name(int state) {
  switch (state) {
    case 0: return "idle";
    case 1: return "running";
    case 2: return "waiting";
    case 3: return "suspened";
    case 4: return "exception";
    default: return "<unknown>";
  }
}

// Gives the text the "Type" method answers; unlisted codes give "<unknown>".
const char* type_name(int type) {
  switch (type) {
    case 0: return "thread";
    case 1: return "coroutine";
    default: return "<unknown>";
  }
}

// A null thread leaves result untouched; otherwise result takes the script object, which may be
// null when the thread class cannot be had.
void set_object_of(const Handle<ThreadInterface>& thread, Variant& result) {
  if (thread) result = thread->GetThreadObject();
}

// The thread a method works on: the one the method's object (the calling thread's Self)
// holds in its member "Handle".
Handle<ThreadInterface> target_of(const Handle<ThreadInterface>& thread) {
  // No caller, or a caller without a Self, gives a null target.
  if (!thread) return {};
  const HBHandle<ObjectInterface> self = thread->Self();
  if (!self) return {};
  Variant key;
  // The key is the machine's identifier for the member name.
  key = thread->GetMachine()->GetIdent(kHandleMember);
  Variant member;
  Handle<ThreadInterface> target;
  // A missing member, or one that is not a thread, leaves target null.
  if (self->GetValueByKey(key, member)) member.Get(target);
  return target;
}

// Runs the method body on the target; without one the result keeps its fallback.
template <typename Body>
void on_target(const Handle<ThreadInterface>& thread, Body body) {
  // The body runs only when target_of finds a thread, and the target handle is held until the body
  // returns.
  if (const Handle<ThreadInterface> target = target_of(thread)) body(*target.Get());
}

// ---------------------------------------------------------------------------------------
// Module functions

void s_my_thread(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Answers the calling thread's own script object.
  set_object_of(thread, result);
}

void s_get_default_stack_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Without a machine the result is left as given.
  if (Qelvm::Machine* machine = MachineOf(thread)) result = machine->GetDefaultStackSize();
}

void s_set_default_stack_size(Handle<ThreadInterface> thread, Params* params, Variant&) {
  int size;
  Qelvm::Machine* machine = MachineOf(thread);
  // A missing or non-integer argument changes nothing; the method answers nothing either way.
  if (machine && Argument(params, 0, size)) machine->SetDefaultStackSize(size);
}

void s_set_default_stack_max_size(Handle<ThreadInterface> thread, Params* params, Variant&) {
  int size;
  Qelvm::Machine* machine = MachineOf(thread);
  if (machine && Argument(params, 0, size)) machine->SetDefaultStackMaxSize(size);
}

void s_get_default_stack_max_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  if (Qelvm::Machine* machine = MachineOf(thread)) result = machine->GetDefaultStackMaxSize();
}

void s_set_default_stack_grow_size(Handle<ThreadInterface> thread, Params* params, Variant&) {
  int size;
  Qelvm::Machine* machine = MachineOf(thread);
  if (machine && Argument(params, 0, size)) machine->SetDefaultStackGrowSize(size);
}

void s_get_default_stack_grow_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  if (Qelvm::Machine* machine = MachineOf(thread)) result = machine->GetDefaultStackGrowSize();
}

void s_num_threads(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Answers how many threads the machine holds.
  if (Qelvm::Machine* machine = MachineOf(thread)) result = machine->NumThreads();
}

// Negative indices count from the last thread.
void s_get_thread(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  int index;
  if (!machine || !Argument(params, 0, index)) return;
  // If the lookup yields null, set_object_of leaves the result unchanged.
  auto* found = static_cast<Qelvm::Thread*>(machine->Threads().GetItem(index));
  set_object_of(Handle<ThreadInterface>(found), result);
}

void s_find_thread(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  // A missing or non-string name answers nothing.
  const HBHandle<StringInterface> name = Builtin::StringArgument(params, 0);
  if (machine && name) set_object_of(machine->FindThread(name->Text()), result);
}

// The module's own functions, bound by s_install before ThreadClass is made; "Create" is the
// exported CreateThreadObject.
const NativeFunctionInfo s_functions[] = {
    {"Create", &CreateThreadObject, 0},
    {"MyThread", &s_my_thread, 0},
    {"GetDefaultStackSize", &s_get_default_stack_size, 0},
    {"SetDefaultStackSize", &s_set_default_stack_size, 0},
    {"SetDefaultStackMaxSize", &s_set_default_stack_max_size, 0},
    {"GetDefaultStackMaxSize", &s_get_default_stack_max_size, 0},
    {"SetDefaultStackGrowSize", &s_set_default_stack_grow_size, 0},
    {"GetDefaultStackGrowSize", &s_get_default_stack_grow_size, 0},
    {"NumThreads", &s_num_threads, 0},
    {"GetThread", &s_get_thread, 0},
    {"FindThread", &s_find_thread, 0},
    {nullptr, nullptr, 0},
};

// ---------------------------------------------------------------------------------------
// Methods of "ThreadClass"

void s_pc_address(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // The code offset is handed to the script as a user pointer tagged with kCodeAddressType.
  on_target(thread, [&](ThreadInterface& target) {
    result = UserPointer{reinterpret_cast<void*>(uintptr_t{target.PCAddress()}),
                         kCodeAddressType};
  });
}

void s_function(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.Function(); });
}

void s_module(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    const Handle<HandleInterface> module = target.Module();
    // Module answers a HandleInterface; it is taken as a ModuleInterface so that the result holds
    // a module.
    result = Handle<ModuleInterface>(static_cast<ModuleInterface*>(module.Get()));
  });
}

void s_self(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.Self(); });
}

void s_error(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.Error(); });
}

void s_clear_error(Handle<ThreadInterface> thread, Params*, Variant&) {
  on_target(thread, [](ThreadInterface& target) { target.ClearError(); });
}

void s_memory_used(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    // The unsigned byte count is narrowed to int for the script.
    result = static_cast<int>(target.MemoryUsed());
  });
}

void s_set_entry_point(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  // false is set first, so a missing function argument or a missing target still answers false.
  result = false;
  HBHandle<FunctionInterface> function;
  if (!Argument(params, 0, function)) return;
  on_target(thread,
            [&](ThreadInterface& target) { result = target.SetEntryPoint(function); });
}

void s_start(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  // Passes the method's whole argument list to Start; the entry code runs at the target's next
  // Run.
  on_target(thread, [&](ThreadInterface& target) { result = target.Start(params); });
}

void s_call(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    // The coroutine's answer becomes the method's result.
    result = target.Call(ValueArgument(params, 0));
  });
}

void s_yield(Handle<ThreadInterface> thread, Params* params, Variant&) {
  // Yield's answer is dropped; the method answers nothing.
  on_target(thread,
            [&](ThreadInterface& target) { target.Yield(ValueArgument(params, 0)); });
}

void s_set_coroutine(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  HBHandle<FunctionInterface> function;
  if (!Argument(params, 0, function)) return;
  on_target(thread,
            [&](ThreadInterface& target) { result = target.SetCoroutine(function); });
}

// Seconds and microseconds; a negative count is taken as none.
void s_set_time_slice(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  // Example: arguments 2 and 500000 give 2500000 microseconds. Widening to int64_t before the
  // multiply keeps a large second count from overflowing int.
  const int64_t slice = int64_t{ArgumentOr(params, 0, 0)} * 1000000 + ArgumentOr(params, 1, 0);
  on_target(thread, [&](ThreadInterface& target) {
    // A total of zero or below is passed as 0.
    result = target.SetTimeSlice(slice > 0 ? static_cast<unsigned long long>(slice) : 0);
  });
}

void s_set_instruction_slice(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  int instructions;
  if (!Argument(params, 0, instructions)) return;
  on_target(thread, [&](ThreadInterface& target) {
    // The count is handed over as unsigned.
    result = target.SetInstructionSlice(static_cast<unsigned>(instructions));
  });
}

void s_suspend(Handle<ThreadInterface> thread, Params*, Variant&) {
  on_target(thread, [](ThreadInterface& target) { target.Suspend(); });
}

void s_resume(Handle<ThreadInterface> thread, Params*, Variant& result) {
  result = false;
  on_target(thread, [&](ThreadInterface& target) { result = target.Resume(); });
}

void s_is_suspended(Handle<ThreadInterface> thread, Params*, Variant& result) {
  result = false;
  on_target(thread, [&](ThreadInterface& target) { result = target.IsSuspended(); });
}

void s_is_running(Handle<ThreadInterface> thread, Params*, Variant& result) {
  result = false;
  on_target(thread, [&](ThreadInterface& target) { result = target.IsRunning(); });
}

void s_execute(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  HBHandle<FunctionInterface> function;
  if (!Argument(params, 0, function)) return;
  HBHandle<ArrayInterface> arguments;
  // An array second argument supplies the call's arguments; otherwise the function runs with none.
  const bool with_array = Argument(params, 1, arguments);
  on_target(thread, [&](ThreadInterface& target) {
    // The cast selects the Params* overload for the empty argument list.
    result = with_array ? target.Execute(function, arguments)
                        : target.Execute(function, static_cast<Params*>(nullptr));
  });
}

void s_terminate(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  on_target(thread, [&](ThreadInterface& target) {
    // The first argument becomes the value the target terminates with.
    result = target.Terminate(ValueArgument(params, 0));
  });
}

void s_sleep(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  result = false;
  int ms;
  // Per the thread interface, 0 sets no wake time and answers false.
  if (!Argument(params, 0, ms)) return;
  on_target(thread, [&](ThreadInterface& target) { result = target.Sleep(ms); });
}

void s_run(Handle<ThreadInterface> thread, Params*, Variant& result) {
  result = false;
  // Runs one slice of the target from inside the caller; answers true while the target is still
  // alive.
  on_target(thread, [&](ThreadInterface& target) { result = target.Run(); });
}

void s_stack_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    result = static_cast<int>(target.StackSize());
  });
}

void s_stack_depth(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.StackDepth(); });
}

void s_result(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.Result(); });
}

void s_clear_result(Handle<ThreadInterface> thread, Params*, Variant&) {
  on_target(thread, [](ThreadInterface& target) { target.ClearResult(); });
}

void s_is_executing(Handle<ThreadInterface> thread, Params*, Variant& result) {
  result = false;
  on_target(thread, [&](ThreadInterface& target) { result = target.IsExecuting(); });
}

void s_name(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Unlike the other methods, a missing target still answers text, "<no thread>", when the machine
  // can be reached.
  const Handle<ThreadInterface> target = target_of(thread);
  if (target) {
    result = target->Name();
  } else if (Qelvm::Machine* machine = MachineOf(thread)) {
    result = machine->GetString("<no thread>");
  }
}

void s_state(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    // The text comes from state_name, so an unlisted code answers "<unknown>".
    result = target.GetMachine()->GetString(state_name(target.State()));
  });
}

void s_type(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) {
    result = target.GetMachine()->GetString(type_name(target.Type()));
  });
}

// The message is the argument's text as it stands, never a format.
void s_exception(Handle<ThreadInterface> thread, Params* params, Variant&) {
  const HBHandle<StringInterface> message = Builtin::StringArgument(params, 0);
  on_target(thread, [&](ThreadInterface& target) {
    // A missing or non-string argument reports "<no message given>" instead.
    target.Exception("%s", message ? message->Text() : "<no message given>");
  });
}

void s_set_stack_grow_size(Handle<ThreadInterface> thread, Params* params, Variant&) {
  int bytes;
  if (!Argument(params, 0, bytes)) return;
  // Per the thread interface the size is stored raised to at least 1024.
  on_target(thread, [&](ThreadInterface& target) { target.SetStackGrowSize(bytes); });
}

void s_set_stack_max_size(Handle<ThreadInterface> thread, Params* params, Variant&) {
  int bytes;
  if (!Argument(params, 0, bytes)) return;
  // Per the thread interface, 0 means no limit.
  on_target(thread, [&](ThreadInterface& target) { target.SetStackMaxSize(bytes); });
}

void s_get_stack_grow_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread,
            [&](ThreadInterface& target) { result = target.GetStackGrowSize(); });
}

void s_get_stack_max_size(Handle<ThreadInterface> thread, Params*, Variant& result) {
  on_target(thread, [&](ThreadInterface& target) { result = target.GetStackMaxSize(); });
}

// The methods bound onto ThreadClass; each finds its thread through the object's Handle member.
const NativeFunctionInfo s_methods[] = {
    {"PCAddress", &s_pc_address, 0},
    {"Function", &s_function, 0},
    {"Module", &s_module, 0},
    {"Self", &s_self, 0},
    {"Error", &s_error, 0},
    {"ClearError", &s_clear_error, 0},
    {"MemoryUsed", &s_memory_used, 0},
    {"SetEntryPoint", &s_set_entry_point, 0},
    {"Start", &s_start, 0},
    {"Call", &s_call, 0},
    {"Yield", &s_yield, 0},
    {"SetCoroutine", &s_set_coroutine, 0},
    {"SetTimeSlice", &s_set_time_slice, 0},
    {"SetInstructionSlice", &s_set_instruction_slice, 0},
    {"Suspend", &s_suspend, 0},
    {"Resume", &s_resume, 0},
    {"IsSuspended", &s_is_suspended, 0},
    {"IsRunning", &s_is_running, 0},
    {"Execute", &s_execute, 0},
    {"Terminate", &s_terminate, 0},
    {"Sleep", &s_sleep, 0},
    {"Run", &s_run, 0},
    {"StackSize", &s_stack_size, 0},
    {"StackDepth", &s_stack_depth, 0},
    {"Result", &s_result, 0},
    {"ClearResult", &s_clear_result, 0},
    {"IsExecuting", &s_is_executing, 0},
    {"Name", &s_name, 0},
    {"State", &s_state, 0},
    {"Type", &s_type, 0},
    {"Exception", &s_exception, 0},
    {"SetStackGrowSize", &s_set_stack_grow_size, 0},
    {"SetStackMaxSize", &s_set_stack_max_size, 0},
    {"GetStackGrowSize", &s_get_stack_grow_size, 0},
    {"GetStackMaxSize", &s_get_stack_max_size, 0},
    {nullptr, nullptr, 0},
};

// Whether the module already holds its thread class: a module found again by NewModule
// is told it was created each time, and must not be installed twice.
bool has_thread_class(Qelvm::Machine& machine, const ModuleInterface& module) {
  // The namespace struct is reached through its handle id; a missing namespace or a missing
  // identifier means no class yet.
  const HBHandle<Qelvm::Assoc> names(module.NamespaceHandle());
  const HBHandle<IdentInterface> ident = machine.FindIdent(kClassName);
  if (!names || !ident) return false;
  Variant key;
  key = ident;
  Variant member;
  // Only a member of class type counts, so a plain value under the name does not block the
  // install.
  return names->GetValueByKey(key, member) && member.Is(Qelvm::VType::Class);
}

xbool s_install(Handle<ModuleInterface> module, InstallAction action) {
  // Only ModuleCreated does any work; every other action is let through.
  if (action != ModuleCreated) return true;
  Qelvm::Machine& machine = *module->GetMachine();
  if (has_thread_class(machine, *module.Get())) return true;
  // The module functions are bound before the class is made, so a failed class leaves them bound
  // while the handler answers false.
  module->BindNativeFunctions(s_functions);
  // The class is made under the module's fixed id.
  const HBHandle<ClassInterface> type = machine.NewClass(module->FixedId(), kClassName, false, {});
  if (!type) return false;
  // Each object's Handle starts as nil.
  type->AddValueByIdentString(kHandleMember, Variant(), false, false);
  type->BindNativeFunctions(s_methods);
  return true;
}

}  // namespace

// Wraps a thread passed as the first argument, or makes a new thread named by a string first
// argument; either way it answers that thread's script object. A first argument that is neither
// answers nothing.
void CreateThreadObject(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  if (!machine) return;
  Handle<ThreadInterface> target;
  if (!Argument(params, 0, target)) {
    const HBHandle<StringInterface> name = Builtin::StringArgument(params, 0);
    if (!name) return;
    // The second argument, default 0, goes to NewThread as given.
    target = machine->NewThread(name->Text(), ArgumentOr(params, 1, 0));
  }
  set_object_of(target, result);
}

// Installs through s_install alone, with no native table and no script file.
const ModuleInstaller Threads("qel:threads", &s_install);

}  // namespace Qel::Modules
