// Full-screen movie playback over the console back end: skipping, the Home icon, where the
// picture goes, the sound track, a movie that does not open, what is handed back, and a
// disc error in the middle of a movie.

#include "core/movie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/crc.h"
#include "core/disc_error.h"
#include "core/startup.h"
#include "core/thp_player.h"
#include "core/zone_image.h"
#include "gfx/gfx2d.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "platform/ax.h"
#include "platform/dvd.h"
#include "platform/gx_record.h"
#include "platform/pad.h"
#include "platform/sc.h"
#include "platform/vi.h"
#include "tests/support/gfx_disc.h"
#include "tests/support/movie_writer.h"

namespace {

using Plat::Gx::BlendFactor;
using Support::MovieSpec;

// Draws counts a draw with this vertex format as the movie picture.
constexpr uint8_t kMovieVtxFormat = 7;

// Gives each test a test disc with graphics, reset pads and system requests, audio running, and an
// icon finder that returns the Home icon only after MakeIcon.
class MoviePlayback : public Support::GfxDiscTest {
 protected:
  // The audio and the recorded draws are taken right after setup, so what a test later takes holds
  // only its own playback. s_icon is cleared because it is static and would otherwise carry over
  // from an earlier test.
  void SetUp() override {
    GfxDiscTest::SetUp();
    Plat::Test::ResetSystemRequests();
    Plat::Test::ResetPads();
    Plat::Pad::Init();
    Plat::Ax::Init();
    Plat::Test::TakeAudioOutput();
    s_icon = nullptr;
    ZoneImage::SetFinder(&find_icon);
    Settle();
    Plat::Test::TakeGxRecord();
  }
  // The finder is removed first so no static image pointer can be handed out after the test.
  // System settings go back to their defaults so the 16:9 test does not affect later tests.
  void TearDown() override {
    ZoneImage::SetFinder(nullptr);
    Plat::Test::ResetPads();
    Plat::Test::SetSystemSettings({});
    Plat::Ax::Quit();
    Plat::Test::TakeAudioOutput();
    GfxDiscTest::TearDown();
  }

  // The movie is written under movies/ with a .thp ending, while the tests play it by its bare
  // name.
  void WriteMovie(const char* name, const MovieSpec& spec) {
    Disc().Write(std::string("movies/") + name + ".thp", Support::WriteMovie(spec).bytes);
  }

  // count solid frames at 30 per second; the height defaults to 48 lines.
  static MovieSpec Frames(uint32_t count, uint32_t height = 48) {
    MovieSpec spec;
    spec.height = height;
    spec.frame_rate = 30.0f;
    spec.frames = Support::SolidFrames(count, {200, 40, 40, 255});
    return spec;
  }

  // Builds a 64 by 32 solid true-colour image, loads its texels into an archive, reads its header
  // into a registered image, and makes find_icon return it.
  void MakeIcon() {
    GfxTool::ColorLevel level{64, 32, std::vector<Plat::Gx::Color>(64 * 32, Plat::Gx::Color{200, 0, 0, 255})};
    const GfxTool::ImageFiles files = GfxTool::TrueColorImage(0x1C0, level, 1, false);
    ASSERT_TRUE(LoadArchive({TexelEntry(files)}));
    const std::vector<uint8_t> header = GfxTool::WriteImageHeader(files.header);
    Gfx::WiiImage* image = Gfx::Manager2D::CreateImage();
    ASSERT_NE(image->Read(header.data(), header.data() + header.size()), nullptr);
    Registry().push_back(image);
    s_icon = image;
  }

  // FeedPadSample fails if the channel is not connected, so each test connects its pads before
  // holding buttons.
  static void Hold(int32_t channel, uint32_t buttons) {
    Plat::Pad::Status sample;
    sample.hold = buttons;
    ASSERT_TRUE(Plat::Test::FeedPadSample(channel, sample));
  }

