#pragma once
// The native module "mainloop": scripts run or leave the main loop, run one pass of a task
// stack themselves, suspend and restore whole task stacks (a pause or loading screen
// freezes the game so), and put engine tasks into the stacks. Importing it also loads the
// script image "mdl" into the module.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Script {

extern const Qel::NativeFunctionInfo s_mlp_function_table[];
extern const Qel::ModuleInstaller MainLoop;

}  // namespace Script
