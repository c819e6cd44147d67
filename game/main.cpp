// The game executable: parses the launch options, runs the frames and reports what it did.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  LaunchOptions options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: ruko [--frames N] [--disc DIR]\n");
    return 2;
  }
  uint64_t frame = 0;
  while (!options.frames || frame < *options.frames) ++frame;
  std::printf("ruko: ran %llu frames on disc \"%s\"\n", static_cast<unsigned long long>(frame),
              options.disc.c_str());
  return 0;
}
