#pragma once
// The native module "sys": scripts load and unload archives (at once, waiting, or as a
// background job they poll), carve memory regions and heaps, choose the allocator later
// allocations come from, and read the system clock. It has no script part.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Script {

extern const Qel::NativeFunctionInfo native_info[];
extern const Qel::ModuleInstaller SYS_Module;

// Lets go of every archive job scripts still hold, cancelled or not: the game's shut-down
// runs it while the archive manager is still there.
void ReleaseWadJobs();

}  // namespace Script
