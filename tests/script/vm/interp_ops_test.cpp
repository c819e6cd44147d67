// Small programs, one op or idiom each, run on a real machine: the value the function
// returns, or the reason of the exception it raised.

#include <gtest/gtest.h>

#include <string>

#include "tests/script/vm/interp_fixture.h"

namespace {

// One case of the Programs suite: a body for f, the exact text its run must give back, and any
// further functions of the same module.
struct Program {
  // Becomes the test's name through program_name and the operator<< below, so it must be unique
  // within its instantiation and made only of letters, digits and underscores, as gtest requires
  // of names.
  const char* name;
  // Placed after the lines .function f and .locals 8, so local slots #0 to #7 are open to it.
  const char* code;  // the body of function f, which ends in return
  // Compared exactly with what ScriptTest::Run gives back, so an exception's reason must match the
  // machine's text letter for letter, after the "! ".
  const char* result;
  // Appended after f's .end, so these functions land in the same module and f can reach them by
  // name with push_data, as NativeWithoutCode does with g.
  const char* others = "";  // functions of the module besides f
};

// Lets gtest print a failing parameter by its name rather than as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Program& program) { return out << program.name; }

// Every parameter gets its own fixture, and with it a fresh machine, thread and set of module
// images.
class Programs : public InterpTests::ScriptTest, public testing::WithParamInterface<Program> {};

TEST_P(Programs, GiveTheirResult) {
  const Program& program = GetParam();
  std::string source = ".function f\n.locals 8\n";
  source += program.code;
  source += "\n.end\n";
  source += program.others;
  EXPECT_EQ(Run(source), program.result);
}

// The right operand's text joins directly: only the joined string is interned.
class Concatenation : public InterpTests::ScriptTest {};

// Checks the machine's string table as well as the result: the joined text must be found there and
// the integer's own text must not, so concat may not intern the converted right operand on its way
// to the join.
TEST_F(Concatenation, InternsOnlyTheJoinedString) {
  EXPECT_EQ(Run(".function f\npush_str \"n=\"\npush_int 12345\nconcat\nreturn\n.end\n"),
            "\"n=12345\"");
  EXPECT_TRUE(machine_->Strings()->FindString("n=12345"));
  EXPECT_FALSE(machine_->Strings()->FindString("12345"));
}

// The name generator of every instantiation below; gtest puts the prefix before it, as in
// Arithmetic/SumWraps.
std::string program_name(const testing::TestParamInfo<Program>& info) { return info.param.name; }

// The one reason shared by the mixed-type cases: a shift of a number, a string added to an
// integer, concat with an integer on the left, add_entry on an integer and bind of an integer.
constexpr const char* kIncompatible = "! Type(s) of data not compatible with this operation";

// These cases fix 32-bit integer rules. Division truncates (5 / 2 is 2), mod takes the left's sign
// (-5 mod 2 is -1), a shift by 32 gives 0, and rshift is unsigned, so -8 becomes (2^32 - 8) / 2 =
// 2147483644. A sum wraps, and the smallest integer divided by -1 stays the smallest integer
// instead of failing. An integer meeting a number gives a number for add and div, but mod, the
// bitwise ops and bnot refuse numbers.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Programs, testing::Values(
    Program{"IntegerDivisionTruncates", "push_int 5\npush_int 2\ndiv\nreturn", "2"},
    Program{"ModuloTakesTheSignOfTheLeft", "push_int -5\npush_int 2\nmod\nreturn", "-1"},
    Program{"ShiftBy32GivesZero", "push_int 1\npush_int 32\nlshift\nreturn", "0"},
    Program{"RightShiftIsUnsigned", "push_int -8\npush_int 1\nrshift\nreturn", "2147483644"},
    Program{"SmallestIntegerByMinusOne", "push_int -2147483648\npush_int -1\ndiv\nreturn",
            "-2147483648"},
    Program{"SumWraps", "push_int 2147483647\npush_int 1\nadd\nreturn", "-2147483648"},
    Program{"IntegerAndNumber", "push_int 1\npush_num 0.5\nadd\nreturn", "1.5"},
    Program{"NumberDivision", "push_num 1.0\npush_int 4\ndiv\nreturn", "0.25"},
    Program{"IntegerModNumber", "push_int 5\npush_num 2.0\nmod\nreturn",
            "! Must evaluate to an integer or number"},
    Program{"DivideByZero", "push_int 5\npush_int 0\nmod\nreturn", "! Divide by zero"},
    Program{"DivideByZeroNumber", "push_num 5.0\npush_num 0.0\ndiv\nreturn", "! Divide by zero"},
    Program{"ShiftOfNumber", "push_num 5.0\npush_int 1\nlshift\nreturn", kIncompatible},
    Program{"BitwiseOfNumber", "push_num 5.0\npush_int 1\nbor\nreturn",
            "! Must evaluate to an integer"},
    Program{"Complement", "push_int 0\nbnot\nreturn", "-1"},
    Program{"ComplementOfNumber", "push_num 1.0\nbnot\nreturn", "! Must evaluate to an integer"},
    Program{"Negate", "push_num 2.5\nneg\nreturn", "-2.5"},
    Program{"NegateString", "push_str \"a\"\nneg\nreturn",
            "! Must evaluate to an integer or number"},
    Program{"AddStringToInteger", "push_int 1\npush_str \"a\"\nadd\nreturn", kIncompatible}),
    program_name);

