#pragma once
// The frames of the game's run: what the main loop is given to run, and what it counted.

#include <cstdint>
#include <optional>

#include "game/frame_capture.h"
#include "game/run_report.h"
#include "platform/pad_script.h"

namespace Game {

struct GameRun {
  std::optional<uint64_t> frames;
  Plat::Pad::Script& input;
  FrameCapture& capture;
  RunReport report;
};

// Reports what start-up did, then runs the main loop until it quits, with the remote
// script and the frame capture as system tasks; none at all when no frame is asked for.
// `data` is the GameRun; its report is filled in.
void RunFrames(void* data);

}  // namespace Game
