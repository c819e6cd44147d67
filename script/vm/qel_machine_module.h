#pragma once
// The built-in native module "qel:machine": scripts inspect and steer the machine that
// runs them (threads, modules, lookups, collection and compaction, heap locks, debug
// level, configuration, listings and memory use). Its enum set "qel:machine" names the
// debug levels and collection modes, and its global "Info" describes the build.

#include "script/vm/qel_module_installer.h"

namespace Qel::Modules {

extern const ModuleInstaller Machine;

}  // namespace Qel::Modules
