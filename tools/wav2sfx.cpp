// wav2sfx: turns a 16-bit PCM WAV file (mono or stereo) into an ADPCM sample file for the
// sample disc ("audio/<name>.sfx.wii").
//
//   wav2sfx [--little-endian] INPUT.wav OUTPUT
//
// --little-endian writes the header in the other byte order (the console's is big-endian).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/sys_aud_format.h"
#include "tools/lib/adpcm_encoder.h"
#include "tools/lib/sample_file_writer.h"
#include "tools/lib/wav_reader.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: wav2sfx [--little-endian] INPUT.wav OUTPUT\n");
  return 2;
}

// A read error fails, while an empty file gives empty bytes and true, which ReadWav then rejects.
bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Bytes::Order order = Bytes::Order::Big;
  std::vector<const char*> positional;
  // The option and the positional arguments may come in any order; any other word starting with
  // "--" is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--little-endian") {
      order = Bytes::Order::Little;
    } else if (argument.starts_with("--")) {
      return usage();
    } else {
      positional.push_back(argv[i]);
    }
  }
  // Exactly two positionals, taken as input then output.
  if (positional.size() != 2) return usage();

  std::vector<uint8_t> wav;
  if (!read_file(positional[0], wav)) {
    std::fprintf(stderr, "wav2sfx: cannot read %s\n", positional[0]);
    return 1;
  }
  SfxTool::PcmSound sound;
  if (!SfxTool::ReadWav(wav, sound)) {
    std::fprintf(stderr, "wav2sfx: %s is not a 16-bit PCM WAV file of one or two channels\n",
                 positional[0]);
    return 1;
  }
  // Frames are counted from sample times, that is samples per channel, not from interleaved
  // samples.
  const size_t frame_count = SfxTool::AdpcmFrameCount(sound.SampleTimes());
  // WriteSampleFile is given the count as uint32_t; this keeps it within 31 bits.
  if (frame_count > 0x7FFFFFFF) {
    std::fprintf(stderr, "wav2sfx: %s is too long\n", positional[0]);
    return 1;
  }
  Sys::Audio::Format format;
  // The sample file keeps the WAV's own channel count and rate.
  format.Set(Sys::Audio::kFormatKzaAdpcm, sound.channels, sound.rate);
  const std::vector<uint8_t> frames =
      SfxTool::EncodeAdpcm(sound.samples.data(), sound.SampleTimes(), sound.channels);
  const std::vector<uint8_t> file = SfxTool::WriteSampleFile(
      format, static_cast<uint32_t>(frame_count), frames, order);
  // The output is opened only after reading and parsing succeed, so a rejected input leaves no
  // output file created or truncated.
  if (!write_file(positional[1], file)) {
    std::fprintf(stderr, "wav2sfx: cannot write %s\n", positional[1]);
    return 1;
  }
  return 0;
}
