#pragma once
// Functions for script thread tests: script functions of a stand-in module, with the frame
// and parameters a test asks for and code that returns nil, and natives bound to plain
// functions.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_native.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_machine.h"
#include "tests/support/vm_items.h"

namespace Support {

class VmFunctions {
 public:
  struct Frame {
    int params = 0;  // named a, b, c ...
    int locals = 0;
    int max_stack = 1;
    uint32_t const_params = 0;  // bit i: parameter i is const
  };

  explicit VmFunctions(Qelvm::Machine& machine, const char* module = "m");

  Qel::HBHandle<Qelvm::FunctionObject> Script(const char* name, const Frame& frame);
  Qel::HBHandle<Qelvm::FunctionObject> Native(const char* name, Qel::NativeFunction native);
  VmModule& Module() { return module_; }

 private:
  Qelvm::Machine& machine_;
  VmModule module_;
};

}  // namespace Support
