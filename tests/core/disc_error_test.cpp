// The disc-error screen over the console back end: the messages by status and language,
// where each line lands, the screen's own display list, background and blanked first
// frames, and the Home icon while a player holds Home.

#include "core/disc_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/filesys.h"
#include "core/mainloop.h"
#include "core/task.h"
#include "core/zone_image.h"
#include "gfx/gfx2d.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/sc.h"
#include "platform/vi.h"
#include "tests/support/gfx_disc.h"

namespace {

using Plat::Gx::BlendFactor;

constexpr int kRetry = 11;

const Config::Language kLanguages[] = {Config::language_english, Config::language_spanish,
                                       Config::language_italian, Config::language_french,
                                       Config::language_german};

int FontWidth(const char* text) {
  int width = 0;
  while (*text != '\0') {
    int32_t advance = 0;
    // GetFontTexture returns the text just past the glyph it looked up, which is what moves the
    // loop forward. Each glyph's advance is added to the width, so a glyph with an advance of 0
    // adds nothing.
    text = Plat::Os::GetFontTexture(text, nullptr, nullptr, nullptr, &advance);
    width += advance;
  }
  return width;
}

// Runs the main loop with the 3D manager's render start, render end and render tasks plus a
// counting game task. The test can then tell from game_frames_ whether the disc-error screen held
// the game's display tasks back. find_icon gives the screen its Home icon only once MakeIcon has
// set s_icon.
class DiscErrorScreen : public Support::GfxDiscTest {
 protected:
  void SetUp() override {
    GfxDiscTest::SetUp();
    Plat::Test::ResetPads();
    Plat::Pad::Init();
    Config::SetLanguage(Config::language_english);
    // The loop manager must exist before any task is registered on Mlp::g_Manager, so a failed
    // Setup ends the test here.
    ASSERT_NE(Mlp::Manager::Setup(), nullptr);
    Mlp::g_Manager->RegisterRenderStartTask(*Gfx::g_Manager3D->GetRenderStartTask());
    Mlp::g_Manager->RegisterRenderEndTask(*Gfx::g_Manager3D->GetRenderEndTask());
    Mlp::g_Manager->AddDisplayTask(*Gfx::g_Manager3D->GetRenderTask());
    Mlp::g_Manager->AddDisplayTask(game_task_);
    // The game's own frames first: the 3D manager has put its picture on by then.
    for (int i = 0; i < 4; ++i) Mlp::g_Manager->Render();
    Settle();
    // s_icon is static and so outlives each test. It is reset here, and only tests that call
    // MakeIcon get an icon.
    s_icon = nullptr;
    ZoneImage::SetFinder(&find_icon);
  }
  void TearDown() override {
    // TheScreenHasItsOwnDisplayListBlackBackgroundAndNineBlankFrames shuts the screen down itself,
    // so shutdown is called only while the screen is still set up.
    if (IsDiscErrorDisplaySetup()) ShutdownDiscErrorDisplay();
    // Detaches the screen that AFailingDiscReadShowsTheScreenUntilTheDataArrives hands to the file
    // system, so later tests' reads cannot raise it.
    File::SetDiscErrorDisplay(nullptr);
    ZoneImage::SetFinder(nullptr);
    Mlp::Manager::Shutdown();
    Plat::Test::ResetPads();
    // Restores default system settings after the wide-console test sets a 16:9 aspect ratio.
    Plat::Test::SetSystemSettings({});
    Config::SetLanguage(Config::language_english);
    GfxDiscTest::TearDown();
  }

  // A 64 x 32 image as the icon, held by the registry.
  void MakeIcon() {
    // Every texel is the same opaque red. The 64 x 32 size is what the icon tests compare against
    // the corners of the drawn quad.
    GfxTool::ColorLevel level{64, 32, std::vector<Plat::Gx::Color>(64 * 32, Plat::Gx::Color{200, 0, 0, 255})};
    const GfxTool::ImageFiles files = GfxTool::TrueColorImage(0x1C0, level, 1, false);
    // If loading fails, the ASSERT only leaves this helper, and s_icon stays null as SetUp left
    // it.
    ASSERT_TRUE(LoadArchive({TexelEntry(files)}));
    const std::vector<uint8_t> header = GfxTool::WriteImageHeader(files.header);
    Gfx::WiiImage* image = Gfx::Manager2D::CreateImage();
    ASSERT_NE(image->Read(header.data(), header.data() + header.size()), nullptr);
    Registry().push_back(image);
    s_icon = image;
  }

