#pragma once
// The game's launch options, as the command line gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Game {

// Which main-loop frames `--png-frames` names: numbers and ranges from 1, separated by
// commas ("1,10-12").
class FrameList {
 public:
  bool Parse(const std::string& text);
  bool Empty() const { return ranges_.empty(); }
  bool Holds(uint64_t frame) const;

 private:
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// Which clock the console's time base runs from: the host's, paced for players, or the
// virtual one, unpaced and the same every run.
enum class ClockChoice : uint8_t { kHost, kVirtual };

struct LaunchOptions {
  std::optional<uint64_t> frames;  // none: until the game quits
  std::string disc = "disc";
  std::string nand;   // the internal storage's folder; none: "nand" beside the executable
  std::string input;  // a remote script; none: no remote
  std::string wav;    // where to write what was played; none: nowhere
  std::string png;    // the folder frames are written to as PNG files; none: nowhere
  FrameList png_frames;  // which frames; none: the last one run
  std::string digest;    // where each frame's checksums go; none: nowhere
  ClockChoice clock = ClockChoice::kHost;
};

// False, with the usage printed, when the command line is not one the game takes.
bool ParseLaunchOptions(int argc, char** argv, LaunchOptions& options);

}  // namespace Game
