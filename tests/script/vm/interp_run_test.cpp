// The interpreter driving whole threads: runs that end, sleep, yield or run out of their
// slices, calls between script and native functions, objects, exception reports, heap
// compaction in the middle of a run, and code that must not be trusted.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_module_installer.h"
#include "tests/script/vm/interp_fixture.h"
#include "tests/support/script_programs.h"
#include "tests/support/vm_clock.h"
#include "tests/support/vm_items.h"

namespace {

using InterpTests::ScriptTest;

// Drives the thread as a started entry instead of through Execute: Start once, then Run again and
// again, each call one slice, against the clock the fixture holds.
class Runs : public ScriptTest {
 protected:
  // Starts the thread on the last loaded module's function.
  void StartOn(const char* name) {
    // The params are null, so the entry runs with no arguments. An ASSERT in a void helper ends
    // only the helper, and the calling test goes on.
    ASSERT_TRUE(Thread().Start(Function(name), static_cast<Qel::Params*>(nullptr)));
  }
  // Runs the thread until it ends; how many runs that took (at most the limit).
  int RunsUntilDone(int limit = 100) {
    // The run is counted before Run is called, so the run in which the thread finishes counts. A
    // count equal to the limit means the thread had not finished.
    int runs = 0;
    while (runs < limit && Thread().IsRunning()) {
      ++runs;
      // Run answers false once the run has finished the thread, which also ends the loop.
      if (!Thread().Run()) break;
    }
    return runs;
  }
  // The value the entry function returned, shown as the value printer's cells show it.
  std::string Result() const { return Show(Thread().Result()); }

