/*
 * Sets up and tears down the script host for each test. SetUp resets the platform fakes (arenas,
 * clock, drive and system requests), fixes the territory and language, and mounts the disc folder.
 * WriteScripts assembles the given sources into one archive on that disc. Boot runs the core
 * start-up and then the script manager, and ShutDown undoes both. core_started_ lets StartCore and
 * ShutDown be called any number of times while the core starts and stops at most once each.
 * ModuleInteger reads an integer module variable through the global manager.
 */
#include "tests/support/script_host.h"

#include "core/config.h"
#include "core/mainloop.h"
#include "core/startup.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/os_arena.h"
#include "script/host/sys_module.h"
#include "tests/support/script_image.h"
#include "tests/support/wad_writer.h"

namespace Support {

const char* const kCountingThreadModule = R"(
.body
  push_int 0
  declare 'frames'->slot
  assign
  push_nil
  return
.end
.function UpdateThreads
  push_ident 'frames'
  push_data 'frames'
  push_int 1
  add
  ref module ->slot
  assign
  push_nil
  return
.end
)";

const char* const kEmptyModule = R"(
.module
)";

void ScriptHostTest::SetUp() {
  Plat::Test::ResetArenas();
  Plat::Test::SetTime(0);
  Plat::Test::ResetDrive();
  Plat::Test::ResetSystemRequests();
  Config::SetTerritory(Config::territory_north_america);
  Config::SetLanguage(Config::language_english);
  ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
}

void ScriptHostTest::TearDown() {
  ShutDown();
  Plat::Test::ResetSystemRequests();
  Plat::Test::ResetArenas();
}

void ScriptHostTest::WriteScripts(const std::vector<ScriptSource>& scripts) {
  std::vector<WadEntry> entries;
  for (const ScriptSource& script : scripts) {
    entries.push_back({script.path, AssembleScript(script.source)});
  }
  // Every call writes to this same archive path, so the last WriteScripts before Boot decides what
  // the host loads.
  disc_.Write("wad/startup_scripts.wad", WadArchive(entries));
}

void ScriptHostTest::StartCore() {
  if (core_started_) return;
  // The flag is set before the asserts, so a ShutDown after a failed core start-up still calls
  // Startup::Shutdown.
  core_started_ = true;
  ASSERT_TRUE(::Startup::SetupMemory());
  ASSERT_TRUE(::Startup::Setup());
}

bool ScriptHostTest::Boot() {
  StartCore();
  // A failed ASSERT inside StartCore returns only from StartCore, so the script manager's Setup
  // still runs here; Boot's result reflects only that Setup.
  return Script::Manager::Setup("Ruko");
}

void ScriptHostTest::ShutDown() {
  // The script side is released whether or not the core started, so a TearDown after a test that
  // never booted still makes these calls.
  Script::ReleaseWadJobs();
  Script::Manager::Shutdown();
  if (!core_started_) return;
  core_started_ = false;
  ::Startup::Shutdown();
}

// Dereferences Mlp::g_Manager without a check.
void ScriptHostTest::RunLogic() { Mlp::g_Manager->DoGameLogic(); }

int ModuleInteger(const char* module, const char* member) {
  if (Script::g_Manager == nullptr) return -1;
  const Qel::Handle<Qel::ModuleInterface> found = Script::g_Manager->FindModule(module);
  int value = -1;
  // -1 doubles as the miss value, so a variable that holds -1 reads the same as a missing module
  // or member.
  if (!found || !found->Get(member, value)) return -1;
  return value;
}

}  // namespace Support
