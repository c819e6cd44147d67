#include "game/game_run.h"

#include "core/mainloop.h"
#include "core/task.h"
#include "game/scripted_remote.h"

namespace Game {

namespace {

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

}  // namespace

void RunFrames(void* data) {
  GameRun& run = *static_cast<GameRun*>(data);
  ReportStartup();
  ReportSound();
  if (run.frames && *run.frames == 0) return;
  Mlp::Manager& loop = *Mlp::g_Manager;
  FrameLimit limit(run.frames);
  limit.Start(loop);
  ScriptedRemote remote(run.input);
  remote.Start(loop);
  Tsk::Task<FrameCapture> capture(&FrameCapture::s_frame_over, run.capture, FrameCapture::kTaskPriority);
  loop.AddSystemTask(capture);
  loop.MainLoop();
  run.report.png_failed = !run.capture.Finish();
  run.report.png_written = run.capture.GetPngWritten();
  run.report.frames = limit.GetFramesRun();
  run.report.script_updates = CountScriptUpdates();
}

}  // namespace Game
