// gesturetrain: trains a gesture classifier from example motions and writes it as a
// classifier file, as the game loads them ("gestures/knife.lmc" and the others).
//
//   gesturetrain [--nunchuk] [--by-value] [--examples N] [--seed N] [--margin F]
//                OUTPUT CLASS=SOURCE...
//
// Each CLASS=SOURCE adds one class, in class-id order, named CLASS, with its examples from
// SOURCE: either one of the built-in generated gestures (chop, slice, stir, flip, pump,
// twist, shake, toss), performed N times (--examples, 6 by default) with varied size, speed
// and noise from the seed, or a text file of scripted motions: one sample a line as three
// numbers x y z in g (100 samples a second; a controller at rest reads 0 0 1), a blank line
// between motions, "#" starting a comment. Every example is recorded through the library's
// own tracker, as the game's motions are.
//
// --nunchuk marks the classifier for the nunchuk (controller type 1; the remote is 0);
// --by-value compares samples by their distance alone instead of also by their changes;
// --margin scales how far from its class's examples a motion may lie (2.5 by default).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "motion/classifier_builder.h"
#include "motion/console.h"
#include "motion/dozu_zori.h"
#include "motion/motion.h"
#include "motion/serial.h"
#include "tools/lib/gesture_training.h"

namespace {

using GestureTool::Samples;

struct ClassSource {
  std::string name;
  std::string source;
};

struct Arguments {
  bool nunchuk = false;
  bool byValue = false;
  int examples = 6;
  uint32_t seed = 1;
  float margin = lm::classifierBuilder::defaultMargin;
  std::string output;
  std::vector<ClassSource> classes;
};

int usage() {
  std::fprintf(stderr,
               "usage: gesturetrain [--nunchuk] [--by-value] [--examples N] [--seed N] "
               "[--margin F] OUTPUT CLASS=SOURCE...\n");
  return 2;
}

template <class T>
bool parse_number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse(int argc, char** argv, Arguments& arguments) {
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--nunchuk") {
      arguments.nunchuk = true;
    } else if (argument == "--by-value") {
      arguments.byValue = true;
    } else if (argument == "--examples") {
      if (!has_value || !parse_number(argv[++i], arguments.examples)) return false;
      if (arguments.examples < 1 || arguments.examples > 100) return false;
    } else if (argument == "--seed") {
      if (!has_value || !parse_number(argv[++i], arguments.seed)) return false;
    } else if (argument == "--margin") {
      if (!has_value || !parse_number(argv[++i], arguments.margin)) return false;
      if (!(arguments.margin > 0.0f)) return false;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() < 2) return false;
  arguments.output = positional[0];
  for (size_t i = 1; i < positional.size(); ++i) {
    const size_t equals = positional[i].find('=');
    if (equals == 0 || equals == std::string_view::npos || equals + 1 == positional[i].size()) {
      return false;
    }
    arguments.classes.push_back({std::string(positional[i].substr(0, equals)),
                                 std::string(positional[i].substr(equals + 1))});
  }
  return true;
}

// ---- generated gestures ------------------------------------------------------------------

// Performances of the built-in gestures at 100 samples a second, each starting and ending
// at rest, varied by a fixed generator so that a seed always gives the same examples.
class Performer {
 public:
  explicit Performer(uint32_t seed) : state_(seed) {}

  static bool Knows(std::string_view name) {
    for (const char* known : {"chop", "slice", "stir", "flip", "pump", "twist", "shake", "toss"}) {
      if (name == known) return true;
    }
    return false;
  }

  Samples Perform(std::string_view name) {
    Samples samples;
    Rest(samples, Between(12, 20));
    if (name == "chop") {
      // A strike downwards and its stop: z swings below gravity, then above.
      const float seconds = Uniform(0.3f, 0.45f);
      const float a = Uniform(1.5f, 2.2f);
      Stroke(samples, seconds, [a](float p) {
        return lmAccState{0.0f, 0.0f, 1.0f - a * std::sin(2 * pi * p)};
      });
    } else if (name == "slice") {
      const float seconds = Uniform(0.3f, 0.45f);
      const float a = Uniform(2.0f, 2.6f);
      Stroke(samples, seconds, [a](float p) {
        return lmAccState{a * std::sin(2 * pi * p), 0.0f, 1.0f};
      });
    } else if (name == "stir") {
      // Two turns in the horizontal plane.
      const float seconds = Uniform(0.8f, 1.1f);
      const float a = Uniform(0.8f, 1.2f);
      Stroke(samples, seconds, [a](float p) {
        return lmAccState{a * std::sin(4 * pi * p), a * (std::cos(4 * pi * p) - 1.0f), 1.0f};
      });
    } else if (name == "flip") {
      // The wrist pitches the tip up and back: gravity moves from z to y and returns.
      const float seconds = Uniform(0.35f, 0.5f);
      const float most = Uniform(100.0f, 140.0f) * pi / 180.0f;
      Stroke(samples, seconds, [most](float p) {
        const float angle = most * std::sin(pi * p);
        return lmAccState{0.0f, std::sin(angle), std::cos(angle)};
      });
    } else if (name == "pump") {
      const float seconds = Uniform(0.7f, 0.9f);
      const float a = Uniform(1.4f, 1.8f);
      Stroke(samples, seconds, [a](float p) {
        return lmAccState{0.0f, 0.0f, 1.0f + a * std::sin(4 * pi * p)};
      });
    } else if (name == "twist") {
      const float seconds = Uniform(0.35f, 0.5f);
      const float most = Uniform(70.0f, 100.0f) * pi / 180.0f;
      Stroke(samples, seconds, [most](float p) {
        const float angle = most * std::sin(pi * p);
        return lmAccState{std::sin(angle), 0.0f, std::cos(angle)};
      });
    } else if (name == "shake") {
      const float seconds = Uniform(1.1f, 1.3f);
      const float a = Uniform(1.5f, 2.0f);
      Stroke(samples, seconds, [a](float p) {
        return lmAccState{a * std::sin(12 * pi * p), 0.0f, 1.0f};
      });
    } else if (name == "toss") {
      // A push upwards, the moment of free fall, and the catch.
      const float seconds = Uniform(0.6f, 0.8f);
      const float a = Uniform(1.5f, 2.0f);
      Stroke(samples, seconds, [a](float p) {
        if (p < 0.4f) return lmAccState{0.0f, 0.0f, 1.0f + a * std::sin(pi * p / 0.4f)};
        if (p < 0.7f) return lmAccState{0.0f, 0.0f, 0.0f};
        return lmAccState{0.0f, 0.0f, 1.0f + a * std::sin(pi * (p - 0.7f) / 0.3f)};
      });
    }
    Rest(samples, Between(12, 20));
    return samples;
  }

