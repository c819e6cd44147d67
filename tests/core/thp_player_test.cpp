// The movie player over movies the tests write: opening and refusing files, the memory it
// needs, pacing by the retrace, the selected sound track and its mix, decoding that lags,
// stopping and preparing again, bad frame sizes, and the picture's colours.

#include "core/thp_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/bytes.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/vi.h"
#include "tests/support/disc_folder.h"
#include "tests/support/gx_canvas.h"
#include "tests/support/host_threads.h"
#include "tests/support/movie_writer.h"

namespace {

using Support::Movie;
using Support::MovieSpec;
namespace Gx = Plat::Gx;

constexpr const char* kPath = "movies/test.thp";

class MoviePlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::SetTime(0);
    Plat::Dvd::Init();
    Plat::Test::ResetDrive();
    ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
    Plat::Ax::Init();
    Plat::Test::TakeAudioOutput();
  }
  void TearDown() override {
    THPPlayerStop();
    THPPlayerClose();
    THPPlayerQuit();
    Plat::Test::ResetVideo();
    Plat::Ax::Quit();
    Plat::Test::TakeAudioOutput();
    Plat::Test::ResetDrive();
  }

  // The output format goes in before Vi::Init, so each test picks NTSC or PAL before the retrace
  // interrupt starts.
  void StartVideo(uint32_t tv_format) {
    Plat::Test::SetVideoOutput({tv_format, false});
    Plat::Vi::Init();
  }

  void Write(const Movie& movie) { disc_.Write(kPath, movie.bytes); }

  // Init and Open are chained, so a failed Init never reaches Open. on_memory 0 streams frames
  // through read buffers; 1 loads the whole movie data, as the memory test's second half shows.
  bool Open(const Movie& movie, int audio_system = 0, int on_memory = 0) {
    Write(movie);
    return THPPlayerInit(audio_system) && THPPlayerOpen(kPath, on_memory);
  }

  bool Prepare(int frame = 0, int flags = 0, int track = 0) {
    // The player wants a 32-byte-aligned buffer, so 32 spare bytes are taken and the start is
    // moved up: an address ending in 20 is moved by 12, and one already aligned by (32 - 0) % 32 =
    // 0, not 32.
    memory_.assign(THPPlayerCalcNeedMemory() + 32, 0);
    const auto address = reinterpret_cast<uintptr_t>(memory_.data());
    if (!THPPlayerSetBuffer(memory_.data() + (32 - address % 32) % 32)) return false;
    return THPPlayerPrepare(frame, flags, track);
  }

  bool OpenAndPlay(const Movie& movie, int audio_system = 0, int track = 0) {
    if (!Open(movie, audio_system) || !Prepare(0, 0, track)) return false;
    return THPPlayerPlay();
  }

  // One retrace, then the threads catch up; with `draw` the used pictures are freed.
  static void Retrace(bool draw = true, uint32_t audio_periods = 0) {
    // The retrace runs before the audio periods, and each step waits for the threads, so reading,
    // decoding and mixing have settled before the picture is freed or inspected.
    Plat::Test::RunRetraces(1);
    Plat::Test::WaitUntilThreadsBlocked();
    if (audio_periods > 0) {
      Plat::Test::RunAudioPeriods(audio_periods);
      Plat::Test::WaitUntilThreadsBlocked();
    }
    if (draw) THPPlayerDrawDone();
    Plat::Test::WaitUntilThreadsBlocked();
  }

  // -1 means no texture set is on show yet, so the tests can tell "nothing shown" from frame 0.
  static int32_t Shown() {
    const THPTextureSet* set = ActivePlayer.disp_texture_set;
    return set != nullptr ? set->frame_number : -1;
  }

  static MovieSpec Silent(uint32_t frames, float rate = 29.97f) {
    MovieSpec spec;
    spec.frame_rate = rate;
    spec.frames = Support::SolidFrames(frames, {90, 120, 150, 255});
    return spec;
  }

  // Every frame carries `samples` samples for each of `tracks` tracks, and the tracks differ so a
  // test can tell them apart.
  static MovieSpec WithSound(uint32_t frames, uint32_t tracks, uint32_t samples, float rate = 29.97f) {
    MovieSpec spec;
    spec.frame_rate = rate;
    spec.sound = true;
    spec.tracks = tracks;
    spec.frames = Support::SolidFrames(frames, {90, 120, 150, 255}, tracks, samples, 2);
    return spec;
  }

  Support::DiscFolder disc_;
  Support::GxCanvas canvas_;  // a FIFO the graphics processor runs at once
  std::vector<uint8_t> memory_;
};