  // Icon draws are recognised by their SrcAlpha blend source and picture draws by their vertex
  // format. Each call returns only one of the two kinds.
  static std::vector<Plat::Test::GxDraw> Draws(const Plat::Test::GxRecord& record, bool icon) {
    std::vector<Plat::Test::GxDraw> found;
    for (const Plat::Test::GxDraw& draw : record.draws) {
      const bool is_icon = draw.state.blend.source == BlendFactor::SrcAlpha;
      const bool is_movie = draw.vtx_format == kMovieVtxFormat;
      if (icon ? is_icon : is_movie) found.push_back(draw);
    }
    return found;
  }

  // Only the named image in the "global" zone is found. Every other lookup returns null, which is
  // also what happens before MakeIcon.
  static Gfx::Image* find_icon(checksum32 zone, const char* name) {
    return zone == Crc::GenerateCRCFromString("global") && std::strcmp(name, "UI_Home_Button_Disallowed") == 0
               ? s_icon
               : nullptr;
  }

  // Static, because find_icon is installed as a plain function pointer with no fixture object.
  static inline Gfx::Image* s_icon = nullptr;
};

// PlayMovie on a thread of its own, moved on one retrace at a time.
class MovieThread {
 public:
  // The constructor returns only after the thread has made its first time call and every thread
  // has blocked. That way each Step starts with the movie waiting on a retrace.
  MovieThread(const char* name, bool skippable)
      : thread_([this, name, skippable] {
          Plat::Os::GetTime();  // known to the stand-in from here on
          known_.store(true);
          result_ = Video::PlayMovie(name, skippable);
          done_.store(true);
        }) {
    while (!known_.load()) std::this_thread::yield();
    Plat::Test::WaitUntilThreadsBlocked();
  }
  // Finishing joins the thread, which a failed ASSERT would otherwise leave joinable; a joinable
  // std::thread ends the program when it is destroyed.
  ~MovieThread() { Finish(); }

