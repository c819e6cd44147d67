// The WAV-to-sample converter, run as the disc build runs it, its files loaded back as the
// game loads samples; and the WAV reader's refusals of files it must not trust.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/adpcm.h"
#include "core/sys_aud_sample.h"
#include "tests/support/byte_builder.h"
#include "tests/support/wad_manager_disc.h"
#include "tests/support/tool_run.h"
#include "tools/lib/wav_reader.h"

namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

// The defaults describe a valid file: uncompressed PCM (tag 1), mono, 22050 Hz, 16-bit. Each test
// case changes one field to break one rule.
struct WavShape {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  bool data_first = false;
  int64_t data_size = -1;  // the size written for the data chunk; -1 writes the true one
  bool extra_chunk = false;  // an odd-sized chunk before the data, padded
};

// The samples are always written as 16-bit values, whatever shape.bits says, so only the header
// fields change between cases.
Blob wav(const std::vector<int16_t>& samples, const WavShape& shape = {}) {
  Support::ByteBuilder fmt(Bytes::Order::Little);
  fmt.Text("fmt ", false).U32(16).U16(shape.tag).U16(shape.channels).U32(shape.rate);
  // Byte rate and block align follow the header's own fields; with the defaults that gives 22050 *
  // 1 * 16 / 8 = 44100 and 1 * 16 / 8 = 2.
  fmt.U32(shape.rate * shape.channels * shape.bits / 8);
  fmt.U16(static_cast<uint16_t>(shape.channels * shape.bits / 8)).U16(shape.bits);
  Support::ByteBuilder data(Bytes::Order::Little);
  data.Text("data", false);
  // By default the size is 2 bytes for each int16 value, counted across all channels.
  data.U32(shape.data_size >= 0 ? static_cast<uint32_t>(shape.data_size)
                                : static_cast<uint32_t>(2 * samples.size()));
  for (int16_t s : samples) data.S16(s);
  Support::ByteBuilder body(Bytes::Order::Little);
  body.Text("WAVE", false);
  // With data_first the order becomes data, fmt, then any LIST chunk; otherwise it is fmt, any
  // LIST chunk, then data.
  if (shape.data_first) body.Raw(data.Take()).Raw(fmt.Take());
  else body.Raw(fmt.Take());
  // The LIST chunk declares 3 bytes and carries a fourth zero byte as RIFF's even-length padding,
  // so a reader has to skip the pad to find the next chunk.
  if (shape.extra_chunk) body.Text("LIST", false).U32(3).U8(1).U8(2).U8(3).U8(0);
  if (!shape.data_first) body.Raw(data.Take());
  const Blob inner = body.Take();
  Support::ByteBuilder file(Bytes::Order::Little);
  // The RIFF size counts everything after the size field, "WAVE" included.
  file.Text("RIFF", false).U32(static_cast<uint32_t>(inner.size())).Raw(inner);
  return file.Take();
}

// The values are interleaved by channel: channel 0 at 300 Hz and every other channel at 500 Hz,
// with an amplitude of 16000 on a 22050 Hz clock.
std::vector<int16_t> sine(size_t times, int channels) {
  std::vector<int16_t> out;
  for (size_t t = 0; t < times; ++t) {
    for (int c = 0; c < channels; ++c) {
      const double phase = 2.0 * M_PI * static_cast<double>(t) * (c == 0 ? 300.0 : 500.0) / 22050.0;
      out.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(phase))));
    }
  }
  return out;
}

fs::path converter() { return Support::BuiltTool("wav2sfx"); }

std::string shell_word(const fs::path& path) { return Support::ShellWord(path.string()); }

int run_converter(const std::string& arguments) {
  return Support::RunTool(converter(), arguments);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Wav2sfx : public Support::WadManagerTest {
 protected:
  void SetUp() override {
    WadManagerTest::SetUp();
    ASSERT_TRUE(fs::exists(converter())) << "build the wav2sfx tool first: " << converter();
  }

  // Converts the WAV and loads the result as the sample "tone".
  Spt::Ref<Sys::Audio::Sample> ConvertAndLoad(const Blob& wav_bytes, const char* flags = "") {
    // The converter writes its output here, and the output is then packed as "audio/tone.sfx.wii"
    // into sounds.wad, so the sample goes through the archive and the loader just as the game's
    // samples do.
    const fs::path input = fs::path(work_.Path()) / "tone.wav";
    const fs::path output = fs::path(work_.Path()) / "tone.sfx.wii";
    work_.Write("tone.wav", wav_bytes);
    EXPECT_EQ(run_converter(std::string(flags) + " " + shell_word(input) + " " +
                            shell_word(output)),
              0);
    WriteArchive("sounds.wad", {{"audio/tone.sfx.wii", read_text(output)}});
    EXPECT_EQ(Load("sounds.wad"), Wad::Job::kDone);
    // The sample is found by its bare name "tone" once the archive is loaded.
    return Spt::Ref<Sys::Audio::Sample>(Sys::Audio::LoadSample("tone"));
  }

  Support::DiscFolder work_;
};

// Decodes the whole sample and checks each channel against the input.
void expect_follows(const Sys::Audio::Sample& sample, const std::vector<int16_t>& input,
                    int channels) {
  // times is the count of values per channel, and each frame decodes to 28 of them. For 500 mono
  // values, 18 frames give 504, so the padded tail is not compared.
  const size_t times = input.size() / channels;
  const size_t decoded = static_cast<size_t>(sample.FrameCount()) * 28;
  ASSERT_GE(decoded, times);
  std::vector<int16_t> left(decoded);
  std::vector<int16_t> right(decoded);
  // Mono passes no right buffer; stereo decodes each channel into its own buffer.
  Sys::Audio::DecodeFrames(sample.GetFormat(), left.data(),
                           channels == 2 ? right.data() : nullptr, sample.Data(),
                           sample.FrameCount());
  int worst = 0;
  for (size_t t = 0; t < times; ++t) {
    worst = std::max(worst, std::abs(left[t] - input[t * channels]));
    if (channels == 2) worst = std::max(worst, std::abs(right[t] - input[t * channels + 1]));
  }
  // ADPCM is lossy, so each decoded value may be off by up to 2000 against an amplitude of 16000.
  EXPECT_LT(worst, 2000);
}

TEST_F(Wav2sfx, MonoWavBecomesALoadableAdpcmSample) {
  const std::vector<int16_t> input = sine(500, 1);
  Spt::Ref<Sys::Audio::Sample> sample = ConvertAndLoad(wav(input));
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->GetFormat().type, Sys::Audio::kFormatKzaAdpcm);
  EXPECT_EQ(sample->GetFormat().channels, 1);
  EXPECT_EQ(sample->GetFormat().rate, 22050u);
  // 17 frames hold 476 values, too few for 500, so an 18th frame is needed.
  EXPECT_EQ(sample->FrameCount(), 18);  // 500 samples, the last frame padded
  expect_follows(*sample, input, 1);
}

