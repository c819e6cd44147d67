/*
 * Checks the single-instruction disassembler: the layout of a listed line, how each operand kind
 * is printed from fake operand tables, the lengths it returns with or without an output buffer,
 * its handling of cut code and small buffers, and the overload that reads a function's code
 * through its image. Tables serves idents, strings and data words from vectors, and operand_text
 * strips a line down to its operand so most cases compare only that.
 */
#include "script/vm/qelvm_disasm.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_images.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_image_machine.h"
#include "tests/support/vm_machine.h"

namespace {

class Tables : public Qelvm::OperandTables {
 public:
  std::vector<std::string> idents;
  std::vector<std::string> strings;
  std::vector<uint32_t> data32;
  std::vector<uint64_t> data64;

  const char* IdentText(int index) const override { return text(idents, index); }
  const char* StringText(int index) const override { return text(strings, index); }
  int NumData32() const override { return static_cast<int>(data32.size()); }
  int NumData64() const override { return static_cast<int>(data64.size()); }
  uint32_t Data32(int index) const override { return data32.at(static_cast<size_t>(index)); }
  uint64_t Data64(int index) const override { return data64.at(static_cast<size_t>(index)); }

 private:
  static const char* text(const std::vector<std::string>& table, int index) {
    return index >= 0 && static_cast<size_t>(index) < table.size()
               ? table[static_cast<size_t>(index)].c_str()
               : nullptr;
  }
};

// Collapses each run of spaces to one and drops leading and trailing spaces, so "  a   b " becomes
// "a b" and lines compare without counting column padding.
std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The operand text: the line without its name column and trailing blanks.
std::string operand_text(const Tables* tables, const std::vector<uint8_t>& code,
                         uint32_t display = 0x100) {
  char line[256];
  // The display address, 0x100 by default, is the address that branch targets are reckoned from.
  // With both flags false the line carries no address or stack text.
  Qelvm::DisassembleInstruction(tables, display, reinterpret_cast<const signed char*>(code.data()),
                                static_cast<unsigned>(code.size()), line, sizeof line, false,
                                false);
  std::string text(line);
  // The line then starts with the 21-character name column, so dropping the first 21 characters
  // leaves the operand; a line no longer than that gives an empty string.
  text = text.size() > 21 ? text.substr(21) : "";
  // If the rest is all blanks, find_last_not_of returns npos and npos + 1 wraps to 0, so the whole
  // string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class Disassembly : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 25-letter name fits the quoted field while the 26-letter one is cut, and the tab and
    // newline entries check escaping.
    tables_.idents = {"x", "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxyz", "a\tb"};
    tables_.strings = {"hello", "line\n"};
    // bit_cast stores the float's bit pattern, so the 32-bit data table holds 2.5 exactly.
    tables_.data32 = {static_cast<uint32_t>(-7), std::bit_cast<uint32_t>(2.5f), 0xBEEF};
    tables_.data64 = {0x123456789ull, std::bit_cast<uint64_t>(0.25)};
  }
  std::string text(const std::vector<uint8_t>& code) { return operand_text(&tables_, code); }

  Tables tables_;
};

TEST_F(Disassembly, LineIsAddressNameOperandAndStackEffect) {
  char line[128];
  const std::vector<uint8_t> code = {0x80, 0};
  const unsigned length = Qelvm::DisassembleInstruction(
      &tables_, 0x2C, reinterpret_cast<const signed char*>(code.data()), 2, line, sizeof line, true,
      true);
  EXPECT_EQ(length, 2u);
  // The line is the address, a colon and two spaces, the name padded to 21 characters, the operand
  // padded to 30, then a space and the op's stack text; here that is "dot" plus 18 blanks and
  // "'x'" plus 27 blanks.
  EXPECT_EQ(std::string(line), "0x0000002c:  dot" + std::string(17, ' ') + " 'x'" +
                                   std::string(27, ' ') + " " +
                                   Qelvm::var_op_info[Qelvm::Op::Dot].stack);
}

