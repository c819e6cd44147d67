#pragma once
// A native module as host code offers it: a static object naming the module, the file
// its script part is loaded from, its native tables and its install handler. Registering
// it with the machine makes every module of that name take its tables and hear its
// handler.

#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Qel {

struct ModuleInstaller {
  // A module of native functions; its file name may be null (no script part).
  constexpr ModuleInstaller(const char* module_name, const NativeFunctionInfo* native_functions,
                            const char* file = nullptr)
      : name(module_name), file_name(file), functions(native_functions) {}
  // A module whose handler does the installing.
  constexpr ModuleInstaller(const char* module_name, InstallHandler install_handler,
                            const char* file = nullptr)
      : name(module_name), file_name(file), handler(install_handler) {}

  const char* name;
  const char* file_name;
  const NativeFunctionInfo* functions = nullptr;
  // The native functions of the module's classes, and of the module itself in rows
  // without a class name.
  const NativeInfo* info = nullptr;
  InstallHandler handler = nullptr;
};

}  // namespace Qel