TEST_F(Wav2sfx, StereoWavWrittenLittleEndianLoadsToo) {
  const std::vector<int16_t> input = sine(300, 2);
  Spt::Ref<Sys::Audio::Sample> sample =
      ConvertAndLoad(wav(input, {.channels = 2, .extra_chunk = true}), "--little-endian");
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->GetFormat().channels, 2);
  EXPECT_EQ(sample->GetFormat().bytes_per_frame, Sys::Audio::kAdpcmStereoFrameBytes);
  EXPECT_EQ(sample->FrameCount(), 11);
  expect_follows(*sample, input, 2);
}

TEST_F(Wav2sfx, RefusesABadWavAndWritesNothing) {
  const fs::path output = fs::path(work_.Path()) / "bad.sfx.wii";
  // bits = 8 is declared while the data is still 16-bit, and the converter must exit with 1
  // without writing any output.
  work_.Write("bad.wav", wav(sine(100, 1), {.bits = 8}));
  EXPECT_EQ(run_converter(shell_word(fs::path(work_.Path()) / "bad.wav") + " " +
                          shell_word(output)),
            1);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(run_converter(shell_word(fs::path(work_.Path()) / "missing.wav") + " " +
                          shell_word(output)),
            1);
  // A wrong argument count gives 2, the usage status, not 1.
  EXPECT_EQ(run_converter("only-one-argument"), 2);
}

struct BadWav {
  const char* name;
  Blob bytes;
};

// Drops bytes from the end. The caller must pass a drop no larger than the blob's size.
Blob truncated(Blob bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// Offset 0 is the 'R' of "RIFF" and offset 8 the 'W' of "WAVE".
Blob with_byte(Blob bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(WavReader, RefusesWhatItCannotTrust) {
  const std::vector<int16_t> input = sine(40, 1);
  // "data past the end" declares 82 bytes while 80 are present. 158 bytes is 79 values, which is
  // no whole number of 4-byte stereo sample times. Truncating by one byte leaves the RIFF size one
  // byte larger than the file.
  const std::vector<BadWav> cases = {
      {"not RIFF", with_byte(wav(input), 0, 'X')},
      {"not WAVE", with_byte(wav(input), 8, 'X')},
      {"compressed", wav(input, {.tag = 2})},
      {"8-bit", wav(input, {.bits = 8})},
      {"three channels", wav(sine(40, 3), {.channels = 3})},
      {"no channels", wav(input, {.channels = 0})},
      {"zero rate", wav(input, {.rate = 0})},
      {"data before format", wav(input, {.data_first = true})},
      {"data past the end", wav(input, {.data_size = 2 * 40 + 2})},
      {"data size not whole sample times", wav(sine(40, 2), {.channels = 2, .data_size = 158})},
      {"RIFF size past the end", truncated(wav(input), 1)},
      {"empty", {}},
  };
  for (const BadWav& c : cases) {
    SfxTool::PcmSound sound;
    // The 7 is a sentinel: a refused file must leave the output untouched.
    sound.channels = 7;
    EXPECT_FALSE(SfxTool::ReadWav(c.bytes, sound)) << c.name;
    EXPECT_EQ(sound.channels, 7) << c.name;
  }
}

TEST(WavReader, ReadsSamplesInOrderPastOtherChunks) {
  // The extremes of the int16 range check that samples are read as signed little-endian values; as
  // two channels, the four values make two sample times.
  const std::vector<int16_t> input = {1, -2, 32767, -32768};
  SfxTool::PcmSound sound;
  ASSERT_TRUE(SfxTool::ReadWav(wav(input, {.channels = 2, .rate = 8000, .extra_chunk = true}),
                               sound));
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 8000u);
  EXPECT_EQ(sound.samples, input);
  EXPECT_EQ(sound.SampleTimes(), 2u);
}

}  // namespace
