/*
 * Tests for Script::Manager, the host that owns the script machine. Boot brings the machine up
 * with its built-in modules and the thread module, and makes an empty user_config. ExecuteScript
 * calls into a module that is already loaded. LoadModule, LoadImage and LoadModelModule return
 * empty handles when a name is missing or too long, and a "zone|" prefix loads in that zone's
 * context. The manager also makes the machine's values, and it runs the thread module's
 * UpdateThreads from a logic task once per pass.
 */
#include "script/host/script_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async.h"
#include "core/crc.h"
#include "core/mainloop.h"
#include "core/wad_manager.h"
#include "script/vm/qel_string.h"
#include "tests/support/script_host.h"
#include "tests/support/vm_output.h"
#include "tests/support/wad_writer.h"
#include "tests/support/script_image.h"

namespace {

using Support::kCountingThreadModule;
using Support::kEmptyModule;

// An image that would set from_file to 1; the test shows it is never run for user_config.
const char* const kUserConfigFile = R"(
.body
  push_int 1
  declare 'from_file'->slot
  assign
  push_nil
  return
.end
)";

// The body sets "value" to 1, and f returns 7. That gives ExecuteScript both a function and a
// member that is not a function.
const char* const kModuleWithFunction = R"(
.body
  push_int 1
  declare 'value'->slot
  assign
  push_nil
  return
.end
.function f
  push_int 7
  return
.end
)";

class ScriptHost : public Support::ScriptHostTest {};

TEST_F(ScriptHost, SetupBringsTheMachineUpOnceWithItsBuiltInsAndTheThreadModule) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}, {"scripts/user_config.o", kUserConfigFile}});
  Support::VmCapturedOutput output;
  ASSERT_TRUE(Boot());
  Qel::MachineInterface* machine = Host().GetMachine();
  ASSERT_NE(machine, nullptr);
  // A second Setup after Boot succeeds but keeps the machine it already has, as the next check
  // shows.
  EXPECT_TRUE(Script::Manager::Setup("Ruko"));
  EXPECT_EQ(Host().GetMachine(), machine);

  for (const char* builtin : {"std:io", "qel:machine", "qel:threads"}) {
    EXPECT_TRUE(Host().LoadModule(builtin, {})) << builtin;
  }
  EXPECT_TRUE(Host().GetThreadModule());
  EXPECT_TRUE(Host().GetUpdateFunction());
  EXPECT_EQ(Host().FindModule("thread").Get(), Host().GetThreadModule().Get());
  EXPECT_TRUE(Host().GetUpdateTask().InList());
  // The machine settings that Setup applies: stack size, module limit, GC threshold and locked
  // heaps.
  EXPECT_EQ(machine->GetDefaultStackSize(), 1024);
  EXPECT_EQ(machine->GetMaxModules(), 250);
  EXPECT_EQ(machine->GCThreshold(), 0x200000u);
  EXPECT_TRUE(machine->HeapsAreLocked());
  // Setup must not print the warning about memory tracking.
  EXPECT_EQ(output.Joined().find("Cannot change memory tracking"), std::string::npos);
}

TEST_F(ScriptHost, UserConfigIsMadeEmptyAndNoFileFillsIt) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}, {"scripts/user_config.o", kUserConfigFile}});
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Script::UserConfig);
  // After Boot the user_config module exists as Script::UserConfig. LoadModule hands back that
  // same module and does not run the file on disc. ShutDown clears both UserConfig and g_Manager.
  EXPECT_EQ(Host().FindModule("user_config").Get(), Script::UserConfig.Get());
  const Qel::Handle<Qel::ModuleInterface> loaded = Host().LoadModule("user_config", {});
  EXPECT_EQ(loaded.Get(), Script::UserConfig.Get());
  int value = 0;
  EXPECT_FALSE(loaded->Get("from_file", value));
  ShutDown();
  EXPECT_FALSE(Script::UserConfig);
  EXPECT_EQ(Script::g_Manager, nullptr);
}

