/*
 * Exercises the console 3D manager against the recording graphics and video back end. It covers
 * the render mode chosen from TV format and console settings, the anti-aliasing switch, the
 * per-frame stream of tokens and copies, the alternating external frame buffers, the limit on
 * lists in flight, a list crossing both the ring and the FIFO end, and repeated resets. Start and
 * Stop from the shared fixture bring the manager up and down around each case. RunFrames drives
 * frames, and TakeGxRecord and TakeRetraces return and clear what was recorded since the previous
 * take, so each test takes once to discard earlier output.
 */
#include "gfx/x_gfx3d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mainloop.h"
#include "gfx/video_mode.h"
#include "platform/gx_record.h"
#include "platform/sc.h"
#include "platform/vi.h"
#include "tests/support/x_gfx3d_fixture.h"

namespace {

using Gfx::WiiManager3D;
using Plat::Gx::PixelFormat;
using Plat::Test::GxEventType;
using Support::WiiManager3DTest;

// One console configuration and the render mode it must produce. The first fields are inputs: TV
// format, the 60 Hz setting, the progressive setting, the cable flag and the widescreen setting.
// The rest are the expected results.
struct ModeCase {
  const char* name;
  uint32_t tv_format;
  bool eu_rgb60;
  bool progressive_setting;
  bool cable;
  bool wide;
  // Expected.
  uint32_t tv_mode;
  bool progressive;
  uint16_t efb_height;
  uint16_t xfb_height;
  uint16_t vi_x_origin;
  uint16_t vi_width;
  int screen_width;
};

// PAL without the 60 Hz setting keeps tv_mode 4 and the taller 454/542-line buffers, even with the
// progressive setting and the cable. The 60 Hz setting or format 5 gives mode 20 (22 when
// progressive) with 448-line buffers. NTSC reaches mode 2 only with both the setting and the
// cable. Widescreen moves the origin 8 pixels left and widens the VI by 16 in both formats, and it
// reports a screen 853 wide.
const ModeCase kModeCases[] = {
    {"Pal50Hz", 1, false, false, false, false, 4, false, 454, 542, 27, 666, 640},
    {"Pal50HzNeverProgressive", 1, false, true, true, false, 4, true, 454, 542, 27, 666, 640},
    {"Pal60HzSetting", 1, true, false, false, false, 20, false, 448, 448, 25, 670, 640},
    {"Pal60HzProgressive", 1, true, true, true, false, 22, true, 448, 448, 25, 670, 640},
    {"EuRgb60Format", 5, false, false, false, false, 20, false, 448, 448, 25, 670, 640},
    {"Ntsc", 0, false, false, false, false, 0, false, 448, 448, 25, 670, 640},
    {"ProgressiveWithoutCable", 0, false, true, false, false, 0, false, 448, 448, 25, 670, 640},
    {"ProgressiveWithCable", 0, false, true, true, false, 2, true, 448, 448, 25, 670, 640},
    {"NtscWide", 0, false, false, false, true, 0, false, 448, 448, 17, 686, 853},
    {"PalWide", 1, false, false, false, true, 4, false, 454, 542, 19, 682, 853},
};

TEST_F(WiiManager3DTest, ChoosesTheVideoModeFromTheConsoleSettings) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.name);
    // Settings fields that are not named keep their defaults, so each row changes only what it
    // lists.
    Start({c.tv_format, c.cable}, {.aspect_ratio = static_cast<uint8_t>(c.wide ? 1 : 0),
                                   .progressive = c.progressive_setting, .eu_rgb60 = c.eu_rgb60});
    WiiManager3D& m = *Gfx::g_WiiManager3D;
    const Plat::Gx::RenderModeObj& mode = m.GetRenderMode();
    EXPECT_EQ(mode.tv_mode, c.tv_mode);
    EXPECT_EQ(m.IsProgressive(), c.progressive);
    EXPECT_EQ(mode.fb_width, 640);
    EXPECT_EQ(mode.efb_height, c.efb_height);
    EXPECT_EQ(mode.xfb_height, c.xfb_height);
    EXPECT_EQ(mode.vi_x_origin, c.vi_x_origin);
    EXPECT_EQ(mode.vi_width, c.vi_width);
    EXPECT_FALSE(mode.aa);
    EXPECT_EQ(m.IsWideScreen(), c.wide);
    EXPECT_EQ(m.GetScreenWidth(), c.screen_width);
    EXPECT_EQ(m.GetScreenHeight(), 448);
    // Whatever the TV format, the shared manager reports the one 640x448 mode.
    EXPECT_EQ(Gfx::Manager3D::s_video_mode, Gfx::kMode640x448);
    EXPECT_STREQ(m.GetFileExtension(), ".wii");
    // Stopping before the next row makes each configuration start from a new manager.
    Stop();
  }
}