  // One frame, and what it drew.
  static Plat::Test::GxRecord Frame() {
    // Drops whatever was recorded before this point, so the returned record holds this frame's
    // draws alone.
    Plat::Test::TakeGxRecord();
    Mlp::g_Manager->Render();
    return TakeDrawn();
  }
  static std::vector<Plat::Test::GxDraw> TextQuads(const Plat::Test::GxRecord& record) {
    std::vector<Plat::Test::GxDraw> quads;
    for (const Plat::Test::GxDraw& draw : record.draws) {
      // Text glyphs are the only draws with additive One/One blending. IconDraws matches a
      // SrcAlpha source instead, so neither filter picks up the other's quads.
      if (draw.state.blend.source == BlendFactor::One && draw.state.blend.destination == BlendFactor::One) {
        quads.push_back(draw);
      }
    }
    return quads;
  }
  static std::vector<Plat::Test::GxDraw> IconDraws(const Plat::Test::GxRecord& record) {
    std::vector<Plat::Test::GxDraw> icons;
    for (const Plat::Test::GxDraw& draw : record.draws) {
      if (draw.state.blend.source == BlendFactor::SrcAlpha) icons.push_back(draw);
    }
    return icons;
  }

  // The quads from `first` on draw the line at y, centred on 320, glyph by glyph.
  static void ExpectLine(const std::vector<Plat::Test::GxDraw>& quads, size_t first, const char* text, int y) {
    // Fails with the line's text when fewer quads remain than the line has characters, rather than
    // indexing past the end.
    ASSERT_GE(quads.size(), first + std::strlen(text)) << text;
    int x = 320 - FontWidth(text) / 2;
    for (size_t i = 0; text[i] != '\0'; ++i) {
      const Plat::Test::GxDraw& quad = quads[first + i];
      int32_t s = 0;
      int32_t t = 0;
      int32_t width = 0;
      // This is the same lookup FontWidth sums, so x steps by each glyph's own advance and the
      // texture coordinates come from the same glyph.
      Plat::Os::GetFontTexture(text + i, nullptr, &s, &t, &width);
      ASSERT_EQ(quad.vertex_count, 4);
      EXPECT_FLOAT_EQ(quad.vertices[0].position[0], static_cast<float>(x)) << text << " " << i;
      EXPECT_FLOAT_EQ(quad.vertices[0].position[1], static_cast<float>(y)) << text << " " << i;
      EXPECT_FLOAT_EQ(quad.vertices[0].tex_coord[0][0], static_cast<float>(s)) << text << " " << i;
      EXPECT_FLOAT_EQ(quad.vertices[0].tex_coord[0][1], static_cast<float>(t)) << text << " " << i;
      x += width;
    }
  }

  // Feeds one sample holding exactly `buttons`, and 0 releases everything. Any mask can be fed, so
  // the classic-controller test also uses this helper for A and for its own Home bit.
  static void HoldHome(int32_t channel, uint32_t buttons) {
    Plat::Pad::Status sample;
    sample.hold = buttons;
    ASSERT_TRUE(Plat::Test::FeedPadSample(channel, sample));
  }

  // Only zone "global" with this exact name gets s_icon. Any other pair gets null, and so does
  // this pair before MakeIcon runs.
  static Gfx::Image* find_icon(checksum32 zone, const char* name) {
    return zone == Crc::GenerateCRCFromString("global") && std::strcmp(name, "UI_Home_Button_Disallowed") == 0
               ? s_icon
               : nullptr;
  }

  static void count_game_frame(Tsk::Task<int>& task) { ++task.GetData(); }