// Truth as these cases expect it: 0.0 and nil are false, and the empty string tests true. When
// bbfa or bbtr branch, the condition stays as a boolean (5 comes back as true). When they do not
// branch, the next push is what return sees. bfa branches on 0 to the no label.
INSTANTIATE_TEST_SUITE_P(LogicAndComparison, Programs, testing::Values(
    Program{"NotOfZeroNumber", "push_num 0.0\nnot\nreturn", "true"},
    Program{"NotOfNil", "push_nil\nnot\nreturn", "true"},
    Program{"TestOfString", "push_str \"\"\ntest\nreturn", "true"},
    Program{"And", "push_int 1\npush_int 0\nand\nreturn", "false"},
    Program{"Or", "push_int 0\npush_int 3\nor\nreturn", "true"},
    Program{"EqualAcrossNumericTypes", "push_int 2\npush_num 2.0\ncmp_e\nreturn", "true"},
    Program{"LessThan", "push_int -3\npush_int 2\ncmp_lt\nreturn", "true"},
    Program{"GreaterOrEqual", "push_int 2\npush_int 3\ncmp_gte\nreturn", "false"},
    Program{"ShortCircuitKeepsFalse", "push_false\nbbfa done\npush_int 1\ndone:\nreturn", "false"},
    Program{"ShortCircuitGoesOn", "push_int 5\nbbfa done\npush_int 1\ndone:\nreturn", "1"},
    Program{"OrKeepsTrue", "push_int 5\nbbtr done\npush_int 1\ndone:\nreturn", "true"},
    Program{"BranchIfFalse",
            "push_int 0\nbfa no\npush_str \"yes\"\nreturn\nno:\npush_str \"no\"\nreturn",
            "\"no\""}),
    program_name);

// add joins two strings or two identifiers and keeps their kind. concat turns its right operand
// (5, 1.5, true) into text and keeps the left's kind, so 'n' with 5 gives 'n5', but an integer on
// the left is refused. get_prop reads built-in properties by name, and an unknown property number
// answers nil rather than raising.
INSTANTIATE_TEST_SUITE_P(Texts, Programs, testing::Values(
    Program{"StringsAdd", "push_str \"ab\"\npush_str \"cd\"\nadd\nreturn", "\"abcd\""},
    Program{"IdentifiersAdd", "push_ident 'ab'\npush_ident 'cd'\nadd\nreturn", "'abcd'"},
    Program{"ConcatConvertsTheRight", "push_str \"n=\"\npush_int 5\nconcat\nreturn", "\"n=5\""},
    Program{"ConcatConvertsANumber", "push_str \"x=\"\npush_num 1.5\nconcat\nreturn",
            "\"x=1.5\""},
    Program{"ConcatConvertsABoolean", "push_str \"b=\"\npush_true\nconcat\nreturn",
            "\"b=true\""},
    Program{"ConcatToIdentifier", "push_ident 'n'\npush_int 5\nconcat\nreturn", "'n5'"},
    Program{"ConcatOfInteger", "push_int 1\npush_str \"a\"\nconcat\nreturn", kIncompatible},
    Program{"TypeName", "push_int 1\nget_prop type\nreturn", "\"integer\""},
    Program{"StringProperty", "push_num 1.5\nget_prop string\nreturn", "\"1.5\""},
    Program{"IntegerProperty", "push_str \"42\"\nget_prop integer\nreturn", "42"},
    Program{"UnknownProperty", "push_int 1\nget_prop 99\nreturn", "nil"}),
    program_name);

