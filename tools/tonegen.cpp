// tonegen: builds the sample disc's sounds from text. A tone source names what to write
// and the notes it holds, one statement a line (";" starts a comment):
//
//   sample | stream      an ADPCM sample file, or an ADPCM music stream (stereo, 44,100 Hz)
//   rate HZ              the sample's rate (a sample only; 32,000 by default)
//   note HZ MS [LEVEL]   a sine of that frequency for MS milliseconds at LEVEL (0..1, 0.5)
//   rest MS              silence
//
//   tonegen SOURCE OUTPUT

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/sys_aud_format.h"
#include "tools/lib/adpcm_encoder.h"
#include "tools/lib/sample_file_writer.h"
#include "tools/lib/stream_file_writer.h"

namespace {

constexpr uint32_t kStreamRate = 44100;
constexpr int kStreamChannels = 2;
constexpr uint32_t kDefaultRate = 32000;

struct Tone {
  bool stream = false;
  uint32_t rate = kDefaultRate;
  std::vector<int16_t> mono;
};

void append_note(Tone& tone, double frequency, double milliseconds, double level) {
  const auto count = static_cast<size_t>(milliseconds * tone.rate / 1000.0);
  for (size_t i = 0; i < count; ++i) {
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / tone.rate;
    tone.mono.push_back(static_cast<int16_t>(std::lround(32767.0 * level * std::sin(phase))));
  }
}

// False, with the line number in `error`, for a statement it does not know.
bool parse(std::istream& in, Tone& tone, std::string& error) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    words.imbue(std::locale::classic());
    std::string word;
    if (!(words >> word)) continue;
    double frequency = 0.0;
    double milliseconds = 0.0;
    double level = 0.5;
    if (word == "sample") {
      tone.stream = false;
    } else if (word == "stream") {
      tone.stream = true;
      tone.rate = kStreamRate;
    } else if (word == "rate" && words >> tone.rate && tone.rate > 0) {
    } else if (word == "note" && words >> frequency >> milliseconds) {
      if (!(words >> level)) level = 0.5;
      append_note(tone, frequency, milliseconds, level);
    } else if (word == "rest" && words >> milliseconds) {
      append_note(tone, 0.0, milliseconds, 0.0);
    } else {
      error = "line " + std::to_string(number) + ": not understood";
      return false;
    }
  }
  if (tone.mono.empty()) error = "no notes";
  return !tone.mono.empty();
}

std::vector<uint8_t> sample_file(const Tone& tone) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, 1, tone.rate);
  const std::vector<uint8_t> frames = SfxTool::EncodeAdpcm(tone.mono.data(), tone.mono.size(), 1);
  return SfxTool::WriteSampleFile(format, static_cast<uint32_t>(SfxTool::AdpcmFrameCount(tone.mono.size())),
                                  frames);
}

std::vector<uint8_t> stream_file(const Tone& tone) {
  Sys::Audio::Format format;
  format.Set(Sys::Audio::kFormatKzaAdpcm, kStreamChannels, kStreamRate);
  std::vector<int16_t> stereo;
  for (int16_t sample : tone.mono) {
    stereo.push_back(sample);
    stereo.push_back(sample);
  }
  return StreamTool::WriteStreamFile(format, stereo.data(), tone.mono.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tonegen SOURCE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "tonegen: cannot read %s\n", argv[1]);
    return 1;
  }
  Tone tone;
  std::string error;
  if (!parse(in, tone, error)) {
    std::fprintf(stderr, "tonegen: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes = tone.stream ? stream_file(tone) : sample_file(tone);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "tonegen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
