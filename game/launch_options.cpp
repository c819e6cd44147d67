/*
 * Turns the command line into LaunchOptions, reading it as pairs of an option and its value. A
 * missing value, an unknown option or a bad value rejects the whole line, and ParseLaunchOptions
 * then prints the usage. Options are stored as they come, so a repeated option keeps its last
 * value, while a repeated `--png-frames` adds its ranges to those already parsed.
 */
#include "game/launch_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Game {

namespace {

// Rejects empty text, anything after the digits and a leading '-', which strtoull would otherwise
// negate: "12x" and "-1" both fail.
bool parse_count(const char* text, uint64_t& out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (!*text || *end || text[0] == '-') return false;
  out = value;
  return true;
}

bool parse_clock(const char* word, ClockChoice& clock) {
  if (std::strcmp(word, "host") == 0) {
    clock = ClockChoice::kHost;
  } else if (std::strcmp(word, "virtual") == 0) {
    clock = ClockChoice::kVirtual;
  } else {
    std::fprintf(stderr, "ruko: --clock %s: the clock is \"host\" or \"virtual\"\n", word);
    return false;
  }
  return true;
}

// Every option takes a value.
bool parse_words(int argc, char** argv, LaunchOptions& options) {
  // Steps over pairs; a last option with no value after it fails.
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
    } else if (std::strcmp(option, "--digest") == 0) {
      options.digest = value;
    } else if (std::strcmp(option, "--clock") == 0) {
      if (!parse_clock(value, options.clock)) return false;
    } else if (std::strcmp(option, "--png-frames") == 0) {
      // An empty list is accepted and leaves the list empty, meaning only the last frame.
      if (*value && !options.png_frames.Parse(value)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool FrameList::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string item;
  // "1,10-12" gives the ranges 1–1 and 10–12; an empty item, as in "1,,2" or "5-", fails
  // parse_count.
  while (std::getline(in, item, ',')) {
    const size_t dash = item.find('-');
    uint64_t first = 0;
    uint64_t last = 0;
    if (!parse_count(item.substr(0, dash).c_str(), first)) return false;
    last = first;
    if (dash != std::string::npos && !parse_count(item.substr(dash + 1).c_str(), last)) return false;
    // Frames count from 1, and a range may not run backwards.
    if (first == 0 || last < first) return false;
    ranges_.push_back({first, last});
  }
  return !ranges_.empty();
}

bool FrameList::Holds(uint64_t frame) const {
  for (const auto& [first, last] : ranges_) {
    // Both ends are included.
    if (frame >= first && frame <= last) return true;
  }
  return false;
}

bool ParseLaunchOptions(int argc, char** argv, LaunchOptions& options) {
  // On failure, options may already hold the values read before the bad word.
  if (parse_words(argc, argv, options)) return true;
  std::fprintf(stderr,
               "usage: ruko [--frames N] [--clock host|virtual] [--disc DIR] [--nand DIR] [--input FILE] "
               "[--wav FILE] [--png DIR [--png-frames LIST]] [--digest FILE]\n");
  return false;
}

}  // namespace Game
