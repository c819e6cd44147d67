#pragma once
// Writes the pictures of chosen frames as DIR/frame-NNNNNN.png: what the video shows once
// the frame is over (black while it is blanked), 640 wide and as many lines as the mode's
// XFB. A system task, so it runs as each frame starts, when the frame before it is over;
// the last frame's picture is taken once the loop has ended. Without a list only the last
// frame is written.

#include <cstdint>
#include <string>

#include "core/mainloop.h"
#include "core/task.h"
#include "game/launch_options.h"
#include "platform/vi.h"

namespace Game {

class PngFrames {
 public:
  PngFrames(const std::string& folder, const FrameList& frames)
      : folder_(folder), frames_(frames), task_(&s_frame_over, *this, kPriority) {}

  void Start(Mlp::Manager& loop) { loop.AddSystemTask(task_); }
  // After the loop: the last frame's picture. False when a file could not be written.
  bool Finish();
  uint64_t GetWritten() const { return written_; }

 private:
  static constexpr unsigned int kPriority = 0xFFFFFFFE;

  static void s_frame_over(Tsk::Task<PngFrames>& task);
  void write(uint64_t frame);

  std::string folder_;
  FrameList frames_;
  Plat::Test::RetraceRecord shown_;
  uint64_t frames_run_ = 0;
  uint64_t written_ = 0;
  bool failed_ = false;
  Tsk::Task<PngFrames> task_;
};

}  // namespace Game
