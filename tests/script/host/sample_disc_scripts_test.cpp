// The sample disc's start-up scripts, assembled from their sources in the repository.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/disc_source.h"
#include "tests/support/script_host.h"

namespace {

// A script thread that counts its turns in "ticks", yielding after each.
const char* const kWorker = R"(
.body
  push_int 0
  declare 'ticks'->slot
  assign
  declare 'worker'
  push_nil
  return
.end
.function loop
again:
  push_ident 'ticks'
  push_data 'ticks'
  push_int 1
  add
  ref module ->slot
  assign
  push_int -1
  sleep
  bra again
.end
.function start
  push_ident 'worker'
  push_str "qel:threads"
  import
  dot_s 'Create'
  push_str "worker"
  push_int 1
  call_p
  ref module ->slot
  assign
  push_data 'worker'
  dot_s 'SetEntryPoint'
  push_data 'loop'
  push_int 1
  call
  push_data 'worker'
  dot_s 'Start'
  push_int 0
  call
  push_nil
  return
.end
)";

// Adds nothing of its own: ScriptHostTest supplies WriteScripts, Boot, Host, RunLogic and the test
// disc.
class SampleDisc : public Support::ScriptHostTest {};

TEST_F(SampleDisc, UpdateThreadsCountsItsCallsAndGivesEveryThreadItsTurn) {
  // The worker's image sits under scripts/ next to the two disc scripts, so LoadModule("worker")
  // finds it there.
  WriteScripts({{"scripts/thread.o", Support::DiscSource("startup_scripts/scripts/thread.q")},
                {"scripts/mdl.o", Support::DiscSource("startup_scripts/scripts/mdl.q")},
                {"scripts/worker.o", kWorker}});
  // UpdateThreads must be present in the thread module, or RunLogic would never give the worker a
  // turn.
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Host().GetUpdateFunction());
  ASSERT_TRUE(Host().LoadModule("worker", {}));
  // "start" makes the "worker" thread, points it at loop and starts it; loop adds one to ticks and
  // then sleeps with -1, which ends its turn.
  Host().ExecuteScript("worker", "start");
  RunLogic();
  // Read after the first pass, where only "at least one" is pinned; the following passes must each
  // add exactly one.
  const int ticks = Support::ModuleInteger("worker", "ticks");
  EXPECT_GE(ticks, 1);
  for (int pass = 0; pass < 3; ++pass) RunLogic();
  // Four passes in all, one before the loop and three in it, so "frames" counts every call to
  // UpdateThreads.
  EXPECT_EQ(Support::ModuleInteger("thread", "frames"), 4);
  EXPECT_EQ(Support::ModuleInteger("worker", "ticks"), ticks + 3) << "one turn a frame";
}

}  // namespace