TEST_F(WiiManager3DTest, The60HzPatchStaysInTheTableAcrossAnAASwitch) {
  Start({Plat::Vi::kTvFormatPal, false}, {.eu_rgb60 = true});
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  m.SetFullScreenAAMode(true, true);
  // Switching AA on and off reselects between the two NTSC 480-line interlaced tables. Both static
  // tables must already carry mode 20, which the last two checks confirm, so the 60 Hz mode sits
  // in the tables themselves and not only in the manager's copy.
  EXPECT_EQ(m.GetRenderMode().tv_mode, 20u);
  m.SetFullScreenAAMode(false, true);
  EXPECT_EQ(m.GetRenderMode().tv_mode, 20u);
  EXPECT_EQ(Gfx::RenderModes::s_rm_ntsc_480_int.tv_mode, 20u);
  EXPECT_EQ(Gfx::RenderModes::s_rm_ntsc_480_int_aa.tv_mode, 20u);
}

TEST_F(WiiManager3DTest, AntiAliasingInNtscHalvesTheEfbAndSetsTwoPasses) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  // Setup creates the loop manager whose two-pass flag is checked below.
  Mlp::Manager::Setup();
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  m.SetFullScreenAAMode(true, true);
  EXPECT_TRUE(m.GetRenderMode().aa);
  // With AA the EFB holds half the 448 lines plus two, 226 in all. The second half starts 224
  // lines of 640 two-byte pixels into the XFB, that is 286,720 bytes.
  EXPECT_EQ(m.GetRenderMode().efb_height, 226);
  EXPECT_EQ(m.GetPixelFormat(), PixelFormat::Rgb565Z16);
  EXPECT_TRUE(m.GetDither());
  EXPECT_EQ(m.GetSecondHalfOffset(), 640u * 224u * 2u);
  EXPECT_TRUE(Mlp::g_Manager->IsTwoPassRender());
  EXPECT_EQ(Plat::Test::GetGxState().pixel_format, PixelFormat::Rgb565Z16);

  m.SetFullScreenAAMode(false, false);
  EXPECT_TRUE(m.GetRenderMode().aa);  // deferred to the next frame start
  // One frame start applies the pending switch: full-height EFB, 24-bit colour and depth, no
  // dither and a single pass.
  RunFrames(1);
  EXPECT_FALSE(m.GetRenderMode().aa);
  EXPECT_EQ(m.GetRenderMode().efb_height, 448);
  EXPECT_EQ(m.GetPixelFormat(), PixelFormat::Rgb8Z24);
  EXPECT_FALSE(m.GetDither());
  EXPECT_FALSE(Mlp::g_Manager->IsTwoPassRender());
  Stop();
  Mlp::Manager::Shutdown();
}

TEST_F(WiiManager3DTest, AntiAliasingInPalRoundsTheEfbUpToEven) {
  Start({Plat::Vi::kTvFormatPal, false}, {});
  Gfx::g_WiiManager3D->SetFullScreenAAMode(true, true);
  EXPECT_EQ(Gfx::g_WiiManager3D->GetRenderMode().efb_height, 232);
}