// ---- Opening ----

struct Damage {
  const char* what;
  uint32_t offset;
  uint32_t value;
};

class MovieOpenRefusal : public MoviePlayer, public ::testing::WithParamInterface<Damage> {};

TEST_P(MovieOpenRefusal, FailsAndLeavesNoFileOpen) {
  MovieSpec spec = Silent(2);
  spec.sound = true;
  spec.frames = Support::SolidFrames(2, {0, 0, 0, 255}, 1, 4, 2);
  Movie movie = Support::WriteMovie(spec);
  // One big-endian word of the header is overwritten at the case's offset; every other byte stays
  // as written.
  Bytes::StoreBE32(movie.bytes.data() + GetParam().offset, GetParam().value);
  EXPECT_FALSE(Open(movie)) << GetParam().what;
  EXPECT_FALSE(ActivePlayer.open);
  // A refused open must also leave no memory requirement behind.
  EXPECT_EQ(THPPlayerCalcNeedMemory(), 0u);
  // Nothing stayed open: the good movie opens in its place.
  Write(Support::WriteMovie(spec));
  // THPPlayerOpen is called without a new Init: the player is still initialised, so a failed open
  // must have closed the file it started on.
  EXPECT_TRUE(THPPlayerOpen(kPath, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MovieOpenRefusal,
    ::testing::Values(Damage{"version", 4, 0x10000}, Damage{"identifier", 0, 0x54485100},
                      Damage{"component type 2", 52, 0x0002FFFF}, Damage{"no frames", 20, 0},
                      Damage{"frame rate 0", 16, 0}, Damage{"negative frame rate", 16, 0xBF800000},
                      Damage{"width 0", 68, 0}, Damage{"height 0", 72, 0},
                      Damage{"read buffers past 32 bits", 8, 0x7FFF'FFF0},
                      Damage{"texture sets past 32 bits", 68, 0x1000'0000}));

TEST_F(MoviePlayer, NeedsMemoryForTheReadBuffersTexturesSoundAndDecoder) {
  MovieSpec spec = WithSound(1, 1, 4);
  spec.width = 320;
  spec.height = 240;
  Movie movie = Support::WriteMovie(spec);
  Bytes::StoreBE32(movie.bytes.data() + Plat::Thp::kHeaderLargestFrame, 10'000);
  Bytes::StoreBE32(movie.bytes.data() + Plat::Thp::kHeaderLargestSamples, 1'600);
  ASSERT_TRUE(Open(movie));
  // 10 read buffers of the largest frame rounded up to 32 (10,000 → 10,016); 3 texture sets of 320
  // × 240 = 76,800 bytes plus two planes of a quarter of that (19,200); 6 sound buffers of 1,600
  // samples at 4 bytes (6,400); and 4,096 bytes of decoder memory.
  EXPECT_EQ(THPPlayerCalcNeedMemory(), 10u * 10'016 + 3 * (76'800 + 2 * 19'200) + 6 * 6'400 + 4'096);
  // 100,160 + 345,600 + 38,400 + 4,096 = 488,256.
  EXPECT_EQ(THPPlayerCalcNeedMemory(), 488'256u);

  ASSERT_TRUE(THPPlayerClose());
  ASSERT_TRUE(THPPlayerOpen(kPath, 1));
  const uint32_t data = Bytes::LoadBE32(movie.bytes.data() + Plat::Thp::kHeaderMovieDataSize);
  // Loaded whole, the movie data rounded up to 32 takes the place of the ten read buffers, while
  // textures, sound and decoder memory stay the same.
  EXPECT_EQ(THPPlayerCalcNeedMemory(), (data + 31) / 32 * 32 + 345'600 + 38'400 + 4'096);
}

// ---- Pacing ----

struct Pace {
  const char* what;
  float rate;
  uint32_t tv_format;
};

class MoviePace : public MoviePlayer, public ::testing::WithParamInterface<Pace> {};

TEST_P(MoviePace, AProgressiveMovieTakesANewFrameEverySecondRetrace) {
  StartVideo(GetParam().tv_format);
  ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(Silent(30, GetParam().rate))));
  std::vector<int32_t> shown;
  // 24 retraces are enough for at least 10 changes, even with a start-up delay before the first
  // frame.
  for (int i = 0; i < 24; ++i) {
    Retrace();
    shown.push_back(Shown());
  }
  int changes = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    if (shown[i] == shown[i - 1]) continue;
    ++changes;
    // A frame is never skipped, and a change never follows a change. At 29.97 on 60 Hz and at 25
    // on 50 Hz, that holds a frame for two retraces.
    EXPECT_EQ(shown[i], shown[i - 1] + 1) << i;
    EXPECT_TRUE(i < 2 || shown[i - 1] == shown[i - 2]) << "two new frames in a row at " << i;
  }
  EXPECT_GE(changes, 10);
}

INSTANTIATE_TEST_SUITE_P(Consoles, MoviePace,
                         ::testing::Values(Pace{"29.97 on 60 Hz", 29.97f, Plat::Vi::kTvFormatNtsc},
                                           Pace{"25 on PAL", 25.0f, Plat::Vi::kTvFormatPal}));

TEST_F(MoviePlayer, AnInterlacedMovieStartsOnTheRetraceWhoseNextFieldMatches) {
  StartVideo(Plat::Vi::kTvFormatPal);
  // Both field orders are played at 50 frames a second on PAL; each pass closes and quits so the
  // next starts from Init.
  for (uint32_t type : {Plat::Thp::kVideoInterlaced, Plat::Thp::kVideoInterlaced | Plat::Thp::kVideoOddFieldFirst}) {
    MovieSpec spec = Silent(6, 50.0f);
    spec.video_type = type;
    ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(spec)));
    const uint32_t wanted = (type & Plat::Thp::kVideoOddFieldFirst) != 0 ? 1 : 0;
    int retraces = 0;
    while (Shown() < 0 && retraces++ < 6) Retrace();
    ASSERT_EQ(Shown(), 0);
    // Field 1 is wanted when the movie is odd-field first, and field 0 otherwise.
    EXPECT_EQ(Plat::Vi::GetNextField(), wanted) << type;
    THPPlayerStop();
    THPPlayerClose();
    THPPlayerQuit();
  }
}

// ---- Sound ----

std::vector<int16_t> LeftSide(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> left;
  // The even indexes of interleaved stereo samples, so index 0 and every second one after it.
  for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
  return left;
}

TEST_F(MoviePlayer, OnlyTheSelectedTrackReachesTheOutput) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  // Four tracks are written and track 2 is selected.
  ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(WithSound(12, 4, 192)), 0, 2));
  for (int i = 0; i < 20; ++i) Retrace(true, 4);
  const std::vector<int16_t> out = Plat::Test::TakeAudioOutput();
  int movie_samples = 0;
  for (int16_t s : out) {
    // Zero samples come before and after the movie; only the rest are checked.
    if (s == 0) continue;
    ++movie_samples;
    ASSERT_GE(s, 3000);
    ASSERT_LT(s, 3100);
  }
  // The count must exceed one track's worth of 12 frames × 192 samples, or the movie barely
  // played.
  EXPECT_GT(movie_samples, 12 * 192);
}

TEST(MovieVolume, TheTableFollowsTheSquareOfTheVolume) {
  const std::vector<uint16_t> head(VolumeTable.begin(), VolumeTable.begin() + 8);
  EXPECT_EQ(head, (std::vector<uint16_t>{0, 2, 8, 18, 32, 50, 73, 99}));
  EXPECT_EQ(VolumeTable[125], 31'744);
  EXPECT_EQ(VolumeTable[126], 32'254);
  EXPECT_EQ(VolumeTable[127], 32'768);
  // 16,129 is 127², so entry 127 is exactly 32,768 and entry 2 is 32,768 × 4 / 16,129 = 8.12,
  // truncated to 8.
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(VolumeTable[i], 32'768u * i * i / 16'129u) << i;
}

// The game's sound: one voice over `ring`, at unity.
class GameSound {
 public:
  explicit GameSound(std::vector<int16_t> ring) : ring_(std::move(ring)) {
    // The voice gets priority 31 and no callback.
    voice_ = Plat::Ax::AcquireVoice(31, nullptr, nullptr);
    Plat::Ax::AddrRecord addr;
    addr.looping = true;
    addr.samples = ring_.data();
    // The end address is the index of the last sample, so the loop covers the whole ring.
    addr.end_address = static_cast<uint32_t>(ring_.size() - 1);
    Plat::Ax::SetVoiceAddr(voice_, addr);
    Plat::Ax::MixRecord mix;
    mix.left = mix.right = 0x8000;
    Plat::Ax::SetVoiceMix(voice_, mix);
    Plat::Ax::SetVoiceState(voice_, Plat::Ax::kStateRunning);
  }
  ~GameSound() { Plat::Ax::FreeVoice(voice_); }

 private:
  std::vector<int16_t> ring_;
  Plat::Ax::Voice* voice_ = nullptr;
};

struct MixCase {
  int16_t movie;
  int16_t game;
  int16_t expected;
};

class MovieMix : public MoviePlayer, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MovieMix, AtFullVolumeMovieSamplesAddToTheGameSoundClamped) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  MovieSpec spec = WithSound(8, 1, 192);
  for (Support::MovieFrame& frame : spec.frames) frame.tracks[0].assign(2 * 192, GetParam().movie);
  // A 96-sample ring of one level, so the game's sound is constant and any other value comes from
  // the mix.
  const GameSound game(std::vector<int16_t>(96, GetParam().game));
  // Audio system 1 mixes the movie onto the game's output, unlike the default used elsewhere.
  ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(spec), 1));
  for (int i = 0; i < 10; ++i) Retrace(true, 4);
  const std::vector<int16_t> out = LeftSide(Plat::Test::TakeAudioOutput());
  const auto mixed = std::count(out.begin(), out.end(), GetParam().expected);
  EXPECT_GT(mixed, 4 * 192);
  // Only three levels may appear: the game alone before or after the movie, silence, or the mixed
  // sum.
  for (int16_t s : out) ASSERT_TRUE(s == GetParam().expected || s == GetParam().game || s == 0) << s;
}

INSTANTIATE_TEST_SUITE_P(Levels, MovieMix,
                         ::testing::Values(MixCase{1234, 0, 1234}, MixCase{30000, 10000, 32767},
                                           MixCase{-30000, -10000, -32768}, MixCase{-500, 700, 200}));

TEST_F(MoviePlayer, AudioSystemOneMixesOntoTheGameBufferOfThePreviousInterrupt) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  std::vector<int16_t> ring(96, 100);
  ring.resize(192, 200);  // 100 in even periods, 200 in odd ones
  const GameSound game(ring);
  MovieSpec spec = WithSound(8, 1, 192);
  for (Support::MovieFrame& frame : spec.frames) frame.tracks[0].assign(2 * 192, 1000);
  ASSERT_TRUE(Open(Support::WriteMovie(spec), 1));
  // Output from opening and preparing is thrown away twice, so that `out` starts at the first
  // period after Play.
  Plat::Test::TakeAudioOutput();
  ASSERT_TRUE(Prepare());
  ASSERT_TRUE(THPPlayerPlay());
  Plat::Test::TakeAudioOutput();
  for (int i = 0; i < 8; ++i) Retrace(true, 2);  // an even count: period 0 of each batch is even
  const std::vector<int16_t> out = LeftSide(Plat::Test::TakeAudioOutput());
  // 8 retraces × 2 periods × 96 left samples each.
  ASSERT_EQ(out.size(), 8u * 2 * 96);
  int with_movie = 0;
  // Period 0 has no previous period inside `out`, so it is skipped.
  for (size_t period = 1; period < out.size() / 96; ++period) {
    // An odd period follows an even one, whose game level is 100; an even period follows an odd
    // one at 200. A movie sample must sit on that previous level, +1,000 when the movie played.
    const int16_t previous = period % 2 == 1 ? 100 : 200;
    for (size_t i = period * 96; i < (period + 1) * 96; ++i) {
      ASSERT_TRUE(out[i] == previous || out[i] == previous + 1000) << period << " " << out[i];
      with_movie += out[i] == previous + 1000;
    }
  }
  EXPECT_GT(with_movie, 4 * 96);
}

// ---- Decoding that lags ----

TEST_F(MoviePlayer, LaggingDecodingDropsFramesButShowsTheLastAndNeverLeadsTheSound) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(WithSound(40, 1, 480, 60.0f))));
  std::set<int32_t> seen;
  // 40 frames at 60 a second with 480 samples each; the loop ends as soon as the state leaves
  // Play.
  for (int i = 0; i < 200 && THPPlayerGetState() == kThpStatePlay; ++i) {
    // For a while nothing is drawn: no picture is freed, so the decoder falls behind.
    Retrace(i < 3 || i > 12, 5);
    seen.insert(Shown());
    if (Shown() >= 0) {
      // A picture may be at most one frame ahead of the sound being played.
      EXPECT_LE(Shown(), ActivePlayer.cur_audio_number + 1) << i;
    }
  }
  EXPECT_EQ(THPPlayerGetState(), kThpStatePlayed);
  // However far decoding fell behind, the last frame is still shown before the movie ends.
  EXPECT_EQ(seen.count(39), 1u);
  EXPECT_LT(seen.size(), 40u);  // some frames were dropped
}

