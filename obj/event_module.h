#pragma once
// The native script module "EventMan": scripts queue component events. It is
// registered with the script machine by Script::InstallModules, among the others.
//
// Main thread only, from script threads.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Obj {

// "AddEvent" (params, optional object, optional position array, optional angles array):
// queues an event of the params' "components" for the object, at its position and
// orientation (the origin and the identity without one), then at the position given and
// turned by the angles given. Without a params struct nothing is queued. No result.
void AddEvent(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params, Qel::Variant& result);

extern const Qel::NativeFunctionInfo event_native_info[];
// Module "EventMan", no script part.
extern const Qel::ModuleInstaller EVENTMAN_Module;

}  // namespace Obj
