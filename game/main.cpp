// The game executable: parses the launch options, runs the frames and reports what it did.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "core/host.h"
#include "core/input.h"
#include "core/mainloop.h"
#include "core/startup.h"
#include "core/task.h"
#include "core/wad_manager.h"
#include "core/zav_aud_manager.h"
#include "engine/assetman.h"
#include "engine/gamestate.h"
#include "game/cooking/game_element_registry.h"
#include "game/s_setup.h"
#include "gfx/font.h"
#include "gfx/gfx2d.h"
#include "gfx/image.h"
#include "gfx/video_mode.h"
#include "gfx/x_gfx3d.h"
#include "menu/menu_names.h"
#include "menu/menu_report.h"
#include "motion/lm_input_bridge.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/nand.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/pad_script.h"
#include "platform/png_writer.h"
#include "platform/vi.h"
#include "platform/xfb_pixel.h"
#include "script/host/script_manager.h"

namespace {

struct LaunchOptions {
  std::optional<uint64_t> frames;  // none: until the game quits
  std::string disc = "disc";
  std::string nand;   // the internal storage's folder; none: "nand" beside the executable
  std::string input;  // a remote script; none: no remote
  std::string wav;    // where to write what was played; none: nowhere
  std::string png;    // the folder frames are written to as PNG files; none: nowhere
  std::string png_frames;  // which frames; none: the last one run
};

bool parse_count(const char* text, uint64_t& out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (!*text || *end || text[0] == '-') return false;
  out = value;
  return true;
}

bool parse_options(int argc, char** argv, LaunchOptions& options) {
  // Every option takes a value.
  for (int i = 1; i < argc; i += 2) {
    const char* option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return false;
    if (std::strcmp(option, "--frames") == 0) {
      uint64_t frames = 0;
      if (!parse_count(value, frames)) return false;
      options.frames = frames;
    } else if (std::strcmp(option, "--disc") == 0) {
      options.disc = value;
    } else if (std::strcmp(option, "--nand") == 0) {
      options.nand = value;
    } else if (std::strcmp(option, "--input") == 0) {
      options.input = value;
    } else if (std::strcmp(option, "--wav") == 0) {
      options.wav = value;
    } else if (std::strcmp(option, "--png") == 0) {
      options.png = value;
    } else if (std::strcmp(option, "--png-frames") == 0) {
      options.png_frames = value;
    } else {
      return false;
    }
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

// Which main-loop frames `--png-frames` names: numbers and ranges from 1, separated by
// commas ("1,10-12").
class FrameList {
 public:
  bool Parse(const std::string& text) {
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
      const size_t dash = item.find('-');
      uint64_t first = 0;
      uint64_t last = 0;
      if (!parse_count(item.substr(0, dash).c_str(), first)) return false;
      last = first;
      if (dash != std::string::npos && !parse_count(item.substr(dash + 1).c_str(), last)) return false;
      if (first == 0 || last < first) return false;
      ranges_.push_back({first, last});
    }
    return !ranges_.empty();
  }
  bool Empty() const { return ranges_.empty(); }
  bool Holds(uint64_t frame) const {
    for (const auto& [first, last] : ranges_) {
      if (frame >= first && frame <= last) return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// Writes the pictures of chosen frames as DIR/frame-NNNNNN.png: what the video shows once
// the frame is over (black while it is blanked), 640 wide and as many lines as the mode's
// XFB. A system task, so it runs as each frame starts, when the frame before it is over;
// the last frame's picture is taken once the loop has ended. Without a list only the last
// frame is written.
class PngFrames {
 public:
  PngFrames(const std::string& folder, const FrameList& frames)
      : folder_(folder), frames_(frames), task_(&s_frame_over, *this, kPriority) {}

  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }
  // After the loop: the last frame's picture. False when a file could not be written.
  bool Finish() {
    if (frames_run_ != 0 && (frames_.Empty() || frames_.Holds(frames_run_))) write(frames_run_);
    return !failed_;
  }
  uint64_t GetWritten() const { return written_; }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFE;

  static void s_frame_over(Tsk::Task<PngFrames>& task) {
    PngFrames& png = task.GetData();
    if (png.frames_run_ != 0 && png.frames_.Holds(png.frames_run_)) png.write(png.frames_run_);
    ++png.frames_run_;
  }

  void write(uint64_t frame) {
    const Plat::Gx::RenderModeObj& mode = Gfx::g_WiiManager3D->GetRenderMode();
    for (const Plat::Test::RetraceRecord& retrace : Plat::Test::TakeRetraces()) shown_ = retrace;
    const uint32_t width = mode.fb_width;
    const uint32_t lines = mode.xfb_height;
    std::vector<uint8_t> rgb(size_t{width} * lines * 3, 0);
    if (!shown_.black && shown_.frame_buffer != nullptr) {
      rgb = Plat::Xfb::DecodePicture(static_cast<const uint8_t*>(shown_.frame_buffer), width, lines);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(frame));
    if (Plat::Test::WritePng(folder_ + name, width, lines, rgb)) {
      ++written_;
    } else if (!failed_) {
      std::fprintf(stderr, "ruko: --png %s: \"%s\" cannot be written\n", folder_.c_str(), name + 1);
      failed_ = true;
    }
  }

  std::string folder_;
  FrameList frames_;
  Plat::Test::RetraceRecord shown_;
  uint64_t frames_run_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
  Tsk::Task<PngFrames> task_;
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

// The input manager, with the motion library its gestures are read by. Only the remote
// on channel 0 plays: the game's set-up disconnects the others.
void setup_input() {
  Inp::SetMotionLibrary(&lm::inputBridge::Instance());
  Inp::Manager::Setup();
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

// What the game's run reports once its frames are over.
struct RunReport {
  uint64_t frames = 0;
  // How often the scripts' "UpdateThreads" ran, as the module "thread" counts it; none when
  // the module keeps no count.
  std::optional<int> script_updates;
  uint64_t png_written = 0;
  bool png_failed = false;
};

struct GameRun {
  std::optional<uint64_t> frames;
  Plat::Pad::Script& input;
  std::string png_folder;  // empty: no frames written
  const FrameList& png_frames;
  RunReport report;
};

std::optional<int> script_updates() {
  if (Script::g_Manager == nullptr) return std::nullopt;
  const Qel::Handle<Qel::ModuleInterface> thread = Script::g_Manager->FindModule("thread");
  int count = 0;
  if (!thread || !thread->Get("frames", count)) return std::nullopt;
  return count;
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

void report_video_mode() {
  const Gfx::WiiManager3D& video = *Gfx::g_WiiManager3D;
  const Plat::Gx::RenderModeObj& mode = video.GetRenderMode();
  const bool pal = Plat::Vi::TvFormatOf(mode.tv_mode) == Plat::Vi::kTvFormatPal;
  std::printf("ruko: video %s: screen %d x %d, EFB %u x %u, %u-line XFB, %s %s\n",
              Gfx::FindVideoMode(Gfx::Manager3D::s_video_mode).name, Gfx::g_Manager3D->GetScreenWidth(),
              Gfx::g_Manager3D->GetScreenHeight(), unsigned{mode.fb_width}, unsigned{mode.efb_height},
              unsigned{mode.xfb_height}, pal ? "50 Hz" : "60 Hz", video.IsProgressive() ? "progressive" : "interlaced");
}

bool holds(const char* wad_name) {
  return Wad::g_Manager != nullptr &&
         Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(wad_name)) != nullptr;
}

// The asset zones, and the images "global" holds after start-up: the one the start-up
// code holds and the one the global asset list loads; then the main menu's backdrop in
// "menu".
void report_assets() {
  if (Asset::g_Manager == nullptr) return;
  constexpr const char* kImages[] = {Game::kHomeButtonDisallowedImage, "UI_Pointer"};
  constexpr const char* kBackdrop = "UI_MainMenu_Backdrop";
  const Asset::Zone* global = Asset::g_Manager->get_zone(Asset::Manager::kGlobalZone);
  int zones = 0;
  for ([[maybe_unused]] const Asset::Zone* zone : Asset::g_Manager->GetZones()) ++zones;
  std::printf("ruko: %d asset %s; \"global\" holds", zones, zones == 1 ? "zone" : "zones");
  const char* separator = " ";
  for (const char* name : kImages) {
    const Gfx::Image* image = global != nullptr ? global->GetImage(Crc::GenerateCRCFromString(name)) : nullptr;
    if (image != nullptr) {
      std::printf("%s\"%s\" (%u x %u)", separator, name, image->GetWidth(), image->GetHeight());
    } else {
      std::printf("%sno \"%s\"", separator, name);
    }
    separator = ", ";
  }
  std::printf("\n");
  const Asset::Zone* menu = Asset::g_Manager->get_zone(Menu::Names::kMenu);
  const Gfx::Image* backdrop = menu != nullptr ? menu->GetImage(Crc::GenerateCRCFromString(kBackdrop)) : nullptr;
  if (backdrop != nullptr) {
    std::printf("ruko: \"menu\" holds \"%s\" (%u x %u)\n", kBackdrop, backdrop->GetWidth(), backdrop->GetHeight());
  }
}

// What the start-up scripts did, and which archives are open once start-up is over: the
// main module releases the start-up scripts, and the sample disc's "startup" loads one.
void report_startup() {
  constexpr const char* kSampleArchive = "wad/sample.wad";
  bool sample_loaded = false;
  if (Script::g_Manager != nullptr) {
    const Qel::Handle<Qel::ModuleInterface> startup = Script::g_Manager->FindModule("startup");
    if (startup && startup->Get("sample_loaded", sample_loaded)) {
      std::printf("ruko: \"startup\" ran and %s \"%s\"\n", sample_loaded ? "loaded" : "did not load",
                  kSampleArchive);
    }
  }
  for (const char* name :
       {Startup::kGlobalArchive, Startup::kStartupScriptsArchive, kSampleArchive, Game::LoadScreensArchive()}) {
    std::printf("ruko: after start-up \"%s\" is %s\n", name, holds(name) ? "open" : "closed");
  }
  report_assets();
  std::printf("ruko: loaded %d fonts\n", Font::g_Manager != nullptr ? Font::g_Manager->GetFontCount() : 0);
  const Obj::ElementTypeCount types = Obj::CountElementTypes();
  std::printf("ruko: element types: %d registered, %d with a manager\n", types.registered, types.managed);
  if (Obj::g_GameStateManager != nullptr) {
    std::printf("ruko: the game state holds %u entries; the save block is %u bytes\n",
                Obj::g_GameStateManager->GetNumEntries(), Obj::g_GameStateManager->GetSaveDataSize(0));
  }
}

// What the game-level sound layer took from the modules "music" and "audio" at start-up.
void report_sound() {
  if (Zav::Audio::g_Manager == nullptr) return;
  Zav::Audio::Manager& sound = *Zav::Audio::g_Manager;
  const Zav::Audio::MusicPlayer& music = sound.GetMusic();
  std::printf("ruko: sound on %d \"%s\" channels; \"music\" has tracks %d, track lists %d, dialogue lines %d",
              sound.GetGroup().CountChannels(), sound.GetGroup().Name(), music.CountTracks(),
              music.GetTrackListCount(), music.CountDialogLines());
  if (const Zav::Audio::SpacialInfo* info = sound.GetDefaultSpacialInfo()) {
    std::printf("; sounds fade out from %g to %g units", static_cast<double>(info->start),
                static_cast<double>(info->start + info->range));
  }
  std::printf("\n");
}

// Runs the main loop until it quits; none at all when no frame is asked for.
void run_frames(void* data) {
  GameRun& run = *static_cast<GameRun*>(data);
  report_startup();
  report_sound();
  if (run.frames && *run.frames == 0) return;
  Mlp::Manager& loop = *Mlp::g_Manager;
  FrameLimit limit(run.frames);
  limit.Start(loop);
  ScriptedRemote remote(run.input);
  remote.Start(loop);
  PngFrames png(run.png_folder, run.png_frames);
  if (!run.png_folder.empty()) png.Start(loop);
  loop.MainLoop();
  if (!run.png_folder.empty()) {
    run.report.png_failed = !png.Finish();
    run.report.png_written = png.GetWritten();
  }
  run.report.frames = limit.GetFramesRun();
  run.report.script_updates = script_updates();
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
  std::printf("ruko: save files are kept in \"%s\"\n", folder.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Plat::Os::UseHostClock();
  LaunchOptions options;
  FrameList png_frames;
  if (!parse_options(argc, argv, options) ||
      (!options.png_frames.empty() && !png_frames.Parse(options.png_frames))) {
    std::fprintf(stderr,
                 "usage: ruko [--frames N] [--disc DIR] [--nand DIR] [--input FILE] [--wav FILE] [--png DIR "
                 "[--png-frames LIST]]\n");
    return 2;
  }
  Plat::Pad::Script input;
  if (!options.input.empty() && !load_input_script(options.input, input)) return 2;
  if (!Plat::Dvd::Mount(options.disc.c_str())) {
    std::fprintf(stderr, "ruko: --disc %s: not a folder\n", options.disc.c_str());
    return 2;
  }
  if (!mount_storage(options.nand, argv[0])) return 2;
  Startup::SetupMemory();
  AudioHardware audio_hardware(!options.wav.empty());
  audio_hardware.Start();
  const bool started = Startup::Setup();
  if (started) {
    setup_input();
    setup_3d(*Mlp::g_Manager);
    setup_2d();
    Font::Manager::Setup();
  }
  report_archives();
  if (started) report_video_mode();
  if (!options.png.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.png, error);
  }
  GameRun run{options.frames, input, started ? options.png : std::string(), png_frames, {}};
  Game::Run(&run_frames, &run);
  Gfx::Manager3D::Shutdown();
  Startup::Shutdown();
  audio_hardware.Stop();
  std::printf("ruko: ran %llu frames on disc \"%s\"\n",
              static_cast<unsigned long long>(run.report.frames), options.disc.c_str());
  if (run.report.script_updates) {
    std::printf("ruko: the scripts ran \"UpdateThreads\" %d times\n", *run.report.script_updates);
  }
  if (const auto& menus = Menu::LastRunSummary()) std::printf("ruko: %s\n", Menu::DescribeRun(*menus).c_str());
  if (!options.png.empty()) {
    std::printf("ruko: wrote %llu %s as PNG files to \"%s\"\n",
                static_cast<unsigned long long>(run.report.png_written),
                run.report.png_written == 1 ? "frame" : "frames", options.png.c_str());
    if (run.report.png_failed) return 1;
  }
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
