// Screen modules under the module manager: which transitions run start and stop, the order
// and shielding of the walks, and the "mdl" natives as scripts call them.

#include "engine/modman.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"

namespace {

using Support::NativeCall;

// A module that logs its transitions ("shell start", "shell stop running") and the calls
// addressed to it.
class Probe : public Mdl::Module {
 public:
  // Keeps the name pointer and the log reference as given, so both must outlive the probe.
  Probe(const char* name, std::vector<std::string>& log) : name_(name), log_(log) {}

  // The name is hashed on every call; the tests rely on the match ignoring case, since "SHELL"
  // finds the "shell" probe and the script ident "shell" finds the probe named "Shell".
  checksum32 GetName() const override { return Crc::GenerateCRCFromString(name_); }
  // Records the checksum and whether a non-empty params handle arrived, and answers 7, which the
  // native test reads back as the script's result.
  void CallMemberFunction(checksum32 function, const Qel::HBHandle<Qel::StructInterface>& params,
                          Qel::Variant& result) override {
    calls.push_back({function, static_cast<bool>(params)});
    result = 7;
  }
  using Module::Lock;

  // One recorded call, kept in arrival order within calls.
  struct Call {
    checksum32 function;
    bool with_struct;
  };
  std::vector<Call> calls;
  // Runs after the stop is logged, so a test can unregister the probe from inside the manager's
  // walk.
  std::function<void()> on_stop;

 protected:
  // The suffix shows Running() at the moment of the call: "shell start" means start ran on a
  // stopped module, "shell start running" means a restart kept the running state while starting.
  void start() override { log_.push_back(std::string(name_) + " start" + state()); }
  void stop() override {
    log_.push_back(std::string(name_) + " stop" + state());
    if (on_stop) on_stop();
  }

 private:
  std::string state() const { return Running() ? " running" : ""; }

  const char* name_;
  std::vector<std::string>& log_;
};

// The manager alone: without a script host its Setup binds nothing, but the manager is made.
class ModuleManager : public testing::Test {
 protected:
  // Setup reports failure here because no script host exists, yet it must still leave g_Manager
  // set for the tests to use.
  void SetUp() override {
    EXPECT_FALSE(Mdl::Manager::Setup());
    ASSERT_NE(Mdl::g_Manager, nullptr);
  }
  void TearDown() override { Mdl::Manager::Shutdown(); }

  static Mdl::Manager& Modules() { return *Mdl::g_Manager; }

  // Declared before the probes, which bind a reference to it while they are constructed.
  std::vector<std::string> log_;
  Probe shell_{"shell", log_};
  Probe map_{"worldmap", log_};
};

using Log = std::vector<std::string>;

// Only the first start and the first stop reach the probe: stopping a stopped module and starting
// a running one log nothing.
TEST_F(ModuleManager, StartRunsOnlyFromStoppedAndStopOnlyFromRunning) {
  Modules().RegisterModule(shell_);
  Modules().StopModule(shell_);
  Modules().StartModule(shell_);
  Modules().StartModule(shell_);
  EXPECT_TRUE(shell_.Running());
  Modules().StopModule(shell_);
  Modules().StopModule(shell_);
  EXPECT_FALSE(shell_.Running());
  EXPECT_EQ(log_, (Log{"shell start", "shell stop running"}));
}

// Restarting a stopped module only starts it; restarting a running one logs stop then start, both
// while Running() is still true.
TEST_F(ModuleManager, RestartStopsAndStartsARunningModuleWithoutLeavingTheRunningState) {
  Modules().RegisterModule(shell_);
  Modules().RestartModule(shell_);
  EXPECT_EQ(log_, (Log{"shell start"}));
  Modules().RestartModule(shell_);
  EXPECT_TRUE(shell_.Running());
  EXPECT_EQ(log_, (Log{"shell start", "shell stop running", "shell start running"}));
}

// map_ is registered first, so the lookup passes over a module of another name before it reaches
// the two "shell" probes.
TEST_F(ModuleManager, StopByNameFindsTheFirstModuleRegisteredUnderIt) {
  std::vector<std::string> other_log;
  Probe second_shell{"shell", other_log};
  Modules().RegisterModule(map_);
  Modules().RegisterModule(shell_);
  Modules().RegisterModule(second_shell);
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("SHELL")), &shell_);
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("pause")), nullptr);

  Modules().StartModule(shell_);
  Modules().StartModule(second_shell);
  // Only the first-registered "shell" stops; an unregistered name such as "pause" has no effect.
  Modules().StopModule(Crc::GenerateCRCFromString("shell"));
  Modules().StopModule(Crc::GenerateCRCFromString("pause"));
  EXPECT_FALSE(shell_.Running());
  EXPECT_TRUE(second_shell.Running());

  // Unregistered, the second one answers.
  Modules().UnregisterModule(shell_);
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("shell")), &second_shell);
  // second_shell is a local, so it is unregistered before it leaves scope while the manager still
  // lives.
  Modules().UnregisterModule(second_shell);
}

