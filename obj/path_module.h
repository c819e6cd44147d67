#pragma once
// The native script module "path": scripts load the navigation graph of a scene, placed in
// the world. The navigation manager's set-up registers it with the script machine; the
// installer lives as long as the program.
//
// Main thread only, from script threads.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Path {

// "LoadNavPath" (scene name, position array, rotation array): loads the scene's own graph
// "models/scenes/SCENE/SCENE.nav", named "default", with the rotation quaternion (x, y, z
// and, from a fourth entry, w; missing entries of (0, 0, 0, 1) stay) and then the position
// as its transform. Without a rotation array the graph is loaded untransformed; without a
// string scene name nothing is loaded. Returns nothing.
void LoadNavPath(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params, Qel::Variant& result);

// The one native, then a row whose name is null.
extern const Qel::NativeFunctionInfo native_info[];
// Module "path", no script part.
extern const Qel::ModuleInstaller PATH_Module;

}  // namespace Path
