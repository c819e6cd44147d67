#pragma once
// What each frame showed and played, taken as the next frame starts (by a system task, so
// before the frame's other work, when the frame before it is over) and once more for the
// last frame when the loop has ended:
// - `--png DIR`: the pictures of chosen frames as DIR/frame-NNNNNN.png, what the video shows
//   (black while it is blanked), 640 wide and as many lines as the mode's XFB; without a
//   list only the last frame's;
// - `--digest FILE`: a line a frame (see RunDigest);
// - the sound mixed meanwhile, kept for `--wav`, the sound of start-up (before the first
//   frame) included.

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/task.h"
#include "game/launch_options.h"
#include "game/run_digest.h"
#include "platform/vi.h"

namespace Game {

class FrameCapture {
 public:
  struct Outputs {
    std::string png_folder;  // empty: no pictures
    FrameList png_frames;
    RunDigest* digest = nullptr;  // none: no digest
    bool keep_sound = false;      // for --wav
  };

  explicit FrameCapture(const Outputs& outputs) : outputs_(outputs) {}

  // The system task that runs the capture as each frame starts, before the remote script
  // and the input devices' task (added after them at their priority), so that a frame's
  // line holds what the game read in that frame. The frames' run makes it: a task lives no
  // longer than the engine's memory.
  static constexpr unsigned int kTaskPriority = 0xFFFFFFFF;
  static void s_frame_over(Tsk::Task<FrameCapture>& task);

  // After the loop: the last frame. False when a picture could not be written.
  bool Finish();
  uint64_t GetPngWritten() const { return png_written_; }
  // Everything mixed so far, the sound not yet taken from the audio stand-in included.
  std::vector<int16_t> TakeSound();

 private:
  void capture(uint64_t frame, bool last);
  // The sound mixed since the last take, kept when asked; its checksum.
  checksum32 take_sound();
  checksum32 picture_checksum() const;
  // What the game read from the remotes since the last take.
  static checksum32 input_checksum();
  void write_png(uint64_t frame);

  Outputs outputs_;
  Plat::Test::RetraceRecord shown_;
  std::vector<int16_t> sound_;
  uint64_t frames_run_ = 0;
  uint64_t png_written_ = 0;
  bool png_failed_ = false;
};

}  // namespace Game
