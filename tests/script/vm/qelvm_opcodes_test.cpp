/*
 * Checks the opcode tables and the decoder built on them. DecodeInstruction turns the bytes at an
 * offset into an Instruction that carries its table row, operand, optional extra byte and length,
 * and it reports Truncated rather than read past the given size. CheckOperands bounds one decoded
 * instruction against a CodeLimits. CheckCode walks a whole buffer through both steps and stops at
 * the first fault. OpCode's Info and ReadOperand are checked against the decoder, so the two must
 * agree on row and operand width.
 */
#include "script/vm/qelvm_opcodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Qelvm::DecodeFault;
using Qelvm::DecodeInstruction;
using Qelvm::Instruction;
using Qelvm::OpCode;

// Decodes at offset 0 and checks the fault without stopping the test, so callers still get
// whatever Instruction the decoder filled in. Passing an expected fault lets the truncation cases
// reuse it.
Instruction decode(const std::vector<uint8_t>& code, DecodeFault expected = DecodeFault::None) {
  Instruction in;
  EXPECT_EQ(DecodeInstruction(code.data(), static_cast<uint32_t>(code.size()), 0, in), expected);
  return in;
}

TEST(OpTables, EveryRowKeepsItsOwnNumberAndAConsistentStackEffect) {
  EXPECT_STREQ(Qelvm::fixed_op_info[Qelvm::Op::MakeWeak].name, "make_weak");
  EXPECT_STREQ(Qelvm::fixed_op_info[Qelvm::Op::AddPRIA].name, "add_pria");
  EXPECT_STREQ(Qelvm::var_op_info[Qelvm::Op::PushEnumI].name, "push_enum_i");
  // One loop walks both tables; the row count comes from whichever table the pointer names.
  for (const auto* table : {&Qelvm::fixed_op_info[0], &Qelvm::var_op_info[0]}) {
    const int rows = table == &Qelvm::fixed_op_info[0] ? Qelvm::kNumFixedOps : Qelvm::kNumVarOps;
    for (int i = 0; i < rows; ++i) {
      const Qelvm::OpInfo& row = table[i];
      SCOPED_TRACE(row.name);
      // Every stack text is 37 characters with the " --- " divider at offset 18. Rows with a
      // negative pushes count are left out of the net check.
      EXPECT_EQ(std::strlen(row.stack), 37u);
      EXPECT_EQ(std::string(row.stack).substr(18, 5), " --- ");
      if (row.pushes >= 0) {
        EXPECT_EQ(row.net, row.pushes - row.pops);
      }
    }
  }
}

TEST(OpTables, StackTextsAlignInputsRightAndOutputsLeft) {
  EXPECT_EQ(std::string(Qelvm::fixed_op_info[Qelvm::Op::CallP].stack),
            "f|c o|n (v...) int --- v             ");
  EXPECT_EQ(std::string(Qelvm::fixed_op_info[Qelvm::Op::AddEntry].stack),
            "           s|t v v ---  s|t          ");
  EXPECT_EQ(std::string(Qelvm::var_op_info[Qelvm::Op::BnRef].stack),
            "             !slot --- v | (rs) rv ri");
  // The text for an unknown op is held to 26 characters, not the 37 of a table row.
  EXPECT_EQ(std::strlen(Qelvm::kUnknownStack), 26u);
}

TEST(OpCode, InfoNamesNoRowForTheUndefinedNumbers) {
  // Fixed ops 0 to 87 have rows and 88 to 127 have none. Bytes with the top bit set resolve
  // through the variable table, where 0xFB has a row and 0x9C and 0xFF have none.
  EXPECT_STREQ(OpCode(0).Info()->name, "break");
  EXPECT_STREQ(OpCode(87).Info()->name, "make_weak");
  EXPECT_EQ(OpCode(88).Info(), nullptr);
  EXPECT_EQ(OpCode(127).Info(), nullptr);
  EXPECT_STREQ(OpCode(static_cast<int8_t>(0xFB)).Info()->name, "push_enum_i");
  EXPECT_EQ(OpCode(static_cast<int8_t>(0x9C)).Info(), nullptr);
  EXPECT_EQ(OpCode(static_cast<int8_t>(0xFF)).Info(), nullptr);
}

struct OperandCase {
  std::vector<uint8_t> code;
  int32_t operand;
  uint32_t length;
};

class VarOperandWidths : public ::testing::TestWithParam<OperandCase> {};

