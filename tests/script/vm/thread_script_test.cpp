// Script threads running compiled code: an entry function to its end, sleeping on the
// machine's clock, slices, and the report of a failing script with its source lines and
// stack dump.

#include <gtest/gtest.h>

#include <string>

#include "tests/script/vm/interp_fixture.h"
#include "tests/support/vm_clock.h"

namespace {

// Fixture helpers load a module under a fixed module header and start the thread on its function
// f. The clock is set to 1000 before any test runs, so a sleep of 5 wakes at 1000 + 5 * 1000 =
// 6000.
class ThreadScriptTest : public InterpTests::ScriptTest {
 protected:
  // Starts the thread on function f of a module of the source, with integer arguments.
  bool StartF(const std::string& source, std::initializer_list<int> args = {}) {
    // The module header is prepended so each test's source holds only its functions; a failed load
    // returns false before the thread is touched.
    if (!Load("threads", ".module \"scripts/threads.q\"\n" + source)) return false;
    std::vector<Qel::Variant> cells;
    for (int arg : args) {
      // Each Variant is default-built and then assigned, since the integer reaches it through
      // assignment.
      cells.emplace_back();
      cells.back() = arg;
    }
    // Params points into cells, which stays alive for the whole Start call that reads it.
    Qel::Params params{static_cast<int32_t>(cells.size()), cells.data()};
    return Thread().Start(Function("f"), &params);
  }
  // Answers -1, and records a test failure, when the result cannot be read as an integer.
  int ResultNumber() const {
    int result = -1;
    EXPECT_TRUE(Thread().Result().Get(result));
    return result;
  }

