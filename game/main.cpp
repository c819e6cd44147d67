// The game executable: parses the launch options, runs the frames and reports what it did.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/crc.h"
#include "core/host.h"
#include "core/input.h"
#include "core/mainloop.h"
#include "core/mim.h"
#include "core/startup.h"
#include "core/task.h"
#include "core/wad_manager.h"
#include "motion/lm_input_bridge.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/pad_script.h"

namespace {

struct LaunchOptions {
  std::optional<uint64_t> frames;  // none: until the game quits
  std::string disc = "disc";
  std::string input;  // a remote script; none: no remote
};

bool parse_count(const char* text, uint64_t& out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (!*text || *end || text[0] == '-') return false;
  out = value;
  return true;
}

bool parse_options(int argc, char** argv, LaunchOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return false;
    if (std::strcmp(option, "--frames") == 0) {
      uint64_t frames = 0;
      if (!parse_count(value, frames)) return false;
      options.frames = frames;
    } else if (std::strcmp(option, "--disc") == 0) {
      options.disc = value;
    } else if (std::strcmp(option, "--input") == 0) {
      options.input = value;
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

// Counts the frames the main loop runs and ends the loop after the last one asked for. A
// system task, so it sees every frame once, before the game's logic.
class FrameLimit {
 public:
  explicit FrameLimit(std::optional<uint64_t> limit) : limit_(limit), task_(&s_count, *this, kPriority) {}

  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }
  uint64_t GetFramesRun() const { return frames_run_; }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFF;

  static void s_count(Tsk::Task<FrameLimit>& task) {
    FrameLimit& limit = task.GetData();
    ++limit.frames_run_;
    if (limit.limit_ && limit.frames_run_ >= *limit.limit_) Mlp::g_Manager->QuitLoop();
  }

  std::optional<uint64_t> limit_;
  uint64_t frames_run_ = 0;
  Tsk::Task<FrameLimit> task_;
};

// Plays the remote script into the remote stand-in, a frame at a time. Added after the
// input devices' task, it runs before it at the same priority.
class ScriptedRemote {
 public:
  explicit ScriptedRemote(Plat::Pad::Script& script) : script_(script), task_(&s_play, *this, kPriority) {}

  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFF;

  static void s_play(Tsk::Task<ScriptedRemote>& task) {
    ScriptedRemote& remote = task.GetData();
    remote.script_.Play(remote.frame_++);
  }

  Plat::Pad::Script& script_;
  uint64_t frame_ = 0;
  Tsk::Task<ScriptedRemote> task_;
};

bool load_input_script(const std::string& path, Plat::Pad::Script& script) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string error;
  if (!file || !script.Parse(text.str(), &error)) {
    std::fprintf(stderr, "ruko: --input %s: %s\n", path.c_str(), file ? error.c_str() : "cannot be read");
    return false;
  }
  return true;
}

// The input steps of start-up: the input manager, the default map, the handler servers
// with the remote on port 0, and their system tasks. Only the remote on channel 0 plays.
void setup_input(Mlp::Manager& loop) {
  Inp::SetMotionLibrary(&lm::inputBridge::Instance());
  if (Inp::Manager::Setup() == nullptr || Mim::Manager::Setup() == nullptr) return;
  Inp::g_Manager->SetInputMap(nullptr);
  Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, false);
  loop.AddSystemTask(Inp::g_Manager->GetProcessDevicesTask());
  loop.AddSystemTask(Mim::g_Manager->GetProcessHandlersTask());
  for (int32_t channel = 1; channel < Plat::Pad::kChannels; ++channel) Plat::Pad::Disconnect(channel);
}

void shutdown_input() {
  Mim::Manager::Shutdown();
  Inp::Manager::Shutdown();
}

// Runs the main loop until it quits; none at all when no frame is asked for.
uint64_t run_frames(Mlp::Manager& loop, std::optional<uint64_t> frames, Plat::Pad::Script& input) {
  if (frames && *frames == 0) return 0;
  FrameLimit limit(frames);
  limit.Start(loop);
  setup_input(loop);
  ScriptedRemote remote(input);
  remote.Start(loop);
  loop.MainLoop();
  shutdown_input();
  return limit.GetFramesRun();
}

bool holds(const char* wad_name) {
  return Wad::g_Manager != nullptr &&
         Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(wad_name)) != nullptr;
}

// Where the game's files come from: the main archive, or loose files when the disc has none.
void report_archives() {
  if (holds(Startup::kMainArchive)) {
    std::printf("ruko: opened \"%s\"; every file comes from archives\n", Startup::kMainArchive);
  } else {
    std::printf("ruko: no \"%s\"; reading loose files under \"%s\"\n", Startup::kMainArchive,
                Host::GetProjectRoot());
  }
  for (const char* name : {Startup::kGlobalArchive, Startup::kStartupScriptsArchive}) {
    std::printf("ruko: %s \"%s\"\n", holds(name) ? "loaded" : "did not find", name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Plat::Os::UseHostClock();
  LaunchOptions options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: ruko [--frames N] [--disc DIR] [--input FILE]\n");
    return 2;
  }
  Plat::Pad::Script input;
  if (!options.input.empty() && !load_input_script(options.input, input)) return 2;
  if (!Plat::Dvd::Mount(options.disc.c_str())) {
    std::fprintf(stderr, "ruko: --disc %s: not a folder\n", options.disc.c_str());
    return 2;
  }
  Startup::SetupMemory();
  const bool ready = Startup::Setup();
  report_archives();
  const uint64_t frames = ready ? run_frames(*Mlp::g_Manager, options.frames, input) : 0;
  Startup::Shutdown();
  std::printf("ruko: ran %llu frames on disc \"%s\"\n", static_cast<unsigned long long>(frames),
              options.disc.c_str());
  return 0;
}