  // One retrace, and then whatever the movie's threads can do before the next; false once
  // the movie has ended.
  bool Step(uint32_t audio_periods = 0) {
    if (done_.load()) return false;
    Plat::Test::RunRetraces(1);
    Plat::Test::WaitUntilThreadsBlocked();
    // Audio periods are run after the retrace, for tests whose movie must be fed sound to move on.
    if (audio_periods > 0) {
      Plat::Test::RunAudioPeriods(audio_periods);
      Plat::Test::WaitUntilThreadsBlocked();
    }
    return !done_.load();
  }
  // Steps until a picture of the movie is on display (at most `limit` retraces).
  bool StepUntilShown(int32_t frame, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      const THPTextureSet* set = ActivePlayer.disp_texture_set;
      if (THPPlayerGetState() == kThpStatePlay && set != nullptr && set->frame_number >= frame) return true;
      if (!Step()) return false;
    }
    return false;
  }
  // Steps at most 5000 times, then joins. The result is PlayMovie's return value, read only after
  // the join.
  bool Finish(uint32_t audio_periods = 0) {
    for (int i = 0; i < 5000 && Step(audio_periods); ++i) {
    }
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  // Set once the movie thread has made its first time call; the constructor spins on it.
  std::atomic<bool> known_{false};
  // Set after result_ is written; Step stops once it is true.
  std::atomic<bool> done_{false};
  bool result_ = false;
  std::thread thread_;
};

// A movie that cannot be skipped plays to its last frame (11 of 12) even while A is held. A
// skippable one stops before frame 2, or before any frame is shown.
TEST_F(MoviePlayback, HoldingADoesNotEndAMovieThatCannotBeSkipped) {
  WriteMovie("intro", Frames(12));
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  Hold(0, Plat::Pad::kButtonA);
  ASSERT_TRUE(Video::PlayMovie("intro", false));
  EXPECT_EQ(ActivePlayer.disp_texture_set->frame_number, 11);

  Hold(0, Plat::Pad::kButtonA);
  ASSERT_TRUE(Video::PlayMovie("intro", true));
  EXPECT_LT(ActivePlayer.disp_texture_set == nullptr ? -1 : ActivePlayer.disp_texture_set->frame_number, 2);
}

// Home on remotes 1 and 3 shows nothing, while Home on remote 0 draws the icon at (32, 32). After
// release, two steps let in-flight frames drain before the record is cleared and checked again.
TEST_F(MoviePlayback, HomeOnRemoteZeroShowsTheIconUntilReleased) {
  MakeIcon();
  WriteMovie("intro", Frames(40));
  for (int32_t channel = 0; channel < 4; ++channel) Plat::Test::ConnectPad(channel, Plat::Pad::kDeviceCore);
  Hold(1, Plat::Pad::kButtonHome);
  Hold(3, Plat::Pad::kButtonHome);
  MovieThread movie("intro", false);
  ASSERT_TRUE(movie.StepUntilShown(2));
  EXPECT_TRUE(Draws(TakeDrawn(), true).empty()) << "Home on remotes 1 and 3";

  Hold(0, Plat::Pad::kButtonHome);
  for (int i = 0; i < 6; ++i) movie.Step();
  const std::vector<Plat::Test::GxDraw> icons = Draws(TakeDrawn(), true);
  ASSERT_GE(icons.size(), 4u);
  EXPECT_FLOAT_EQ(icons[0].vertices[0].position[0], 32.0f);
  EXPECT_FLOAT_EQ(icons[0].vertices[0].position[1], 32.0f);

  Hold(0, 0);
  movie.Step();
  movie.Step();
  TakeDrawn();
  for (int i = 0; i < 6; ++i) movie.Step();
  EXPECT_TRUE(Draws(TakeDrawn(), true).empty()) << "released";
  EXPECT_TRUE(movie.Finish());
}

// The 64-wide icon's far corner lands at 32 + 48, so under 16:9 it is drawn 48 wide, while its
// 32-line height is unchanged.
TEST_F(MoviePlayback, OnAWideConsoleTheHomeIconIsThreeQuartersAsWide) {
  MakeIcon();
  WriteMovie("intro", Frames(30));
  Plat::Test::SetSystemSettings({Plat::Sc::kLanguageEnglish, Plat::Sc::kAspectRatio16x9, false, false});
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  MovieThread movie("intro", false);
  ASSERT_TRUE(movie.StepUntilShown(1));
  Hold(0, Plat::Pad::kButtonHome);
  for (int i = 0; i < 6; ++i) movie.Step();
  const std::vector<Plat::Test::GxDraw> icons = Draws(TakeDrawn(), true);
  ASSERT_FALSE(icons.empty());
  ASSERT_EQ(icons[0].vertex_count, 4);
  EXPECT_FLOAT_EQ(icons[0].vertices[2].position[0], 32.0f + 48.0f);
  EXPECT_FLOAT_EQ(icons[0].vertices[2].position[1], 32.0f + 32.0f);
  Hold(0, 0);
  EXPECT_TRUE(movie.Finish());
}

// A held on a remote must not count as Home. After the pad is reconnected as a classic controller,
// the held bits 0x0800 are expected to raise the icon.
TEST_F(MoviePlayback, AClassicControllersHomeCountsButARemotesAIsNotHome) {
  MakeIcon();
  WriteMovie("intro", Frames(30));
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  MovieThread movie("intro", false);
  ASSERT_TRUE(movie.StepUntilShown(1));
  Hold(0, Plat::Pad::kButtonA);
  for (int i = 0; i < 6; ++i) movie.Step();
  EXPECT_TRUE(Draws(TakeDrawn(), true).empty());
  Plat::Test::DisconnectPad(0);
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceClassic);
  Hold(0, 0x0800);
  for (int i = 0; i < 6; ++i) movie.Step();
  EXPECT_FALSE(Draws(TakeDrawn(), true).empty());
  EXPECT_TRUE(movie.Finish());
}

// A picture height in lines and the y at which its top edge is expected.
struct Height {
  uint32_t lines;
  float y;
};