// for_start takes the start, end and step from the stack, names the loop local in parentheses, and
// includes the end. So sum = sum × 10 + i for i = 1, 2, 3 goes 0, 1, 12, 123. A start above the
// end with step 1 runs no pass, and step 0 raises. Number steps 0, 0.25 … 1.0 make five passes.
// foreach puts the value in the named slot #1 and the key in #2, giving "a1b2". Over nil it skips
// the body.
INSTANTIATE_TEST_SUITE_P(Loops, Programs, testing::Values(
    Program{"CountedLoopRunsInclusive",
            "init_local local #0 'sum'\npush_int 0\nlocal_slot #0\nassign\n"
            "push_int 1\npush_int 3\npush_int 1\nfor_start done (1)\nagain:\n"
            "push_local #0\npush_int 10\nmul\npush_local #1\nadd\nlocal_slot #0\nassign\n"
            "for_next again (1)\ndone:\npush_local #0\nreturn",
            "123"},
    Program{"CountedLoopDownwardsNeedsANegativeStep",
            "init_local local #0 'n'\npush_int 0\nlocal_slot #0\nassign\n"
            "push_int 3\npush_int 1\npush_int 1\nfor_start done (1)\nagain:\n"
            "push_int 1\nlocal_slot #0\nadd_a\nfor_next again (1)\ndone:\npush_local #0\nreturn",
            "0"},
    Program{"StepZeroIsAnInfiniteLoop",
            "push_int 1\npush_int 3\npush_int 0\nfor_start done (1)\nagain:\n"
            "for_next again (1)\ndone:\npush_nil\nreturn",
            "! Infinite loop"},
    Program{"NumberLoop",
            "init_local local #0 'n'\npush_int 0\nlocal_slot #0\nassign\n"
            "push_num 0.0\npush_int 1\npush_num 0.25\nfor_start done (1)\nagain:\n"
            "push_int 1\nlocal_slot #0\nadd_a\nfor_next again (1)\ndone:\npush_local #0\nreturn",
            "5"},
    Program{"LoopBoundMustBeNumeric",
            "push_int 1\npush_str \"3\"\npush_int 1\nfor_start done (1)\nagain:\n"
            "for_next again (1)\ndone:\npush_nil\nreturn",
            "! Must evaluate to an integer or number"},
    Program{"ForeachVisitsValuesAndKeys",
            "init_local local #0 'text'\npush_str \"\"\nlocal_slot #0\nassign\n"
            "push_int 2\nnew_struct\npush_ident 'a'\npush_int 1\nadd_entry\n"
            "push_ident 'b'\npush_int 2\nadd_entry\n"
            "foreach_start done (1)\nagain:\n"
            "push_local #0\npush_local #2\nconcat\npush_local #1\nconcat\nlocal_slot #0\nassign\n"
            "foreach_next again (1)\ndone:\npush_local #0\nreturn",
            "\"a1b2\""},
    Program{"ForeachOverNothingSkips",
            "push_nil\nforeach_start done (1)\nagain:\npush_str \"ran\"\nreturn\n"
            "foreach_next again (1)\ndone:\npush_str \"skipped\"\nreturn",
            "\"skipped\""}),
    program_name);