TEST_F(WiiManager3DTest, SinglePassFramesTokensCopiesAndFillers) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  // Discard what Start recorded so only the three frames below are counted.
  Plat::Test::TakeGxRecord();
  RunFrames(3);
  Settle();
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  // Each single-pass frame emits these three tokens in this order.
  const std::vector<uint16_t> frame = {0xFEED, 0xBEEF, 0xF00D};
  std::vector<uint16_t> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(record.Tokens(), expected);
  // Each empty list gets exactly the 500 fillers, before its end token.
  uint32_t fillers = 0;
  for (const Plat::Test::GxEvent& event : record.events) {
    if (event.type == GxEventType::BoundingBoxClear) ++fillers;
    if (event.type == GxEventType::Token && event.value == 0xBEEF) {
      EXPECT_EQ(fillers, 500u);
      fillers = 0;
    }
  }
  // There is one copy per frame, alternating XFB 0, 1, 0, and the first copy also clears.
  ASSERT_EQ(record.copies.size(), 3u);
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  EXPECT_EQ(record.copies[0].destination, m.GetXfb(0));
  EXPECT_EQ(record.copies[1].destination, m.GetXfb(1));
  EXPECT_EQ(record.copies[2].destination, m.GetXfb(0));
  EXPECT_TRUE(record.copies[0].clear);
}

TEST_F(WiiManager3DTest, ThePictureStaysBlackUntilTheSecondFlip) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  Plat::Test::TakeRetraces();
  RunFrames(3);
  Settle();
  const std::vector<Plat::Test::RetraceRecord> retraces = Plat::Test::TakeRetraces();
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  bool shown = false;
  for (const Plat::Test::RetraceRecord& retrace : retraces) {
    // Before the first non-black retrace the display never points at XFB 1, and the first visible
    // retrace shows XFB 1. The frame copied into XFB 0 is therefore only scanned out while the
    // picture is black.
    if (!retrace.black && !shown) {
      shown = true;
      EXPECT_EQ(retrace.frame_buffer, m.GetXfb(1));  // the second flip shows XFB 1
    }
    if (!shown) {
      EXPECT_NE(retrace.frame_buffer, m.GetXfb(1));
    }
  }
  EXPECT_TRUE(shown);
}

TEST_F(WiiManager3DTest, AtMostTwoListsAreInFlight) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  m.ForceFrameMinVBlanks(4);  // slow flips hold the lists back
  Plat::Test::TakeGxRecord();
  uint32_t drawn = 0;
  for (uint32_t frame = 1; frame <= 8; ++frame) {
    m.start_render();
    // Count finished lists by the 0xBEEF token in each frame's record.
    for (uint16_t token : Plat::Test::TakeGxRecord().Tokens()) drawn += token == 0xBEEF ? 1 : 0;
    // After starting frame N at least N minus 2 lists must have been drawn, so start_render never
    // returns with more than two lists outstanding.
    EXPECT_GE(drawn + 2, frame);
    m.end_render();
  }
}