  // Starts at 1000. SleepWakesAfterItsMilliseconds relies on that: sleep 5 is expected to wake at
  // 1000 + 5 × 1000 = 6000, and Advance moves the clock in those same units.
  Support::VmDrivenClock clock_{1000};
};

TEST_F(Runs, TheEntryFunctionsValueIsTheThreadsResult) {
  Load("m", ".function f\n push_int 7\n return\n.end\n");
  StartOn("f");
  // One run carries f through its return, so Run answers false and the thread is no longer
  // running. A further Run on the finished thread answers false again.
  EXPECT_FALSE(Thread().Run());
  EXPECT_FALSE(Thread().IsRunning());
  EXPECT_EQ(Result(), "7");
  EXPECT_FALSE(Thread().Run());
}

TEST_F(Runs, SleepMinusOneYieldsToTheNextInstruction) {
  Load("m", ".function f\n push_int -1\n sleep\n push_int 7\n return\n.end\n");
  StartOn("f");
  // sleep -1 only yields. The run stops after it with the thread still running and no wake time,
  // and the next run goes on at push_int 7.
  EXPECT_TRUE(Thread().Run());
  EXPECT_TRUE(Thread().IsRunning());
  EXPECT_EQ(Thread().WakeTime(), 0u);
  EXPECT_FALSE(Thread().Run());
  EXPECT_EQ(Result(), "7");
}

TEST_F(Runs, SleepWakesAfterItsMilliseconds) {
  Load("m", ".function f\n push_int 5\n sleep\n push_int 0\n sleep\n push_int 7\n return\n.end\n");
  StartOn("f");
  EXPECT_TRUE(Thread().Run());
  EXPECT_EQ(Thread().WakeTime(), 6000u);
  // One unit short of the wake time, Run answers true and the thread stays asleep. At exactly 6000
  // it wakes, and the sleep 0 that follows does not stop the run.
  clock_.Advance(4999);
  EXPECT_TRUE(Thread().Run());
  EXPECT_TRUE(Thread().IsRunning()) << "still asleep";
  clock_.Advance(1);
  EXPECT_FALSE(Thread().Run()) << "sleep 0 goes straight on";
  EXPECT_EQ(Result(), "7");
}

TEST_F(Runs, AnInstructionSliceCountsNeitherCallsNorReturns) {
  Load("m",
       ".function g\n push_int 5\n return\n.end\n"
       ".function f\n push_data 'g'\n push_nil\n push_int 0\n call_p\n return\n.end\n");
  // Allows one counted instruction per Run, so RunsUntilDone counts the counted instructions.
  Thread().SetInstructionSlice(1);
  StartOn("f");
  // push_data, push_nil, push_int; call_p and g's push_int; g's return and f's return
  // (counted, they would take seven runs).
  EXPECT_EQ(RunsUntilDone(), 5);
  EXPECT_EQ(Result(), "5");
}

TEST_F(Runs, ASlotOpAndItsAssignmentRunTogether) {
  Load("m",
       ".function f\n.param p\n.locals 1\n"
       " push_int 1\n local_slot #0\n assign\n"  // fused local assignment
       " push_int 2\n param_slot #0\n assign\n"  // through the pending slot
       " push_local #0\n push_param #0\n add\n return\n.end\n");
  // Ten instructions are expected to take eight runs, because each slot op and the assign after it
  // take a single run together.
  Thread().SetInstructionSlice(1);
  StartOn("f");
  // Two pushes and two assignments, two pushes, add, return.
  EXPECT_EQ(RunsUntilDone(), 8);
  // Local 1 plus parameter 2.
  EXPECT_EQ(Result(), "3");
}

TEST_F(Runs, ATimeSliceEndsTheRunOnceItHasPassed) {
  // A clock that moves one microsecond every time it is read.
  struct Ticking : VUR::TimeInterface {
    // Every read moves the clock by one, so a slice of 2 passes after a few reads whatever the
    // instructions do. The bounds 1 < runs < 6 allow for however many reads the interpreter makes
    // in each run.
    uint64_t Now() override { return ++now; }
    uint64_t Resolution() override { return 1; }
    uint64_t now = 1;
  } ticking;
  // The time source is global, so the previous one is kept and put back after the runs; the
  // ticking clock is a local and must not stay installed past this test.
  VUR::TimeInterface* previous = VUR::Time::the_time;
  VUR::Time::Install(ticking);
  Load("m", ".function f\n push_int 1\n push_int 2\n push_int 3\n add\n add\n return\n.end\n");
  Thread().SetTimeSlice(2);
  StartOn("f");
  const int runs = RunsUntilDone();
  VUR::Time::Install(*previous);
  EXPECT_GT(runs, 1);
  EXPECT_LT(runs, 6);
  // 1 + 2 + 3 reached through the split runs.
  EXPECT_EQ(Result(), "6");
}

TEST_F(Runs, ForeachIteratesTheEntriesCountedAtItsStart) {
  Load("m",
       ".function f\n.locals 7\n"
       " init_local local #0 't'\n push_int 0\n new_table\n push_int 1\n push_int 1\n"
       " add_entry\n push_int 2\n push_int 2\n add_entry\n local_slot #0\n assign\n"
       " init_local local #6 'n'\n push_int 0\n local_slot #6\n assign\n"
       " push_local #0\n foreach_start done (1)\nagain:\n"
       // Each pass adds an entry keyed 10 + n, and counts.
       " push_local #0\n push_int 10\n push_local #6\n add\n push_true\n ref ->slot\n assign\n"
       " push_int 1\n local_slot #6\n add_a\n"
       " foreach_next again (1)\ndone:\n"
       " push_local #6\n push_int 100\n mul\n push_local #0\n get_prop entries\n add\n return\n"
       ".end\n");
  // Each pass adds one entry, yet the loop makes only the two passes counted at its start: n ends
  // at 2 and the table holds 4 entries, so 2 × 100 + 4 = 204.
  EXPECT_EQ(Call("f"), "204");
}

TEST_F(Runs, RecursionConcatenationAndMembersOnLargerPrograms) {
  Load("m", std::string(Support::kFibAndSumFunctions) + R"(
.function members
.param count
.local s
.local total
.local i
.locals 5
  init_local local #0 's'
  push_int 0
  new_struct
  local_slot s
  assign
  init_local local #1 'total'
  push_int 0
  local_slot total
  assign
  push_int 0
  push_param count
  push_int 1
  sub
  push_int 1
  for_start built (i)
build:
  push_local s
  push_ident 'k'
  push_local i
  concat
  push_local i
  add_entry
  drop
  for_next build (i)
built:
  push_int 0
  push_param count
  push_int 1
  sub
  push_int 1
  for_start summed (i)
read:
  push_local s
  push_ident 'k'
  push_local i
  concat
  ref
  local_slot total
  add_a
  for_next read (i)
summed:
  push_str ""
  push_local total
  concat
  push_str " in "
  concat
  push_local s
  get_prop entries
  concat
  return
.end
)");
  // The Variant takes an integer by assignment, and Call copies it into its argument cells.
  Qel::Variant n;
  n = 20;
  EXPECT_EQ(Call("fib", {n}), "6765");
  n = 1000000;
  // 500000500000 less 116 × 2^32 is 1784293664.
  EXPECT_EQ(Call("sum", {n}), "1784293664") << "the sum to a million, wrapped at 32 bits";
  n = 1000;
  // members builds the keys 'k0' to 'k999' by concat on an identifier, then reads them back and
  // sums the values: 0 + … + 999 = 499500 over 1000 entries.
  EXPECT_EQ(Call("members", {n}), "\"499500 in 1000\"");
}

// The body declares Counter with the plain entry step = 5 and the class entry next holding a child
// function. Calling Counter makes an object, dot_s 'next' gives the method for a call on that
// object, and inside it push_self dot 'step' reads 5, so 37 + 5 = 42.
TEST_F(Runs, ObjectsCallTheirMethodsWithThemselvesAsSelf) {
  Load("m", R"(
.body
  push_nil
  declare_class class 'Counter'
  push_ident 'step'
  push_int 5
  add_entry
  push_ident 'next'
  push_child_func next
  add_entry class
  bind
  push_nil
  return
.function next
.param base
  push_param base
  push_self
  dot 'step'
  add
  return
.end
.end
.function f
  push_data 'Counter'
  push_nil
  push_int 0
  call_p
  dot_s 'next'
  push_int 37
  push_int 1
  call_p
  return
.end
)");
  EXPECT_EQ(Call("f"), "42");
}

// Blocks made before everything else; the native collects, frees one at a time and
// compacts, so that every block above it moves: the thread's stack and the caller's code
// among them.
struct Compacting {
  // The machine whose heap the native frees, collects and compacts.
  Qelvm::Machine* machine = nullptr;
  // Ids of the blocks made before the module loads; each call of compact frees the last one left.
  std::vector<uint32_t> spacers;
  // Counts the calls in which CompactHeap answered true.
  int compactions = 0;
};
// Global, because a native receives only the thread, its params and its result. The test sets it
// before the run and clears it afterwards.
Compacting* s_compacting = nullptr;

// Frees one spacer while any remain, collects, compacts, and then answers its first argument
// unchanged. The script can then see that the string it passed survived the move.
void compact(Qel::Handle<Qel::ThreadInterface>, Qel::Params* params, Qel::Variant& result) {
  Compacting& state = *s_compacting;
  if (!state.spacers.empty()) {
    state.machine->FreeBlock(state.machine->ItemHeap().Block(state.spacers.back()));
    state.spacers.pop_back();
  }
  state.machine->CollectGarbage(0);
  if (state.machine->CompactHeap()) ++state.compactions;
  Qel::Variant first;
  params->GetByIndex(0, first);
  result = first;
}

TEST_F(Runs, ANativeThatCollectsAndCompactsLeavesTheRunCorrect) {
  Compacting state;
  state.machine = machine_.Get();
  for (int i = 0; i < 8; ++i) {
    uint32_t id = 0;
    // Eight 40-byte blocks, made before the module loads, so that the module's code lies above
    // them and moves when one of them is freed.
    if (machine_->NewBlock(40, id)) state.spacers.push_back(id);
  }
  s_compacting = &state;
  // The list ends with an entry of nulls.
  const Qel::NativeFunctionInfo natives[] = {{"compact", &compact, 0}, {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("m", natives, "m");
  // Registered before Load, so the module's native declaration of compact finds its code.
  ASSERT_TRUE(machine_->RegisterModule(&installer));
  Load("m", R"(
.function compact native
.end
.function f
.local s
.local i
.locals 4
  init_local local #0 's'
  push_int 1
  new_struct
  push_ident 'text'
  push_str "a"
  add_entry
  local_slot s
  assign
  push_int 1
  push_int 3
  push_int 1
  for_start done (i)
again:
  push_local s
  push_ident 'text'
  push_data 'compact'
  push_nil
  push_local s
  dot 'text'
  push_str "b"
  add
  push_int 1
  call_p
  ref ->slot
  assign
  for_next again (i)
done:
  push_local s
  dot 'text'
  return
.end
)");
  // Each of the three passes appends "b" to what compact returns, which is its own argument, so
  // "a" becomes "abbb". Each pass is expected to compact once.
  EXPECT_EQ(Call("f"), "\"abbb\"");
  EXPECT_EQ(state.compactions, 3);
  s_compacting = nullptr;
}

class Reports : public ScriptTest {};

TEST_F(Reports, TheCaretStandsUnderTheColumnOfTheFailingLine) {
  // Level 2 lets the report quote the source lines.
  machine_->SetDebugLevel(2);
  std::string source = ".module \"scripts/broken.q\"\n.info \"broken.q\"\n";
  // Twelve .source lines form the text that the report quotes around the failing line.
  for (int line = 1; line <= 12; ++line) {
    source += ".source \"line " + std::to_string(line) + "\"\n";
  }
  source +=
      ".function f lines 1:1 12:1\n"
      "  push_int 1\n  push_int 0\n  .line 10\n  .column 3\n  div\n  return\n.end\n";
  Load("broken", source);
  EXPECT_EQ(Call("f"), "! Divide by zero");
  const std::string report = LastReport();
  EXPECT_NE(report.find("  Source     : broken.q line 10 column 3\n"), std::string::npos) << report;
  EXPECT_NE(report.find("            8: line 8\n            9: line 9\n           10: line 10\n"
                        "             :---^\n           11: line 11\n           12: line 12\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("div"), std::string::npos) << "the failing instruction";
}

// Compares the whole report: the reason, the fixture thread's name, the div's address and
// instruction, the source with the caret after 12 dashes for column 12, and a stack dump showing
// the argument a = 6.
TEST_F(Reports, AFailingScriptReportsItsInstructionSourceAndStack) {
  Load("broken",
       ".module \"scripts/broken.q\"\n.info \"broken.q\"\n"
       ".source \"function f(a)\"\n.source \"  return a / 0\"\n"
       ".function f lines 1:1 2:15\n.param a\n"
       "  push_param a\n  push_int 0\n  .line 2\n  .column 12\n  div\n  return\n.end\n");
  Qel::Variant six;
  six = 6;
  EXPECT_EQ(Call("f", {six}), "! Divide by zero");
  // The instruction column is the mnemonic followed by 17 spaces, one, 30 and one more, the
  // report's fixed padding.
  const std::string instruction =
      "0x000000c8:  div" + std::string(17, ' ') + " " + std::string(30, ' ') + " ";
  EXPECT_EQ(LastReport(),
            "Divide by zero\n"
            "\n  ***** Qel Exception Details *****\n"
            "  Thread     : tester\n"
            "  Address    : 0x000000c8\n"
            "  Function   : f\n"
            "  Instruction: " + instruction + "\n"
            "  Source     : broken.q line 2 column 12\n"
            "\n"
            "            1: function f(a)\n"
            "            2:   return a / 0\n"
            "             :------------^\n"
            "  Reason     : Divide by zero\n\n"
            "  ** Stack Dump ****\n"
            "      1 broken:f( a = 6 ) 80 Bytes\n"
            "  *********************************\n\n");
}

class Untrusted : public ScriptTest {};

// Each body names an index that its module's table lacks, or runs past the end of its code. Each
// must be refused as an illegal opcode.
TEST_F(Untrusted, OperandsOutsideTheirTablesAreRefusedBeforeTheCodeRuns) {
  const char* bodies[] = {
      "push_ident #99\nreturn", "push_str #99\nreturn",
      "push_int_i #50\nreturn", "push_child_func #3\nreturn",
      "push_int 1\ndrop",  // runs off the end of the code
  };
  for (const char* body : bodies) {
    // Names the body in any failure inside the loop.
    SCOPED_TRACE(body);
    EXPECT_EQ(Run(std::string(".function f\n.locals 1\n.stack 2\n") + body + "\n.end\n"),
              "! Illegal opcode");
  }
}

// Entries written without text are absent: the image loads, and an operand naming one
// finds nothing.
TEST_F(Untrusted, AnAbsentTableEntryLoadsAndNamesNothing) {
  // The .ident and .string lines with no text make absent entries. The image still loads, and
  // push_data #0 finds nothing.
  EXPECT_EQ(Run(".ident\n.string\n.function f\n push_data #0\n return\n.end\n"),
            "! Reference does not exist");
}

TEST_F(Untrusted, APushPastTheMaximumStackIsAStackOverflow) {
  // .stack 1 allows a single cell, so the second push raises.
  EXPECT_EQ(Run(".function f\n.stack 1\n push_int 1\n push_int 2\n add\n return\n.end\n"),
            "! Stack overflow");
}

}  // namespace

class ScriptModules : public ScriptTest {};

// AddModuleFile only offers pantry's image, and import loads it by name. In f, count answers 12
// and importing nowhere gives nil, so the and of 12 and true is true. In g, the imported module
// differs from the running one.
TEST_F(ScriptModules, ImportedModulesAreReachedByName) {
  AddModuleFile("pantry", ".function count\n push_int 12\n return\n.end\n");
  Load("kitchen",
       ".function f\n push_str \"pantry\"\n import\n dot_s 'count'\n push_int 0\n call_p\n"
       " push_str \"nowhere\"\n import\n push_nil\n cmp_e\n and\n return\n.end\n"
       ".function g\n push_str \"pantry\"\n import\n push_module\n cmp_ne\n return\n.end\n");
  EXPECT_EQ(Call("f"), "true") << "12 and nil for a module that does not load";
  EXPECT_EQ(Call("g"), "true");
}

// The body puts 3 into the namespace variable x and declares a local 'hidden'. f then stores 3 × 4
// through ref module ->slot, which NamespaceValue reads back. Declaring x a second time raises.
TEST_F(ScriptModules, DeclaredVariablesLiveInTheNamespace) {
  Load("m", R"(
.body
  push_int 3
  declare 'x'->slot
  assign
  declare local 'hidden'
  push_nil
  return
.end
.function f
  push_ident 'x'
  push_data 'x'
  push_int 4
  mul
  ref module ->slot
  assign
  push_data 'x'
  return
.end
.function again
  declare 'x'
  push_nil
  return
.end
)");
  EXPECT_EQ(Call("f"), "12");
  EXPECT_EQ(Show(NamespaceValue(module_, "x")), "12");
  EXPECT_EQ(Call("again"), "! Item already exists");
}

TEST_F(ScriptModules, BnrefReferencesAnExistingValueOrLoadsTheSlotAgain) {
  // t.k = t.k ?? 5, run twice: the first assigns, the second finds the value.
  Load("m", R"(
.function f
.param t
  push_param t
  push_ident 'k'
  push_true
  ref ->slot
  bnref found
  push_int 5
  load_slot
  assign_p
found:
  return
.end
.function twice
.local t
.locals 1
  init_local local #0 't'
  push_int 0
  new_table
  local_slot t
  assign
  push_data 'f'
  push_nil
  push_local t
  push_int 1
  call
  push_data 'f'
  push_nil
  push_local t
  push_int 1
  call_p
  push_local t
  get_prop entries
  add
  return
.end
)");
  // f runs twice on one table: the first run assigns 5 and the second finds it. The second call's
  // 5 plus the table's single entry gives 6.
  EXPECT_EQ(Call("twice"), "6") << "the found 5 and one entry";
}

// Derived has Base in its bases struct, so size comes from Base (2 × 10 = 20). The object's class
// equals Derived. bases holds 1 entry, 1 + 20 = 21, and the and of 21 with true is true. module_of
// checks that f's module is the running module.
TEST_F(ScriptModules, ClassesInheritAndAnswerTheirProperties) {
  Load("m", R"(
.body
  push_nil
  declare_class class 'Base'
  push_ident 'size'
  push_int 2
  add_entry class
  drop
  push_int 1
  new_struct
  push_ident 'Base'
  push_data 'Base'
  add_entry
  declare_class class 'Derived'
  drop
  push_nil
  return
.end
.function f
  push_data 'Derived'
  push_nil
  push_int 0
  call_p
  dup
  dot 'size'
  push_int 10
  mul
  local_slot #0
  assign
  dup
  get_prop class
  push_data 'Derived'
  cmp_e
  local_slot #1
  assign
  get_prop bases
  get_prop entries
  push_local #0
  add
  push_local #1
  and
  return
.end
.function module_of
  push_data 'f'
  get_prop module
  push_module
  cmp_e
  return
.end
)");
  // Loading the body must leave no messages. The streamed front() is evaluated only when the
  // expectation fails, so it is never read on an empty list.
  EXPECT_TRUE(machine_.Messages().empty()) << machine_.Messages().front();
  EXPECT_EQ(Call("f"), "true");
  EXPECT_EQ(Call("module_of"), "true");
}

TEST_F(ScriptModules, NestedFunctionsAreCalledFromLocals) {
  Load("m", R"(
.function f
.locals 2
  init_local_func local #0 (func twice)
  push_local #0
  push_nil
  push_int 21
  push_int 1
  call_p
  push_child_func twice
  push_nil
  push_int 1
  push_int 1
  call_p
  add
  end_locals 1
  return
.function twice
.param n
  push_param n
  push_param n
  add
  return
.end
.end
)");
  // Local #0 holds the child function twice: 21 gives 42, and calling it straight through
  // push_child_func with 1 gives 2, so 44.
  EXPECT_EQ(Call("f"), "44");
}

// one receives four arguments and three receives none. f must return the "below" it pushed first,
// so neither call may leave cells of its own on the stack.
TEST_F(ScriptModules, ArgumentsBeyondTheParametersLeaveNoStrayCells) {
  Load("m", R"(
.function three
.param a
.param b
.param c
  push_param a
  push_param b
  cmp_e
  push_param c
  push_nil
  cmp_e
  and
  return
.end
.function one
.param a
  push_param a
  return
.end
.function f
  push_str "below"
  push_data 'one'
  push_nil
  push_int 1
  push_int 2
  push_int 3
  push_int 4
  push_int 4
  call
  push_data 'three'
  push_nil
  push_int 0
  call_p
  drop
  return
.end
)");
  // Missing arguments read as nil, so a equals b and c equals nil.
  EXPECT_EQ(Call("three"), "true") << "three nil parameters";
  EXPECT_EQ(Call("f"), "\"below\"");
}

class NativeCalls : public ScriptTest {
 protected:
  // A function-local static so that the static natives can reach the function the test sets; the
  // test clears it before its last call.
  static Qel::HBHandle<Qel::FunctionInterface>& deep() {
    static Qel::HBHandle<Qel::FunctionInterface> function;
    return function;
  }
  // Runs a deep recursion on the calling thread, which grows its stack, then answers its
  // own first argument.
  static void grow_then_read(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params* params,
                             Qel::Variant& result) {
    // Nests a run of deep with 300 on the same thread. The test expects params to still read this
    // native's argument after that run has grown the stack.
    Qel::Variant depth[1];
    depth[0] = 300;
    Qel::Params inner{1, depth};
    thread->Execute(deep(), &inner);
    params->GetByIndex(0, result);
  }
  static void stop(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params*, Qel::Variant& result) {
    // In g this call is synchronous, and the test expects an exception instead of a result.
    result = static_cast<bool>(thread->Terminate(Qel::Variant()));
  }
};

TEST_F(NativeCalls, ArgumentsFollowTheStackWhenANestedRunGrowsIt) {
  const Qel::NativeFunctionInfo natives[] = {
      {"grow_then_read", &grow_then_read, 0}, {"stop", &stop, 0}, {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("m", natives, "m");
  ASSERT_TRUE(machine_->RegisterModule(&installer));
  Load("m", R"(
.function grow_then_read native
.end
.function stop native
.end
.function deep
.param n
  push_param n
  push_int 0
  cmp_gt
  bfa bottom
  push_data 'deep'
  push_nil
  push_param n
  push_int 1
  sub
  push_int 1
  call
bottom:
  push_nil
  return
.end
.function f
  push_str "still "
  push_data 'grow_then_read'
  push_nil
  push_str "kept"
  push_int 1
  call_p
  concat
  return
.end
.function g
  push_data 'stop'
  push_nil
  push_int 0
  call_p
  return
.end
)");
  deep() = Function("deep");
  // The deep recursion must grow the stack beyond its size before the call.
  const unsigned before = Thread().StackSize();
  EXPECT_EQ(Call("f"), "\"still kept\"");
  EXPECT_GT(Thread().StackSize(), before);
  deep() = {};
  EXPECT_EQ(Call("g"), "! Cannot terminate thread from a synchronous call");
}

// Ends the thread with 9 as its result and leaves the native's own result untouched.
void terminate_self(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params*, Qel::Variant&) {
  Qel::Variant done;
  done = 9;
  thread->Terminate(done);
}

// This thread is started rather than executed, so Terminate ends it with no error and no report.
// The push_int 1 after the call never runs, and the result stays 9.
TEST_F(Runs, ANativeThatTerminatesItsThreadEndsTheRunQuietly) {
  const Qel::NativeFunctionInfo natives[] = {{"quit", &terminate_self, 0}, {nullptr, nullptr, 0}};
  const Qel::ModuleInstaller installer("m", natives, "m");
  ASSERT_TRUE(machine_->RegisterModule(&installer));
  Load("m",
       ".function quit native\n.end\n"
       ".function f\n push_data 'quit'\n push_nil\n push_int 0\n call\n push_int 1\n return\n"
       ".end\n");
  StartOn("f");
  // Drops the reports made while loading, so the emptiness check covers only the run.
  machine_.ClearReports();
  EXPECT_FALSE(Thread().Run());
  EXPECT_FALSE(Thread().IsRunning());
  EXPECT_FALSE(Thread().Error());
  EXPECT_EQ(Result(), "9");
  EXPECT_TRUE(machine_.Reports().empty());
}

namespace {

// Natives that raise on their thread or reset it, counting their calls.
class RaisingNatives : public Runs {
 protected:
  // Each test counts from zero. Registering here lets every test load a module that declares raise
  // and reset.
  RaisingNatives() {
    calls() = 0;
    EXPECT_TRUE(machine_->RegisterModule(&installer_));
  }
  static int& calls() {
    static int count = 0;
    return count;
  }
  static void raise(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params*, Qel::Variant&) {
    ++calls();
    // Raises "burnt" on the thread and then returns normally; the tests below check where the run
    // stops afterwards.
    thread->Exception("burnt");
  }
  static void reset(Qel::Handle<Qel::ThreadInterface> thread, Qel::Params*, Qel::Variant&) {
    ++calls();
    thread->Reset();
  }

  static constexpr Qel::NativeFunctionInfo kNatives[] = {
      {"raise", &raise, 0}, {"reset", &reset, 0}, {nullptr, nullptr, 0}};
  // A member, so the installer outlives the registration done in the constructor for the whole
  // test.
  const Qel::ModuleInstaller installer_{"m", kNatives, "m"};
  static constexpr const char* kDeclarations =
      ".function raise native\n.end\n.function reset native\n.end\n";
};

// The callee is read from a local so that every op after the call takes the fast path.
TEST_F(RaisingNatives, ARaisingNativeEndsTheRunAfterTheNextInstruction) {
  Load("m", std::string(kDeclarations) + R"(
.function twice
.locals 1
  init_local local #0 'r'
  push_data 'raise'
  local_slot #0
  assign
  push_local #0
  push_nil
  push_int 0
  call
  push_local #0
  push_nil
  push_int 0
  call
  push_int 1
  return
.end
.function loop
.locals 1
  init_local local #0 'r'
  push_data 'raise'
  local_slot #0
  assign
again:
  push_local #0
  push_nil
  push_int 0
  call
  bra again
.end
.function returned
  push_data 'raise'
  push_nil
  push_int 0
  call_p
  return
.end
.function outer
  push_data 'returned'
  push_nil
  push_int 0
  call_p
  push_int 1
  add
  return
.end
)");
  // The run stops before the second call, so raise ran once.
  EXPECT_EQ(Call("twice"), "! burnt");
  EXPECT_EQ(calls(), 1);
  // loop raises on its first pass and does not go round again.
  EXPECT_EQ(Call("loop"), "! burnt");
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(Call("outer"), "! burnt") << "the return runs; the caller's next op stops";
  EXPECT_EQ(calls(), 3);

  // Started instead of executed, the same loop ends within one run, with the error set on the
  // thread.
  StartOn("loop");
  EXPECT_FALSE(Thread().Run());
  EXPECT_EQ(calls(), 4);
  EXPECT_TRUE(Thread().Error());
}

TEST_F(RaisingNatives, AThreadResetInsideItsOwnExecuteCanStartAtOnce) {
  Load("m", std::string(kDeclarations) + R"(
.function f
  push_data 'reset'
  push_nil
  push_int 0
  call
  push_int 1
  return
.end
.function g
  push_int 7
  return
.end
)");
  // After Reset inside the native, Execute returns with the thread idle and not executing, so
  // Start works at once.
  Call("f");
  EXPECT_EQ(calls(), 1);
  EXPECT_FALSE(Thread().IsExecuting());
  EXPECT_EQ(Thread().State(), Qel::ThreadInterface::Idle);
  StartOn("g");
  EXPECT_FALSE(Thread().Run());
  EXPECT_EQ(Result(), "7");
}

class Parameters : public ScriptTest {};

TEST_F(Parameters, PushParamReadsArgumentsPastTheDeclaredOnes) {
  // Only a and b are declared, yet push_param #2 reads a third argument when one is passed.
  Load("m", ".function f\n.param a\n.param b\n push_param #2\n return\n.end\n");
  std::vector<Qel::Variant> args(3);
  // The arguments are 10, 11 and 12, so the third reads 12; with two or one argument it is nil.
  for (int i = 0; i < 3; ++i) args[static_cast<size_t>(i)] = 10 + i;
  EXPECT_EQ(Call("f", {args[0], args[1], args[2]}), "12");
  EXPECT_EQ(Call("f", {args[0], args[1]}), "nil");
  EXPECT_EQ(Call("f", {args[0]}), "nil");
}

}  // namespace
