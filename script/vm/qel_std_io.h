#pragma once
// The built-in native module "std:io": the scripts' text output. "print" writes each of
// its arguments to the output hooks with nothing between them; "dump" answers a value
// rendered as text.

#include "script/vm/qel_module_installer.h"

namespace Qel::Modules {

extern const ModuleInstaller StdIO;

}  // namespace Qel::Modules