// add_a of 0.5 turns the integer local into a number, while adding integers keeps it an integer.
// sub_pa assigns x - 2 and pushes it (7 - 2 = 5). assign_c makes the local const, so the later
// assign raises. assign_p leaves the assigned 4 on the stack. ref local with 0 reads local #0, and
// with 50 finds nothing. push_param past the arguments gives nil, while param_slot past them
// raises.
INSTANTIATE_TEST_SUITE_P(Locals, Programs, testing::Values(
    Program{"AddAssignOfANumberMakesANumber",
            "init_local local #0 'x'\npush_int 1\nlocal_slot #0\nassign\n"
            "push_num 0.5\nlocal_slot #0\nadd_a\npush_local #0\nreturn",
            "1.5"},
    Program{"AddAssignOfIntegersStaysInteger",
            "init_local local #0 'x'\npush_int 1\nlocal_slot #0\nassign\n"
            "push_int 2\nlocal_slot #0\nadd_a\npush_local #0\nget_prop type\nreturn",
            "\"integer\""},
    Program{"CompoundAssignmentPushesTheNewValue",
            "init_local local #0 'x'\npush_int 7\nlocal_slot #0\nassign\n"
            "push_int 2\nlocal_slot #0\nsub_pa\nreturn",
            "5"},
    Program{"ConstLocalRefusesAssignment",
            "init_local local #0 'x'\npush_int 1\nlocal_slot #0\nassign_c\n"
            "push_int 2\nlocal_slot #0\nassign\npush_nil\nreturn",
            "! Cannot modify const data"},
    Program{"AssignPKeepsTheValue",
            "init_local local #0 'x'\npush_int 4\nlocal_slot #0\nassign_p\nreturn", "4"},
    Program{"AssignmentWithoutSlot", "push_int 1\nassign\npush_nil\nreturn",
            "! Reference does not exist"},
    Program{"LocalByReference",
            "init_local local #0 'x'\npush_int 9\nlocal_slot #0\nassign\n"
            "push_int 0\nref local\nreturn",
            "9"},
    Program{"MissingLocalByReference", "push_int 50\nref local\nreturn",
            "! Reference does not exist"},
    Program{"ParameterBeyondTheArguments", "push_param #0\nreturn", "nil"},
    Program{"ParameterSlotBeyondTheArguments",
            "push_int 1\nparam_slot #3\nassign\npush_nil\nreturn", "! Reference does not exist"}),
    program_name);

