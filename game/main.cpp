// The game executable: reads the launch options, starts the engine in its order, runs the
// frames and reports what it did.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/input.h"
#include "core/mainloop.h"
#include "core/startup.h"
#include "game/console_hardware.h"
#include "game/frame_capture.h"
#include "game/game_run.h"
#include "game/launch_options.h"
#include "game/run_digest.h"
#include "game/run_report.h"
#include "game/s_setup.h"
#include "game/scripted_remote.h"
#include "gfx/font.h"
#include "gfx/gfx2d.h"
#include "gfx/x_gfx3d.h"
#include "motion/lm_input_bridge.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/nand.h"
#include "platform/os.h"
#include "script/vm/vur_output.h"

namespace {

// The internal storage: the folder given, or "nand" beside the executable (so under the
// build folder), made when missing.
bool mount_storage(const std::string& option, const char* executable) {
  const std::filesystem::path folder =
      option.empty() ? std::filesystem::path(executable).parent_path() / "nand" : std::filesystem::path(option);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!Plat::Nand::Mount(folder.c_str())) {
    std::fprintf(stderr, "ruko: --nand %s: not a folder\n", folder.c_str());
    return false;
  }
  Game::ReportStorage(folder.c_str());
  return true;
}

// The input manager, with the motion library its gestures are read by. Only the remote
// on channel 0 plays: the game's set-up disconnects the others.
void setup_input() {
  Inp::SetMotionLibrary(&lm::inputBridge::Instance());
  Inp::Manager::Setup();
}

// The 3D manager and its three tasks: render start and end around the display stack, and
// the render task on it.
void setup_3d(Mlp::Manager& loop) {
  Gfx::Manager3D::Setup(nullptr);
  loop.RegisterRenderStartTask(*Gfx::g_Manager3D->GetRenderStartTask());
  loop.RegisterRenderEndTask(*Gfx::g_Manager3D->GetRenderEndTask());
  loop.AddDisplayTask(*Gfx::g_Manager3D->GetRenderTask());
}

// The 2D manager, whose scale carries the logical screen's width over the frame buffer's
// to the menus.
void setup_2d() {
  Gfx::Manager2D::Setup();
  if (Gfx::g_Manager2D == nullptr) return;
  const float scale = static_cast<float>(Gfx::g_Manager3D->GetScreenWidth()) /
                      static_cast<float>(Gfx::g_Manager3D->GetBufferWidth());
  Gfx::g_Manager2D->SetScreenScale(Math::Vector(scale, 1.0f, 1.0f, 1.0f));
}

}  // namespace

int main(int argc, char** argv) {
  Game::LaunchOptions options;
  if (!Game::ParseLaunchOptions(argc, argv, options)) return 2;
  Game::StartClock(options.clock);
  Plat::Pad::Script input;
  if (!options.input.empty() && !Game::LoadRemoteScript(options.input, input)) return 2;
  Game::RunDigest digest;
  if (!options.digest.empty() && !digest.Open(options.digest)) return 2;
  if (!Plat::Dvd::Mount(options.disc.c_str())) {
    std::fprintf(stderr, "ruko: --disc %s: not a folder\n", options.disc.c_str());
    return 2;
  }
  if (!mount_storage(options.nand, argv[0])) return 2;
  VUR::OutputHook script_output(&Game::PrintScriptText, nullptr);
  VUR::AddOutputHook(script_output);

  Startup::SetupMemory();
  Game::AudioHardware audio_hardware(!options.wav.empty() || digest.IsOpen());
  audio_hardware.Start();
  const bool started = Startup::Setup();
  if (started) {
    setup_input();
    setup_3d(*Mlp::g_Manager);
    setup_2d();
    Font::Manager::Setup();
  }
  Game::ReportArchives();
  if (started) Game::ReportVideoMode();
  if (!options.png.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.png, error);
  }

  Game::FrameCapture capture({started ? options.png : std::string(), options.png_frames,
                              digest.IsOpen() ? &digest : nullptr, !options.wav.empty()});
  Game::GameRun run{options.frames, input, capture, {}};
  Game::Run(&Game::RunFrames, &run);

  Gfx::Manager3D::Shutdown();
  Startup::Shutdown();
  audio_hardware.Stop();
  digest.AddSaveFiles();
  if (!digest.Close()) return 1;
  Game::ReportFrames(run.report, options.disc);
  if (!options.png.empty()) {
    Game::ReportPngFrames(run.report, options.png);
    if (run.report.png_failed) return 1;
  }
  if (!options.wav.empty()) {
    const std::vector<int16_t> sound = capture.TakeSound();
    if (!Plat::Test::WriteWav(options.wav, sound)) {
      std::fprintf(stderr, "ruko: --wav %s: cannot be written\n", options.wav.c_str());
      return 1;
    }
    Game::ReportSoundWritten(sound.size(), options.wav);
  }
  return 0;
}
