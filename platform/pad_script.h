#pragma once
// A scripted remote session for the remote stand-in: a small text format that says, frame
// by frame, which remotes connect or leave and which samples they send. The game reads one
// with --input FILE; the format is described in the README.
//
// One command a line; '#' starts a comment. A line is
//   FRAMES CHANNEL COMMAND [NAME=VALUE ...]
// FRAMES is one frame number or an inclusive range FIRST-LAST (the command then happens in
// every frame of it); CHANNEL is 0 to 3; COMMAND is "connect" (optionally followed by
// "core" or "nunchuk"), "disconnect" or "sample". Sample fields: buttons=NAME,NAME...
// (left right down up plus minus a b 1 2 z c home), acc=X,Y,Z, pointer=X,Y, dist=D,
// distvel=V, distspeed=S, stick=X,Y, nacc=X,Y,Z, error=N. Without acc or nacc a sensor
// reads (0, -1, 0), lying still; without pointer the pointer sees nothing. Magnitudes and
// speeds (the change from the channel's sample before) are worked out from the readings.
// Within a frame the commands run in file order, so several sample lines give several
// samples (the later one the newer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pad.h"

namespace Plat::Pad {

class Script {
 public:
  // Replaces the script with the one in `text`. On a fault the script is left empty and
  // `error` (when given) says which line and why.
  bool Parse(std::string_view text, std::string* error);

  // Runs the commands of the frame (through Plat::Test) in file order.
  void Play(uint64_t frame);

  bool IsEmpty() const { return commands_.empty(); }

 private:
  enum class Kind : uint8_t { kConnect, kDisconnect, kSample };

  struct Command {
    uint64_t first = 0;
    uint64_t last = 0;
    int32_t channel = 0;
    Kind kind = Kind::kSample;
    uint8_t dev_type = kDeviceCore;
    Status sample;
  };

  static bool parse_line(std::string_view line, Command& command, std::string& why);
  void run(const Command& command);

  // The accelerations of a channel's last sample, for the speeds.
  struct LastSample {
    bool known = false;
    Vec3 acc;
    Vec3 nunchuk_acc;
  };

  std::vector<Command> commands_;  // in file order
  LastSample last_[kChannels];
};

}  // namespace Plat::Pad
