// The sample disc's start-up scripts under the main module: "startup" loads the sample
// archive through "sys" and asks "mdl" about the main module, "shutdown" undoes the load.

#include <gtest/gtest.h>

#include <string>

#include "core/crc.h"
#include "core/wad_manager.h"
#include "engine/modman.h"
#include "game/screens/mainmod.h"
#include "script/host/install_modules.h"
#include "tests/support/disc_source.h"
#include "tests/support/script_host.h"
#include "tests/support/wad_writer.h"

namespace {

// An archive counts as held when the WAD manager finds it by the CRC of the path it was loaded
// under.
bool holds(const char* archive) {
  return Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(archive)) != nullptr;
}

// Reads a boolean member of the "startup" module; if the member is missing the expectation fails
// with its name and false is returned.
bool startup_flag(const char* member) {
  bool value = false;
  EXPECT_TRUE(Script::g_Manager->FindModule("startup")->Get(member, value)) << member;
  return value;
}

class SampleDiscStartup : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    // The four start-up scripts are written as loose files, which is why startup_scripts.wad is
    // never held below.
    WriteScripts({{"scripts/thread.o", Support::DiscSource("startup_scripts/scripts/thread.q")},
                  {"scripts/mdl.o", Support::DiscSource("startup_scripts/scripts/mdl.q")},
                  {"scripts/permanent.o", Support::DiscSource("startup_scripts/scripts/permanent.q")},
                  {"scripts/startup.o", Support::DiscSource("startup_scripts/scripts/startup.q")}});
    const std::string text = Support::DiscSource("sample/readme.txt");
    // The sample archive holds a single readme.txt, made from the repository's text file.
    disc_.Write("wad/sample.wad", Support::WadArchive({{"readme.txt", {text.begin(), text.end()}}}));
    // Order matters: Boot first, then the native modules ("sys" among them) are installed, and
    // only then is the Mdl manager set up. TearDown shuts Mdl down before the host goes.
    ASSERT_TRUE(Boot());
    Script::InstallModules();
    ASSERT_TRUE(Mdl::Manager::Setup());
  }
  void TearDown() override {
    Mdl::Manager::Shutdown();
    Support::ScriptHostTest::TearDown();
  }
};

TEST_F(SampleDiscStartup, StartupLoadsTheSampleArchiveWhileTheMainModuleIsStillStarting) {
  Mdl::Main main;
  Mdl::g_Manager->RegisterModule(main);
  // Starting the main module runs "startup", which has loaded the sample archive before main
  // reports itself running. That is why sample_loaded is true while main_running is still false.
  Mdl::g_Manager->StartModule(main);
  EXPECT_TRUE(main.Running());
  EXPECT_TRUE(startup_flag("sample_loaded"));
  EXPECT_FALSE(startup_flag("main_running"));
  EXPECT_EQ(Support::ModuleInteger("startup", "shutdowns"), 0);
  EXPECT_TRUE(holds("wad/sample.wad"));
  EXPECT_FALSE(holds("wad/startup_scripts.wad"));
  EXPECT_TRUE(Host().FindModule("permanent"));

  // Stopping all modules runs the shutdown step exactly once, and that step unloads sample.wad
  // again.
  Mdl::g_Manager->StopAllModules();
  EXPECT_FALSE(main.Running());
  EXPECT_EQ(Support::ModuleInteger("startup", "shutdowns"), 1);
  EXPECT_FALSE(holds("wad/sample.wad"));
}

}  // namespace