TEST_F(ScriptHost, ExecuteScriptRunsOnlyModulesThatAreLoaded) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}, {"scripts/m.o", kModuleWithFunction}});
  ASSERT_TRUE(Boot());
  // ExecuteScript never loads a module. It gives nil for a module that is not loaded, for a member
  // that is not a function, and for a member or module that is missing.
  EXPECT_TRUE(Host().ExecuteScript("m", "f").IsNil());
  EXPECT_FALSE(Host().FindModule("m")) << "nothing was loaded";

  ASSERT_TRUE(Host().LoadModule("m", {}));
  int result = 0;
  EXPECT_TRUE(Host().ExecuteScript("m", "f").Get(result));
  EXPECT_EQ(result, 7);
  EXPECT_TRUE(Host().ExecuteScript("m", "f", Host().NewArray(0)).Get(result));
  EXPECT_TRUE(Host().ExecuteScript("m", "value").IsNil()) << "not a function";
  EXPECT_TRUE(Host().ExecuteScript("m", "missing").IsNil());
  EXPECT_TRUE(Host().ExecuteScript("nowhere", "f").IsNil());
}

TEST_F(ScriptHost, MissingScriptsGiveEmptyHandles) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  EXPECT_FALSE(Host().LoadModule("absent", {}));
  EXPECT_FALSE(Host().LoadImage("absent", {}));
  EXPECT_FALSE(Host().LoadModelModule("absent"));
  // A 3000-character name gives an empty handle.
  EXPECT_FALSE(Host().LoadImage(std::string(3000, 'n').c_str(), {}));
  EXPECT_TRUE(Host().LoadImage("thread", {}));
  // "sub/../thread" folds to "scripts/thread.o", so it loads the same image.
  EXPECT_TRUE(Host().LoadImage("sub/../thread", {}));
}

TEST_F(ScriptHost, ModelModulesLoadFromModelsUnderTheirExactName) {
  // Model images are found under models/ inside startup_scripts.wad. The module keeps the case of
  // its name, which is why it is found as "Stove".
  disc_.Write("wad/startup_scripts.wad",
              Support::WadArchive({{"scripts/thread.o", Support::AssembleScript(kCountingThreadModule)},
                                   {"models/Stove.o", Support::AssembleScript(kModuleWithFunction)}}));
  ASSERT_TRUE(Boot());
  const Qel::Handle<Qel::ModuleInterface> model = Host().LoadModelModule("Stove");
  ASSERT_TRUE(model);
  EXPECT_EQ(Host().FindModule("Stove").Get(), model.Get());
  int result = 0;
  EXPECT_TRUE(Host().ExecuteScript("Stove", "f").Get(result));
  EXPECT_EQ(result, 7);
}

// A zone prefix reads the image with that zone's context pushed, and only while the call
// lasts; a zone that does not exist leaves the current context to look in.
TEST_F(ScriptHost, AZonePrefixPushesTheZoneForTheLoad) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}});
  disc_.Write("wad/kitchen.wad",
              Support::WadArchive({{"scripts/recipes.o", Support::AssembleScript(kModuleWithFunction)}}));
  ASSERT_TRUE(Boot());
  // The kitchen archive is loaded with the kitchen zone's context pushed, and the context is
  // popped again afterwards. Its image can therefore be found only through that zone.
  const checksum32 kitchen = Crc::GenerateCRCFromString("kitchen");
  Wad::Manager& wads = *Wad::g_Manager;
  ASSERT_NE(wads.CreateNewZone(kitchen), nullptr);
  ASSERT_TRUE(wads.PushZoneContext(kitchen));
  Wad::Job* job = wads.LoadWAD("wad/kitchen.wad", nullptr, nullptr, Mem::heap_main_back,
                               Mem::heap_main_front, 0);
  ASSERT_NE(job, nullptr);
  while (!job->IsFinished()) Async::Sleep(1);
  EXPECT_EQ(job->GetState(), Wad::Job::kDone);
  delete job;
  ASSERT_TRUE(wads.PopZoneContext());
  // Context and depth are recorded here so the checks can show that each prefixed load puts them
  // back as they were.
  const checksum32 context = wads.GetZoneContext();
  const uint32_t depth = wads.GetZoneContextDepth();

  EXPECT_FALSE(Host().LoadImage("recipes", {})) << "not in the current zone";
  EXPECT_TRUE(Host().LoadImage("kitchen|recipes", {}));
  EXPECT_EQ(wads.GetZoneContext(), context);
  EXPECT_EQ(wads.GetZoneContextDepth(), depth);
  EXPECT_TRUE(Host().LoadImage("pantry|thread", {})) << "an unknown zone looks in the current one";
  // An unknown zone looks only in the current context, and recipes is not there.
  EXPECT_FALSE(Host().LoadImage("pantry|recipes", {}));

  ASSERT_TRUE(Host().LoadModule("kitchen|recipes", {}));
  // The zone prefix is not part of the module's name, and the zone context is popped again after
  // the load.
  EXPECT_TRUE(Host().FindModule("recipes")) << "the module is known by its bare name";
  EXPECT_EQ(wads.GetZoneContextDepth(), depth);
}

