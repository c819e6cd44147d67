/*
 * Reads the pad script text into a list of commands and replays them. Parse splits the text into
 * lines, and parse_line turns each line into a Command with the word, list and number helpers
 * here. Play later runs every command whose frame range holds the given frame, in file order,
 * through Plat::Test. The per-channel last_ entries carry each channel's last fed accelerations
 * from one sample to the next, so speeds are differences between successive fed samples. Parse
 * must come before Play; after a failed Parse there are no commands, so Play does nothing.
 */
#include "platform/pad_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

using Plat::Pad::Vec2;
using Plat::Pad::Vec3;

// Carriage returns count as blanks, so a line that ends in CRLF parses like one that ends in LF
// once the text is split at '\n'.
constexpr std::string_view kBlanks = " \t\r";

// The next blank-separated word of `text`, taken off its front; empty at the end.
std::string_view take_word(std::string_view& text) {
  // When only blanks remain, the rest of the text is consumed and an empty word is returned, which
  // callers treat as the end of the line.
  const size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  // A word that runs to the end of the text has no blank after it; find_first_of then gives npos,
  // and min clamps it to the text's size.
  const size_t end = std::min(text.find_first_of(kBlanks), text.size());
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// Splits `text` at commas into exactly `count` parts.
bool split_list(std::string_view text, std::string_view* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',');
    const bool last = i + 1 == count;
    // Each part but the last must end at a comma and the last must have none, so both too few and
    // too many parts fail: "1,2,3" with count 2 takes "1", then finds a comma in "2,3" at the last
    // part and returns false.
    if (last != (comma == std::string_view::npos)) return false;
    parts[i] = text.substr(0, comma);
    if (!last) text.remove_prefix(comma + 1);
  }
  return true;
}

template <class Number>
bool parse_number(std::string_view text, Number& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars accepts no leading blanks or plus sign, and no minus sign for unsigned types; the
  // whole text must be consumed, so "1.5x" fails at the stop check.
  auto [stop, fault] = std::from_chars(text.data(), end, out);
  if (fault != std::errc() || stop != end) return false;
  // Floats spelled "inf" or "nan" parse but are rejected here, so every accepted float reading is
  // finite.
  if constexpr (std::is_floating_point_v<Number>) return std::isfinite(out);
  return true;
}

bool parse_floats(std::string_view text, float* values, size_t count) {
  std::string_view parts[3];
  // parts holds at most three views, so counts above three are refused before splitting.
  if (count > 3 || !split_list(text, parts, count)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!parse_number(parts[i], values[i])) return false;
  }
  return true;
}

bool parse_vec2(std::string_view text, Vec2& out) {
  float values[2];
  if (!parse_floats(text, values, 2)) return false;
  out = {values[0], values[1]};
  return true;
}