// With both locked, every start, restart, stop and stop-all is ignored: the log keeps only the
// start made before locking, and each module keeps its state.
TEST_F(ModuleManager, ALockedModuleIsShieldedUntilAllAreUnlocked) {
  Modules().RegisterModule(shell_);
  Modules().RegisterModule(map_);
  Modules().StartModule(map_);
  shell_.Lock();
  map_.Lock();
  Modules().StartModule(shell_);
  Modules().RestartModule(shell_);
  Modules().StopModule(map_);
  Modules().RestartModule(map_);
  Modules().StopAllModules();
  EXPECT_EQ(log_, (Log{"worldmap start"}));
  EXPECT_FALSE(shell_.Running());
  EXPECT_TRUE(map_.Running());

  Modules().UnlockAllModules();
  EXPECT_FALSE(shell_.Locked());
  Modules().StartModule(shell_);
  // StopAllModules stops in registration order, shell before worldmap.
  Modules().StopAllModules();
  EXPECT_EQ(log_, (Log{"worldmap start", "shell start", "shell stop running",
                       "worldmap stop running"}));
}

TEST_F(ModuleManager, StopAllWalksOnPastAModuleThatUnregistersItselfFromItsStop) {
  Probe pause{"pause", log_};
  Modules().RegisterModule(shell_);
  Modules().RegisterModule(map_);
  Modules().RegisterModule(pause);
  // Each of the first two probes removes itself inside its own stop; the walk must still reach
  // pause, registered after them.
  shell_.on_stop = [this] { Modules().UnregisterModule(shell_); };
  map_.on_stop = [this] { Modules().UnregisterModule(map_); };
  Modules().StartModule(shell_);
  Modules().StartModule(map_);
  Modules().StartModule(pause);
  log_.clear();
  Modules().StopAllModules();
  EXPECT_EQ(log_, (Log{"shell stop running", "worldmap stop running", "pause stop running"}));
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("shell")), nullptr);
  // pause stopped but stays registered, because only the first two unregister themselves.
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("pause")), &pause);
  Modules().UnregisterAllModules();
  EXPECT_EQ(Modules().GetModule(Crc::GenerateCRCFromString("pause")), nullptr);
}

// The modules outlive the manager here: a later destruction must touch nothing it freed.
TEST_F(ModuleManager, ShutdownUnlocksAndStopsEveryRunningModuleAndLetsGoOfThemAll) {
  // pause lives on the heap and is deleted after Shutdown, so the manager must hold nothing of it
  // by then.
  auto* pause = new Probe("pause", log_);
  Modules().RegisterModule(shell_);
  Modules().RegisterModule(map_);
  Modules().RegisterModule(*pause);
  Modules().StartModule(shell_);
  Modules().StartModule(*pause);
  pause->Lock();
  log_.clear();
  // Shutdown clears the lock on pause before stopping it, stops only the two running modules (map_
  // never started) and nulls g_Manager; the fixture's TearDown calls Shutdown once more
  // afterwards.
  Mdl::Manager::Shutdown();
  EXPECT_EQ(Mdl::g_Manager, nullptr);
  EXPECT_EQ(log_, (Log{"shell stop running", "pause stop running"}));
  EXPECT_FALSE(pause->Locked());
  delete pause;
}