TEST_F(ScriptHost, FactoriesMakeTheMachinesValues) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  EXPECT_STREQ(Host().GetString("kitchen")->Text(), "kitchen");
  const Qel::HBHandle<Qel::IdentInterface> ident = Host().GetIdent("Stove");
  ASSERT_TRUE(ident);
  // A lookup by the CRC of the lowercase "stove" finds the ident made from "Stove".
  EXPECT_EQ(Host().FindIdentByCrc(Crc::GenerateCRCFromString("stove")).GetHandle(), ident.GetHandle());
  EXPECT_TRUE(Host().NewArray(4));
  EXPECT_TRUE(Host().NewStruct(4));
  EXPECT_TRUE(Host().NewTable(4));
  EXPECT_TRUE(Host().NewThread("worker"));
}

// ---------------------------------------------------------------------------------------
// The update task

struct PassLog {
  // The names of the observers in the order they ran, and the thread module's "frames" count that
  // each one saw.
  std::vector<std::string> order;
  std::vector<int> frames_seen;
};

// A logic task that logs its name and the current "frames" value each time it runs.
class Observer {
 public:
  // The task calls s_run with this observer as its data, at the priority given.
  Observer(PassLog& log, const char* name, unsigned int priority)
      : log_(log), name_(name), task_(&s_run, *this, priority) {}
  Tsk::Task<Observer>& Task() { return task_; }

 private:
  static void s_run(Tsk::Task<Observer>& task) {
    Observer& self = task.GetData();
    self.log_.order.push_back(self.name_);
    self.log_.frames_seen.push_back(Support::ModuleInteger("thread", "frames"));
  }

  PassLog& log_;
  const char* name_;
  Tsk::Task<Observer> task_;
};

// "clock" has the top priority and sees frames before UpdateThreads adds one. "later" sees the
// count after it. The expected trace is 0,1 on the first pass and 1,2 on the second. "later" is
// added first, to show that the order comes from priority and not from insertion.
TEST_F(ScriptHost, UpdateThreadsRunsOncePerLogicPassAfterTheClockAndBeforeTheRest) {
  WriteScripts({{"scripts/thread.o", kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  PassLog log;
  Observer clock(log, "clock", 0xFFFFFFFF);
  Observer later(log, "later", 0x7FFFFFFE);
  Mlp::g_Manager->AddLogicTask(later.Task());
  Mlp::g_Manager->AddLogicTask(clock.Task());
  RunLogic();
  RunLogic();
  EXPECT_EQ(log.order, (std::vector<std::string>{"clock", "later", "clock", "later"}));
  EXPECT_EQ(log.frames_seen, (std::vector<int>{0, 1, 1, 2}));
}

TEST_F(ScriptHost, WithoutUpdateThreadsTheTaskStillRuns) {
  // This thread module has no UpdateThreads. There is no update function, yet the update task
  // stays in the list and other tasks still run on every pass.
  WriteScripts({{"scripts/thread.o", kEmptyModule}});
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(Host().GetThreadModule());
  EXPECT_FALSE(Host().GetUpdateFunction());
  PassLog log;
  Observer later(log, "later", 1);
  Mlp::g_Manager->AddLogicTask(later.Task());
  RunLogic();
  RunLogic();
  EXPECT_TRUE(Host().GetUpdateTask().InList());
  EXPECT_EQ(log.order.size(), 2u);
}

TEST_F(ScriptHost, WithoutAThreadModuleSetupStillSucceeds) {
  WriteScripts({{"scripts/other.o", kEmptyModule}});
  ASSERT_TRUE(Boot());
  EXPECT_FALSE(Host().GetThreadModule());
  // With no thread module at all, a logic pass must still run.
  RunLogic();
}

TEST_F(ScriptHost, AnExceptionInUpdateThreadsEveryFrameShowsNothing) {
  // UpdateThreads here does an import of an integer, which the test takes as an exception on every
  // frame. Five passes must print nothing, and "later" must still run on each of them.
  WriteScripts({{"scripts/thread.o", R"(
.function UpdateThreads
  push_int 1
  import
  return
.end
)"}});
  ASSERT_TRUE(Boot());
  ASSERT_TRUE(Host().GetUpdateFunction());
  PassLog log;
  Observer later(log, "later", 1);
  Mlp::g_Manager->AddLogicTask(later.Task());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 5; ++pass) RunLogic();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.order.size(), 5u);
}

}  // namespace
