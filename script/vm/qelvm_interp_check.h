#pragma once
// What the interpreter checks before it trusts loaded code. Images are outside input:
// every operand of a function's code (table indexes, locals, parameters, children,
// branch targets) is checked once, the first time the function runs, and every
// instruction is checked as it runs against the operand stack it needs and the most it
// may push.

#include <array>
#include <cstdint>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_opcodes.h"

namespace Qelvm {

namespace Interp {

// Checks the function's code once; whether it may run. offset receives the offset of
// the first faulty instruction.
bool CheckFunctionCode(FunctionObject& function, uint32_t& offset);
// The check's answer once it has been made; the full check otherwise.
inline bool MayRun(FunctionObject& function, uint32_t& offset) {
  const uint32_t flags = function.Flags();
  if (flags & FunctionFlag::CodeChecked) return !(flags & FunctionFlag::CodeBad);
  return CheckFunctionCode(function, offset);
}

// The operand stack an op needs below the top, and how many cells above the top it may
// write. Ops whose pops depend on their operands check the rest themselves.
struct StackUse {
  uint8_t needs;
  uint8_t grows;
};
// By op byte.
extern const std::array<StackUse, 256> kStackUses;

}  // namespace Interp
}  // namespace Qelvm
