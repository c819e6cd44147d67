#pragma once
// The native script module "spawn_control": "ResetNoSpawnMemory" unbinds the spawn
// controls' no-spawn memory while keeping its bytes, so the next spawn control made reads
// the remembered refusals again from the first byte. It answers false. The object manager
// registers the installer with the script machine.
//
// Main thread only, from script threads.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Obj {

extern const Qel::NativeFunctionInfo spawn_control_native_info[];
extern const Qel::ModuleInstaller spawn_control_installer;

}  // namespace Obj
