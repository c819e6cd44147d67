/*
 * Drives the audio mixer through its test hooks and checks the interleaved stereo it emits. It
 * covers silence, playback with looping and one-shot ends, rate conversion, levels with saturating
 * sums and the per-period callback. It also covers voice limits and drop notices, WAV dumps, the
 * remote stream and replacing the DMA callback. Most tests run a whole number of mix periods with
 * RunAudioPeriods, then take the collected output with TakeAudioOutput, which hands it over and
 * empties it. The Mixer fixture brackets each test with Init and Quit and restores the voice limit
 * and output queue.
 */
#include "platform/ax.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace Ax = Plat::Ax;

class Mixer : public ::testing::Test {
 protected:
  // Init comes first; the drain then discards anything collected earlier, so output checks see
  // only this test's periods.
  void SetUp() override {
    Ax::Init();
    Plat::Test::TakeAudioOutput();
  }
  // Quit, then restore the full voice count a test may have lowered and drain leftover output, so
  // the next test starts from the defaults.
  void TearDown() override {
    Ax::Quit();
    Plat::Test::SetAvailableVoices(Ax::kMaxVoices);
    Plat::Test::TakeAudioOutput();
  }

  // A running voice over `samples` at unity volume, centred, at the given ratio.
  Ax::Voice* Play(const std::vector<int16_t>& samples, bool looping, uint32_t ratio = 0x10000) {
    Ax::Voice* voice = Ax::AcquireVoice(31, nullptr, nullptr);
    Ax::AddrRecord addr;
    addr.looping = looping;
    addr.samples = samples.data();
    // end_address is the index of the last sample, not a count: 10 samples give 9.
    addr.end_address = static_cast<uint32_t>(samples.size() - 1);
    Ax::SetVoiceAddr(voice, addr);
    Ax::SrcRecord src;
    // The ratio is 16.16 fixed point split into its halves: 0x10000 steps one source sample per
    // output sample, 0x8000 half a sample and 0x11000 1.0625 samples, as RatioResamplesTheSource
    // expects.
    src.ratio_high = static_cast<uint16_t>(ratio >> 16);
    src.ratio_low = static_cast<uint16_t>(ratio);
    Ax::SetVoiceSrc(voice, src);
    Ax::MixRecord mix;
    // 0x8000 is the unity level; 0x4000 halves a sample, as the saturation test shows with 30000
    // becoming 15000.
    mix.left = mix.right = 0x8000;
    Ax::SetVoiceMix(voice, mix);
    Ax::SetVoiceState(voice, Ax::kStateRunning);
    return voice;
  }

  // Output is interleaved left, right, left, ...; this keeps the even-indexed samples, so a
  // 2n-sample buffer yields n left samples.
  static std::vector<int16_t> Left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    return left;
  }
};

// Sample i is i × 10, so an output value names the source index it came from; 1024 samples reach
// 10230, well within int16.
std::vector<int16_t> Ramp(int count) {
  std::vector<int16_t> samples;
  for (int i = 0; i < count; ++i) samples.push_back(static_cast<int16_t>(i * 10));
  return samples;
}

// With no voice running, two periods give 2 channels × 2 periods × kSamplesPerPeriod zeros, and a
// second take right after finds nothing left.
TEST_F(Mixer, SilenceIsOnePeriodOfStereoZeros) {
  Plat::Test::RunAudioPeriods(2);
  std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
  ASSERT_EQ(out.size(), 2 * 2 * Ax::kSamplesPerPeriod);
  for (int16_t s : out) EXPECT_EQ(s, 0);
  EXPECT_TRUE(Plat::Test::TakeAudioOutput().empty());
}

// A period is 96 samples, as the callback test's addresses show, so the 64-sample ring wraps once:
// output i is ring[i % 64] and the play address ends at 96 % 64 = 32.
TEST_F(Mixer, UnityVoicePlaysItsSamplesAndLoops) {
  std::vector<int16_t> ring = Ramp(64);
  Ax::Voice* voice = Play(ring, true);
  Plat::Test::RunAudioPeriods(1);
  std::vector<int16_t> left = Left(Plat::Test::TakeAudioOutput());
  for (uint32_t i = 0; i < Ax::kSamplesPerPeriod; ++i) EXPECT_EQ(left[i], ring[i % 64]) << i;
  EXPECT_EQ(Ax::GetVoiceCurrentAddr(voice), Ax::kSamplesPerPeriod % 64);
  EXPECT_EQ(Ax::GetVoiceState(voice), Ax::kStateRunning);
}