bool parse_vec3(std::string_view text, Vec3& out) {
  float values[3];
  if (!parse_floats(text, values, 3)) return false;
  out = {values[0], values[1], values[2]};
  return true;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      // Lowering covers only ASCII letters: button names match in any case ("Home", "HOME"), while
      // field names and commands are compared exactly.
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct ButtonName {
  std::string_view name;
  uint32_t bit;
};

constexpr ButtonName kButtonNames[] = {
    {"left", Plat::Pad::kButtonLeft}, {"right", Plat::Pad::kButtonRight},
    {"down", Plat::Pad::kButtonDown}, {"up", Plat::Pad::kButtonUp},
    {"plus", Plat::Pad::kButtonPlus}, {"minus", Plat::Pad::kButtonMinus},
    {"a", Plat::Pad::kButtonA},       {"b", Plat::Pad::kButtonB},
    {"1", Plat::Pad::kButton1},       {"2", Plat::Pad::kButton2},
    {"z", Plat::Pad::kButtonZ},       {"c", Plat::Pad::kButtonC},
    {"home", Plat::Pad::kButtonHome},
};

bool parse_buttons(std::string_view text, uint32_t& out) {
  // Starts from no buttons, so an empty value such as "buttons=" succeeds with nothing held.
  out = 0;
  while (!text.empty()) {
    const size_t comma = std::min(text.find(','), text.size());
    const std::string_view name = text.substr(0, comma);
    bool found = false;
    for (const ButtonName& button : kButtonNames) {
      if (same_name(name, button.name)) {
        out |= button.bit;
        found = true;
      }
    }
    // A leading or doubled comma gives an empty name that matches no entry and fails here; a
    // repeated name only sets its bit again.
    if (!found) return false;
    text.remove_prefix(comma);
    if (!text.empty()) {
      text.remove_prefix(1);
      if (text.empty()) return false;  // a trailing comma
    }
  }
  return true;
}

// A single number N gives the range N-N; with a dash both sides must parse and the range must not
// run backwards, so "7-3", "-3" and "3-" all fail.
bool parse_frames(std::string_view text, uint64_t& first, uint64_t& last) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!parse_number(text, first)) return false;
    last = first;
    return true;
  }
  return parse_number(text.substr(0, dash), first) && parse_number(text.substr(dash + 1), last) &&
         first <= last;
}

// One NAME=VALUE field of a sample line.
bool parse_field(std::string_view field, Plat::Pad::Status& sample, std::string& why) {
  const size_t equals = field.find('=');
  if (equals == std::string_view::npos) {
    why = "expected NAME=VALUE, got \"" + std::string(field) + "\"";
    return false;
  }
  const std::string_view name = field.substr(0, equals);
  const std::string_view value = field.substr(equals + 1);
  bool ok;
  if (name == "buttons") {
    ok = parse_buttons(value, sample.hold);
  } else if (name == "acc") {
    ok = parse_vec3(value, sample.acc);
  } else if (name == "pointer") {
    ok = parse_vec2(value, sample.pos);
    // Only a pointer reading marks the pointer valid; a sample line without one leaves dpd_valid
    // at the value it starts with.
    sample.dpd_valid = 1;
  } else if (name == "dist") {
    ok = parse_number(value, sample.dist);
  } else if (name == "distvel") {
    ok = parse_number(value, sample.dist_vel);
  } else if (name == "distspeed") {
    ok = parse_number(value, sample.dist_speed);
  } else if (name == "stick") {
    ok = parse_vec2(value, sample.nunchuk.stick);
  } else if (name == "nacc") {
    ok = parse_vec3(value, sample.nunchuk.acc);
  } else if (name == "error") {
    int value_read = 0;
    // Parsed as int first, so an out-of-range number such as 200 is reported as a bad value
    // instead of wrapping into int8_t.
    ok = parse_number(value, value_read) && value_read >= std::numeric_limits<int8_t>::min() &&
         value_read <= std::numeric_limits<int8_t>::max();
    sample.error = static_cast<int8_t>(value_read);
  } else {
    why = "unknown field \"" + std::string(name) + "\"";
    return false;
  }
  if (!ok) why = "bad value for " + std::string(name) + ": \"" + std::string(value) + "\"";
  return ok;
}

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float distance(const Vec3& a, const Vec3& b) {
  return length(Vec3{a.x - b.x, a.y - b.y, a.z - b.z});
}

}  // namespace