 private:
  static constexpr float pi = 3.14159265f;
  static constexpr float rate = 100.0f;

  template <class Shape>
  void Stroke(Samples& samples, float seconds, Shape shape) {
    const int count = static_cast<int>(seconds * rate);
    for (int i = 0; i < count; ++i) {
      samples.push_back(Noisy(shape(static_cast<float>(i) / static_cast<float>(count))));
    }
  }

  void Rest(Samples& samples, int count) {
    for (int i = 0; i < count; ++i) samples.push_back(Noisy({0.0f, 0.0f, 1.0f}));
  }

  lmAccState Noisy(const lmAccState& a) {
    constexpr float amount = 0.04f;
    return lmAccState{a.accX + Uniform(-amount, amount), a.accY + Uniform(-amount, amount),
                      a.accZ + Uniform(-amount, amount)};
  }

  uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  float Uniform(float low, float high) {
    return low + (high - low) * (static_cast<float>(Next() >> 8) / 16777216.0f);
  }
  int Between(int low, int high) { return low + static_cast<int>(Next() >> 8) % (high - low + 1); }

  uint32_t state_;
};

// ---- scripted motions --------------------------------------------------------------------

// The motions of a text file; false (with a message) when it cannot be read or a line is
// not three numbers.
bool read_script(const std::string& path, std::vector<Samples>& motions) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "gesturetrain: %s is no built-in gesture and no file that can be read\n",
                 path.c_str());
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int bad_line = 0;
  if (GestureTool::ParseMotionScript(text, motions, bad_line)) return true;
  if (bad_line != 0) {
    std::fprintf(stderr, "gesturetrain: %s:%d: expected three numbers x y z\n", path.c_str(),
                 bad_line);
  } else {
    std::fprintf(stderr, "gesturetrain: %s holds no motion\n", path.c_str());
  }
  return false;
}

// ---- training ----------------------------------------------------------------------------

bool write_file(const std::string& path, const uint8_t* bytes, int32_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), size);
  return static_cast<bool>(out);
}

int train(const Arguments& arguments) {
  const int32_t controller_type = arguments.nunchuk ? 1 : 0;
  lm::classifierBuilder builder(arguments.byValue ? lm::classifierBuilder::scoreByValues
                                                  : lm::classifierBuilder::scoreBySteps);
  builder.setControllerType(controller_type);
  builder.setMargin(arguments.margin);
  Performer performer(arguments.seed);
  int examples = 0;
  for (const ClassSource& c : arguments.classes) {
    const int16_t classId = builder.addClass(c.name.c_str());
    std::vector<Samples> motions;
    if (Performer::Knows(c.source)) {
      for (int i = 0; i < arguments.examples; ++i) motions.push_back(performer.Perform(c.source));
    } else if (!read_script(c.source, motions)) {
      return 1;
    }
    for (const Samples& motion : motions) {
      if (classId == lmUndeterminedClass ||
          !GestureTool::TeachExample(builder, classId, controller_type, motion)) {
        std::fprintf(stderr, "gesturetrain: a motion of %s is too short to learn\n",
                     c.name.c_str());
        return 1;
      }
      ++examples;
    }
  }
  lm::gaussianXMotionClassifier* classifier = builder.build();
  lm::serial file(0);
  const bool written =
      classifier != nullptr && file.serialize(classifier, arguments.output.c_str());
  ZiDivu::heapDelete(classifier);
  if (!written) {
    std::fprintf(stderr, "gesturetrain: the classifier could not be made\n");
    return 1;
  }
  if (!write_file(arguments.output, file.getBuffer(), file.getSerialSize())) {
    std::fprintf(stderr, "gesturetrain: cannot write %s\n", arguments.output.c_str());
    return 1;
  }
  std::printf("gesturetrain: %zu classes, %d examples, %d bytes: %s\n", arguments.classes.size(),
              examples, file.getSerialSize(), arguments.output.c_str());
  return 0;
}

void* allocate(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void release(void* block) { std::free(block); }
// The library's banner is not the tool's output.
int quiet(const char* /*format*/, va_list /*args*/) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse(argc, argv, arguments)) return usage();
  const ZiDivu::vPrintFunction printer = ZiDivu::ikVPrintF;
  ZiDivu::ikVPrintF = &quiet;
  lmOpenMemoryCallback(&allocate, &release);
  ZiDivu::ikVPrintF = printer;
  const int result = train(arguments);
  lmClose();
  return result;
}