// step is ratio / 65536 and the expected sample is ring[floor(i × step)], so no interpolation is
// allowed: at 0x11000, output 16 must be ring[17]. At step 2.0 one period reads up to index 190,
// inside the 1024-sample ring, and FreeVoice leaves each case alone in the mix.
TEST_F(Mixer, RatioResamplesTheSource) {
  struct Case {
    uint32_t ratio;
    double step;
  };
  for (Case c : {Case{0x8000, 0.5}, Case{0x20000, 2.0}, Case{0x11000, 1.0625}}) {
    std::vector<int16_t> ring = Ramp(1024);
    Ax::Voice* voice = Play(ring, true, c.ratio);
    Plat::Test::RunAudioPeriods(1);
    std::vector<int16_t> left = Left(Plat::Test::TakeAudioOutput());
    for (uint32_t i = 0; i < Ax::kSamplesPerPeriod; ++i) {
      EXPECT_EQ(left[i], ring[static_cast<size_t>(i * c.step)]) << c.ratio << " " << i;
    }
    Ax::FreeVoice(voice);
  }
}

// With end_address 9, sample 9 is the last heard; from output 10 the voice is silent and it
// already reports stopped after the same period.
TEST_F(Mixer, OneShotVoiceStopsAtItsEnd) {
  std::vector<int16_t> samples(10, 1000);
  Ax::Voice* voice = Play(samples, false);
  Plat::Test::RunAudioPeriods(1);
  std::vector<int16_t> left = Left(Plat::Test::TakeAudioOutput());
  EXPECT_EQ(left[9], 1000);
  EXPECT_EQ(left[10], 0);
  EXPECT_EQ(Ax::GetVoiceState(voice), Ax::kStateStopped);
}

// Left: a at unity gives 30000 and b at 0x4000 gives 15000, their 45000 clamped to 32767. Right:
// b's right level is 0, so only a's 30000. Once a stops, b alone leaves 15000 and 0.
TEST_F(Mixer, LevelsScaleAndVoicesSumWithSaturation) {
  std::vector<int16_t> loud(8, 30000);
  Ax::Voice* a = Play(loud, true);
  Ax::Voice* b = Play(loud, true);
  Ax::MixRecord half;
  half.left = 0x4000;
  half.right = 0;
  Ax::SetVoiceMix(b, half);
  Plat::Test::RunAudioPeriods(1);
  std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
  EXPECT_EQ(out[0], 32767);  // 30000 + 15000 saturates
  EXPECT_EQ(out[1], 30000);
  Ax::SetVoiceState(a, Ax::kStateStopped);
  Plat::Test::RunAudioPeriods(1);
  out = Plat::Test::TakeAudioOutput();
  EXPECT_EQ(out[0], 15000);
  EXPECT_EQ(out[1], 0);
}

// Globals because the callback takes no arguments; note_address records where the watched voice
// stands each time the mixer calls it.
std::vector<uint32_t> g_seen_addresses;
Ax::Voice* g_watched = nullptr;
void note_address() { g_seen_addresses.push_back(Ax::GetVoiceCurrentAddr(g_watched)); }

// Addresses 0, 96, 192 show the callback sees the voice before each period advances it.
// Registering nullptr returns the callback it replaces and leaves none registered.
TEST_F(Mixer, CallbackRunsBeforeEachPeriodsMix) {
  std::vector<int16_t> ring = Ramp(1024);
  g_watched = Play(ring, true);
  g_seen_addresses.clear();
  Ax::RegisterCallback(note_address);
  Plat::Test::RunAudioPeriods(3);
  EXPECT_EQ(g_seen_addresses, (std::vector<uint32_t>{0, 96, 192}));
  EXPECT_EQ(Ax::RegisterCallback(nullptr), note_address);
}

// Set by the drop callback, which receives the voice being dropped.
Ax::Voice* g_dropped = nullptr;
void note_drop(Ax::Voice* voice) { g_dropped = voice; }

// With the limit at 1 a second acquire fails; DropVoice must hand the voice to its drop callback
// and free its slot, since a new acquire then succeeds.
TEST_F(Mixer, VoicesRunOutAndDropsReachTheOwner) {
  Plat::Test::SetAvailableVoices(1);
  int owner = 0;
  Ax::Voice* voice = Ax::AcquireVoice(31, note_drop, &owner);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(Ax::GetVoiceUser(voice), &owner);
  EXPECT_EQ(Ax::AcquireVoice(31, nullptr, nullptr), nullptr);
  Plat::Test::DropVoice(voice);
  EXPECT_EQ(g_dropped, voice);
  EXPECT_NE(Ax::AcquireVoice(31, nullptr, nullptr), nullptr);
}