namespace Plat::Pad {

bool Script::parse_line(std::string_view line, Command& command, std::string& why) {
  const std::string_view frames = take_word(line);
  const std::string_view channel = take_word(line);
  const std::string_view kind = take_word(line);
  if (!parse_frames(frames, command.first, command.last)) {
    why = "bad frames \"" + std::string(frames) + "\"";
    return false;
  }
  // run uses command.channel to index last_, so it is held to 0..kChannels-1 here.
  if (!parse_number(channel, command.channel) || command.channel < 0 ||
      command.channel >= kChannels) {
    why = "bad channel \"" + std::string(channel) + "\"";
    return false;
  }
  if (kind == "connect") {
    command.kind = Kind::kConnect;
    const std::string_view device = take_word(line);
    if (device.empty() || device == "core") {
      command.dev_type = kDeviceCore;
    } else if (device == "nunchuk") {
      command.dev_type = kDeviceNunchuk;
    } else {
      why = "unknown extension \"" + std::string(device) + "\"";
      return false;
    }
  } else if (kind == "disconnect") {
    command.kind = Kind::kDisconnect;
  } else if (kind == "sample") {
    command.kind = Kind::kSample;
    // Both sensors start at (0, -1, 0), magnitude 1, before the fields are read, so only acc= or
    // nacc= fields replace them.
    command.sample.acc = {0.0f, -1.0f, 0.0f};
    command.sample.nunchuk.acc = {0.0f, -1.0f, 0.0f};
    for (std::string_view field = take_word(line); !field.empty(); field = take_word(line)) {
      if (!parse_field(field, command.sample, why)) return false;
    }
    // Magnitudes come from the final readings after every field is read: acc=3,4,0 gives acc_value
    // 5.
    command.sample.acc_value = length(command.sample.acc);
    command.sample.nunchuk.acc_value = length(command.sample.nunchuk.acc);
  } else {
    why = "unknown command \"" + std::string(kind) + "\"";
    return false;
  }
  // disconnect takes no words, connect at most one device word and sample only NAME=VALUE fields,
  // so any word left over here is an error.
  if (!take_word(line).empty()) {
    why = "unexpected text after the command";
    return false;
  }
  return true;
}

bool Script::Parse(std::string_view text, std::string* error) {
  commands_.clear();
  // Speeds start afresh for a new script, so the first sample played on each channel has no
  // previous reading.
  for (LastSample& last : last_) last = {};
  // Line numbers count every line, including blank and comment-only ones, so error messages match
  // the file's own line numbers.
  for (size_t number = 1; !text.empty(); ++number) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Skips the newline too, but never past the end, so a last line without a newline is still
    // read once.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Everything from the first '#' is dropped, so '#' cannot appear inside a value.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(kBlanks) == std::string_view::npos) continue;
    Command command;
    std::string why;
    if (!parse_line(line, command, why)) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      // The commands parsed so far are dropped, so a failed Parse never leaves part of a script.
      commands_.clear();
      return false;
    }
    commands_.push_back(command);
  }
  return true;
}

void Script::Play(uint64_t frame) {
  for (const Command& command : commands_) {
    // Every command is checked on every call. A ranged command runs again in each frame of its
    // range, so a ranged sample line feeds the same reading repeatedly, and its speeds after the
    // first fed frame come out 0.
    if (command.first <= frame && frame <= command.last) run(command);
  }
}

void Script::run(const Command& command) {
  switch (command.kind) {
    case Kind::kConnect:
      Plat::Test::ConnectPad(command.channel, command.dev_type);
      break;
    case Kind::kDisconnect:
      Plat::Test::DisconnectPad(command.channel);
      break;
    case Kind::kSample: {
      LastSample& last = last_[command.channel];
      Status sample = command.sample;
      if (last.known) {
        // Speed is the straight-line distance between this acceleration and the channel's last fed
        // one: (0,-1,0) after (0,-1,1) gives 1. Without a known last sample, the speed fields keep
        // what the command's Status holds.
        sample.acc_speed = distance(sample.acc, last.acc);
        sample.nunchuk.acc_speed = distance(sample.nunchuk.acc, last.nunchuk_acc);
      }
      // The reference moves only when FeedPadSample reports success, so a rejected sample does not
      // become the previous reading for the next speed.
      if (Plat::Test::FeedPadSample(command.channel, sample)) {
        last = {true, sample.acc, sample.nunchuk.acc};
      }
      break;
    }
  }
}

}  // namespace Plat::Pad
