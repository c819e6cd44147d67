/*
 * Installs the "qel:machine" native module, which lets scripts query and drive the machine running
 * them. Nearly every native here reaches the machine through the calling thread. Without a
 * machine, or without a required argument of the right type, such a native leaves the result
 * untouched. Most natives come from four templates over member-function pointers; the rest read
 * their arguments themselves. On ModuleCreated the installer binds the native table, registers the
 * debug and collector enums and publishes an "Info" struct describing the build; on ModuleDeleting
 * it removes the enums.
 */
#include "script/vm/qel_machine_module.h"

#include <cstdint>
#include <cstdio>

#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_enums.h"
#include "script/vm/qel_threads_module.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_struct.h"

namespace Qel::Modules {

namespace {

using Builtin::Argument;
using Builtin::ArgumentOr;
using Builtin::MachineOf;
using Builtin::StringArgument;

// The collection mode "CollectGarbage" runs: "qel.gc_current".
constexpr int kCurrentCollection = 0;
// The bit widths "Info.Sizes" reports.
constexpr int kValueBits = 32;

// Not const, because RegisterEnums fills in each named item's checksum and sorts the array in
// place. The trailing all-zero item ends the list, and "qel.gc_current" is 0 to match
// kCurrentCollection.
EnumItem s_enum_items[] = {
    {0, "qel.dbg_none", 0},     {0, "qel.dbg_minimum", 1}, {0, "qel.dbg_full", 2},
    {0, "qel.gc_current", 0},   {0, "qel.gc_full", 1},     {0, nullptr, 0},
};
// Carries the installer's name; the same object goes to both RegisterEnums and UnregisterEnums.
Enums s_enums = {"qel:machine", s_enum_items};

// A native that answers a machine figure as an integer.
template <auto Figure>
void s_integer(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Figure is a pointer to a Machine member; unsigned figures such as NumHeapCompactions are
  // converted to int. Without a machine the result stays as the caller passed it.
  if (Qelvm::Machine* machine = MachineOf(thread)) {
    result = static_cast<int>((machine->*Figure)());
  }
}

// A native that answers a machine yes or no.
template <auto Answer>
void s_boolean(Handle<ThreadInterface> thread, Params*, Variant& result) {
  // Any answer is converted to bool before it becomes the result.
  if (Qelvm::Machine* machine = MachineOf(thread)) result = static_cast<bool>((machine->*Answer)());
}

// A native that has the machine do something, answering nothing.
template <auto Action>
void s_action(Handle<ThreadInterface> thread, Params*, Variant&) {
  // The parameters are ignored.
  if (Qelvm::Machine* machine = MachineOf(thread)) (machine->*Action)();
}

// A native that sets a machine figure from an integer argument; nothing without one.
template <auto Setter, typename Value>
void s_setter(Handle<ThreadInterface> thread, Params* params, Variant&) {
  // The argument is always read as int and then cast to Value, so SetGCThreshold receives the
  // script's integer as unsigned.
  Qelvm::Machine* machine = MachineOf(thread);
  int value;
  if (machine && Argument(params, 0, value)) (machine->*Setter)(static_cast<Value>(value));
}

void s_find_module(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  const HBHandle<StringInterface> name = StringArgument(params, 0);
  // A name that does not read as a string, such as a number, finds nothing and the result stays
  // unset.
  if (machine && name) result = machine->FindModule(name->Text());
}

void s_new_module(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  const HBHandle<StringInterface> name = StringArgument(params, 0);
  // The calling thread is passed on with the name.
  if (machine && name) result = machine->NewModule(name->Text(), thread);
}

void s_unregister_module(Handle<ThreadInterface> thread, Params* params, Variant&) {
  Qelvm::Machine* machine = MachineOf(thread);
  const HBHandle<StringInterface> name = StringArgument(params, 0);
  // Unregisters by name, since a script has no installer pointer.
  if (machine && name) machine->UnregisterModule(name->Text());
}

void s_get_module(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  int index;
  // The index goes to the machine as given, with no range check here.
  if (machine && Argument(params, 0, index)) result = machine->GetModule(index);
}

void s_find_ident_by_crc(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  unsigned checksum;
  // Both checksum lookups read their argument as unsigned and answer the machine's handle as the
  // result.
  if (machine && Argument(params, 0, checksum)) result = machine->FindIdentByCrc(checksum);
}

void s_find_string_by_crc(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  unsigned checksum;
  if (machine && Argument(params, 0, checksum)) result = machine->FindStringByCrc(checksum);
}

void s_compact_heap(Handle<ThreadInterface> thread, Params*, Variant& result) {
  if (Qelvm::Machine* machine = MachineOf(thread)) result = machine->CompactHeap();
}

void s_collect_garbage(Handle<ThreadInterface> thread, Params*, Variant& result) {
  if (Qelvm::Machine* machine = MachineOf(thread)) {
    // Any script argument is ignored; the mode is always kCurrentCollection.
    result = machine->CollectGarbage(kCurrentCollection);
  }
}

void s_dump_to_string(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  Variant value;
  // The value itself is required. Example: DumpToString(x) dumps at depth 1 and indent 0 with nils
  // shown, while DumpToString(x, 3, 2, true) uses depth 3 and indent 2 and hides nils.
  if (!machine || !params || !params->GetByIndex(0, value)) return;
  result = machine->DumpToString(value, ArgumentOr(params, 1, 1), ArgumentOr(params, 2, 0),
                                 ArgumentOr(params, 3, false));
}

// True once no lock is left.
void s_unlock_heaps(Handle<ThreadInterface> thread, Params*, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  if (machine) result = machine->UnlockHeaps();
}

void s_has_handle_based_heaps(Handle<ThreadInterface>, Params*, Variant& result) {
  // Answers true without a machine or even a thread; the machine's HasHandleBasedHeaps is never
  // called.
  result = true;
}

void s_list_memory_heaps(Handle<ThreadInterface> thread, Params*, Variant&) {
  // Always the non-verbose listing.
  if (Qelvm::Machine* machine = MachineOf(thread)) machine->ListMemoryHeaps(false);
}

void s_list_source(Handle<ThreadInterface> thread, Params* params, Variant&) {
  Qelvm::Machine* machine = MachineOf(thread);
  HBHandle<FunctionInterface> function;
  // Only an argument that reads as a function handle is listed.
  if (machine && Argument(params, 0, function)) machine->ListSource(function);
}

void s_list_dependents(Handle<ThreadInterface> thread, Params* params, Variant& result) {
  Qelvm::Machine* machine = MachineOf(thread);
  Variant value;
  if (machine && params && params->GetByIndex(0, value)) {
    // The result is the integer ListDependents answers.
    result = machine->ListDependents(value);
  }
}

using M = Qelvm::Machine;

// The native table, ended by an all-null entry and bound by BindNativeFunctions. NewThread is
// served by the threads module's CreateThreadObject. MemoryUsed needs a cast to the const,
// argument-less member returning unsigned, so that the template's auto parameter gets a single
// member pointer.
const NativeFunctionInfo s_functions[] = {
    {"NewThread", &CreateThreadObject, 0},
    {"FindModule", &s_find_module, 0},
    {"FindIdentByCrc", &s_find_ident_by_crc, 0},
    {"FindStringByCrc", &s_find_string_by_crc, 0},
    {"CompactHeap", &s_compact_heap, 0},
    {"CollectGarbage", &s_collect_garbage, 0},
    {"DumpToString", &s_dump_to_string, 0},
    {"UnregisterModule", &s_unregister_module, 0},
    {"ListMemoryHeaps", &s_list_memory_heaps, 0},
    {"ListMemoryUsage", &s_action<&M::ListMemoryUsage>, 0},
    {"NumModules", &s_integer<&M::NumModules>, 0},
    {"GetModule", &s_get_module, 0},
    {"NewModule", &s_new_module, 0},
    {"HeapsAreLocked", &s_boolean<&M::HeapsAreLocked>, 0},
    {"LockHeaps", &s_action<&M::LockHeaps>, 0},
    {"UnlockHeaps", &s_unlock_heaps, 0},
    {"NumHeapCompactions", &s_integer<&M::NumHeapCompactions>, 0},
    {"HasHandleBasedHeaps", &s_has_handle_based_heaps, 0},
    {"SetGCMode", &s_setter<&M::SetGCMode, int>, 0},
    {"GetGCMode", &s_integer<&M::GetGCMode>, 0},
    {"NumGarbageCollections", &s_integer<&M::NumGarbageCollections>, 0},
    {"SetGCThreshold", &s_setter<&M::SetGCThreshold, unsigned>, 0},
    {"GCThreshold", &s_integer<&M::GCThreshold>, 0},
    {"HasProfiler", &s_boolean<&M::HasProfiler>, 0},
    {"ClearProfilingData", &s_action<&M::ClearProfilingData>, 0},
    {"StartProfiling", &s_boolean<&M::StartProfiling>, 0},
    {"StopProfiling", &s_action<&M::StopProfiling>, 0},
    {"PrintProfilingResults", &s_action<&M::PrintProfilingResults>, 0},
    {"PrintFunctionProfilingResults", &s_action<&M::PrintFunctionProfilingResults>, 0},
    {"SetDebugLevel", &s_setter<&M::SetDebugLevel, int>, 0},
    {"GetDebugLevel", &s_integer<&M::GetDebugLevel>, 0},
    {"GetStringTableSize", &s_integer<&M::GetStringTableSize>, 0},
    {"GetIdentTableSize", &s_integer<&M::GetIdentTableSize>, 0},
    {"GetInitialHeapSize", &s_integer<&M::GetInitialHeapSize>, 0},
    {"GetInitialHeapChunkSize", &s_integer<&M::GetInitialHeapChunkSize>, 0},
    {"GetMinGrowSize", &s_integer<&M::GetMinGrowSize>, 0},
    {"GetMaxModules", &s_integer<&M::GetMaxModules>, 0},
    {"GetMaxModuleInstallers", &s_integer<&M::GetMaxModuleInstallers>, 0},
    {"GetMaxThreads", &s_integer<&M::GetMaxThreads>, 0},
    {"ListModules", &s_action<&M::ListModules>, 0},
    {"ListInstallers", &s_action<&M::ListInstallers>, 0},
    {"ListThreads", &s_action<&M::ListThreads>, 0},
    {"ListStrings", &s_action<&M::ListStrings>, 0},
    {"ListIdents", &s_action<&M::ListIdents>, 0},
    {"ListEnums", &s_action<&M::ListEnums>, 0},
    {"ListFunctions", &s_action<&M::ListFunctions>, 0},
    {"ListData", &s_action<&M::ListData>, 0},
    {"ListInfo", &s_action<&M::ListInfo>, 0},
    {"ListSource", &s_list_source, 0},
    {"ListDependents", &s_list_dependents, 0},
    {"TotalMemoryUsed", &s_integer<&M::TotalMemoryUsed>, 0},
    {"MemoryUsed", &s_integer<static_cast<unsigned (M::*)() const>(&M::MemoryUsed)>, 0},
    {nullptr, nullptr, 0},
};

// The build's description, the module global "Info": each member is added only while
// every addition before it succeeded, the global itself last.
bool build_info(Qelvm::Machine& machine, ModuleInterface& module) {
  // A failed allocation of any of the three structs ends the build before anything is added; the
  // handles drop their references on return.
  const HBHandle<StructInterface> info = machine.NewStruct(3);
  const HBHandle<StructInterface> version = machine.NewStruct(5);
  const HBHandle<StructInterface> sizes = machine.NewStruct(4);
  if (!info || !version || !sizes) return false;
  const VersionRecord& record = machine.Version();
  char text[32];
  // Example: the record 0, 6, 0 gives "0.6.0". Three 16-bit fields need at most 17 characters,
  // well inside the buffer.
  std::snprintf(text, sizeof(text), "%d.%d.%d", record.major, record.minor, record.update);

  // Builds a Variant by assignment, so struct handles, string handles, ints and bools all become
  // values the same way.
  const auto value_of = [](const auto& content) {
    Variant value;
    value = content;
    return value;
  };
  const auto add = [&](StructInterface& into, const char* name, const Variant& value) {
    return into.AddValueByIdentString(name, value, false, false);
  };
  // Counts a reference on the module's variable container; a module without one leaves names
  // empty, and the chain stops just before Info is added.
  const HBHandle<Qelvm::Assoc> names(module.NamespaceHandle());
  // The && chain stops at the first failed addition. Info is published last, after its members, so
  // is_installed finds an Info struct only when every earlier step succeeded.
  return add(*info.Get(), "Version", value_of(version)) &&
         add(*info.Get(), "Sizes", value_of(sizes)) &&
         add(*version.Get(), "Banner", value_of(machine.GetString(machine.VersionBanner()))) &&
         add(*version.Get(), "Major", value_of(int{record.major})) &&
         add(*version.Get(), "Minor", value_of(int{record.minor})) &&
         add(*version.Get(), "Update", value_of(int{record.update})) &&
         add(*version.Get(), "String", value_of(machine.GetString(text))) &&
         add(*sizes.Get(), "Data", value_of(kValueBits)) &&
         add(*sizes.Get(), "Pointers", value_of(kValueBits)) &&
         add(*sizes.Get(), "Integers", value_of(kValueBits)) &&
         add(*sizes.Get(), "Numbers", value_of(kValueBits)) && names &&
         names->AddValueByIdentString("Info", value_of(info), false, false);
}

// Whether the module was installed already: a module found again by NewModule is told
// it was created each time, and must not bind its table or register its enums twice.
bool is_installed(Qelvm::Machine& machine, const ModuleInterface& module) {
  // Holds a counted reference on the container while the lookup runs.
  const HBHandle<Qelvm::Assoc> names(module.NamespaceHandle());
  // FindIdent, not GetIdent: when no "Info" identifier exists, no module can hold that variable
  // and the answer is false.
  const HBHandle<IdentInterface> ident = machine.FindIdent("Info");
  if (!names || !ident) return false;
  Variant key;
  key = ident;
  Variant info;
  // Only a struct counts, so a variable named Info of another type lets the install go ahead.
  return names->GetValueByKey(key, info) && info.Is(Qelvm::VType::Struct);
}

xbool s_install(Handle<ModuleInterface> module, InstallAction action) {
  Qelvm::Machine& machine = *module->GetMachine();
  switch (action) {
    case ModuleCreated:
      // Already installed: answers success without binding or registering again.
      if (is_installed(machine, *module.Get())) return true;
      // The natives are bound first and the enums registered next, then the build's Info; the
      // install's result is build_info's.
      module->BindNativeFunctions(s_functions);
      machine.RegisterEnums(&s_enums);
      return build_info(machine, *module.Get());
    case ModuleDeleting:
      // Undoes the enum registration made on creation.
      machine.UnregisterEnums(&s_enums);
      return true;
    // Every other action is accepted with no work.
    default:
      return true;
  }
}

}  // namespace

// The installer the host registers; it names the module "qel:machine" and points at s_install.
const ModuleInstaller Machine("qel:machine", &s_install);

}  // namespace Qel::Modules
