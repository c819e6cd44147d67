/*
 * Builds the opcode tables that name each op, draw its stack effect and give its operand and
 * extra-byte kinds, then uses them to decode and check byte code. OpCode reads one op byte. Its
 * Info picks a row from fixed_op_info or var_op_info by op number, and OperandBytes and
 * ReadOperand take a variable op's big-endian operand. DecodeInstruction turns the bytes at one
 * offset into an Instruction without reading past the code. CheckOperands tests that instruction
 * against CodeLimits, and CheckCode walks a whole code string through both, stopping at the first
 * fault.
 */
#include "script/vm/qelvm_opcodes.h"

#include <cstddef>

namespace Qelvm {

namespace {

// Counts characters up to the terminator; it is constexpr so that row can call it.
constexpr size_t length_of(const char* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

// Builds one table row and draws its stack text: inputs end at column 17, columns 19 to 21 hold
// the dashes, outputs start at column 23 and column 37 ends the string. Inputs may be at most 18
// characters and outputs at most 14; for "v v" the inputs fill columns 15 to 17.
constexpr OpInfo row(const char* name, const char* inputs, const char* outputs, int32_t pops,
                     int32_t pushes, int32_t net, OperandKind operand = OperandKind::None,
                     ExtraKind extra = ExtraKind::None) {
  OpInfo info{name, {}, pops, pushes, net, operand, extra};
  // Spaces go in first, so columns 18 and 22 and every unused column read as blanks rather than
  // zeros.
  for (char& c : info.stack) c = ' ';
  const size_t in = length_of(inputs);
  for (size_t i = 0; i < in; ++i) info.stack[18 - in + i] = inputs[i];
  info.stack[19] = info.stack[20] = info.stack[21] = '-';
  const size_t out = length_of(outputs);
  for (size_t i = 0; i < out; ++i) info.stack[23 + i] = outputs[i];
  info.stack[37] = '\0';
  return info;
}

using K = OperandKind;
using E = ExtraKind;

}  // namespace

// Rows are indexed by the fixed op number, so their order must follow Op::Fixed; a pushes of -1
// marks an op whose output count depends on its case.
const OpInfo fixed_op_info[kNumFixedOps] = {
    row("break", "", "", 0, 0, 0),
    row("bnot", "v", "~v", 1, 1, 0),
    row("bind", "c", "", 1, 0, -1),
    row("concat", "v v", "v", 2, 1, -1),
    row("not", "v", "!v", 1, 1, 0),
    row("and", "v v", "b", 2, 1, -1),
    row("or", "v v", "b", 2, 1, -1),
    row("neg", "v", "-v", 1, 1, 0),
    row("sleep", "int", "", 1, 0, -1),
    row("make_const", "v", "v", 1, 1, 0),
    row("return", "v", "(v)", 1, -1, 0),
    row("dup", "v", "v v", 1, 2, 1),
    row("drop", "v", "", 1, 0, -1),
    row("import", "str", "m", 1, 1, 0),
    row("call_p", "f|c o|n (v...) int", "v", 3, 1, -2),
    row("call", "f|c o|n (v...) int", "", 3, 0, -3),
    row("init_array", "a int v", "a int+1", 3, 2, -1),
    row("push_nil", "", "n", 0, 1, 1),
    row("push_false", "", "b", 0, 1, 1),
    row("push_true", "", "b", 0, 1, 1),
    row("push_local", "", "v", 0, 1, 1, K::None, E::Local),
    row("push_param", "", "v", 0, 1, 1, K::None, E::Param),
    row("push_self", "", "v", 0, 1, 1),
    row("test", "v", "b", 1, 1, 0),
    row("new_struct", "int", "s", 1, 1, 0),
    row("new_array", "int", "a", 1, 1, 0),
    row("new_table", "int", "t", 1, 1, 0),
    row("sub", "v v", "v", 2, 1, -1),
    row("div", "v v", "v", 2, 1, -1),
    row("mul", "v v", "v", 2, 1, -1),
    row("mod", "v v", "v", 2, 1, -1),
    row("lshift", "v v", "v", 2, 1, -1),
    row("rshift", "v v", "v", 2, 1, -1),
    row("band", "v v", "v", 2, 1, -1),
    row("bor", "v v", "v", 2, 1, -1),
    row("bxor", "v v", "v", 2, 1, -1),
    row("sub_a", "!slot", "", 0, 0, 0),
    row("div_a", "!slot", "", 0, 0, 0),
    row("mul_a", "!slot", "", 0, 0, 0),
    row("mod_a", "!slot", "", 0, 0, 0),
    row("lshift_a", "!slot", "", 0, 0, 0),
    row("rshift_a", "!slot", "", 0, 0, 0),
    row("band_a", "!slot", "", 0, 0, 0),
    row("bor_a", "!slot", "", 0, 0, 0),
    row("bxor_a", "!slot", "", 0, 0, 0),
    row("sub_pa", "!slot", "v", 0, 1, 1),
    row("div_pa", "!slot", "v", 0, 1, 1),
    row("mul_pa", "!slot", "v", 0, 1, 1),
    row("mod_pa", "!slot", "v", 0, 1, 1),
    row("lshift_pa", "!slot", "v", 0, 1, 1),
    row("rshift_pa", "!slot", "v", 0, 1, 1),
    row("band_pa", "!slot", "v", 0, 1, 1),
    row("bor_pa", "!slot", "v", 0, 1, 1),
    row("bxor_pa", "!slot", "v", 0, 1, 1),
    row("add", "v v", "v", 2, 1, -1),
    row("add_a", "!slot", "", 0, 0, 0),
    row("add_i", "v v", "v", 2, 1, -1),
    row("add_ia", "!slot", "", 0, 0, 0),
    row("add_r", "v v", "v", 2, 1, -1),
    row("add_ra", "!slot", "", 0, 0, 0),
    row("add_ri", "v v", "v", 2, 1, -1),
    row("add_ria", "!slot", "", 0, 0, 0),
    row("add_p", "v v", "v", 2, 1, -1),
    row("add_pa", "!slot", "v", 0, 1, 1),
    row("add_pi", "v v", "v", 2, 1, -1),
    row("add_pia", "!slot", "v", 0, 1, 1),
    row("add_pr", "v v", "v", 2, 1, -1),
    row("add_pra", "!slot", "v", 0, 1, 1),
    row("add_pri", "v v", "v", 2, 1, -1),
    row("add_pria", "!slot", "v", 0, 1, 1),
    row("cmp_e", "v v", "b", 2, 1, -1),
    row("cmp_ne", "v v", "b", 2, 1, -1),
    row("cmp_lt", "v v", "b", 2, 1, -1),
    row("cmp_lte", "v v", "b", 2, 1, -1),
    row("cmp_gt", "v v", "b", 2, 1, -1),
    row("cmp_gte", "v v", "b", 2, 1, -1),
    row("get_prop", "v", "v", 1, 1, 0, K::None, E::Property),
    row("assign", "!slot", "", 0, 0, 0),
    row("assign_p", "!slot", "v", 0, 1, 1),
    row("assign_c", "!slot", "", 0, 0, 0),
    row("add_entry", "s|t v v", " s|t", 3, 1, -2, K::None, E::Entry),
    row("end_locals", "", "", 0, 0, 0, K::None, E::Count),
    row("local_slot", "v", "!slot", 1, 0, -1, K::None, E::Local),
    row("param_slot", "v", "!slot", 1, 0, -1, K::None, E::Param),
    row("load_slot", "(rs) rv ri v", "!slot", 3, -1, -3),
    row("ref", "(rs) rv", "v n|o | !slot", 1, -1, 1, K::None, E::Ref),
    row("push_module", "", "module", 0, 1, 1),
    row("make_weak", "v", "v", 1, 1, 0, K::None, E::Weak),
};

// Indexed by the low five bits of a variable op byte, in Op::Var order.
const OpInfo var_op_info[kNumVarOps] = {
    row("dot", "v", "v", 1, 1, 0, K::Ident),
    row("dot_p", "v", "v", 1, 1, 0, K::Ident),
    row("dot_s", "v", "v n|o", 1, 2, 1, K::Ident),
    row("dot_sp", "v", "v n|o", 1, 2, 1, K::Ident),
    row("bra", "", "", 0, 0, 0, K::Offset),
    row("bfa", "b", "", 1, 0, -1, K::Offset),
    row("btr", "b", "", 1, 0, -1, K::Offset),
    row("bbfa", "b", "(b)", 1, -1, 0, K::Offset),
    row("bbtr", "b", "(b)", 1, -1, 0, K::Offset),
    row("bnref", "!slot", "v | (rs) rv ri", 0, -1, 3, K::Offset),
    row("foreach_start", "v", "", 1, 0, -1, K::Offset, E::Local),
    row("foreach_next", "", "", 0, 0, 0, K::Offset, E::Local),
    row("for_start", "v v v", "", 3, 0, -3, K::Offset, E::Local),
    row("for_next", "", "", 0, 0, 0, K::Offset, E::Local),
    row("push_child_func", "", "func", 0, 1, 1, K::Child),
    row("init_local_func", "", "", 0, 0, 0, K::Child, E::Local),
    row("init_local", "", "", 0, 0, 0, K::Ident, E::Local),
    row("declare", "(v)", "(!slot)", 0, -1, 0, K::Ident, E::Declare),
    row("declare_class", "nil|s", "c", 1, 1, 0, K::Ident, E::Class),
    row("push_ident", "", "i", 0, 1, 1, K::Ident),
    row("push_str", "", "str", 0, 1, 1, K::String),
    row("push_data", "", "v", 0, 1, 1, K::Ident),
    row("push_int", "", "int", 0, 1, 1, K::Int),
    row("push_int_i", "", "int", 0, 1, 1, K::Data),
    row("push_num", "", "num", 0, 1, 1, K::Num),
    row("push_num_i", "", "num", 0, 1, 1, K::Data),
    row("push_enum", "", "int", 0, 1, 1, K::Enum),
    row("push_enum_i", "", "int", 0, 1, 1, K::Data),
};

// Kept in the order of the names listed beside kNumProperties.
const char* const property_names[kNumProperties] = {
    "entries", "crc",     "type",  "string", "number", "integer",
    "ident",   "boolean", "class", "bases",  "module",
};

// Indexed by the kind bits of a reference flag byte (flags & RefFlag::KindMask); kinds Key and
// Other have empty names.
const char* const ref_kind_names[8] = {
    "", "key index", "value index", "module", "local", "param", "self", "",
};

const OpInfo* OpCode::Info() const {
  const int number = Number();
  // A variable number can reach 31 and a fixed one 127, so a number past its table's size yields
  // null instead of a read outside the array.
  if (IsVariable()) return number < kNumVarOps ? &var_op_info[number] : nullptr;
  return number < kNumFixedOps ? &fixed_op_info[number] : nullptr;
}

// Bit 5 adds one byte and bit 6 adds two, so 0xA0 gives 2, 0xC0 gives 3 and 0xE0 (both bits,
// kWidth32) gives 4 operand bytes after the op byte.
unsigned OpCode::OperandBytes() const {
  const auto byte = static_cast<uint8_t>(op_);
  return 1 + ((byte & kWidth16) ? 1 : 0) + ((byte & kWidth24) ? 2 : 0);
}

// The caller must have OperandBytes bytes available at code. For a 32-bit op both branches run:
// the 16-bit one adds the second byte and the 24-bit one the last two. Example: op 0xA0 with bytes
// FF 10 gives 0xFFFFFF10, that is -240.
int32_t OpCode::ReadOperand(const signed char*& code) const {
  const auto byte = static_cast<uint8_t>(op_);
  // Built unsigned: the first byte sign-extends, the others shift in below it.
  uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(*code++));
  if (byte & kWidth16) value = (value << 8) | static_cast<uint8_t>(*code++);
  if (byte & kWidth24) {
    const uint32_t first = static_cast<uint8_t>(*code++);
    const uint32_t second = static_cast<uint8_t>(*code++);
    value = (value << 16) | (first << 8) | second;
  }
  return static_cast<int32_t>(value);
}

// A target before code gives a negative distance; its unsigned cast wraps, so the result is
// display minus that distance, modulo 2^32.
uint32_t get_laddress(const signed char* target, const signed char* code, uint32_t display) {
  return display + static_cast<uint32_t>(target - code);
}

DecodeFault DecodeInstruction(const uint8_t* code, uint32_t size, uint32_t offset,
                              Instruction& out) {
  // Reset first, so any fault leaves length 0 and no extra byte; op and info are still filled in
  // when the operand is truncated.
  out = Instruction{};
  if (!code || offset >= size) return DecodeFault::Truncated;
  // left counts the op byte itself, so an n-byte operand fits only when n < left. Example: size 3,
  // offset 0, a 2-byte operand: 2 < 3 fits and length becomes 3; with size 2 it is Truncated.
  const uint32_t left = size - offset;
  const OpCode op(static_cast<int8_t>(code[offset]));
  out.op = static_cast<int8_t>(code[offset]);
  out.info = op.Info();
  uint32_t length = 1;
  // An unknown variable byte still has its operand read, so its length is known.
  if (op.IsVariable()) {
    const uint32_t bytes = op.OperandBytes();
    if (bytes >= left) return DecodeFault::Truncated;
    const auto* at = reinterpret_cast<const signed char*>(code + offset + 1);
    out.operand = op.ReadOperand(at);
    length += bytes;
  }
  // The extra byte is read only for a known row, right after the operand; length >= left means
  // that byte lies past the code.
  if (out.info && out.info->extra != ExtraKind::None) {
    if (length >= left) return DecodeFault::Truncated;
    out.extra = code[offset + length];
    out.has_extra = true;
    ++length;
  }
  out.length = length;
  return DecodeFault::None;
}

namespace {

// A negative index casts to 2^31 or more, so it is refused whenever the table holds fewer than
// 2^31 entries.
bool index_below(int32_t index, uint32_t count) { return static_cast<uint32_t>(index) < count; }

// Locals first..first+span-1 all exist.
bool locals_fit(uint32_t first, uint32_t span, uint32_t locals) {
  // Summed in 64 bits so a large first cannot wrap below the limit. Example: first 254, span 5,
  // locals 258 gives 259 > 258 and fails.
  return uint64_t{first} + span <= locals;
}

DecodeFault check_operand(const Instruction& in, uint32_t offset, const CodeLimits& limits) {
  const int32_t value = in.operand;
  // Only branch, identifier, string, data and child operands index anything; Int, Num, Enum and
  // None operands pass as they are.
  switch (in.info->operand) {
    case OperandKind::Offset:
      // Target wraps, so a branch reaching before byte 0 becomes a huge offset and fails, and a
      // target equal to code_size is refused. code_size comes from limits, not from the size being
      // decoded.
      return in.Target(offset) < limits.code_size ? DecodeFault::None : DecodeFault::BadTarget;
    case OperandKind::Ident:
      return index_below(value, limits.idents) ? DecodeFault::None : DecodeFault::BadIdent;
    case OperandKind::String:
      return index_below(value, limits.strings) ? DecodeFault::None : DecodeFault::BadString;
    case OperandKind::Data: {
      // An enumeration key comes from the 32-bit constants only.
      const uint64_t count =
          in.Number() == Op::PushEnumI ? limits.data32 : uint64_t{limits.data32} + limits.data64;
      return static_cast<uint32_t>(value) < count ? DecodeFault::None : DecodeFault::BadData;
    }
    case OperandKind::Child:
      return index_below(value, limits.children) ? DecodeFault::None : DecodeFault::BadChild;
    default:
      return DecodeFault::None;
  }
}

DecodeFault check_extra(const Instruction& in, const CodeLimits& limits) {
  const uint32_t extra = in.extra;
  // Only Local and Count extras are tested; every other extra kind passes.
  switch (in.info->extra) {
    case ExtraKind::Local: {
      // The loops keep their state in a run of locals from the one named.
      uint32_t span = 1;
      // Fixed op numbers overlap the Op::Var values, so the longer spans are taken only for a
      // variable op.
      if (in.IsVariable()) {
        const int number = in.Number();
        // Foreach loops use five locals from the named one and for loops use three; anything else
        // names a single local.
        if (number == Op::ForeachStart || number == Op::ForeachNext) span = 5;
        if (number == Op::ForStart || number == Op::ForNext) span = 3;
      }
      return locals_fit(extra, span, limits.locals) ? DecodeFault::None : DecodeFault::BadLocal;
    }
    case ExtraKind::Count:
      // Count may equal the number of locals, so end_locals can close all of them.
      return extra <= limits.locals ? DecodeFault::None : DecodeFault::BadLocal;
    default:
      return DecodeFault::None;
  }
}

}  // namespace

DecodeFault CheckOperands(const Instruction& instruction, uint32_t offset,
                          const CodeLimits& limits) {
  if (!instruction.info) return DecodeFault::None;
  const DecodeFault operand = check_operand(instruction, offset, limits);
  // The operand is checked first, and the extra byte's fault is reported only when the operand
  // passes.
  return operand != DecodeFault::None ? operand : check_extra(instruction, limits);
}

DecodeFault CheckCode(const uint8_t* code, uint32_t size, const CodeLimits& limits,
                      uint32_t* fault_offset) {
  // Each successful decode advances by at least the op byte, so the walk ends; an empty code
  // string passes without decoding anything.
  for (uint32_t offset = 0; offset < size;) {
    Instruction instruction;
    DecodeFault fault = DecodeInstruction(code, size, offset, instruction);
    if (fault == DecodeFault::None) fault = CheckOperands(instruction, offset, limits);
    if (fault != DecodeFault::None) {
      // The reported offset is the start of the faulting instruction, not the byte that failed.
      if (fault_offset) *fault_offset = offset;
      return fault;
    }
    offset += instruction.length;
  }
  return DecodeFault::None;
}

}  // namespace Qelvm