class MoviePlacement : public MoviePlayback, public ::testing::WithParamInterface<Height> {};

// The top edge is at half the space left on a 448-line screen: (448 - 336) / 2 = 56, and 0 for a
// full 448.
TEST_P(MoviePlacement, ThePictureIsCentredVerticallyOnTheScreen) {
  WriteMovie("tall", Frames(3, GetParam().lines));
  ASSERT_TRUE(Video::PlayMovie("tall", true));
  const std::vector<Plat::Test::GxDraw> quads = Draws(TakeDrawn(), false);
  ASSERT_FALSE(quads.empty());
  ASSERT_EQ(quads[0].vertex_count, 4);
  EXPECT_FLOAT_EQ(quads[0].vertices[0].position[0], 0.0f);
  EXPECT_FLOAT_EQ(quads[0].vertices[0].position[1], GetParam().y);
  EXPECT_FLOAT_EQ(quads[0].vertices[2].position[1], GetParam().y + static_cast<float>(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Heights, MoviePlacement, ::testing::Values(Height{448, 0.0f}, Height{336, 56.0f}));

// Each of three plays must pick one track and play all of it. Every non-zero output sample must
// fall in that track's band, from 1000 x (track + 1) up to 6 above it, and their count must match
// what was written.
TEST_F(MoviePlayback, AMovieWithThreeTracksPlaysOneOfThemWholly) {
  MovieSpec spec = Frames(6);
  spec.sound = true;
  spec.tracks = 3;
  spec.frames = Support::SolidFrames(6, {0, 0, 0, 255}, 3, 533, 2);
  WriteMovie("voices", spec);
  for (int play = 0; play < 3; ++play) {
    // Each play starts at a different time.
    Plat::Test::AdvanceTime(static_cast<Plat::Os::Time>(play) * 7);
    // Audio left from an earlier play is discarded so only this play's output is counted.
    Plat::Test::TakeAudioOutput();
    MovieThread movie("voices", false);
    ASSERT_TRUE(movie.Finish(6));
    const int32_t track = ActivePlayer.cur_audio_track;
    ASSERT_LT(track, 3);
    // What was heard is that track's sound.
    int heard = 0;
    for (int16_t s : Plat::Test::TakeAudioOutput()) {
      if (s == 0) continue;
      ++heard;
      ASSERT_GE(s, 1000 * (track + 1));
      ASSERT_LT(s, 1000 * (track + 1) + 6);
    }
    EXPECT_EQ(heard, 6 * 533 * 2);
  }
}

// Registering null returns the current DMA callback, and registering it again restores it. After
// the failed open, registering once more must return that same callback, which shows playback did
// not swap it. The pointer stays enabled, nothing is drawn, and the player stays closed.
TEST_F(MoviePlayback, AMovieThatDoesNotOpenChangesNothing) {
  const Plat::Ax::DmaCallback dma = Plat::Ax::AiRegisterDmaCallback(nullptr);
  Plat::Ax::AiRegisterDmaCallback(dma);
  EXPECT_FALSE(Video::PlayMovie("missing", true));
  EXPECT_EQ(Plat::Ax::AiRegisterDmaCallback(dma), dma);
  EXPECT_TRUE(Plat::Test::IsPadDpdEnabled(0));
  EXPECT_TRUE(Draws(TakeDrawn(), false).empty());
  EXPECT_FALSE(ActivePlayer.open);
}

class MovieHandBack : public MoviePlayback, public ::testing::WithParamInterface<bool> {};

// Runs with and without full-screen anti-aliasing. After the movie, render mode, pixel format,
// cull mode and the retrace and draw-sync callbacks must be back. The callbacks are taken out only
// to check them and are put straight back.
TEST_P(MovieHandBack, TheDisplayAudioAndPointerAreHandedBack) {
  const bool aa = GetParam();
  if (aa) Gfx::g_WiiManager3D->SetFullScreenAAMode(true, true);
  WriteMovie("intro", Frames(4));
  ASSERT_TRUE(Video::PlayMovie("intro", false));
  EXPECT_TRUE(Plat::Test::IsPadDpdEnabled(0));
  EXPECT_EQ(Gfx::g_WiiManager3D->GetRenderMode().aa, aa);
  const Plat::Gx::State state = Plat::Test::GetGxState();
  EXPECT_EQ(state.pixel_format, aa ? Plat::Gx::PixelFormat::Rgb565Z16 : Plat::Gx::PixelFormat::Rgb8Z24);
  EXPECT_EQ(state.cull_mode, Plat::Gx::CullMode::Front);
  // The game's callbacks are back, and its frames go out again.
  const Plat::Vi::RetraceCallback pre = Plat::Vi::SetPreRetraceCallback(nullptr);
  const Plat::Vi::RetraceCallback post = Plat::Vi::SetPostRetraceCallback(nullptr);
  const Plat::Gx::DrawSyncCallback sync = Plat::Gx::SetDrawSyncCallback(nullptr);
  EXPECT_NE(pre, nullptr);
  EXPECT_NE(post, nullptr);
  EXPECT_NE(sync, nullptr);
  Plat::Vi::SetPreRetraceCallback(pre);
  Plat::Vi::SetPostRetraceCallback(post);
  Plat::Gx::SetDrawSyncCallback(sync);
  Plat::Test::TakeRetraces();
  RunFrames(4);
  Settle();
  std::set<const void*> shown;
  for (const Plat::Test::RetraceRecord& retrace : Plat::Test::TakeRetraces()) shown.insert(retrace.frame_buffer);
  // Four game frames after the movie must show two distinct frame buffers.
  EXPECT_EQ(shown.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(AntiAliasing, MovieHandBack, ::testing::Bool());

// Off the console a restart returns: the movie gives up so that the program can wind down.
TEST_F(MoviePlayback, TheResetButtonEndsTheMovieWithARestart) {
  WriteMovie("intro", Frames(60));
  Plat::Test::ResetSystemRequests();
  // The flag is set before playback and cleared right after, so later tests do not see a pending
  // reset.
  Util::g_ResetCalled.store(1);
  EXPECT_TRUE(Video::PlayMovie("intro", false));
  Util::g_ResetCalled.store(0);
  EXPECT_EQ(Plat::Test::GetSystemRequests().restarts, 1u);
  EXPECT_EQ(Plat::Test::GetSystemRequests().reset_code, 3u);
  Plat::Test::ResetSystemRequests();
}

// A failed read during playback raises the disc error screen. While it is up the screen's own
// draws appear but no picture. Once the drive recovers, the movie finishes on its last frame, 29
// of 30.
TEST_F(MoviePlayback, ADiscErrorShowsTheScreenWithTheDriveStatusUntilTheDriveRecovers) {
  Config::SetLanguage(Config::language_english);
  WriteMovie("intro", Frames(30));
  MovieThread movie("intro", false);
  ASSERT_TRUE(movie.StepUntilShown(3));
  TakeDrawn();
  Plat::Test::FailNextRead(Plat::Dvd::kStateNoDisc, 4);
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    movie.Step();
    shown = IsDiscErrorDisplaySetup();
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(THPDVDGetError(), Plat::Dvd::kStateNoDisc);
  TakeDrawn();
  movie.Step();
  movie.Step();
  const Plat::Test::GxRecord during = TakeDrawn();
  EXPECT_TRUE(Draws(during, false).empty()) << "no picture under the screen";
  EXPECT_FALSE(during.draws.empty()) << "the screen's text";
  for (int i = 0; i < 200 && IsDiscErrorDisplaySetup(); ++i) movie.Step();
  EXPECT_FALSE(IsDiscErrorDisplaySetup());
  EXPECT_TRUE(movie.Finish());
  EXPECT_EQ(ActivePlayer.disp_texture_set->frame_number, 29);
}

}  // namespace
