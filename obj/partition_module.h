#pragma once
// The native script module "partition": how scripts make, choose and partition the
// partition zones, file objects in them, and ask which objects or elements lie in a
// sphere. The partition system registers the installer, loads the module and binds the
// table. The natives read their arguments through Obj::ScriptArgs and raise no script
// error: wrong or missing arguments leave them doing nothing, or answering an empty array
// or false.
//
// Main thread only, from script threads.

#include "core/crc.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Obj {

// The 13 natives in their fixed order, then a row whose name is null.
extern const Qel::NativeFunctionInfo s_partition_function_table[];
extern const Qel::ModuleInstaller partition_installer;

namespace PartitionNatives {

using Thread = Qel::Handle<Qel::ThreadInterface>;

// The region gathers (obj/partition_gather_natives.cpp): argument 0 is the description.
void s_gather_elements_in_region(Thread thread, Qel::Params* params, Qel::Variant& result);
void s_gather_objects_in_region(Thread thread, Qel::Params* params, Qel::Variant& result);

}  // namespace PartitionNatives

}  // namespace Obj