// ---- Stopping and starting elsewhere ----

TEST_F(MoviePlayer, StoppingAndPreparingAgainReplaysFromTheStart) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  const Movie movie = Support::WriteMovie(Silent(20));
  ASSERT_TRUE(OpenAndPlay(movie));
  for (int i = 0; i < 12; ++i) Retrace();
  ASSERT_GE(Shown(), 3);
  THPPlayerStop();
  EXPECT_EQ(THPPlayerGetState(), kThpStateStop);
  // Reads from the first play are discarded, so that `reads` holds only what Prepare asks for.
  Plat::Test::TakeDiscReads();
  ASSERT_TRUE(THPPlayerPrepare(0, 0, 0));
  const std::vector<Plat::Test::DiscRead> reads = Plat::Test::TakeDiscReads();
  ASSERT_FALSE(reads.empty());
  // Preparing again goes back to the start of the movie data and reads frame 0 whole.
  EXPECT_EQ(reads[0].offset, int64_t{movie.movie_data});
  EXPECT_EQ(reads[0].length, int64_t{movie.frame_sizes[0]});
  ASSERT_TRUE(THPPlayerPlay());
  Retrace();
  EXPECT_EQ(Shown(), 0);
}

// Each prepare makes the player's threads anew, so each stop must end them wholly: an
// attract loop plays movies for as long as the console is on.
TEST_F(MoviePlayer, StoppingLeavesNoThreadBehindHoweverManyMoviesPlay) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  for (const bool sound : {false, true}) {
    ASSERT_TRUE(Open(Support::WriteMovie(sound ? WithSound(4, 1, 192) : Silent(4))));
    // The count is taken after Open, so only threads made by Prepare and Play are measured.
    const size_t before = Support::HostThreadCount();
    for (int play = 0; play < 10; ++play) {
      ASSERT_TRUE(Prepare());
      ASSERT_TRUE(THPPlayerPlay());
      Retrace(true, sound ? 4 : 0);
      THPPlayerStop();
      EXPECT_EQ(Support::HostThreadCount(), before) << "sound " << sound << ", play " << play;
    }
    THPPlayerClose();
    THPPlayerQuit();
  }
}

