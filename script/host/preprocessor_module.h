#pragma once
// The native module "preprocessor": what scripts ask about the build they run in (the
// final build: no debug, release-with-debug or debug-module configuration), the territory,
// the language and the platform.
//
//   "IfDefDebug" false, "IfdefOptFinal" true, "IfdefOptRelease" false,
//   "IfdefOptDbgModule" false;
//   "GetLanguage" ([console]): Config::GetLanguage of the argument read as a bool (false
//   when absent or not a bool), as an int;
//   "GetTerritory": Config::GetTerritory as an int;
//   "GetPlatform": the identifier 'wii'.

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Config {

extern const Qel::NativeFunctionInfo s_preprocessor_function_table[];
// Module "preprocessor", no script part.
extern const Qel::ModuleInstaller PREPROCESSOR_Module;

}  // namespace Config
