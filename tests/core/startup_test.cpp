/*
 * Runs the program's whole start-up against a disc folder and the simulated console arenas, then
 * checks what it brings up. That includes host names, file managers, heaps, archive sources,
 * territory and language, console buttons and the main loop's ways to quit. SetUp resets each
 * simulated platform piece and mounts the folder. Start runs SetupMemory before Setup and marks
 * the run started in between, so TearDown shuts down even when Setup fails. The last test checks
 * that Shutdown clears every global so start-up can run again.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async_file.h"
#include "core/config.h"
#include "core/crc.h"
#include "core/disc_error.h"
#include "core/disc_error_hooks.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/mainloop.h"
#include "core/mem.h"
#include "core/task.h"
#include "core/wad_manager.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/os_arena.h"
#include "platform/sc.h"
#include "tests/support/disc_folder.h"
#include "tests/support/wad_writer.h"

namespace {

// Archives are looked up by the CRC of their path.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> archive_of(const std::string& name, const std::string& text) {
  return Support::WadArchive({{name, bytes_of(text)}});
}

// Reads a file through the archive manager and returns "(none)" when nothing is found, so missing
// files compare as strings.
std::string text_of(const char* name) {
  Wad::FileDataRef file = Wad::g_Manager->GetFile(name, 1, 0);
  return file ? std::string(file->Data(), static_cast<size_t>(file->Size())) : "(none)";
}

// The whole program's start-up on a disc folder, with the console's memory arenas, and its
// shut-down at the end of the test.
class Startup : public testing::Test {
 protected:
  // The simulated platform and the globals outlive each test, so everything is reset first.
  // Territory and language are set to North America and English so a test can tell when start-up
  // changed them.
  void SetUp() override {
    Plat::Test::ResetArenas();
    Plat::Test::SetTime(0);
    Plat::Test::ResetDrive();
    Plat::Test::ResetSystemRequests();
    Util::g_ResetCalled.store(0);
    Util::g_PowerCalled.store(0);
    Config::SetTerritory(Config::territory_north_america);
    Config::SetLanguage(Config::language_english);
    ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
  }

  void TearDown() override {
    // Only runs when SetupMemory succeeded.
    if (started_) ::Startup::Shutdown();
    Plat::Test::SetSystemSettings({});
    Plat::Test::ResetSystemRequests();
    Plat::Test::ResetArenas();
  }

  // A failed ASSERT returns from Start only, so the calling test keeps running and its later
  // checks fail too.
  void Start() {
    ASSERT_TRUE(::Startup::SetupMemory());
    started_ = true;
    ASSERT_TRUE(::Startup::Setup());
  }

  Support::DiscFolder disc_;
  bool started_ = false;
};

TEST_F(Startup, TheHostAndItsServicesComeUp) {
  Start();
  EXPECT_STREQ(Host::GetAppName(), "Ruko");
  EXPECT_STREQ(Host::GetProjectRoot(), "/");
  EXPECT_NE(File::g_ManagerAsync, nullptr);
  EXPECT_NE(File::g_NativeSystem, nullptr);
  ASSERT_NE(File::g_Manager, nullptr);
  EXPECT_EQ(File::g_Manager->GetFileSystem(), Wad::g_Manager);
  EXPECT_NE(Mlp::g_Manager, nullptr);
  ASSERT_NE(Mem::g_Manager, nullptr);
  for (checksum32 heap : {Mem::heap_main_front, Mem::heap_main_back, Mem::heap_assets,
                          Mem::heap_string, Mem::heap_debug}) {
    EXPECT_NE(Mem::g_Manager->GetAllocator(heap), nullptr) << std::hex << heap;
  }
  EXPECT_NE(Mem::g_Manager->GetRegion(Mem::region_string), nullptr);
  EXPECT_NE(File::GetConsoleControl(), nullptr);
  EXPECT_EQ(File::GetDiscErrorDisplay(), &File::GetDiscErrorScreen());
}

// Without ruko.wad, the root "/" is registered and the native file system is the fallback.
// global.wad loads and loose files stay readable, while the absent startup_scripts archive is
// simply skipped.
TEST_F(Startup, WithoutTheMainArchiveLooseFilesUnderTheRootStayTheSource) {
  disc_.Write("wad/global.wad", archive_of("global.txt", "global"));
  disc_.Write("loose.txt", bytes_of("loose"));
  Start();
  EXPECT_NE(Wad::g_Manager->GetWAD(crc("/")), nullptr);
  EXPECT_EQ(Wad::g_Manager->GetFallback(), File::g_NativeSystem);
  EXPECT_EQ(Wad::g_Manager->GetWAD(crc("ruko.wad")), nullptr);
  EXPECT_NE(Wad::g_Manager->GetWAD(crc("wad/global.wad")), nullptr);
  EXPECT_EQ(Wad::g_Manager->GetWAD(crc("wad/startup_scripts.wad")), nullptr);  // not there
  EXPECT_EQ(text_of("global.txt"), "global");
  EXPECT_EQ(text_of("loose.txt"), "loose");
}

// Loose files and the disc are gone before "wad/global.wad" is asked for: only the main
// archive's copy can be found, and an archive that it lacks stays unloaded although the
// disc has a loose copy.
TEST_F(Startup, WithTheMainArchiveEveryFileComesOutOfIt) {
  // The main archive holds its own global.wad and inside.txt, while different loose copies sit
  // beside it on the disc.
  disc_.Write("ruko.wad",
              Support::WadArchive({{"wad/global.wad", archive_of("global.txt", "main archive")},
                                   {"inside.txt", bytes_of("inside")}}));
  disc_.Write("wad/global.wad", archive_of("global.txt", "loose copy"));
  disc_.Write("wad/startup_scripts.wad", archive_of("script.txt", "loose script"));
  disc_.Write("loose.txt", bytes_of("loose"));
  // Drains the reads made so far, so the next call returns only start-up's reads. Each of those
  // must be of ruko.wad.
  Plat::Test::TakeDiscReads();
  Start();
  const std::vector<Plat::Test::DiscRead> reads = Plat::Test::TakeDiscReads();
  EXPECT_FALSE(reads.empty());
  for (const Plat::Test::DiscRead& read : reads) {
    EXPECT_NE(read.path.find("ruko.wad"), std::string::npos) << read.path;
  }
  // No root source and no fallback, which is why loose.txt and the loose script archive cannot be
  // found.
  EXPECT_EQ(Wad::g_Manager->GetWAD(crc("/")), nullptr);
  EXPECT_EQ(Wad::g_Manager->GetFallback(), nullptr);
  EXPECT_NE(Wad::g_Manager->GetWAD(crc("ruko.wad")), nullptr);
  EXPECT_EQ(text_of("global.txt"), "main archive");
  EXPECT_EQ(Wad::g_Manager->GetWAD(crc("wad/startup_scripts.wad")), nullptr);
  EXPECT_EQ(text_of("script.txt"), "(none)");
  EXPECT_EQ(text_of("inside.txt"), "inside");
  EXPECT_EQ(text_of("loose.txt"), "(none)");
  EXPECT_EQ(std::unique_ptr<File::Stream>(File::g_Manager->GetFileSystem()->OpenFile(
                "loose.txt", File::kModeAssetRead)),
            nullptr);
}

// Start-up completes on an empty disc. The territory ends as Europe even though SetUp set North
// America.
TEST_F(Startup, AStartUpWithoutArchivesStillCompletes) {
  Start();
  EXPECT_NE(Wad::g_Manager->GetWAD(crc("/")), nullptr);
  EXPECT_EQ(Wad::g_Manager->GetWAD(crc("wad/global.wad")), nullptr);
  EXPECT_EQ(Config::GetTerritory(), Config::territory_europe);
}

// With console language Italian, GetLanguage(true) reports Italian while GetLanguage(false) stays
// English. The territory becomes Europe.
TEST_F(Startup, ConsoleLanguageFiveIsItalianAndTheTerritoryEurope) {
  Plat::Test::SystemSettings settings;
  settings.language = Plat::Sc::kLanguageItalian;
  Plat::Test::SetSystemSettings(settings);
  Start();
  EXPECT_EQ(Config::GetLanguage(true), Config::language_italian);
  EXPECT_EQ(Config::GetLanguage(false), Config::language_english);
  EXPECT_EQ(Config::GetTerritory(), Config::territory_europe);
}

// Codes 2 to 6 map to German, French, Spanish, Italian and Dutch, while 0, 1, 7 and 255 all fall
// back to English.
TEST(StartupLanguage, ConsoleCodesMapToLanguagesWithEnglishForTheRest) {
  const struct {
    uint8_t code;
    Config::Language language;
  } cases[] = {{0, Config::language_english}, {1, Config::language_english},
               {2, Config::language_german},  {3, Config::language_french},
               {4, Config::language_spanish}, {5, Config::language_italian},
               {6, Config::language_dutch},   {7, Config::language_english},
               {255, Config::language_english}};
  for (const auto& c : cases) {
    EXPECT_EQ(::Startup::LanguageOfConsole(c.code), c.language) << int{c.code};
  }
}

// Counts frames and ends the loop after a few, so a loop that does not stop still ends.
struct FrameCount {
  // Runs once per frame and quits the loop on the fifth, so the loop ends even if nothing else
  // stops it.
  static void s_count(Tsk::Task<FrameCount>& task) {
    if (++task.GetData().frames >= 5) Mlp::g_Manager->QuitLoop();
  }
  int frames = 0;
};

// Pressing a button only sets the control's flag and bumps its counter, so the loop still runs all
// five frames. Restart and ShutdownSystem each end the loop after one frame and log exactly one
// request of their kind.
TEST_F(Startup, TheButtonsAreNotedAndARestartOrPowerOffEndsTheMainLoop) {
  Start();
  File::ConsoleControl* control = File::GetConsoleControl();
  ASSERT_NE(control, nullptr);
  EXPECT_FALSE(control->ResetCalled());
  Plat::Test::PressResetButton();
  EXPECT_EQ(Util::g_ResetCalled.load(), 1);
  EXPECT_TRUE(control->ResetCalled());
  EXPECT_FALSE(control->PowerCalled());
  Plat::Test::PressPowerButton();
  EXPECT_EQ(Util::g_PowerCalled.load(), 1);
  EXPECT_TRUE(control->PowerCalled());

  FrameCount count;
  Tsk::Task<FrameCount> task(&FrameCount::s_count, count, 0);
  Mlp::g_Manager->AddSystemTask(task);
  Mlp::g_Manager->MainLoop();
  EXPECT_EQ(count.frames, 5);  // pressing a button alone restarts nothing

  count.frames = 0;
  control->Restart();
  Mlp::g_Manager->MainLoop();
  EXPECT_EQ(count.frames, 1);
  EXPECT_EQ(Plat::Test::GetSystemRequests().restarts, 1u);
  // Checks the reset code that Restart passes with its request.
  EXPECT_EQ(Plat::Test::GetSystemRequests().reset_code, 3u);

  // Cleared so the shutdown run can show that no restart was asked for.
  Plat::Test::ResetSystemRequests();
  count.frames = 0;
  control->ShutdownSystem();
  Mlp::g_Manager->MainLoop();
  EXPECT_EQ(count.frames, 1);
  EXPECT_EQ(Plat::Test::GetSystemRequests().shutdowns, 1u);
  EXPECT_EQ(Plat::Test::GetSystemRequests().restarts, 0u);
}

// Two full runs. After each Shutdown, every global manager and hook must be null, and the arenas
// are reset before the next start.
TEST_F(Startup, ShutDownTakesEverythingDownAndStartUpRunsAgain) {
  disc_.Write("wad/global.wad", archive_of("global.txt", "global"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Start();
    EXPECT_EQ(text_of("global.txt"), "global");
    ::Startup::Shutdown();
    started_ = false;
    EXPECT_EQ(Wad::g_Manager, nullptr);
    EXPECT_EQ(Mlp::g_Manager, nullptr);
    EXPECT_EQ(File::g_Manager, nullptr);
    EXPECT_EQ(File::g_NativeSystem, nullptr);
    EXPECT_EQ(File::g_ManagerAsync, nullptr);
    EXPECT_EQ(File::GetConsoleControl(), nullptr);
    EXPECT_EQ(File::GetDiscErrorDisplay(), nullptr);
    EXPECT_EQ(Mem::g_Manager, nullptr);
    Plat::Test::ResetArenas();
  }
}

}  // namespace
