/*
 * Drives QelTool::Assembler from source text and checks its output in three ways: as raw code
 * bytes, as records in Result(), and as an image that QelTool::WriteImage writes and a
 * Support::VmImageMachine loads and disassembles back into text. The round-trip test covers every
 * fixed and variable operation in both byte orders. Other tests pin operand-width choice, branch
 * widening, label addresses, local and constant numbering, stack-depth tracking and debug line
 * maps. A parameterised suite checks the exact first error message for malformed source.
 */
#include "tools/lib/qel_assembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "script/vm/qelvm_disasm.h"
#include "script/vm/qelvm_images.h"
#include "tests/support/vm_image_machine.h"
#include "tools/lib/qel_image_writer.h"

namespace {

using Bytes::Order;
using QelTool::Assembler;

// Collapses every run of whitespace into a single space and drops leading and trailing space, so
// disassembler column padding doesn't affect comparisons.
std::string squeezed(const std::string& text) {
  std::istringstream words(text);
  std::string word, out;
  while (words >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Formats as eight zero-padded hex digits with a 0x prefix, the form the disassembler prints label
// addresses in.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The code of function `index` of an assembled module, as the loader gives it.
struct Loaded {
  Support::VmImageMachine machine;
  Qel::ImageHandle image;
  Qel::FunctionImage function;
  Qel::CodeImage code;
};

// Writes the assembled module in the given byte order, loads it, and fills in the image, function
// `index` and that function's body code; each step must succeed before the next is tried.
void load(const Assembler& assembler, Order order, int index, Loaded& loaded) {
  const std::vector<uint8_t> bytes = QelTool::WriteImage(assembler.Result(), order);
  loaded.image =
      loaded.machine.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_TRUE(loaded.image);
  ASSERT_TRUE(loaded.image->GetFunctionImage(index, loaded.function));
  ASSERT_TRUE(loaded.function.GetBodyCodeImage(loaded.code));
}

struct RoundTrip {
  std::string source;
  // The expected disassembly; it is compared after squeezing, so spacing may differ.
  std::string shown;  // empty: the source line itself; {L} stands for the label's address
};

// One line of source in function t (with parameters, locals and a nested function), as
// assembled, written in both orders, loaded and disassembled.
void expect_round_trip(const RoundTrip& c) {
  // The tested line is the only code in t's own body, since push_nil and return belong to kid. The
  // appended {0} declares the line's stack change as zero, so stack tracking can't reject
  // operations that would pop an empty stack.
  const std::string source =
      ".function t\n.param p\n.param q\n  .function kid\n    push_nil\n"
      "    return\n  .end\nL: " +
      c.source + " {0}\n.end\n";
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(source)) << c.source << ": " << assembler.Errors()[0];
  // Only the first {L} is replaced, with the address of label L, which sits on the tested
  // instruction itself.
  std::string shown = c.shown.empty() ? c.source : c.shown;
  const size_t label = shown.find("{L}");
  if (label != std::string::npos) shown.replace(label, 3, hex(*assembler.LabelAddress("t", "L")));
  for (Order order : {Order::Big, Order::Little}) {
    Loaded loaded;
    // Function 1 is t; function 0 is the module body.
    load(assembler, order, 1, loaded);
    uint32_t laddress;
    // The disassembler takes the logical address of the code as well as its bytes, so branch
    // targets print as the same logical addresses LabelAddress gives.
    loaded.image->GetLAddress(loaded.code.Address(), laddress);
    char line[200];
    const auto* map = static_cast<Qelvm::ImageObject*>(loaded.image.Get())->IndexMap().Get();
    const unsigned length = Qelvm::DisassembleInstruction(
        map, laddress, loaded.code.Address(), loaded.code.Size(), line, sizeof line, false, false);
    // Because the body holds just one instruction, the decoded length must equal the whole body
    // size; a shorter decode means operand bytes were left over.
    EXPECT_EQ(length, loaded.code.Size()) << c.source;
    EXPECT_EQ(squeezed(line), squeezed(shown)) << c.source;
  }
}

TEST(AssemblerRoundTrip, EveryOperationGivesBackItsSourceLine) {
  std::vector<RoundTrip> cases = {
      {"push_local #3", ""},
      {"push_param #1", ""},
      {"local_slot #2", ""},
      {"param_slot #0", ""},
      {"push_param q", "push_param #1"},
      {"end_locals 2 locals", ""},
      {"get_prop crc", ""},
      {"get_prop 11", "get_prop ???"},
      {"add_entry private const class", ""},
      {"add_entry", ""},
      {"make_weak key value", ""},
      {"make_weak value", ""},
      {"ref", ""},
      {"ref local ->slot", ""},
      {"ref key index ?", ""},
      {"ref moduletest", ""},
      {"ref value index private", ""},
      {"ref param self", ""},
      {"ref self", ""},
      {"ref self self private ->slot", ""},
      {"ref key self", "ref self"},
      {"ref 0x07", "ref"},
      {"load_slot", ""},
      {"dot 'x'", ""},
      {"dot_p 'name'", ""},
      {"dot_s abc", "dot_s 'abc'"},
      {"dot_sp 'x'", ""},
      {"push_ident 'x'", ""},
      {"push_data 'counter'", ""},
      {"bra L", "bra {L}"},
      {"bfa L", "bfa {L}"},
      {"btr L", "btr {L}"},
      {"bbfa L", "bbfa {L}"},
      {"bbtr L", "bbtr {L}"},
      {"bnref L", "bnref {L}"},
      {"bra.4 L", "bra {L}"},
      {"foreach_start L (5)", "foreach_start {L} (5)"},
      {"foreach_next L (0)", "foreach_next {L} (0)"},
      {"for_start L (1)", "for_start {L} (1)"},
      {"for_next L (2)", "for_next {L} (2)"},
      {"push_child_func #0", ""},
      {"push_child_func kid", "push_child_func #0"},
      {"init_local_func local #1 (func 0)", ""},
      {"init_local_func local #1 (func kid)", "init_local_func local #1 (func 0)"},
      {"init_local local #2 'x'", ""},
      {"declare 'x'", ""},
      {"declare local 'x'->slot", ""},
      {"declare 'x' ->slot", "declare 'x'->slot"},
      {"declare_class class 'C'", ""},
      {"declare_class local class 'C'", ""},
      {"push_str \"hello\"", ""},
      {"push_str \"tab\\there\"", ""},
      {"push_int -5", ""},
      {"push_int 2147483647", ""},
      {"push_num 1.500000", ""},
      {"push_num -0.250000", ""},
      {"push_enum 0x0000beef", ""},
      {"push_int_i 7 (#0)", ""},
      {"push_int_i 9000000000 (#0)", ""},
      {"push_int_i #3", "push_int_i <bad index 3>"},
      {"push_num_i 2.500000 (#0)", ""},
      {"push_num_i wide 0.125", "push_num_i 0.125000 (#0)"},
      {"push_enum_i 0x00001234 (#0)", ""},
  };
  std::set<std::string> covered;
  // Records each case's mnemonic, cut at the first space or dot, so "bra.4 L" counts as covering
  // bra.
  for (const RoundTrip& c : cases) covered.insert(c.source.substr(0, c.source.find_first_of(" .")));
  // Every fixed op without operand or extra byte, as its bare name.
  for (int i = 0; i < Qelvm::kNumFixedOps; ++i) {
    const Qelvm::OpInfo& op = Qelvm::fixed_op_info[i];
    if (op.extra == Qelvm::ExtraKind::None && !covered.count(op.name)) {
      cases.push_back({op.name, ""});
      covered.insert(op.name);
    }
  }
  // Any operation still uncovered, fixed or variable, fails here by name, so a new operation needs
  // a case above.
  for (int i = 0; i < Qelvm::kNumFixedOps; ++i)
    EXPECT_TRUE(covered.count(Qelvm::fixed_op_info[i].name)) << Qelvm::fixed_op_info[i].name;
  for (int i = 0; i < Qelvm::kNumVarOps; ++i)
    EXPECT_TRUE(covered.count(Qelvm::var_op_info[i].name)) << Qelvm::var_op_info[i].name;
  for (const RoundTrip& c : cases) expect_round_trip(c);
}

// Expression images have no function list, so their code comes from Result().code; otherwise
// `function` indexes the function list, where 0 is the module body.
std::vector<uint8_t> code_of(const std::string& source, int function = 0) {
  Assembler assembler;
  EXPECT_TRUE(assembler.Assemble(source))
      << (assembler.Errors().empty() ? "" : assembler.Errors()[0]);
  const auto& functions = assembler.Result().functions;
  if (!functions) return *assembler.Result().code;
  return *(*functions)[static_cast<size_t>(function)]->code;
}

TEST(Assembler, ChoosesTheFewestOperandBytesUnlessTold) {
  // Each push_int takes the smallest signed width that fits, and the first byte encodes the width:
  // 0x96 for one operand byte, 0xB6 for two, 0xD6 for three, 0xF6 for four. 128 exceeds one signed
  // byte, -32769 exceeds two, and 8388608 exceeds three. The .4 and .2 suffixes force widths, so 1
  // takes four bytes and -1 takes FF FF.
  EXPECT_EQ(
      code_of(".expression\npush_int 127\npush_int 128\npush_int -32769\npush_int 8388608\n"
              "push_int.4 1\npush_int.2 -1\n"),
      (std::vector<uint8_t>{0x96, 0x7F, 0xB6, 0x00, 0x80, 0xD6, 0xFF, 0x7F, 0xFF, 0xF6, 0x00,
                            0x80, 0x00, 0x00, 0xF6, 0x00, 0x00, 0x00, 0x01, 0xB6, 0xFF, 0xFF}));
  Assembler assembler;
  EXPECT_FALSE(assembler.Assemble(".expression\npush_int.1 300\n"));
  EXPECT_EQ(assembler.Errors()[0], "line 2: the operand of push_int does not fit in 1 bytes");
}

TEST(Assembler, BranchesWidenUntilTheLayoutSettles) {
  std::string source = ".expression\n  bra far\nback:\n";
  // The 200 one-byte push_nil lines put far out of one-byte branch range; {0} keeps them from
  // adding to the stack depth.
  for (int i = 0; i < 200; ++i) source += "  push_nil {0}\n";
  source += "far:\n  bra back\n  push_nil\n  return\n";
  const std::vector<uint8_t> code = code_of(source);
  // Both branches take 3 bytes, plus 200 push_nil and the final push_nil and return.
  ASSERT_EQ(code.size(), 3u + 200 + 3 + 2);
  EXPECT_EQ(code[0], 0xA4);  // bra with two operand bytes: +200
  // Offsets count from the end of the branch: the first bra ends at 3 and far is at 203, so the
  // offset is +200.
  EXPECT_EQ(Bytes::LoadBE16(&code[1]), 200);
  EXPECT_EQ(code[203], 0xA4);  // back over 200 bytes and itself: -203
  // The second bra starts at 203 and ends at 206, and back is at 3, so the offset is 3 - 206 =
  // -203.
  EXPECT_EQ(static_cast<int16_t>(Bytes::LoadBE16(&code[204])), -203);
}

TEST(Assembler, AbsoluteTargetsAndLabelAddressesAreLogicalAddresses) {
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(".function f\nstart:\n  push_nil\nend:\n  return\n.end\n"));
  const uint32_t start = *assembler.LabelAddress("f", "start");
  // An empty label name gives the function's start address, and an unknown name gives an empty
  // result.
  EXPECT_EQ(*assembler.LabelAddress("f", ""), start);
  EXPECT_EQ(*assembler.LabelAddress("f", "end"), start + 1);
  EXPECT_FALSE(assembler.LabelAddress("f", "nowhere"));
  // The same code position in a module laid out alike.
  EXPECT_EQ(code_of(".function f\n  bra " + hex(start) + "\n.end\n", 1),
            (std::vector<uint8_t>{0x84, 0xFE}));
}

TEST(Assembler, NamesLocalsParametersChildrenAndConstants) {
  const std::string source = R"(
.function f
.param a
.param b const
.local i
.local j
  push_param b
  local_slot j
  push_child_func inner2
  push_int_i 5 (#0)
  push_int_i 5
  push_str "s"
  push_str "s"
  return
  .function inner1
  .end
  .function inner2
  .end
.end
)";
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(source)) << assembler.Errors()[0];
  const QelTool::Function& f = *(*assembler.Result().functions)[1];
  // b is parameter 1, j is local 1 and inner2 is child 1. Both push_int_i 5 lines use data entry
  // 0, and both push_str "s" lines use string 0, because equal constants are stored once, as the
  // size checks below confirm. The final 10 is return.
  EXPECT_EQ(*f.code,
            (std::vector<uint8_t>{21, 1, 82, 1, 0x8E, 1, 0x97, 0, 0x97, 0, 0x94, 0, 0x94, 0, 10}));
  ASSERT_TRUE(f.params);
  // The const flag on b shows as 1.
  EXPECT_EQ((*f.params)[1].flags, 1u);
  EXPECT_EQ(f.max_locals, 2);
  EXPECT_EQ(assembler.Result().data32->size(), 1u);
  EXPECT_EQ(assembler.Result().strings->size(), 1u);
  // Functions are numbered depth-first after the module body: f is 1, inner1 is 2 and inner2 is 3,
  // and each child records its parent's number.
  EXPECT_EQ((*assembler.Result().functions)[3]->parent, 1);
  // Function records without code for the bodiless children.
  EXPECT_FALSE((*assembler.Result().functions)[2]->code);
}