TEST_F(WiiManager3DTest, AntiAliasedFramesAreTwoListsOneForEachHalf) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  m.SetFullScreenAAMode(true, true);
  Plat::Test::TakeGxRecord();
  // Two start/end pairs make one anti-aliased frame: the first pass renders the upper half and the
  // second the lower.
  for (int frame = 0; frame < 2; ++frame) {
    for (int pass = 0; pass < 2; ++pass) {
      m.start_render();
      DrawPoint();
      m.end_render();
    }
  }
  Settle();
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  // Each AA frame emits these five tokens across its two lists.
  const std::vector<uint16_t> frame = {0xFEED, 0xBEAC, 0xFEEB, 0xBEAD, 0xF00D};
  std::vector<uint16_t> expected = frame;
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(record.Tokens(), expected);

  ASSERT_EQ(record.draws.size(), 4u);
  const Plat::Gx::State& first = record.draws[0].state;
  const Plat::Gx::State& second = record.draws[1].state;
  EXPECT_EQ(first.scissor, (Plat::Gx::Rect{0, 0, 640, 226}));
  EXPECT_EQ(first.scissor_offset[1], 0);
  EXPECT_EQ(second.scissor, (Plat::Gx::Rect{0, 222, 640, 226}));
  EXPECT_EQ(second.scissor_offset[0], 0);
  EXPECT_EQ(second.scissor_offset[1], 222);

  // Pass 1 copies the upper half; pass 2 the lower one at the offset, then clears the two
  // lines it skipped into a throw-away buffer.
  ASSERT_EQ(record.copies.size(), 6u);
  uint8_t* xfb0 = static_cast<uint8_t*>(m.GetXfb(0));
  EXPECT_EQ(record.copies[0].destination, xfb0);
  EXPECT_EQ(record.copies[0].Source(), (Plat::Gx::Rect{0, 0, 640, 226}));
  EXPECT_EQ(record.copies[1].destination, xfb0 + m.GetSecondHalfOffset());
  // The lower copy skips the first 2 of its 226 EFB lines and copies 224 lines at the second-half
  // offset, clamping at the bottom.
  EXPECT_EQ(record.copies[1].Source(), (Plat::Gx::Rect{0, 2, 640, 224}));
  EXPECT_EQ(record.copies[1].settings.clamp, Plat::Gx::CopyClamp::Bottom);
  EXPECT_EQ(record.copies[2].Source(), (Plat::Gx::Rect{0, 0, 640, 2}));
  EXPECT_NE(record.copies[2].destination, xfb0);
  // The next frame's upper half goes to XFB 1, so AA frames alternate buffers just as single-pass
  // frames do.
  EXPECT_EQ(record.copies[3].destination, m.GetXfb(1));
  EXPECT_EQ(record.copies[3].Source(), (Plat::Gx::Rect{0, 0, 640, 226}));
}

// A short list closed in ring slot 0 measures from the pre-copy address of slot 4, and
// counts across the FIFO's end back to its base.
TEST_F(WiiManager3DTest, AShortListAcrossTheRingAndFifoWrapGetsItsFillers) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  WiiManager3D& m = *Gfx::g_WiiManager3D;
  RunFrames(4);
  m.start_render();  // ring slot 4: fills the FIFO up to just before its end
  // SetDrawSync commands only serve to advance the write pointer. The loop stops once the offset
  // is within 64 bytes of the FIFO end, or once it has fallen into the first kilobyte.
  while (FifoWriteOffset() < WiiManager3D::kFifoSize - 64 && FifoWriteOffset() > 1024) {
    Plat::Gx::SetDrawSync(0x1234);
  }
  m.end_render();
  Settle();
  // Drop the recorded events so only the short list's fillers are counted.
  Plat::Test::TakeGxRecord();
  const uint32_t before = FifoWriteOffset();
  m.start_render();  // ring slot 0, across the FIFO's end
  m.end_render();
  Settle();
  // A write offset that ends below its starting point shows the list crossed the FIFO end.
  EXPECT_LT(FifoWriteOffset(), before);
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  // The list spanning the wrap still gets exactly 500 fillers, as any empty list does.
  EXPECT_EQ(record.Count(GxEventType::BoundingBoxClear), 500u);
}

TEST_F(WiiManager3DTest, SetUpTwoResetsAndShutDownLeaveNothingRunning) {
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  RunFrames(2);
  // Two resets with frames between them, followed by Stop, must leave both global manager pointers
  // null.
  Gfx::g_WiiManager3D->Reset();
  RunFrames(2);
  Gfx::g_WiiManager3D->Reset();
  RunFrames(1);
  Settle();
  Stop();
  EXPECT_EQ(Gfx::g_Manager3D, nullptr);
  EXPECT_EQ(Gfx::g_WiiManager3D, nullptr);
}

}  // namespace
