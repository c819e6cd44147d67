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

// The task lists scripts pushed are counted so that a pop never takes a stack's last list;
// the count belongs to one run of the scripts and is forgotten when the host goes.
void ForgetPushedTaskLists();

}  // namespace Script