  static inline Gfx::Image* s_icon = nullptr;
  int game_frames_ = 0;
  // Members initialise in declaration order, so game_frames_ already exists when the task takes
  // its reference to it.
  Tsk::Task<int> game_task_{&count_game_frame, game_frames_, 5};
};

TEST(DiscErrorMessages, NoDiscAndWrongDiscShareTheirLineInEveryLanguage) {
  for (const Config::Language language : kLanguages) {
    ASSERT_NE(DiscErrorMessage(language, 4, 0), nullptr);
    EXPECT_STREQ(DiscErrorMessage(language, 4, 0), DiscErrorMessage(language, 6, 0));
    EXPECT_EQ(DiscErrorMessage(language, 4, 1), nullptr);
    for (int line = 0; line < 3; ++line) EXPECT_NE(DiscErrorMessage(language, kRetry, line), nullptr);
    // These statuses have no message, which is why status 5 leaves the screen without text in the
    // fixture tests.
    for (const int status : {0, 1, 5, 10, -1}) EXPECT_EQ(DiscErrorMessage(language, status, 0), nullptr);
  }
  EXPECT_STREQ(DiscErrorMessage(Config::language_german, kRetry, 2), "Wiii Bedienanleitung nach.");
  EXPECT_STREQ(DiscErrorMessage(Config::language_spanish, kRetry, 0), "El Disco de Juego no pudo ser le\xED" "do.");
  EXPECT_STREQ(DiscErrorMessage(Config::language_french, 4, 0), "Veuillez ins\xE9" "rer le disque de jeu Zestrini!.");
  // Dutch is not in kLanguages, and it gets the English text.
  EXPECT_STREQ(DiscErrorMessage(Config::language_dutch, 4, 0), "Please insert the Zestrini! Game Disc.");
}

// The console language is set to German, yet the screen draws the English lines.
TEST_F(DiscErrorScreen, RetryShowsThreeCentredLinesInEnglishWhateverTheConsoleLanguage) {
  Config::SetLanguage(Config::language_german);
  SetupDiscErrorDisplay(1);
  EXPECT_TRUE(IsDiscErrorDisplaySetup());
  // Setup also raises the global flag. ShutdownDiscErrorDisplay clears it again.
  EXPECT_TRUE(g_DiscErrorDetected.load());
  SetDiscError(kRetry);
  const Plat::Test::GxRecord record = Frame();
  const std::vector<Plat::Test::GxDraw> quads = TextQuads(record);
  const char* const lines[] = {"The Game Disc could not be read.", "Please read the Wii Operations Manual",
                               "for more information."};
  // There is exactly one quad per character, so any stray text draw would change this sum.
  ASSERT_EQ(quads.size(), std::strlen(lines[0]) + std::strlen(lines[1]) + std::strlen(lines[2]));
  // The lines stand 30 apart from y 180: 180, 210, 240.
  ExpectLine(quads, 0, lines[0], 180);
  ExpectLine(quads, std::strlen(lines[0]), lines[1], 210);
  ExpectLine(quads, std::strlen(lines[0]) + std::strlen(lines[1]), lines[2], 240);

  const Plat::Gx::State& state = quads[0].state;
  EXPECT_EQ(state.projection_type, Plat::Gx::ProjectionType::Orthographic);
  EXPECT_EQ(state.tev[0].color_in[3], Plat::Gx::TevColorArg::TexC);  // the texture straight out
  EXPECT_EQ(state.cull_mode, Plat::Gx::CullMode::None);
  // The depth test always passes, so the game's depth buffer cannot hide any glyph.
  EXPECT_EQ(state.z_mode.function, Plat::Gx::Compare::Always);
  EXPECT_EQ(state.textures[0].format, Plat::Gx::TexFormat::I4);
  // The viewport spans the full external frame buffer height of the current render mode.
  EXPECT_FLOAT_EQ(state.viewport.height, static_cast<float>(Gfx::g_WiiManager3D->GetRenderMode().xfb_height));
  // This reads the live GX state after the frame, not the recorded draw, so the screen leaves
  // texgen 0 on the identity matrix.
  EXPECT_EQ(Plat::Test::GetGxState().tex_gens[0].matrix, Plat::Gx::kIdentityTexMtx);
}

TEST_F(DiscErrorScreen, NoDiscAndWrongDiscShowOneLineAndOtherStatusesNone) {
  SetupDiscErrorDisplay(1);
  for (const int status : {4, 6}) {
    SetDiscError(status);
    const std::vector<Plat::Test::GxDraw> quads = TextQuads(Frame());
    const char* line = "Please insert the Zestrini! Game Disc.";
    EXPECT_EQ(quads.size(), std::strlen(line)) << status;
    // Both statuses put their single line at the first row, y 180.
    ExpectLine(quads, 0, line, 180);
  }
  SetDiscError(5);
  // Status 5 has no message, so the frame carries no text quads at all.
  EXPECT_TRUE(TextQuads(Frame()).empty());
}

TEST_F(DiscErrorScreen, TheScreenHasItsOwnDisplayListBlackBackgroundAndNineBlankFrames) {
  Gfx::g_Manager3D->SetBackgroundColor({0.2f, 0.4f, 0.6f, 1.0f});
  const int frames_before = game_frames_;
  SetupDiscErrorDisplay(1);
  SetDiscError(kRetry);
  // Setting up the screen and an error turned the 0.2/0.4/0.6 background opaque black. Shutdown
  // brings the game's colour back, as the check on blue shows further down.
  const Gfx::Color black = Gfx::g_Manager3D->GetBackgroundColor();
  EXPECT_EQ(black.r, 0.0f);
  EXPECT_EQ(black.g, 0.0f);
  EXPECT_EQ(black.b, 0.0f);
  EXPECT_EQ(black.a, 1.0f);

  // The blanking is shown from the flip of the first frame on.
  Frame();
  Settle();
  // Discards the retraces up to and including the first frame, so the next check covers frames 2
  // to 9 only.
  Plat::Test::TakeRetraces();
  for (int frame = 2; frame <= 9; ++frame) Frame();
  Settle();
  std::vector<Plat::Test::RetraceRecord> retraces = Plat::Test::TakeRetraces();
  ASSERT_FALSE(retraces.empty());
  for (const Plat::Test::RetraceRecord& retrace : retraces) EXPECT_TRUE(retrace.black) << retrace.count;
  Frame();
  Settle();
  retraces = Plat::Test::TakeRetraces();
  ASSERT_FALSE(retraces.empty());
  // From the tenth frame the output is no longer blanked, which makes nine blanked frames in all.
  EXPECT_FALSE(retraces.back().black);
  EXPECT_EQ(game_frames_, frames_before);  // the game's display tasks waited

  ShutdownDiscErrorDisplay();
  EXPECT_FALSE(IsDiscErrorDisplaySetup());
  EXPECT_FALSE(g_DiscErrorDetected.load());
  EXPECT_EQ(Gfx::g_Manager3D->GetBackgroundColor().b, 0.6f);
  EXPECT_TRUE(TextQuads(Frame()).empty());
  // After shutdown a single frame runs the game task exactly once and draws no text.
  EXPECT_EQ(game_frames_, frames_before + 1);
}

TEST_F(DiscErrorScreen, WithoutATaskTheScreenOnlyGetsReady) {
  // With 0 the screen is only made ready and adds nothing to the loop, so the game task keeps
  // running each frame.
  SetupDiscErrorDisplay(0);
  EXPECT_TRUE(IsDiscErrorDisplaySetup());
  const int frames_before = game_frames_;
  Frame();
  EXPECT_EQ(game_frames_, frames_before + 1);
  // Whoever draws it calls the message itself.
  Plat::Test::TakeGxRecord();
  RenderDiscErrorMessage(4);
  EXPECT_EQ(TextQuads(TakeDrawn()).size(), std::strlen("Please insert the Zestrini! Game Disc."));
}

TEST_F(DiscErrorScreen, HoldingHomeShowsTheIconUntilReleasedEvenWithoutText) {
  MakeIcon();
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  SetupDiscErrorDisplay(1);
  // Status 5 has no text, so any icon drawn comes from Home alone.
  SetDiscError(5);
  EXPECT_TRUE(IconDraws(Frame()).empty());
  HoldHome(0, Plat::Pad::kButtonHome);
  for (int frame = 0; frame < 3; ++frame) {
    const Plat::Test::GxRecord record = Frame();
    EXPECT_TRUE(TextQuads(record).empty());
    const std::vector<Plat::Test::GxDraw> icons = IconDraws(record);
    ASSERT_EQ(icons.size(), 1u) << frame;
    // Corners run from (32, 32) to (32 + 64, 32 + 32), the icon's full texel size, and the texture
    // coordinates reach 1 at the far corner.
    EXPECT_FLOAT_EQ(icons[0].vertices[0].position[0], 32.0f);
    EXPECT_FLOAT_EQ(icons[0].vertices[0].position[1], 32.0f);
    EXPECT_FLOAT_EQ(icons[0].vertices[2].position[0], 32.0f + 64.0f);
    EXPECT_FLOAT_EQ(icons[0].vertices[2].position[1], 32.0f + 32.0f);
    EXPECT_FLOAT_EQ(icons[0].vertices[2].tex_coord[0][0], 1.0f);
    EXPECT_FLOAT_EQ(icons[0].vertices[2].tex_coord[0][1], 1.0f);
  }
  HoldHome(0, 0);
  // The icon goes away in the first frame after release.
  EXPECT_TRUE(IconDraws(Frame()).empty());
}

// A 16:9 setting narrows the icon to 64 * 3 / 4 = 48, giving a right edge of 32 + 48 = 80. The
// height stays 32, and a pad on channel 1 counts as well.
TEST_F(DiscErrorScreen, OnAWideConsoleTheIconIsThreeQuartersAsWide) {
  MakeIcon();
  Plat::Test::SetSystemSettings({Plat::Sc::kLanguageEnglish, Plat::Sc::kAspectRatio16x9, false, false});
  Plat::Test::ConnectPad(1, Plat::Pad::kDeviceCore);
  SetupDiscErrorDisplay(1);
  SetDiscError(kRetry);
  HoldHome(1, Plat::Pad::kButtonHome);
  const std::vector<Plat::Test::GxDraw> icons = IconDraws(Frame());
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0].vertices[2].position[0], 32.0f + 48.0f);
  EXPECT_FLOAT_EQ(icons[0].vertices[2].position[1], 32.0f + 32.0f);
  HoldHome(1, 0);
  Frame();
}