TEST_F(MoviePlayer, PreparingAtAFrameReadsFromItsOffsetTableEntry) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  const Movie movie = Support::WriteMovie(Silent(9));
  ASSERT_TRUE(Open(movie));
  Plat::Test::TakeDiscReads();
  ASSERT_TRUE(Prepare(5));
  const std::vector<Plat::Test::DiscRead> reads = Plat::Test::TakeDiscReads();
  ASSERT_GE(reads.size(), 2u);
  // The first read takes 32 bytes from 16 bytes (4 entries of 4 bytes) into the offset table, and
  // the second read reads frame 5 whole from its start.
  EXPECT_EQ(reads[0].offset, int64_t{movie.frame_offsets} + 4 * 4);
  EXPECT_EQ(reads[0].length, 32);
  EXPECT_EQ(reads[1].offset, int64_t{movie.frame_starts[5]});
  EXPECT_EQ(reads[1].length, int64_t{movie.frame_sizes[5]});
  ASSERT_TRUE(THPPlayerPlay());
  Retrace();
  const Gx::RenderModeObj mode;
  // DrawCurrentFrame returns the number of the frame it drew, so the first frame played is 5.
  EXPECT_EQ(THPPlayerDrawCurrentFrame(mode, 0, 0, 64, 48), 5);
}