// Four samples make 8 data bytes after the 44-byte header. In the RIFF layout the channel count
// sits at byte 22 and the sample rate starts at byte 24; data from byte 44 is little-endian, so -2
// is FE FF at 46 and 0x1234 starts with 34 at 48.
TEST_F(Mixer, WavFileHoldsTheSamples) {
  std::string path = (std::filesystem::temp_directory_path() / "ax_test_out.wav").string();
  ASSERT_TRUE(Plat::Test::WriteWav(path, {1, -2, 0x1234, 0}));
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  ASSERT_EQ(bytes.size(), 44u + 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(bytes[24] | bytes[25] << 8, 32000 & 0xFFFF);
  EXPECT_EQ(bytes[22], 2);
  EXPECT_EQ(bytes[46], 0xFE);
  EXPECT_EQ(bytes[47], 0xFF);
  EXPECT_EQ(bytes[48], 0x34);
}

// Remote level 0x4000 on channel 1 halves 8000 to 4000, and the remote stream gets 288 samples per
// 1536 mixed, 3 in 16. Channel 0 reads zeros, RmtAdvancePtr(280) leaves 8 of the 288 to read, and
// channel 7 yields none.
TEST_F(Mixer, RemoteOutputCarriesVoicesAtTheirRemoteLevelsAtTheRemoteRate) {
  std::vector<int16_t> loud(16, 8000);
  Ax::Voice* voice = Play(loud, true);
  Ax::RmtMixRecord remote_mix;
  remote_mix.main[1] = 0x4000;
  Ax::SetVoiceRmtMix(voice, remote_mix);
  Ax::SetVoiceRmtOn(voice, 1);
  // 16 periods are 1,536 output samples: 288 remote samples.
  Plat::Test::RunAudioPeriods(16);
  int16_t block[300];
  EXPECT_EQ(Ax::RmtGetSamples(1, block, 300), 288u);
  EXPECT_EQ(block[0], 4000);
  EXPECT_EQ(block[287], 4000);
  EXPECT_EQ(Ax::RmtGetSamples(0, block, 40), 40u);
  EXPECT_EQ(block[0], 0);
  Ax::RmtAdvancePtr(280);
  EXPECT_EQ(Ax::RmtGetSamples(1, block, 40), 8u);
  EXPECT_EQ(Ax::RmtGetSamples(7, block, 40), 0u);
}

}  // namespace

namespace {

// State for replace_output, which as a plain function gets no context: the buffer it puts out and
// the voice library's DMA callback it calls first.
const int16_t* s_movie_buffer = nullptr;
Ax::DmaCallback s_voice_dma = nullptr;

// Lets the voice library mix, then puts a buffer of its own out instead.
void replace_output() {
  // Calling the saved callback first keeps the library mixing into its own buffers; the DMA
  // started after it decides what is heard.
  s_voice_dma();
  Ax::AiInitDma(s_movie_buffer, Ax::kDmaBufferBytes);
  Ax::AiStartDma();
}

// The first period shows that the library's buffer and the output agree. Registering
// replace_output returns the previous callback, and own holds one stereo period of -7, so two
// periods give 4 × kSamplesPerPeriod values of -7. Restoring the library's callback then returns
// replace_output.
TEST_F(Mixer, TheOutputIsTheBufferTheLastDmaStartNamed) {
  std::vector<int16_t> ring(64, 500);
  Play(ring, true);
  Plat::Test::RunAudioPeriods(1);
  const int16_t* voice_buffer = Ax::AiGetDmaStartAddr();
  ASSERT_NE(voice_buffer, nullptr);
  EXPECT_EQ(voice_buffer[0], 500);
  EXPECT_EQ(Plat::Test::TakeAudioOutput()[0], 500);

  std::vector<int16_t> own(2 * Ax::kSamplesPerPeriod, -7);
  s_movie_buffer = own.data();
  s_voice_dma = Ax::AiRegisterDmaCallback(&replace_output);
  ASSERT_NE(s_voice_dma, nullptr);
  Plat::Test::RunAudioPeriods(2);
  const std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
  ASSERT_EQ(out.size(), 4 * Ax::kSamplesPerPeriod);
  for (int16_t s : out) EXPECT_EQ(s, -7);
  // The voice library went on mixing into its own two buffers meanwhile.
  EXPECT_EQ(Ax::AiRegisterDmaCallback(s_voice_dma), &replace_output);
  EXPECT_EQ(voice_buffer[0], 500);
}

// With the callback removed no new DMA is started, so the next period repeats the 300s of the last
// buffer; the saved callback is put back afterwards.
TEST_F(Mixer, WithoutADmaCallbackTheLastBufferRepeats) {
  std::vector<int16_t> ring(64, 300);
  Play(ring, true);
  Plat::Test::RunAudioPeriods(1);
  Plat::Test::TakeAudioOutput();
  const Ax::DmaCallback voice = Ax::AiRegisterDmaCallback(nullptr);
  Plat::Test::RunAudioPeriods(1);
  EXPECT_EQ(Plat::Test::TakeAudioOutput()[0], 300);
  Ax::AiRegisterDmaCallback(voice);
}

}  // namespace
