#pragma once
// The built-in native module "qel:threads": module functions that create and find script
// threads and set the machine's default stack sizes, and the script class "ThreadClass",
// whose objects stand for threads (each holds its thread in the member "Handle") and
// whose native methods drive them.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Qel::Modules {

extern const ModuleInstaller Threads;

// The "ThreadClass" object of the thread given as the first argument, or of a new thread
// named by a string first argument with an optional stack size second; nil otherwise.
void CreateThreadObject(Handle<ThreadInterface> thread, Params* params, Variant& result);

}  // namespace Qel::Modules
