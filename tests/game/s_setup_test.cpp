/*
 * Checks that Game::Run and the Game::s_setup / Game::s_shutdown pair bring the script host,
 * audio, handler and asset services up before the game loop and take every one of them down
 * afterwards. Each test starts from the fixture's state: test scripts written, core and input
 * started, and a pad connected on every channel. The first test runs a loop body that records
 * which globals exist and drives three logic passes. Another fills the front heap so the script
 * host cannot be made. The last writes a start-up image and both load-screen archives, then checks
 * which archive is held for each aspect ratio.
 */
#include "game/s_setup.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "core/input.h"
#include "core/mainloop.h"
#include "core/mem.h"
#include "core/mim.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "core/wad_manager.h"
#include "engine/assetman.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/image.h"
#include "platform/pad.h"
#include "platform/sc.h"
#include "platform/vi.h"
#include "script/host/script_manager.h"
#include "tests/support/script_host.h"
#include "tests/support/wad_writer.h"
#include "tools/lib/image_writer.h"

namespace {

class GameSetup : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    // The counting thread module keeps an integer "frames" that s_loop reads back after its logic
    // passes; "scripts/mdl.o" is written as an empty module.
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/mdl.o", Support::kEmptyModule}});
    StartCore();
    Inp::Manager::Setup();
    // Every channel starts connected, so Connected() shows what Game::Run changed: a full run
    // leaves only channel 0, and a run that fails before the loop leaves all of them.
    for (int32_t channel = 0; channel < Plat::Pad::kChannels; ++channel) {
      Plat::Test::ConnectPad(channel, Plat::Pad::kDeviceCore);
    }
  }
  void TearDown() override {
    Support::ScriptHostTest::TearDown();
    // Pads are reset after the base teardown, so the next test's SetUp connects them again from a
    // clean state.
    Plat::Test::ResetPads();
  }

  // One entry per pad channel, true when Probe on that channel answers kOk.
  static std::vector<bool> Connected() {
    std::vector<bool> connected;
    for (int32_t channel = 0; channel < Plat::Pad::kChannels; ++channel) {
      connected.push_back(Plat::Pad::Probe(channel, nullptr) == Plat::Pad::kOk);
    }
    return connected;
  }

  // What the game loop sees of the services.
  struct Seen {
    int runs = 0;
    bool host = false;
    bool audio = false;
    bool handlers = false;
    // Stays -1 when the loop body never ran, so a skipped loop cannot pass for a zero count.
    int frames_counted = -1;
  };

  // Snapshots the service globals as the loop body sees them, then runs DoGameLogic three times;
  // the counting module should then report 3 frames.
  static void s_loop(void* data) {
    Seen& seen = *static_cast<Seen*>(data);
    ++seen.runs;
    seen.host = Script::g_Manager != nullptr;
    seen.audio = Sys::Audio::g_Manager != nullptr;
    seen.handlers = Mim::g_Manager != nullptr;
    for (int pass = 0; pass < 3; ++pass) Mlp::g_Manager->DoGameLogic();
    seen.frames_counted = Support::ModuleInteger("thread", "frames");
  }

  // Checks every global the shutdown must clear, including the user config flag, so a test ends
  // with no service left up.
  static void ExpectAllShutDown() {
    EXPECT_EQ(Script::g_Manager, nullptr);
    EXPECT_FALSE(Script::UserConfig);
    EXPECT_EQ(Sys::Audio::g_Manager, nullptr);
    EXPECT_EQ(Mim::g_Manager, nullptr);
    EXPECT_EQ(Inp::g_Manager, nullptr);
  }
};

TEST_F(GameSetup, TheGameRunsBetweenSetupAndShutdown) {
  Seen seen;
  EXPECT_TRUE(Game::Run(&s_loop, &seen));
  EXPECT_EQ(seen.runs, 1);
  EXPECT_TRUE(seen.host);
  EXPECT_TRUE(seen.audio);
  EXPECT_TRUE(seen.handlers);
  EXPECT_EQ(seen.frames_counted, 3);
  EXPECT_EQ(Connected(), (std::vector<bool>{true, false, false, false}))
      << "only the remote on channel 0 plays";
  ExpectAllShutDown();
}

TEST_F(GameSetup, TheNativeModulesAreInstalledAfterTheHost) {
  ASSERT_TRUE(Game::s_setup());
  // Modules with a script part ("mainloop" needs "mdl") need their image, which goes with
  // the start-up scripts archive once the main module has started; the others have none.
  for (const char* name : {"sys", "string_man", "preprocessor", "math"}) {
    EXPECT_TRUE(Script::g_Manager->LoadModule(name, {})) << name;
  }
  Game::s_shutdown();
  ExpectAllShutDown();
}

