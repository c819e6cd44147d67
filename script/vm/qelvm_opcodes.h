#pragma once
// The instruction set of the script machine. An instruction is an op byte; a fixed op
// (0 to 127) is the byte itself, a variable op (bit 7 set) is the low five bits and
// carries a signed big-endian operand of 1 to 4 bytes chosen by bits 5 and 6; some ops
// end with one unsigned extra byte. Branch offsets count from the byte after the whole
// instruction.

#include <cstdint>

namespace Qelvm {

enum class OperandKind : uint8_t {
  None,
  Offset,  // branch offset
  Ident,   // identifier table index
  String,  // string table index
  Data,    // 32-bit constants first, then the 64-bit ones
  Int,
  Num,    // the bits of a single-precision number
  Enum,   // key of an enumeration value
  Child,  // nested function of the current function
};

enum class ExtraKind : uint8_t {
  None,
  Local,     // local number
  Param,     // parameter number
  Count,     // locals leaving scope
  Property,  // get_prop
  Entry,     // add_entry flags
  Ref,       // reference flags
  Weak,      // make_weak flags
  Declare,   // declare flags
  Class,     // declare_class flags
};

struct OpInfo {
  const char* name;
  // Inputs right-aligned in 18 columns, " --- ", outputs left-aligned in 14.
  char stack[38];
  int32_t pops;
  // -1: depends on the case.
  int32_t pushes;
  int32_t net;
  OperandKind operand;
  ExtraKind extra;
};

inline constexpr int kNumFixedOps = 88;
inline constexpr int kNumVarOps = 28;
extern const OpInfo fixed_op_info[kNumFixedOps];
extern const OpInfo var_op_info[kNumVarOps];

// The stack text of an op byte that names no row.
inline constexpr const char kUnknownStack[] = "            ---           ";

namespace Op {
// clang-format off
enum Fixed : uint8_t {
  Break = 0, BNot, Bind, Concat, Not, And, Or, Neg, Sleep, MakeConst, Return, Dup, Drop, Import,
  CallP, Call, InitArray, PushNil, PushFalse, PushTrue, PushLocal, PushParam, PushSelf, Test,
  NewStruct, NewArray, NewTable,
  Sub, Div, Mul, Mod, LShift, RShift, BAnd, BOr, BXor,
  SubA, DivA, MulA, ModA, LShiftA, RShiftA, BAndA, BOrA, BXorA,
  SubPA, DivPA, MulPA, ModPA, LShiftPA, RShiftPA, BAndPA, BOrPA, BXorPA,
  Add, AddA, AddI, AddIA, AddR, AddRA, AddRI, AddRIA, AddP, AddPA, AddPI, AddPIA, AddPR, AddPRA,
  AddPRI, AddPRIA,
  CmpE, CmpNE, CmpLT, CmpLTE, CmpGT, CmpGTE,
  GetProp, Assign, AssignP, AssignC, AddEntry, EndLocals, LocalSlot, ParamSlot, LoadSlot, Ref,
  PushModule, MakeWeak,
};
enum Var : uint8_t {
  Dot = 0, DotP, DotS, DotSP, Bra, Bfa, Btr, Bbfa, Bbtr, BnRef, ForeachStart, ForeachNext,
  ForStart, ForNext, PushChildFunc, InitLocalFunc, InitLocal, Declare, DeclareClass, PushIdent,
  PushStr, PushData, PushInt, PushIntI, PushNum, PushNumI, PushEnum, PushEnumI,
};
// clang-format on
}  // namespace Op

// Op byte of a variable op with its operand width bits.
inline constexpr uint8_t kVarOp = 0x80;
inline constexpr uint8_t kWidth16 = 0x20;
inline constexpr uint8_t kWidth24 = 0x40;
inline constexpr uint8_t kWidth32 = 0x60;

// Reference flags (the extra byte of ref, the ri item of load_slot and bnref).
namespace RefFlag {
inline constexpr uint8_t KindMask = 0x07;
enum Kind : uint8_t { Key = 0, KeyIndex, ValueIndex, Module, Local, Param, Self, Other };
inline constexpr uint8_t Exists = 0x08;
inline constexpr uint8_t Private = 0x10;
inline constexpr uint8_t Slot = 0x20;
inline constexpr uint8_t Quiet = 0x40;
inline constexpr uint8_t WithObject = 0x80;
}  // namespace RefFlag

namespace EntryFlag {
inline constexpr uint8_t Const = 0x1;
inline constexpr uint8_t Private = 0x2;
inline constexpr uint8_t Class = 0x4;
}  // namespace EntryFlag

namespace WeakFlag {
inline constexpr uint8_t Values = 0x1;
inline constexpr uint8_t Keys = 0x2;
}  // namespace WeakFlag

namespace DeclareFlag {
inline constexpr uint8_t Local = 0x1;
inline constexpr uint8_t Slot = 0x2;
}  // namespace DeclareFlag

inline constexpr int kNumProperties = 11;
// "entries", "crc", "type", "string", "number", "integer", "ident", "boolean", "class",
// "bases", "module".
extern const char* const property_names[kNumProperties];
// Kind names of the reference flags; empty for kinds 0 and 7.
extern const char* const ref_kind_names[8];

// A view of one op byte.
class OpCode {
 public:
  explicit OpCode(int8_t op) : op_(op) {}