TEST_F(Disassembly, UnknownOpsShowQuestionMarksWithTheDefaultStackText) {
  char line[128];
  const std::vector<uint8_t> code = {100};
  EXPECT_EQ(
      Qelvm::DisassembleInstruction(&tables_, 0, reinterpret_cast<const signed char*>(code.data()),
                                    1, line, sizeof line, true, false),
      1u);
  EXPECT_EQ(std::string(line),
            "???" + std::string(18, ' ') + std::string(30, ' ') + " " + Qelvm::kUnknownStack);
  EXPECT_EQ(text({0x9C, 0x12}), "");  // variable op 28: its operand is still read
}

TEST_F(Disassembly, IdentifierFieldsQuoteAndCutLongNames) {
  EXPECT_EQ(text({0x81, 1}), "'abcdefghijklmnopqrstuvwxy'");
  // Identifiers longer than 25 characters are cut to 22 and end in ..., so the quoted field stays
  // 27 characters wide in both cases.
  EXPECT_EQ(text({0x81, 2}), "'abcdefghijklmnopqrstuv...'");
  EXPECT_EQ(text({0x93, 3}), "'a\\tb'");
  EXPECT_EQ(text({0x95, 9}), "???");
  EXPECT_EQ(text({0x94, 1}), "\"line\\n\"");
  EXPECT_EQ(text({0x94, 5}), "???");
}

struct OperandCase {
  std::vector<uint8_t> code;
  const char* text;
};

class DisassemblyOperands : public Disassembly,
                            public ::testing::WithParamInterface<OperandCase> {};

TEST_P(DisassemblyOperands, FormatAsTheirKindSays) {
  EXPECT_EQ(text(GetParam().code), GetParam().text);
}

// Data-table operands print the value followed by (#index), and an index outside the table prints
// <bad index n> instead.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DisassemblyOperands,
    ::testing::Values(
        // Branch targets count from after the instruction, shown at the display address.
        OperandCase{{0x84, 0xFE}, "0x00000100"}, OperandCase{{0xA5, 0x01, 0x00}, "0x00000203"},
        OperandCase{{0x8D, 0xFA, 3}, "0x000000fd (3)"}, OperandCase{{0x90, 0, 2}, "local #2 'x'"},
        OperandCase{{0x8F, 1, 4}, "local #4 (func 1)"},
        OperandCase{{0x91, 0, 3}, "local 'x'->slot"}, OperandCase{{0x91, 0, 0}, "'x'"},
        OperandCase{{0x92, 0, 1}, "local class 'x'"}, OperandCase{{0x92, 0, 0}, "class 'x'"},
        OperandCase{{0x8E, 5}, "#5"}, OperandCase{{0x96, 0xF9}, "-7"},
        OperandCase{{0xF8, 0x3F, 0xC0, 0x00, 0x00}, "1.500000"},
        OperandCase{{0xFA, 0xDE, 0xAD, 0xBE, 0xEF}, "0xdeadbeef"},
        OperandCase{{0x97, 0}, "-7 (#0)"}, OperandCase{{0x97, 3}, "4886718345 (#3)"},
        OperandCase{{0x97, 5}, "<bad index 5>"}, OperandCase{{0x97, 0xFF}, "<bad index -1>"},
        OperandCase{{0x99, 1}, "2.500000 (#1)"}, OperandCase{{0x99, 4}, "0.250000 (#4)"},
        OperandCase{{0x99, 5}, "<bad index 5>"}, OperandCase{{0x9B, 2}, "0x0000beef (#2)"},
        OperandCase{{0x9B, 3}, "<bad index 3>"}, OperandCase{{20, 7}, "#7"},
        OperandCase{{83, 1}, "#1"}, OperandCase{{81, 2}, "  2 locals"}, OperandCase{{76, 1}, "crc"},
        OperandCase{{76, 10}, "module"}, OperandCase{{76, 11}, "???"},
        OperandCase{{80, 7}, "private const class"}, OperandCase{{80, 0}, ""},
        OperandCase{{87, 3}, "key value"}, OperandCase{{85, 0x00}, ""},
        OperandCase{{85, 0x24}, "local ->slot"}, OperandCase{{85, 0x41}, "key index ?"},
        OperandCase{{85, 0x4B}, "moduletest"}, OperandCase{{85, 0x96}, "self self private"},
        OperandCase{{85, 0x27}, " ->slot"}, OperandCase{{54}, ""}));

