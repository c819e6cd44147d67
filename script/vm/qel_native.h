#pragma once
// What a native function is to the machine: the argument list a native call receives,
// the function itself and the static tables that offer natives to modules and classes.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qel_thread_interface.h"
#include "script/vm/qel_variant.h"

namespace Qel {

// A native call's arguments: the caller's cells, count of them.
struct Params {
  // Copies argument i into out, which takes a reference of its own; false, with out
  // unchanged, when i is not an argument.
  bool GetByIndex(int i, Variant& out) const {
    if (i < 0 || i >= count || !args) return false;
    out = args[i];
    return true;
  }

  int32_t count = 0;
  Variant* args = nullptr;
};

// Called with the calling thread, the arguments and the cell that receives the result.
using NativeFunction = void (*)(Handle<ThreadInterface> thread, Params* params, Variant& result);

namespace NativeFlag {
inline constexpr uint32_t Private = 0x1;
}

// One row of a native function table; a table ends with a row whose name is null.
struct NativeFunctionInfo {
  const char* name;
  NativeFunction function;
  uint32_t flags;
};

// One row of a module's native information: the natives of one class (or of the module
// itself, without a class name). A table ends with a row whose table is null.
struct NativeInfo {
  const char* class_name;
  const NativeFunctionInfo* functions;
};

}  // namespace Qel