  bool IsVariable() const { return op_ < 0; }
  // The fixed op number, or the variable op number (low five bits).
  int Number() const { return IsVariable() ? (op_ & 0x1F) : op_; }
  // The table row; null for an op byte that names none (fixed 88-127, variable 28-31).
  const OpInfo* Info() const;
  // Bytes of a variable op's operand: 1 to 4.
  unsigned OperandBytes() const;
  // Reads a variable op's operand at the pointer and moves it past.
  int32_t ReadOperand(const signed char*& code) const;

 private:
  int8_t op_;
};

// The display address of a target byte: the display address of the code pointer plus
// the distance to the target.
uint32_t get_laddress(const signed char* target, const signed char* code, uint32_t display);

// One decoded instruction.
struct Instruction {
  int8_t op = 0;
  const OpInfo* info = nullptr;  // null for an op byte that names no row
  int32_t operand = 0;
  uint8_t extra = 0;
  bool has_extra = false;
  uint32_t length = 0;

  bool IsVariable() const { return op < 0; }
  int Number() const { return OpCode(op).Number(); }
  // Unknown ops and break raise "Illegal opcode" when run; they still have a length.
  bool Executable() const { return info && op != Op::Break; }
  bool IsBranch() const { return info && info->operand == OperandKind::Offset; }
  // Offset of the branch target from the start of the code, for an instruction at
  // `offset` (wrapping as the 32-bit address arithmetic does).
  uint32_t Target(uint32_t offset) const {
    return offset + length + static_cast<uint32_t>(operand);
  }
};

enum class DecodeFault : uint8_t {
  None,
  Truncated,  // the instruction runs past the end of the code
  BadIdent,   // identifier index outside the table
  BadString,  // string index outside the table
  BadData,    // data index outside both constant tables (or outside the 32-bit ones where
              // only they serve)
  BadLocal,   // local number outside the function's locals
  BadChild,   // nested function index outside the function's children
  BadTarget,  // branch target outside the code
};

// What an instruction's operands may refer to.
struct CodeLimits {
  uint32_t idents = 0;
  uint32_t strings = 0;
  uint32_t data32 = 0;
  uint32_t data64 = 0;
  uint32_t locals = 0;
  uint32_t children = 0;
  uint32_t code_size = 0;
};

// Decodes the instruction at `offset` of `size` code bytes; never reads past them. An op
// byte that names no row decodes as the op byte and its operand.
DecodeFault DecodeInstruction(const uint8_t* code, uint32_t size, uint32_t offset,
                              Instruction& out);
// Checks the operands of an instruction decoded at `offset` against its tables, locals,
// parameters, children and code. An unknown op has nothing to check.
DecodeFault CheckOperands(const Instruction& instruction, uint32_t offset,
                          const CodeLimits& limits);
// Decodes and checks every instruction of a code string; the offset of the first fault.
DecodeFault CheckCode(const uint8_t* code, uint32_t size, const CodeLimits& limits,
                      uint32_t* fault_offset = nullptr);

// The constants and names the operands of a code string refer to.
class OperandTables {
 public:
  // Null when there is no such entry.
  virtual const char* IdentText(int index) const = 0;
  virtual const char* StringText(int index) const = 0;
  virtual int NumData32() const = 0;
  virtual int NumData64() const = 0;
  virtual uint32_t Data32(int index) const = 0;
  virtual uint64_t Data64(int index) const = 0;

 protected:
  ~OperandTables() = default;
};

}  // namespace Qelvm