// The natives over a script host whose disc holds the script image "mdl".
class MdlNatives : public Support::ScriptHostTest {
 protected:
  // Setup succeeds only once the booted host holds the "mdl" script image; the probe is registered
  // before any native runs.
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    WriteScripts({{"scripts/mdl.o", Support::kEmptyModule}});
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(Mdl::Manager::Setup());
    Mdl::g_Manager->RegisterModule(shell_);
    call_ = std::make_unique<NativeCall>(Machine());
  }
  // Tears down in the reverse order of SetUp: the call helper, then the manager, then the host the
  // helper was built on.
  void TearDown() override {
    call_.reset();
    Mdl::Manager::Shutdown();
    Support::ScriptHostTest::TearDown();
  }

  Qel::Variant Native(const char* name, std::vector<Qel::Variant> args) {
    return (*call_)("mdl", name, std::move(args));
  }
  Qel::Variant Struct() {
    Qel::Variant value;
    value = Host().NewStruct(1);
    return value;
  }
  // Starts at true, so a reply that is not a bool fails the check here and also cannot pass as not
  // running.
  bool IsRunning(const Qel::Variant& module) {
    bool running = true;
    EXPECT_TRUE(Native("ModuleIsRunning", {module}).Get(running));
    return running;
  }

  std::vector<std::string> log_;
  // Named with a capital, so the natives are shown to find it through the lowercase ident "shell".
  Probe shell_{"Shell", log_};
  std::unique_ptr<NativeCall> call_;
};

TEST_F(MdlNatives, ScriptsStartStopAndRestartRegisteredModulesByIdentifier) {
  const Qel::Variant shell = call_->Ident("shell");
  EXPECT_FALSE(IsRunning(shell));
  Native("ModuleStart", {shell});
  EXPECT_TRUE(IsRunning(shell));
  Native("ModuleRestart", {shell});
  Native("ModuleStop", {shell});
  EXPECT_FALSE(IsRunning(shell));
  EXPECT_EQ(log_, (Log{"Shell start", "Shell stop running", "Shell start running",
                       "Shell stop running"}));
}

// A string, an unknown ident, an integer and an empty variant all fail to name a module: none may
// start the probe, call it or read as running, and no script error may be raised.
TEST_F(MdlNatives, WrongArgumentsAndUnknownModulesDoNothingAndAreNotRunning) {
  const std::vector<Qel::Variant> not_modules = {call_->String("shell"), call_->Ident("pause"),
                                                 NativeCall::Int(1), Qel::Variant()};
  for (const Qel::Variant& module : not_modules) {
    Native("ModuleStart", {module});
    Native("ModuleRestart", {module});
    Native("ModuleFunction", {module, call_->Ident("refresh")});
    EXPECT_FALSE(IsRunning(module)) << Support::Describe(module);
  }
  // No arguments at all, and a function given as a string instead of an ident, are ignored as
  // well.
  Native("ModuleStart", {});
  Native("ModuleFunction", {call_->Ident("shell"), call_->String("refresh")});
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(shell_.calls.empty());
  EXPECT_FALSE(call_->Raised());
}

// Only a struct as third argument reaches the probe as params; no third argument or the integer 3
// gives an empty handle, and the ident "Refresh" arrives as the checksum of "refresh".
TEST_F(MdlNatives, ModuleFunctionPassesTheStructOnlyWhenTheThirdArgumentIsOne) {
  const Qel::Variant shell = call_->Ident("shell");
  const Qel::Variant refresh = call_->Ident("Refresh");
  int answer = 0;
  EXPECT_TRUE(Native("ModuleFunction", {shell, refresh}).Get(answer));
  EXPECT_EQ(answer, 7);
  Native("ModuleFunction", {shell, refresh, NativeCall::Int(3)});
  Native("ModuleFunction", {shell, refresh, Struct()});
  ASSERT_EQ(shell_.calls.size(), 3u);
  for (const Probe::Call& call : shell_.calls) {
    EXPECT_EQ(call.function, Crc::GenerateCRCFromString("refresh"));
  }
  EXPECT_FALSE(shell_.calls[0].with_struct);
  EXPECT_FALSE(shell_.calls[1].with_struct);
  EXPECT_TRUE(shell_.calls[2].with_struct);
}

// No SetUp override: each test writes its own scripts and boots the host itself.
class MdlWithoutScript : public Support::ScriptHostTest {};

// Only a thread image is written, so no "mdl" image exists; Setup fails yet still makes the
// manager with no script module bound, and the test shuts it down itself.
TEST_F(MdlWithoutScript, SetupFailsAndBindsNothingWithoutTheScriptImage) {
  WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
  ASSERT_TRUE(Boot());
  EXPECT_FALSE(Mdl::Manager::Setup());
  ASSERT_NE(Mdl::g_Manager, nullptr);
  EXPECT_FALSE(Mdl::g_Manager->GetScriptModule());
  Mdl::Manager::Shutdown();
}

}  // namespace
