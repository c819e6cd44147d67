// The game executable: parses the launch options, runs the frames and reports what it did.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/mainloop.h"
#include "core/task.h"

namespace {

struct LaunchOptions {
  std::optional<uint64_t> frames;  // none: until the game quits
  std::string disc = "disc";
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

// Runs the main loop until it quits; none at all when no frame is asked for.
uint64_t run_frames(std::optional<uint64_t> frames) {
  if (frames && *frames == 0) return 0;
  Mlp::Manager* loop = Mlp::Manager::Setup();
  if (loop == nullptr) return 0;
  uint64_t frames_run = 0;
  {
    FrameLimit limit(frames);
    limit.Start(*loop);
    loop->MainLoop();
    frames_run = limit.GetFramesRun();
  }
  Mlp::Manager::Shutdown();
  return frames_run;
}

}  // namespace

int main(int argc, char** argv) {
  LaunchOptions options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: ruko [--frames N] [--disc DIR]\n");
    return 2;
  }
  const uint64_t frame = run_frames(options.frames);
  std::printf("ruko: ran %llu frames on disc \"%s\"\n", static_cast<unsigned long long>(frame),
              options.disc.c_str());
  return 0;
}