// ---- Frames the file cannot hold ----

enum class FrameDamage { NextAboveLargest, NextPastData, ComponentPastFrame };

class MovieFrameRefusal : public MoviePlayer, public ::testing::WithParamInterface<FrameDamage> {};

TEST_P(MovieFrameRefusal, StopsTheMovieWithAnErrorInsteadOfOverrunning) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  Movie movie = Support::WriteMovie(Silent(8));
  uint8_t* bytes = movie.bytes.data();
  switch (GetParam()) {
    case FrameDamage::NextAboveLargest:
      // The first word of frame 2 is set to 32 more than the header's largest frame.
      Bytes::StoreBE32(bytes + movie.frame_starts[2], movie.largest_frame + 32);
      break;
    case FrameDamage::NextPastData:
      // The movie data size is made to end 32 bytes into frame 3.
      Bytes::StoreBE32(bytes + Plat::Thp::kHeaderMovieDataSize, movie.frame_starts[3] - movie.movie_data + 32);
      break;
    case FrameDamage::ComponentPastFrame:
      // The word after frame 3's header is set to 0x10000.
      Bytes::StoreBE32(bytes + movie.frame_starts[3] + Plat::Thp::kFrameHeaderBytes, 0x10000);
      break;
  }
  ASSERT_TRUE(OpenAndPlay(movie));
  // Up to 30 retraces; the loop stops once the state leaves Play.
  for (int i = 0; i < 30 && THPPlayerGetState() == kThpStatePlay; ++i) Retrace();
  EXPECT_EQ(THPPlayerGetState(), kThpStateError);
}

