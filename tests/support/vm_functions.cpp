/*
 * Builds function objects in one module of the machine. Script functions get their name's
 * identifier, the module id, the test's frame, a body that pushes nil and returns, and parameters
 * named a, b, c and so on. Natives wrap a plain function under the same module id.
 */
#include "tests/support/vm_functions.h"

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_opcodes.h"

namespace Support {

VmFunctions::VmFunctions(Qelvm::Machine& machine, const char* module)
    : machine_(machine), module_(machine, module) {}

Qel::HBHandle<Qelvm::FunctionObject> VmFunctions::Script(const char* name, const Frame& frame) {
  Qel::HBHandle<Qelvm::FunctionObject> function =
      Qelvm::FunctionObject::New(machine_, {2, 0, frame.params});
  // When creation fails, the empty handle is returned before anything is set on it.
  if (!function) return function;
  const uint8_t code[] = {Qelvm::Op::PushNil, Qelvm::Op::Return};
  function->SetIdent(machine_.Idents()->GetIdentHandle(name, nullptr));
  function->SetModule(module_.Id());
  function->SetFrame(frame.locals, frame.max_stack);
  function->SetCode(code);
  for (int i = 0; i < frame.params; ++i) {
    // Each parameter is named with one letter counted from 'a', so parameter 2 is "c".
    const char param[2] = {static_cast<char>('a' + i), '\0'};
    function->SetParam(i, machine_.Idents()->GetIdentHandle(param, nullptr),
                       (frame.const_params >> i) & 1u);
  }
  return function;
}

Qel::HBHandle<Qelvm::FunctionObject> VmFunctions::Native(const char* name,
                                                         Qel::NativeFunction native) {
  return Qelvm::FunctionObject::NewNative(machine_, {name, native, 0}, module_.Id());
}

}  // namespace Support