// Arrays count from 1, so position 0 is a bad index, and so is a second init_array on a
// one-element array. The ? form of ref answers nil where the plain form raises. ref key self on a
// missing table member pushes two nils, which cmp_e finds equal. sub on a local's struct gives a
// copy with one entry and leaves two in the local (1 × 10 + 2 = 12), while sub_a removes in place.
// add_i keeps the left's x, and add overwrites it. A table entry set to nil goes away. Const data
// refuses both ref ->slot assignment and merging.
INSTANTIATE_TEST_SUITE_P(Containers, Programs, testing::Values(
    Program{"StructMember",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry\ndot 'x'\nreturn", "7"},
    Program{"MissingMember", "push_int 1\nnew_struct\ndot 'x'\nreturn",
            "! Reference does not exist"},
    Program{"EntriesProperty",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry\n"
            "get_prop entries\nreturn",
            "1"},
    Program{"ArrayElementsFromOne",
            "push_int 2\nnew_array\npush_int 0\npush_int 10\ninit_array\npush_int 20\n"
            "init_array\ndrop\npush_int 2\nref\nreturn",
            "20"},
    Program{"ArrayPositionZero",
            "push_int 2\nnew_array\npush_int 0\nref\nreturn", "! Bad index value"},
    Program{"QuietStringKeyOnArray",
            "push_int 2\nnew_array\npush_str \"x\"\nref ?\nreturn", "nil"},
    Program{"StringKeyOnArray",
            "push_int 2\nnew_array\npush_str \"x\"\nref\nreturn", "! Bad reference"},
    Program{"QuietReferenceOnNilLeavesTheNil", "push_nil\npush_ident 'x'\nref ?\nreturn",
            "nil"},
    Program{"MissingTableMemberWithObjectGivesTwoNils",
            "push_int 0\nnew_table\npush_ident 'x'\nref key self\ncmp_e\nreturn", "true"},
    Program{"ExistenceTest",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry\n"
            "push_ident 'x'\nref test\nreturn",
            "true"},
    Program{"TableKeyAddedByAssignment",
            "init_local local #0 't'\npush_int 0\nnew_table\nlocal_slot #0\nassign\n"
            "push_local #0\npush_int 5\npush_str \"five\"\nref ->slot\nassign\n"
            "push_local #0\npush_int 5\nref\nreturn",
            "\"five\""},
    Program{"TableEntrySetToNilGoes",
            "init_local local #0 't'\npush_int 0\nnew_table\nlocal_slot #0\nassign\n"
            "push_local #0\npush_int 5\npush_int 1\nref ->slot\nassign\n"
            "push_local #0\npush_int 5\npush_nil\nref ->slot\nassign\n"
            "push_local #0\nget_prop entries\nreturn",
            "0"},
    Program{"ValueIndex",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry\n"
            "push_int 1\nref value index\nreturn",
            "7"},
    Program{"KeyIndex",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry\n"
            "push_int 1\nref key index\nreturn",
            "'x'"},
    Program{"SubtractFromALocalCopies",
            "init_local local #0 's'\npush_int 2\nnew_struct\npush_ident 'x'\npush_int 1\n"
            "add_entry\npush_ident 'y'\npush_int 2\nadd_entry\nlocal_slot #0\nassign\n"
            "push_local #0\npush_ident 'x'\nsub\nget_prop entries\npush_int 10\nmul\n"
            "push_local #0\nget_prop entries\nadd\nreturn",
            "12"},
    Program{"SubtractAssignRemovesInPlace",
            "init_local local #0 's'\npush_int 2\nnew_struct\npush_ident 'x'\npush_int 1\n"
            "add_entry\npush_ident 'y'\npush_int 2\nadd_entry\nlocal_slot #0\nassign\n"
            "push_ident 'x'\nlocal_slot #0\nsub_a\npush_local #0\nget_prop entries\nreturn",
            "1"},
    Program{"MergeKeepsTheLeftWithI",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 1\nadd_entry\n"
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 2\nadd_entry\n"
            "add_i\ndot 'x'\nreturn",
            "1"},
    Program{"MergeOverwrites",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 1\nadd_entry\n"
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 2\nadd_entry\n"
            "add\ndot 'x'\nreturn",
            "2"},
    Program{"ConstValueRefusesAssignment",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 1\nadd_entry\n"
            "local_slot #0\nassign\npush_local #0\nmake_const\npush_ident 'x'\npush_int 2\n"
            "ref ->slot\nassign\npush_nil\nreturn",
            "! Cannot modify const data"},
    Program{"ConstItemRefusesMerging",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 1\nadd_entry\nmake_const\n"
            "local_slot #0\nassign\npush_int 0\nnew_struct\nlocal_slot #0\nadd_a\n"
            "push_nil\nreturn",
            "! Cannot modify const data"},
    Program{"InitArrayPastTheEnd",
            "push_int 1\nnew_array\npush_int 0\npush_int 1\ninit_array\npush_int 2\n"
            "init_array\nreturn",
            "! Bad index value"},
    Program{"AddEntryOnAnInteger", "push_int 1\npush_ident 'x'\npush_int 2\nadd_entry\nreturn",
            kIncompatible},
    Program{"BindOfAnInteger", "push_int 1\nbind\npush_nil\nreturn", kIncompatible}),
    program_name);

// Runtime faults and the reason each must give. push_int_i with a value beyond 32 bits raises,
// while a wide operand that fits gives 7, and a wide number is refused. A sleep of a number in a
// synchronous call returns normally. A function declared native with no registered code raises
// only when called.
INSTANTIATE_TEST_SUITE_P(Faults, Programs, testing::Values(
    Program{"Break", "break\npush_nil\nreturn", "! Illegal opcode"},
    Program{"CallOfAnInteger", "push_int 5\npush_nil\npush_int 0\ncall_p\nreturn",
            "! Must evaluate to a class"},
    Program{"SelfOutsideAMemberCall", "push_self\nreturn",
            "! Member function can only be called from an object"},
    Program{"MissingData", "push_data 'nowhere'\nreturn", "! Reference does not exist"},
    Program{"UndefinedEnum", "push_enum 12345\nreturn", "! Undefined enum reference"},
    Program{"WideInteger", "push_int_i 0x100000000\nreturn",
            "! Runtime does not support 64 Bit integers."},
    Program{"WideIntegerFitting", "push_int_i wide 7\nreturn", "7"},
    Program{"WideNumber", "push_num_i wide 1.5\nreturn",
            "! Runtime does not support 64 Bit numbers."},
    Program{"ImportOfAnInteger", "push_int 1\nimport\nreturn", "! Must evaluate to a string"},
    Program{"SleepOfANumber", "push_num 1.0\nsleep\npush_nil\nreturn", "nil"},
    Program{"ConcatOfAnInteger", "push_int 1\npush_str \"x\"\nconcat\nreturn", kIncompatible},
    Program{"BaseOfAnInteger", "push_int 1\ndeclare_class class 'C'\nreturn",
            "! Base must evaluate to a class"},
    Program{"PrivateMember",
            "push_int 1\nnew_struct\npush_ident 'x'\npush_int 7\nadd_entry private\n"
            "dot 'x'\nreturn",
            "! Cannot acccess private data"},
    Program{"NativeWithoutCode", "push_data 'g'\npush_nil\npush_int 0\ncall_p\nreturn",
            "! No native code registered for native function", ".function g native\n.end\n"}),
    program_name);

}  // namespace