TEST_P(VarOperandWidths, ReadHighByteFirstSignExtendingTheFirstByte) {
  const OperandCase& c = GetParam();
  // The cases show width growing with the first byte: 0x84 gives a 2-byte instruction, 0xA4 3,
  // 0xC4 4 and 0xE4 5. Only the first operand byte is sign-extended: C4 00 01 02 gives 0x0102 =
  // 258, and C4 FF 00 00 gives -1 shifted up 16 bits, -65536.
  const Instruction in = decode(c.code);
  EXPECT_STREQ(in.info->name, "bra");
  EXPECT_EQ(in.operand, c.operand);
  EXPECT_EQ(in.length, c.length);
  // ReadOperand advances the pointer it is given, so afterwards the pointer must sit exactly
  // length bytes past the opcode, as the decoder counted.
  const auto* at = reinterpret_cast<const signed char*>(c.code.data() + 1);
  EXPECT_EQ(OpCode(static_cast<int8_t>(c.code[0])).ReadOperand(at), c.operand);
  EXPECT_EQ(at, reinterpret_cast<const signed char*>(c.code.data() + c.length));
}

INSTANTIATE_TEST_SUITE_P(Bra, VarOperandWidths,
                         ::testing::Values(OperandCase{{0xE4, 0xFF, 0xFF, 0xFF, 0xFE}, -2, 5},
                                           OperandCase{{0xA4, 0x00, 0x05}, 5, 3},
                                           OperandCase{{0xC4, 0x00, 0x01, 0x02}, 258, 4},
                                           OperandCase{{0x84, 0x80}, -128, 2},
                                           OperandCase{{0xA4, 0x80, 0x00}, -32768, 3},
                                           OperandCase{{0xC4, 0xFF, 0x00, 0x00}, -65536, 4},
                                           OperandCase{
                                               {0xE4, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647, 5}));

TEST(InstructionDecode, ExtraBytesEndTheInstructionAndBranchesCountFromAfterThem) {
  // for_next -6 over local 2: the target counts from after the extra byte.
  const Instruction loop = decode({0x8D, 0xFA, 0x02});
  EXPECT_STREQ(loop.info->name, "for_next");
  EXPECT_EQ(loop.length, 3u);
  EXPECT_TRUE(loop.has_extra);
  EXPECT_EQ(loop.extra, 2);
  // Target adds the operand to the offset after the whole instruction: 10 + 3 - 6 = 7.
  EXPECT_EQ(loop.Target(10), 7u);

  // Fixed op 85 takes one extra byte, making it 2 long. 0xB1 reads the two-byte operand 0x0100 =
  // 256 and then the extra byte 3.
  const Instruction ref = decode({85, 0x24});
  EXPECT_EQ(ref.length, 2u);
  EXPECT_EQ(ref.extra, 0x24);
  const Instruction declare = decode({0xB1, 0x01, 0x00, 0x03});
  EXPECT_EQ(declare.operand, 256);
  EXPECT_EQ(declare.extra, 3);
  EXPECT_EQ(declare.length, 4u);
}

TEST(InstructionDecode, UnknownOpsKeepTheirLengthAndBreakIsNotExecutable) {
  // An undefined op still gets a length. Fixed 100 is one byte and leaves the 0x11 behind it
  // alone; 0xBD keeps the two operand bytes its first byte implies and stops before the 0x11.
  const Instruction fixed = decode({100, 0x11});
  EXPECT_EQ(fixed.info, nullptr);
  EXPECT_EQ(fixed.length, 1u);
  EXPECT_FALSE(fixed.Executable());
  const Instruction variable = decode({0xBD, 0x12, 0x34, 0x11});
  EXPECT_EQ(variable.info, nullptr);
  EXPECT_EQ(variable.length, 3u);
  // Op 0 decodes as break yet is not executable, unlike 17.
  EXPECT_FALSE(decode({0}).Executable());
  EXPECT_TRUE(decode({17}).Executable());
}

TEST(InstructionDecode, NeverReadsPastTheCode) {
  // These give Truncated: a 4-byte operand with only 3 bytes present, op 20 without its operand
  // byte, an empty buffer, and an offset equal to the size.
  decode({0xE4, 0xFF, 0xFF, 0xFF}, DecodeFault::Truncated);
  decode({0x8D, 0xFA}, DecodeFault::Truncated);  // the extra byte is missing
  decode({20}, DecodeFault::Truncated);
  decode({}, DecodeFault::Truncated);
  Instruction in;
  const uint8_t code[] = {17};
  EXPECT_EQ(DecodeInstruction(code, 1, 1, in), DecodeFault::Truncated);
}

struct CheckCase {
  const char* what;
  std::vector<uint8_t> code;
  DecodeFault fault;
};

class CodeOperands : public ::testing::TestWithParam<CheckCase> {};

// Tables of 3 identifiers, 2 strings, 2 + 1 constants; 4 locals, 2 parameters, 1 child.
constexpr Qelvm::CodeLimits kLimits{3, 2, 2, 1, 4, 1, 0};

TEST_P(CodeOperands, OutsideTheirTablesAreReported) {
  const CheckCase& c = GetParam();
  Qelvm::CodeLimits limits = kLimits;
  // 16 bytes of code make targets 0 to 15 valid for an instruction at offset 0.
  limits.code_size = 16;
  Instruction in;
  ASSERT_EQ(DecodeInstruction(c.code.data(), static_cast<uint32_t>(c.code.size()), 0, in),
            DecodeFault::None);
  EXPECT_EQ(Qelvm::CheckOperands(in, 0, limits), c.fault) << c.what;
}

// A 2-byte branch at 0 counts from 2. So 13 reaches 15, the last byte; 14 reaches 16, the end;
// 0xFD (-3) reaches -1. Index 2 is the 64-bit constant past the two 32-bit ones, and enum keys may
// use only the 32-bit ones. for needs three locals from its extra byte, so slot 2 reaches 4 while
// only 0 to 3 exist; foreach needs five from slot 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeOperands,
    ::testing::Values(
        CheckCase{"last identifier", {0x80, 2}, DecodeFault::None},
        CheckCase{"identifier past the table", {0x80, 3}, DecodeFault::BadIdent},
        CheckCase{"negative identifier", {0x93, 0xFF}, DecodeFault::BadIdent},
        CheckCase{"string past the table", {0x94, 2}, DecodeFault::BadString},
        CheckCase{"the 64-bit constant", {0x97, 2}, DecodeFault::None},
        CheckCase{"past both constant tables", {0x97, 3}, DecodeFault::BadData},
        CheckCase{"enum keys from the 32-bit constants only", {0x9B, 2}, DecodeFault::BadData},
        CheckCase{"last local", {20, 3}, DecodeFault::None},
        CheckCase{"local past the locals", {20, 4}, DecodeFault::BadLocal},
        CheckCase{"for keeps three locals", {0x8D, 0x00, 2}, DecodeFault::BadLocal},
        CheckCase{"foreach keeps five locals", {0x8B, 0x00, 0}, DecodeFault::BadLocal},
        CheckCase{"parameters are bounded by the arguments when run", {83, 2}, DecodeFault::None},
        CheckCase{"more locals leave than there are", {81, 5}, DecodeFault::BadLocal},
        CheckCase{"child past the children", {0x8E, 1}, DecodeFault::BadChild},
        CheckCase{"branch to the last byte", {0x84, 13}, DecodeFault::None},
        CheckCase{"branch to the end of the code", {0x84, 14}, DecodeFault::BadTarget},
        CheckCase{"branch before the code", {0x84, 0xFD}, DecodeFault::BadTarget},
        CheckCase{"properties past the list answer nil", {76, 200}, DecodeFault::None}));

