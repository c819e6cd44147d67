#pragma once
// The native script module "physics": what scripts ask of the physics elements. The
// physics manager's set-up registers it with the script machine.
//
// Main thread only, from script threads.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Physics {

// "GetDistance" (object, body name, optional target): the distance that the object's
// physics body of that name reports for a point, the object's world position or, with a
// target, the centre of the target's instance box (its world position when it shows no
// instance). 0.0 for missing arguments, an object without a physics element or an unknown
// body.
void GetDistance(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params, Qel::Variant& result);

// The one native, then a row whose name is null.
extern const Qel::NativeFunctionInfo native_info[];
// Module "physics", no script part.
extern const Qel::ModuleInstaller PHYSICS_Module;

}  // namespace Physics