INSTANTIATE_TEST_SUITE_P(Frames, MovieFrameRefusal,
                         ::testing::Values(FrameDamage::NextAboveLargest, FrameDamage::NextPastData,
                                           FrameDamage::ComponentPastFrame));

TEST_F(MoviePlayer, AFirstFrameThatCannotBeDecodedFailsThePrepare) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  Movie movie = Support::WriteMovie(Silent(4));
  // Frame 0 gets the same component damage as in ComponentPastFrame.
  Bytes::StoreBE32(movie.bytes.data() + movie.frame_starts[0] + Plat::Thp::kFrameHeaderBytes, 0x10000);
  ASSERT_TRUE(Open(movie));
  EXPECT_FALSE(Prepare());
  // A failed Prepare leaves the player in Stop, not Error.
  EXPECT_EQ(THPPlayerGetState(), kThpStateStop);
}

// ---- The picture ----

TEST_F(MoviePlayer, SolidFramesComeOutOfTheColourProgramInTheirColours) {
  StartVideo(Plat::Vi::kTvFormatNtsc);
  const Gx::Color colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {128, 128, 128, 255}};
  // 15 frames a second holds each of the four colours over several retraces.
  MovieSpec spec = Silent(4, 15.0f);
  for (int i = 0; i < 4; ++i) spec.frames[static_cast<size_t>(i)].color = colours[i];
  ASSERT_TRUE(OpenAndPlay(Support::WriteMovie(spec)));
  Gx::RenderModeObj mode;
  mode.efb_height = 448;
  std::set<int32_t> checked;
  for (int i = 0; i < 40 && checked.size() < 4; ++i) {
    // Drawing comes before DrawDone, so the picture is freed only after it reaches the canvas.
    Retrace(false);
    const int32_t frame = THPPlayerDrawCurrentFrame(mode, 8, 16, 64, 48);
    THPPlayerDrawDone();
    // Each frame is checked once: when it is first drawn.
    if (frame < 0 || !checked.insert(frame).second) continue;
    // The rectangle drawn at (8, 16), 64 × 48, covers x from 8 to 71 and y from 16 to 63. The
    // points are near its top-left corner, in its middle and at its bottom-right pixel.
    for (auto [x, y] : {std::pair{10u, 20u}, std::pair{40u, 40u}, std::pair{71u, 63u}}) {
      const Gx::Color got = Support::GxCanvas::At(x, y);
      const Gx::Color want = colours[frame];
      // Each channel may differ by up to 2 after the colour conversion.
      EXPECT_LE(std::abs(got.r - want.r), 2) << frame << ": " << int{got.r};
      EXPECT_LE(std::abs(got.g - want.g), 2) << frame << ": " << int{got.g};
      EXPECT_LE(std::abs(got.b - want.b), 2) << frame << ": " << int{got.b};
    }
  }
  EXPECT_EQ(checked.size(), 4u);
}

}  // namespace