TEST_F(DiscErrorScreen, AClassicControllersHomeCountsButTheRemotesAButtonDoesNot) {
  MakeIcon();
  constexpr uint32_t kClassicHome = 0x0800;
  SetupDiscErrorDisplay(1);
  SetDiscError(4);

  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  HoldHome(0, Plat::Pad::kButtonA);
  // A on a core pad is not taken as Home.
  EXPECT_TRUE(IconDraws(Frame()).empty());
  HoldHome(0, 0);
  Frame();

  // The same channel reconnected as a classic controller now has kClassicHome read as Home, and
  // the icon stays for as long as it is held.
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceClassic);
  HoldHome(0, kClassicHome);
  EXPECT_EQ(IconDraws(Frame()).size(), 1u);
  EXPECT_EQ(IconDraws(Frame()).size(), 1u);
  HoldHome(0, 0);
  EXPECT_TRUE(IconDraws(Frame()).empty());
}

TEST_F(DiscErrorScreen, WithoutTheIconImageHomeDrawsNothing) {
  Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  SetupDiscErrorDisplay(1);
  SetDiscError(5);
  HoldHome(0, Plat::Pad::kButtonHome);
  // With find_icon returning null and no text for status 5, the frame records no draws of any
  // kind.
  EXPECT_TRUE(Frame().draws.empty());
  HoldHome(0, 0);
  Frame();
}

