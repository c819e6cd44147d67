#pragma once
// The script host on the engine's own start-up, for the length of a test: a disc folder
// whose "wad/startup_scripts.wad" holds the assembled script images the test gives, the
// core start-up (memory, files, archives, main loop) over it, then the script host. Both
// go again at the end of the test, so every test starts from nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/host/script_manager.h"
#include "tests/support/disc_folder.h"

namespace Support {

// One script image: its archive path and its assembler source.
struct ScriptSource {
  std::string path;
  std::string source;
};

// A module "thread" whose UpdateThreads counts its calls in the module variable "frames".
extern const char* const kCountingThreadModule;
// A module with no code of its own.
extern const char* const kEmptyModule;

// An integer member of a module that exists; -1 when there is no such module or member.
int ModuleInteger(const char* module, const char* member);

class ScriptHostTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the images, assembled, into the disc's "wad/startup_scripts.wad".
  void WriteScripts(const std::vector<ScriptSource>& scripts);
  // The core start-up, then Script::Manager::Setup; whether the host came up.
  bool Boot();
  // The core start-up alone.
  void StartCore();
  // The script host and the core start-up go, as at the end of the test.
  void ShutDown();

  Script::Manager& Host() const { return *Script::g_Manager; }
  Qel::MachineInterface& Machine() const { return *Script::g_Manager->GetMachine(); }
  // One logic pass of the main loop.
  static void RunLogic();

  DiscFolder disc_;

 private:
  bool core_started_ = false;
};

}  // namespace Support