TEST(CheckCode, ReportsTheFirstFaultAndItsOffset) {
  Qelvm::CodeLimits limits = kLimits;
  // 17 sits at offset 0 and identifier 1 at 1. Identifier 7 at 3 is past the 3 the limits allow,
  // so the result is BadIdent at offset 3.
  const std::vector<uint8_t> code = {17, 0x80, 1, 0x80, 7, 10};
  limits.code_size = static_cast<uint32_t>(code.size());
  uint32_t at = 0;
  EXPECT_EQ(Qelvm::CheckCode(code.data(), limits.code_size, limits, &at), DecodeFault::BadIdent);
  EXPECT_EQ(at, 3u);
  // The branch at offset 1 is 2 bytes long, so -3 lands on offset 0, inside the code. The offset
  // pointer may be left out.
  const std::vector<uint8_t> good = {17, 0x84, 0xFD, 10};
  limits.code_size = static_cast<uint32_t>(good.size());
  EXPECT_EQ(Qelvm::CheckCode(good.data(), limits.code_size, limits), DecodeFault::None);
  // 0xA0 needs a two-byte operand and only one byte remains.
  const std::vector<uint8_t> cut = {17, 0xA0, 1};
  EXPECT_EQ(Qelvm::CheckCode(cut.data(), 3, limits), DecodeFault::Truncated);
}

}  // namespace
