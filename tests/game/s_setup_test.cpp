#include "game/s_setup.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/input.h"
#include "core/mainloop.h"
#include "core/mem.h"
#include "core/mim.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "platform/pad.h"
#include "script/host/script_manager.h"
#include "tests/support/script_host.h"

namespace {

class GameSetup : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule},
                  {"scripts/mdl.o", Support::kEmptyModule}});
    StartCore();
    Inp::Manager::Setup();
    for (int32_t channel = 0; channel < Plat::Pad::kChannels; ++channel) {
      Plat::Test::ConnectPad(channel, Plat::Pad::kDeviceCore);
    }
  }
  void TearDown() override {
    Support::ScriptHostTest::TearDown();
    Plat::Test::ResetPads();
  }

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
    int frames_counted = -1;
  };

  static void s_loop(void* data) {
    Seen& seen = *static_cast<Seen*>(data);
    ++seen.runs;
    seen.host = Script::g_Manager != nullptr;
    seen.audio = Sys::Audio::g_Manager != nullptr;
    seen.handlers = Mim::g_Manager != nullptr;
    for (int pass = 0; pass < 3; ++pass) Mlp::g_Manager->DoGameLogic();
    seen.frames_counted = Support::ModuleInteger("thread", "frames");
  }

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
  std::vector<void*> filler;
  {
    const Mem::ScopedAllocator front(Mem::heap_main_front);
    for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
      while (void* block = Mem::Alloc(size)) filler.push_back(block);
    }
  }
  Seen seen;
  EXPECT_FALSE(Game::Run(&s_loop, &seen));
  for (void* block : filler) Mem::Free(block);
  EXPECT_EQ(seen.runs, 0);
  EXPECT_EQ(Connected(), (std::vector<bool>{true, true, true, true}));
  ExpectAllShutDown();
}

}  // namespace
