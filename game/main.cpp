// The game executable: parses the launch options, runs the frames and reports what it did.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/crc.h"
#include "core/host.h"
#include "core/input.h"
#include "core/mainloop.h"
#include "core/mim.h"
#include "core/startup.h"
#include "core/sys_aud_format.h"
#include "core/sys_aud_manager.h"
#include "core/sys_aud_music.h"
#include "core/task.h"
#include "core/x_sys_aud_device.h"
#include "core/wad_manager.h"
#include "gfx/video_mode.h"
#include "gfx/x_gfx3d.h"
#include "motion/lm_input_bridge.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/pad_script.h"
#include "platform/vi.h"

namespace {

struct LaunchOptions {
  std::optional<uint64_t> frames;  // none: until the game quits
  std::string disc = "disc";
  std::string input;  // a remote script; none: no remote
  std::string wav;    // where to write what was played; none: nowhere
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
    } else if (std::strcmp(option, "--wav") == 0) {
      options.wav = value;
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

// What the console's sound hardware and timer interrupts do on their own: mixes each audio
// period once the time base reaches it and fires the alarms that are due, on a thread of its
// own. With `keep`, it keeps everything it mixed.
class AudioHardware {
 public:
  explicit AudioHardware(bool keep) : keep_(keep) {}
  ~AudioHardware() { Stop(); }
  AudioHardware(const AudioHardware&) = delete;
  AudioHardware& operator=(const AudioHardware&) = delete;

  void Start() { thread_ = std::thread([this] { run(); }); }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
  }
  // Once stopped.
  const std::vector<int16_t>& Output() const { return output_; }

 private:
  static constexpr Plat::Os::Time kPeriodTicks =
      uint64_t{Plat::Os::kTimerClock} * Plat::Ax::kSamplesPerPeriod / Plat::Ax::kOutputRate;

  void run() {
    const Plat::Os::Time start = Plat::Os::GetTime();
    uint64_t periods = 0;
    while (!stop_.load()) {
      const uint64_t due = (Plat::Os::GetTime() - start) / kPeriodTicks;
      for (; periods < due; ++periods) Plat::Test::RunAudioPeriods(1);
      std::vector<int16_t> mixed = Plat::Test::TakeAudioOutput();
      if (keep_) output_.insert(output_.end(), mixed.begin(), mixed.end());
      Plat::Test::FireDueAlarms();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool keep_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int16_t> output_;
};

Sys::Audio::Device* s_audio_device = nullptr;

// The audio steps of start-up: the device, the manager with 32 channels, and the music
// streamer (stereo ADPCM at 44,100 Hz, a 7,000 ms ring refilled below 3,000 ms) with its
// system task. False when the manager or the music cannot be made.
bool setup_audio(Mlp::Manager& loop) {
  s_audio_device = Sys::Audio::CreateDefaultDevice();
  if (!Sys::Audio::Manager::Setup(s_audio_device, 32)) return false;
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, 2, 44100);
  Sys::Audio::Music* music = Sys::Audio::Music::Setup(format, 7000, 3000);
  if (music == nullptr) return false;
  loop.AddSystemTask(*music->GetTask());
  return true;
}

void shutdown_audio() {
  Sys::Audio::Music::Shutdown();
  Sys::Audio::Manager::Shutdown();
  delete s_audio_device;
  s_audio_device = nullptr;
}

// The 3D manager and its three tasks: render start and end around the display stack, and
// the render task on it.
void setup_3d(Mlp::Manager& loop) {
  Gfx::Manager3D::Setup(nullptr);
  loop.RegisterRenderStartTask(*Gfx::g_Manager3D->GetRenderStartTask());
  loop.RegisterRenderEndTask(*Gfx::g_Manager3D->GetRenderEndTask());
  loop.AddDisplayTask(*Gfx::g_Manager3D->GetRenderTask());
}

void report_video_mode() {
  const Gfx::WiiManager3D& video = *Gfx::g_WiiManager3D;
  const Plat::Gx::RenderModeObj& mode = video.GetRenderMode();
  const bool pal = Plat::Vi::TvFormatOf(mode.tv_mode) == Plat::Vi::kTvFormatPal;
  std::printf("ruko: video %s: screen %d x %d, EFB %u x %u, %u-line XFB, %s %s\n",
              Gfx::FindVideoMode(Gfx::Manager3D::s_video_mode).name, Gfx::g_Manager3D->GetScreenWidth(),
              Gfx::g_Manager3D->GetScreenHeight(), unsigned{mode.fb_width}, unsigned{mode.efb_height},
              unsigned{mode.xfb_height}, pal ? "50 Hz" : "60 Hz", video.IsProgressive() ? "progressive" : "interlaced");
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
    std::fprintf(stderr, "usage: ruko [--frames N] [--disc DIR] [--input FILE] [--wav FILE]\n");
    return 2;
  }
  Plat::Pad::Script input;
  if (!options.input.empty() && !load_input_script(options.input, input)) return 2;
  if (!Plat::Dvd::Mount(options.disc.c_str())) {
    std::fprintf(stderr, "ruko: --disc %s: not a folder\n", options.disc.c_str());
    return 2;
  }
  Startup::SetupMemory();
  AudioHardware audio_hardware(!options.wav.empty());
  audio_hardware.Start();
  const bool started = Startup::Setup();
  if (started) setup_3d(*Mlp::g_Manager);
  const bool ready = started && setup_audio(*Mlp::g_Manager);
  report_archives();
  if (started) report_video_mode();
  const uint64_t frames = ready ? run_frames(*Mlp::g_Manager, options.frames, input) : 0;
  shutdown_audio();
  Gfx::Manager3D::Shutdown();
  Startup::Shutdown();
  audio_hardware.Stop();
  std::printf("ruko: ran %llu frames on disc \"%s\"\n", static_cast<unsigned long long>(frames),
              options.disc.c_str());
  if (!options.wav.empty()) {
    if (!Plat::Test::WriteWav(options.wav, audio_hardware.Output())) {
      std::fprintf(stderr, "ruko: --wav %s: cannot be written\n", options.wav.c_str());
      return 1;
    }
    std::printf("ruko: wrote %.3f s of sound to \"%s\"\n",
                static_cast<double>(audio_hardware.Output().size() / 2) / Plat::Ax::kOutputRate,
                options.wav.c_str());
  }
  return 0;
}
