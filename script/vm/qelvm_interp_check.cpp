#include "script/vm/qelvm_interp_check.h"

#include <array>
#include <cstdint>
#include <vector>

#include "script/vm/qelvm_index_map.h"

namespace Qelvm::Interp {

namespace {

// The rows whose pushes depend on the case: the most each may push above the cells it
// pops at the least.
StackUse variable_use(const OpCode& op) {
  if (op.IsVariable()) {
    switch (op.Number()) {
      case Op::Bbfa:
      case Op::Bbtr: return {1, 0};
      case Op::BnRef: return {0, 3};
      case Op::Declare: return {0, 0};  // pops its value itself in slot mode
      default: return {0, 0};
    }
  }
  switch (op.Number()) {
    case Op::Return: return {1, 0};
    case Op::LoadSlot: return {3, 0};  // and the container for kinds 0 to 2
    case Op::Ref: return {1, 0};       // and the container; it checks what it pushes
    default: return {0, 0};
  }
}

StackUse use_of(uint8_t byte) {
  const OpCode op(static_cast<int8_t>(byte));
  const OpInfo* info = op.Info();
  if (!info) return {0, 0};
  if (info->pushes < 0) return variable_use(op);
  const int32_t grows = info->pushes - info->pops;
  return {static_cast<uint8_t>(info->pops), static_cast<uint8_t>(grows > 0 ? grows : 0)};
}

std::array<StackUse, 256> build_uses() {
  std::array<StackUse, 256> uses{};
  for (int byte = 0; byte < 256; ++byte) uses[byte] = use_of(static_cast<uint8_t>(byte));
  return uses;
}

CodeLimits limits_of(const FunctionObject& function) {
  CodeLimits limits;
  if (const IndexMapObject* map = function.IndexMap()) {
    limits.idents = static_cast<uint32_t>(map->NumIdents());
    limits.strings = static_cast<uint32_t>(map->NumStrings());
    limits.data32 = static_cast<uint32_t>(map->NumData32());
    limits.data64 = static_cast<uint32_t>(map->NumData64());
  }
  limits.locals = static_cast<uint32_t>(function.MaxLocals() & 0xFF);
  limits.children = static_cast<uint32_t>(function.ChildCount());
  limits.code_size = function.CodeSize();
  return limits;
}

// Ends the code without running off it: a return or an unconditional branch.
bool ends_code(const Instruction& last) {
  if (!last.info) return false;
  return last.IsVariable() ? last.Number() == Op::Bra : last.Number() == Op::Return;
}

// Every operand within its tables, every branch onto the first byte of an instruction,
// and no way to run past the last byte.
bool check_code(const FunctionObject& function, uint32_t& offset) {
  const uint8_t* code = function.Code();
  const uint32_t size = function.CodeSize();
  if (!code || size == 0) return false;
  const CodeLimits limits = limits_of(function);
  std::vector<bool> starts(size, false);
  std::vector<uint32_t> branches;
  Instruction last;
  for (offset = 0; offset < size; offset += last.length) {
    if (DecodeInstruction(code, size, offset, last) != DecodeFault::None ||
        CheckOperands(last, offset, limits) != DecodeFault::None) {
      return false;
    }
    starts[offset] = true;
    if (last.IsBranch()) branches.push_back(offset);
  }
  for (const uint32_t branch : branches) {
    Instruction in;
    DecodeInstruction(code, size, branch, in);
    if (!starts[in.Target(branch)]) {
      offset = branch;
      return false;
    }
  }
  offset = size - last.length;
  return ends_code(last);
}

}  // namespace

bool CheckFunctionCode(FunctionObject& function, uint32_t& offset) {
  offset = 0;
  const uint32_t flags = function.Flags();
  if (flags & FunctionFlag::CodeChecked) return !(flags & FunctionFlag::CodeBad);
  const bool good = function.MaxStack() >= 0 && check_code(function, offset);
  function.SetFlags(FunctionFlag::CodeChecked | (good ? 0 : FunctionFlag::CodeBad));
  return good;
}

const std::array<StackUse, 256> kStackUses = build_uses();

}  // namespace Qelvm::Interp