TEST_F(Disassembly, LengthsWithoutABufferWalkTheCode) {
  const std::vector<uint8_t> code = {0x84, 0x02, 0xE6, 0, 0, 0, 0, 0x8D, 1, 2, 85, 0, 10};
  std::vector<unsigned> lengths;
  for (unsigned at = 0; at < code.size();) {
    const unsigned length = Qelvm::DisassembleInstruction(
        nullptr, 0, reinterpret_cast<const signed char*>(code.data() + at),
        static_cast<unsigned>(code.size() - at), nullptr, 0, true, true);
    lengths.push_back(length);
    at += length;
  }
  // Without tables or a buffer the function still returns each instruction's length; 2, 5, 3, 2
  // and 1 add up to the 13 bytes, so the walk ends exactly at the end of the code.
  EXPECT_EQ(lengths, (std::vector<unsigned>{2, 5, 3, 2, 1}));
}

TEST_F(Disassembly, CutInstructionsAndSmallBuffersStayInside) {
  const std::vector<uint8_t> cut = {0xE4, 0xFF};
  // When the code ends before the instruction's operand does, the operand text is <truncated>.
  EXPECT_EQ(text(cut), "<truncated>");
  char line[8];
  const std::vector<uint8_t> code = {0x80, 2};
  EXPECT_EQ(
      Qelvm::DisassembleInstruction(&tables_, 0, reinterpret_cast<const signed char*>(code.data()),
                                    2, line, sizeof line, true, true),
      2u);
  // The 8-byte buffer takes seven characters and the terminator, yet the full length 2 is still
  // returned.
  EXPECT_EQ(std::string(line), "0x00000");
  EXPECT_EQ(operand_text(nullptr, {0x80, 0}), "???");
}

TEST(FunctionDisassembly, ReadsThroughTheFunctionsIndexMapAndStaysInItsCode) {
  Support::VmImageMachine images;
  // The image is assembled from a script whose only identifier is x, so the function can name
  // ident operands through that image's index map.
  const std::vector<uint8_t> bytes =
      Support::AssembleScript(".expression\npush_ident 'x'\nreturn\n");
  const Qel::ImageHandle image =
      images.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(image);
  Support::VmMachine machine;
  const std::vector<uint8_t> code = {0x93, 0, 0x96, 5, 10};
  const Qel::HBHandle<Qelvm::FunctionObject> function =
      Qelvm::FunctionObject::New(*machine, {static_cast<uint32_t>(code.size()), 0, 0});
  ASSERT_TRUE(function);
  function->SetCode(code.data());
  function->SetImage(static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap().Get(), nullptr);
  const auto* start = reinterpret_cast<const signed char*>(function->Code());
  char line[128];
  // This overload takes the function and a pointer into its code; the ident operand prints as 'x'
  // from the image, and the address flag adds the display address.
  EXPECT_EQ(Qelvm::DisassembleInstruction(function, start, 0x40, line, sizeof line, false, true),
            2u);
  EXPECT_EQ(squeeze(line), "0x00000040: push_ident 'x'");
  EXPECT_EQ(
      Qelvm::DisassembleInstruction(function, start + 4, 0x44, line, sizeof line, false, false),
      1u);
  EXPECT_EQ(squeeze(line), "return");
  // Outside the code: nothing is read.
  EXPECT_EQ(Qelvm::DisassembleInstruction(function, start + 5, 0, line, sizeof line, false, false),
            0u);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(Qelvm::DisassembleInstruction({}, start, 0, line, sizeof line, false, false), 0u);
}

}  // namespace