TEST(Assembler, DataIndexesFollowTheThirtyTwoBitConstants) {
  Assembler assembler;
  // 9000000000 doesn't fit in 32 bits and goes to data64. Its index #2 comes after the two 32-bit
  // entries, 1 as #0 and 0.5 as #1, so 32-bit constants are numbered first.
  ASSERT_TRUE(
      assembler.Assemble(".expression\npush_int_i 9000000000 (#2)\npush_int_i 1 (#0)\n"
                         "push_num_i 0.5 (#1)\ndrop\ndrop\nreturn\n"))
      << assembler.Errors()[0];
  EXPECT_EQ(assembler.Result().data64->size(), 1u);
  Assembler wrong;
  EXPECT_FALSE(wrong.Assemble(".expression\npush_int_i 1 (#1)\nreturn\n"));
  // An explicit index must match the entry the assembler gives the constant, and the error names
  // the right one.
  EXPECT_EQ(wrong.Errors()[0], "line 2: the constant is entry #0, not #1");
}

struct Fault {
  const char* source;
  const char* message;
};

class AssemblerFaults : public ::testing::TestWithParam<Fault> {};

// Line numbers in the messages count every source line from 1, directives included.
TEST_P(AssemblerFaults, AreNamedWithTheirLine) {
  Assembler assembler;
  EXPECT_FALSE(assembler.Assemble(GetParam().source));
  ASSERT_FALSE(assembler.Errors().empty());
  EXPECT_EQ(assembler.Errors()[0], GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerFaults,
    ::testing::Values(
        Fault{"frob", "line 1: unknown operation frob"},
        Fault{".expression\n  bra nowhere\n", "line 2: unknown label nowhere"},
        Fault{"a:\na:\n", "line 2: label a is already defined"},
        Fault{".end", "line 1: .end without a function"},
        Fault{".function f\n  push_nil\n", "line 1: f has no .end"},
        Fault{"push_str 'x'", "line 1: expected a \"string\""},
        Fault{"push_int 1 2", "line 1: unexpected 2 after push_int"},
        Fault{"push_str \"x", "line 1: unclosed quote"},
        Fault{"add.2", "line 1: add has no operand whose width could be chosen"},
        Fault{"push_child_func nobody\n", "line 1: nobody is no nested function of <body>"},
        Fault{"push_nil\n.module", "line 2: .module must come before any code or function"},
        Fault{".expression\n.function f\n", "line 2: an expression image has no functions"},
        Fault{"ref sideways", "line 1: unknown reference flag sideways"},
        Fault{"push_local #x", "line 1: expected a local number or a .local name"},
        Fault{".frob", "line 1: unknown directive .frob"}));

int32_t max_stack(const std::string& code) {
  Assembler assembler;
  EXPECT_TRUE(assembler.Assemble(".expression\n" + code)) << assembler.Errors()[0];
  return assembler.Result().max_stack;
}

std::string stack_fault(const std::string& code) {
  Assembler assembler;
  EXPECT_FALSE(assembler.Assemble(".expression\n" + code));
  return assembler.Errors().empty() ? "" : assembler.Errors()[0];
}

TEST(AssemblerStack, FollowsPopsAndPushesAlongEveryPath) {
  // A call: the callee, no object, two arguments and their count.
  EXPECT_EQ(
      max_stack("push_data 'f'\npush_nil\npush_int 1\npush_int 2\npush_int 2\ncall_p\nreturn\n"),
      5);
  // The callee, the nil object and the count 0 make three at most.
  EXPECT_EQ(max_stack("push_data 'f'\npush_nil\npush_int 0\ncall\npush_nil\nreturn\n"), 3);
  // Short circuits keep the boolean on the taken path only.
  EXPECT_EQ(max_stack("push_true\nbbfa out\npush_true\npush_true\nand\nout:\nreturn\n"), 2);
  // A reference's effect follows its flags: container and key in, value and object out.
  EXPECT_EQ(max_stack("push_nil\npush_module\npush_ident 'k'\nref key self\nadd\nadd\nreturn\n"),
            3);
  EXPECT_EQ(
      max_stack("push_module\npush_ident 'k'\npush_int 1\nref ->slot\nassign\npush_nil\nreturn\n"),
      3);
  // bnref may leave a slot's container, key and flags for load_slot.
  EXPECT_EQ(max_stack("push_int 1\nlocal_slot #0\nbnref done\npush_int "
                      "2\nload_slot\nassign\ndone:\npush_nil\nreturn\n"),
            4);
  // A loop whose depth is the same each time round.
  EXPECT_EQ(max_stack("top:\npush_true\nbfa top\npush_nil\nreturn\n"), 1);
  // The source's own change and its own figure.
  EXPECT_EQ(max_stack("push_nil\nload_slot {2}\nreturn\n"), 3);
  // .stack sets the maximum directly, overriding the tracked depth of 1.
  EXPECT_EQ(max_stack(".stack 9\npush_nil\nreturn\n"), 9);
}

TEST(AssemblerStack, RefusesWhatCannotBeWorkedOut) {
  EXPECT_EQ(stack_fault("push_nil\npush_nil\ncall\n"),
            "line 4: a call needs its argument count pushed by push_int just before it, or {N}");
  EXPECT_EQ(stack_fault("return\n"),
            "line 2: the operation takes more from the stack than it holds");
  // Each pass round the loop adds one nil, so the depth never settles and the assembler refuses
  // the code.
  EXPECT_EQ(stack_fault("top:\npush_nil\nbra top\n"), "line 4: the stack grows around a loop");
}

TEST(Assembler, DebugDirectivesMapAddressesToTheSource) {
  const std::string source = R"(
.module "m.q"
.info "m.q"
.source "x = 1"
.source "return x"
.function f lines 1:1 2:9
  .line 1
  .column 5
  .statement 1:1 1:5
  push_int 1
  local_slot #0
  assign
  .line 2
  .statement 2:1 2:8
  push_local #0
  return
.end
)";
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(source)) << assembler.Errors()[0];
  Loaded loaded;
  // Set before load, alongside the debug directives that produce the info container checked below.
  loaded.machine.debug_level = 1;
  load(assembler, Order::Big, 1, loaded);
  const Qel::ImageInfoHandle info = loaded.image->Info();
  ASSERT_TRUE(info);
  const uint32_t start = *assembler.LabelAddress("f", "");
  int line, column;
  // push_int 1 and local_slot #0 take two bytes each, so assign is at start+4, push_local #0 at
  // start+5, return at start+7, and start+8 lies past the code.
  EXPECT_TRUE(info->GetLineColumnFromLAddress(start, line, column));
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 5);
  EXPECT_TRUE(info->GetLineFromLAddress(start + 4, line));  // assign
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(info->GetLineFromLAddress(start + 7, line));  // return
  EXPECT_EQ(line, 2);
  EXPECT_FALSE(info->GetLineFromLAddress(start + 8, line));
  Qel::StatementImage statement;
  ASSERT_TRUE(info->GetStatementAtLAddress(start + 5, statement));
  EXPECT_EQ(statement.StartLine(), 2);
  EXPECT_EQ(statement.FunctionIndex(), 1);
  EXPECT_EQ(statement.FirstLAddress(), start + 5);
  EXPECT_EQ(statement.LastLAddress(), start + 7);
  EXPECT_STREQ(info->GetSourceLine(2), "return x");
}

TEST(Assembler, ABodylessModuleGetsABodyThatReturns) {
  Assembler assembler;
  ASSERT_TRUE(assembler.Assemble(".function f native\n.end\n"));
  const auto& functions = *assembler.Result().functions;
  ASSERT_EQ(functions.size(), 2u);
  // With no code outside functions, the module body is filled with 17 and 10, the push_nil and
  // return bytes seen elsewhere in these tests, which needs a stack of 1.
  EXPECT_EQ(*functions[0]->code, (std::vector<uint8_t>{17, 10}));
  EXPECT_EQ(functions[0]->max_stack, 1);
  // native shows as a flags value of 2 on f.
  EXPECT_EQ(functions[1]->flags, 2u);
  // The listing prints addresses in hex.
  EXPECT_NE(assembler.Listing().find("0x"), std::string::npos);
}

}  // namespace