  // Every wake time in these tests is counted from this starting reading of 1000.
  Support::VmDrivenClock clock_{1000};
};

TEST_F(ThreadScriptTest, TheEntryFunctionsReturnEndsTheThreadWithItsValue) {
  ASSERT_TRUE(StartF(".function f\npush_int 7\nreturn\n.end\n"));
  // Run answers false once the thread has nothing left to do, so one run takes f from push to
  // return.
  EXPECT_FALSE(Thread().Run());
  EXPECT_FALSE(Thread().IsRunning());
  EXPECT_FALSE(Thread().Error());
  EXPECT_EQ(ResultNumber(), 7);
  EXPECT_EQ(Thread().Depth(), 0);
  // The entry frame is gone, so the stack top is back at 0.
  EXPECT_EQ(Thread().GetStack().TopIndex(), 0);
  // A finished thread stays finished; another Run still answers false.
  EXPECT_FALSE(Thread().Run());
}

TEST_F(ThreadScriptTest, ExecuteAnswersAScriptsResultAndNilWithTheErrorSetWhenItRaises) {
  Load("calls", ".module \"scripts/calls.q\"\n"
                ".function seven\npush_int 7\nreturn\n.end\n"
                ".function fail\npush_int 1\npush_int 0\ndiv\nreturn\n.end\n");
  EXPECT_EQ(Call("seven"), "7");
  EXPECT_FALSE(Thread().Error());
  // Execute is called directly, rather than through Call, so the nil it answers can be checked.
  const Qel::Variant failed = Thread().Execute(Function("fail"), nullptr);
  EXPECT_TRUE(failed.IsNil());
  EXPECT_TRUE(Thread().Error());
  EXPECT_EQ(LastReason(), "Divide by zero");
  // Even a failing synchronous call unwinds fully, leaving no frames and no cells behind.
  EXPECT_EQ(Thread().Depth(), 0);
  EXPECT_EQ(Thread().GetStack().TopIndex(), 0);
  // The next call clears the error of the last.
  EXPECT_EQ(Call("seven"), "7");
}

TEST_F(ThreadScriptTest, ASleepingThreadWaitsForItsWakeTimeAndGoesOnAfterTheSleep) {
  ASSERT_TRUE(StartF(".function f\npush_int 5\nsleep\npush_int 3\nreturn\n.end\n"));
  // Run answers true because the sleep parks the thread; wake time is 1000 + 5 * 1000.
  EXPECT_TRUE(Thread().Run());
  EXPECT_EQ(Thread().WakeTime(), 6000u);
  EXPECT_EQ(Thread().State(), Qel::ThreadInterface::Running);
  // At 5999, one tick before the wake time, the thread stays asleep.
  clock_.Set(5999);
  EXPECT_TRUE(Thread().Run());
  clock_.Set(6000);
  // At 6000 the thread wakes, pushes 3 and returns, ending the thread.
  EXPECT_FALSE(Thread().Run());
  EXPECT_EQ(ResultNumber(), 3);
}

TEST_F(ThreadScriptTest, ASleepInsideASynchronousCallDoesNothing) {
  Load("sync", ".module \"scripts/sync.q\"\n"
               ".function f\npush_int 5\nsleep\npush_int 2\nreturn\n.end\n");
  EXPECT_EQ(Call("f"), "2");
  // The synchronous call ran straight through the sleep without ever setting a wake time.
  EXPECT_EQ(Thread().WakeTime(), 0u);
}

TEST_F(ThreadScriptTest, ANegativeSleepYieldsUntilTheNextRun) {
  ASSERT_TRUE(StartF(".function f\npush_int -1\nsleep\npush_int 4\nreturn\n.end\n"));
  // A negative sleep gives up the rest of this run but sets no wake time, so the next Run goes on
  // at once.
  EXPECT_TRUE(Thread().Run());
  EXPECT_EQ(Thread().WakeTime(), 0u);
  EXPECT_FALSE(Thread().Run());
  EXPECT_EQ(ResultNumber(), 4);
}

TEST_F(ThreadScriptTest, AnInstructionSliceSpreadsTheWorkOverRuns) {
  ASSERT_TRUE(StartF(".function f\npush_int 1\npush_int 2\nadd\nreturn\n.end\n"));
  // One instruction per run: push, push, add and return take four runs in all.
  Thread().SetInstructionSlice(1);
  int runs = 1;
  while (Thread().Run()) ASSERT_LT(++runs, 10);
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(ResultNumber(), 3);
}

TEST_F(ThreadScriptTest, AFailingScriptsReportShowsItsSourceAndEveryActiveCall) {
  std::string source = ".info \"threads.q\"\n";
  for (int line = 1; line <= 12; ++line) source += ".source \"line " + std::to_string(line) + "\"\n";
  // g pushes the callee f, a nil object, the argument 1 and the count 1, then calls, so f sees x =
  // 1 and y = nil.
  source +=
      ".function f\n.param x\n.param y\n"
      ".line 10\npush_int 1\npush_int 0\n.column 3\ndiv\nreturn\n.end\n"
      ".function g\n.param a\n"
      "push_data 'f'\npush_nil\npush_int 1\npush_int 1\ncall_p\nreturn\n.end\n";
  ASSERT_TRUE(Load("threads", ".module \"scripts/threads.q\"\n" + source));
  Qel::Variant two;
  two = 2;
  Qel::Params params{1, &two};
  // g starts with a = 2, so the failure happens one call deep, inside f.
  ASSERT_TRUE(Thread().Start(Function("g"), &params));
  EXPECT_FALSE(Thread().Run());
  EXPECT_TRUE(Thread().Error());
  EXPECT_EQ(Thread().State(), Qel::ThreadInterface::Excepted);
  // An excepted thread is left unfinished, so it still counts as running until terminated.
  EXPECT_TRUE(Thread().IsRunning());

  const Qelvm::Context& inner = Thread().CurrentContext();
  // f's frame runs from the cell before its saved previous index up to the stack top, at 8 bytes
  // per cell.
  const int inner_bytes = (Thread().GetStack().TopIndex() - (inner.previous - 1)) * 8;
  // g's frame and its call: the callee, the object, the argument and the count.
  const int outer_bytes = (Qelvm::Stack::kContextCells + 4) * 8;
  const std::string report = LastReport();
  const std::string expected_tail =
      "  Source     : threads.q line 10 column 3\n"
      "\n"
      "            8: line 8\n"
      "            9: line 9\n"
      "           10: line 10\n"
      "             :---^\n"
      "           11: line 11\n"
      "           12: line 12\n"
      "  Reason     : Divide by zero\n"
      "\n"
      "  ** Stack Dump ****\n"
      "      1 threads:f( x = 1, y = nil ) " + std::to_string(inner_bytes) + " Bytes\n"
      "      2 threads:g( a = 2 ) " + std::to_string(outer_bytes) + " Bytes\n"
      "  *********************************\n\n";
  // rfind with position 0 only matches at the start, so this checks that the report begins with
  // the reason and header.
  EXPECT_EQ(report.rfind("Divide by zero\n\n  ***** Qel Exception Details *****\n"
                         "  Thread     : tester\n",
                         0),
            0u)
      << report;
  // The instruction text that follows varies, so only the lines before it are matched.
  EXPECT_NE(report.find("  Function   : f\n  Instruction: "), std::string::npos) << report;
  ASSERT_GE(report.size(), expected_tail.size());
  EXPECT_EQ(report.substr(report.size() - expected_tail.size()), expected_tail) << report;
  // Besides the report, the machine's output names the failure by file, line and column.
  EXPECT_NE(machine_.Output().Joined().find("threads.q(10,3)"), std::string::npos)
      << machine_.Output().Joined();

  // Terminating cleans up what the failure left.
  EXPECT_TRUE(Thread().Terminate(Qel::Nil));
  // Terminating clears the error and drops both frames left by the failure.
  EXPECT_FALSE(Thread().Error());
  EXPECT_EQ(Thread().GetStack().TopIndex(), 0);
}

}  // namespace