TEST_F(DiscErrorScreen, AFailingDiscReadShowsTheScreenUntilTheDataArrives) {
  // From here on, file reads that fail raise this screen.
  File::SetDiscErrorDisplay(&File::GetDiscErrorScreen());
  Gfx::g_Manager3D->SetBackgroundColor({0.5f, 0.5f, 0.5f, 1.0f});
  const std::vector<uint8_t> bytes(4'000, 0x5A);
  ASSERT_TRUE(LoadArchive({{"data.bin", bytes}}));  // the disc's first archive file
  std::unique_ptr<File::Stream> stream(File::g_NativeSystem->OpenFile("gfx0.wad", File::kModeAssetRead));
  ASSERT_NE(stream, nullptr);
  const int frames_before = game_frames_;
  Plat::Test::TakeGxRecord();
  // The next read fails for three polls of the drive before its data comes.
  Plat::Test::FailNextRead(Plat::Dvd::kStateRetry, 3);
  char buffer[100];
  // Read still returns the full 100 bytes. The screen is set up and torn down inside this one
  // call, which is why the flag is clear again and the grey background is back afterwards.
  EXPECT_EQ(stream->Read(buffer, 1, 100), 100);
  EXPECT_FALSE(IsDiscErrorDisplaySetup());
  EXPECT_FALSE(g_DiscErrorDetected.load());

  // A frame for each poll of the drive, each with the three lines; the game drew none.
  size_t characters = 0;
  for (int line = 0; line < 3; ++line) characters += std::strlen(DiscErrorMessage(Config::language_english, kRetry, line));
  // Three failed polls make three frames, each drawing every character of the three lines.
  EXPECT_EQ(TextQuads(TakeDrawn()).size(), 3 * characters);
  EXPECT_EQ(game_frames_, frames_before);
  EXPECT_EQ(Gfx::g_Manager3D->GetBackgroundColor().r, 0.5f);
}

}  // namespace