// With the front heap full the script host cannot be made: the loop never runs, and the
// whole shut-down still does.
TEST_F(GameSetup, AFailingScriptHostSkipsTheLoopAndShutdownStillRunsInFull) {
  // Kept outside the scope so the blocks can be freed after Game::Run, once the failure has been
  // observed.
  std::vector<void*> filler;
  {
    const Mem::ScopedAllocator front(Mem::heap_main_front);
    // Sizes halve from 1 MiB down to 16 bytes, and each size is allocated until it fails, so gaps
    // too small for a larger block are still filled.
    for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
      while (void* block = Mem::Alloc(size)) filler.push_back(block);
    }
  }
  Seen seen;
  EXPECT_FALSE(Game::Run(&s_loop, &seen));
  // The heap is given back before the remaining checks, so the shutdown checks and later tests
  // have memory to work with.
  for (void* block : filler) Mem::Free(block);
  EXPECT_EQ(seen.runs, 0);
  // The loop never ran, so no channel was disconnected.
  EXPECT_EQ(Connected(), (std::vector<bool>{true, true, true, true}));
  ExpectAllShutDown();
}

TEST_F(GameSetup, TheAssetManagerComesUpWithTheStartUpImageAndTheLoadScreensOfTheScreensShape) {
  // The image is named by the CRC of the image name constant; the asset manager is expected to
  // find it under that checksum.
  const checksum32 image_name = Crc::GenerateCRCFromString(Game::kHomeButtonDisallowedImage);
  const GfxTool::ColorLevel level{8, 8, std::vector<Plat::Gx::Color>(64, Plat::Gx::Color{200, 40, 40, 255})};
  const GfxTool::ImageFiles image = GfxTool::TrueColorImage(image_name, level, 1, false);
  disc_.Write(std::string("images/") + Game::kHomeButtonDisallowedImage + ".img.wii",
              GfxTool::WriteImageHeader(image.header));
  disc_.Write(GfxTool::TexelFileName(image_name), image.texels);
  for (const char* archive : {Game::kLoadScreensArchive, Game::kWideLoadScreensArchive}) {
    // Both archives are written with one small entry, so only the aspect ratio decides which one
    // gets loaded.
    disc_.Write(archive, Support::WadArchive({{"images/loadscreen.txt", {'l', 's'}}}));
  }
  const auto holds = [](const char* archive) {
    return Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(archive)) != nullptr;
  };

  // One pass at 4:3 and one at 16:9; each pass sets the system aspect ratio before setup.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    Plat::Test::SetVideoOutput({Plat::Vi::kTvFormatNtsc, false});
    Plat::Test::SetSystemSettings({.aspect_ratio = wide ? Plat::Sc::kAspectRatio16x9 : Plat::Sc::kAspectRatio4x3});
    Gfx::Manager3D::Setup(nullptr);
    Gfx::Manager2D::Setup();

    ASSERT_TRUE(Game::s_setup());
    ASSERT_NE(Asset::g_Manager, nullptr);
    const Asset::Zone* global = Asset::g_Manager->GetCurrentZone();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->GetId(), Asset::Manager::kGlobalZone);
    // Depth 0 means no zone has been pushed above the global zone.
    EXPECT_EQ(Asset::g_Manager->GetDepth(), 0u);
    Gfx::Image* loaded = global->GetImage(image_name);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetCount(), 1);
    EXPECT_EQ(holds(Game::kWideLoadScreensArchive), wide);
    EXPECT_EQ(holds(Game::kLoadScreensArchive), !wide);
    // The graphics layers load through the current zone.
    EXPECT_EQ(Gfx::g_Manager2D->GetImageByChecksum(image_name), loaded);
    EXPECT_NE(Gfx::g_Manager3D->GetMaterialUpdate(), nullptr);

    Game::s_shutdown();
    EXPECT_EQ(Asset::g_Manager, nullptr);
    // The archive loaded for this pass is unloaded, so the next pass starts with neither archive
    // held and the holds() checks stay meaningful.
    Wad::g_Manager->UnloadWAD(Crc::GenerateCRCFromString(Game::LoadScreensArchive()));
    Gfx::Manager2D::Shutdown();
    Gfx::Manager3D::Shutdown();
    Plat::Test::ResetVideo();
    Plat::Test::SetSystemSettings({});
  }
}

}  // namespace
