#include "platform/vi.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/os.h"

namespace {

namespace Vi = Plat::Vi;
using Plat::Os::kTimerClock;

class ViTest : public ::testing::Test {
 protected:
  // The clock starts at 0 before Init, so retrace times in each test count from zero; the static
  // call list carries over between tests and is emptied here.
  void SetUp() override {
    Plat::Test::SetTime(0);
    Vi::Init();
    s_calls.clear();
  }
  void TearDown() override { Plat::Test::ResetVideo(); }

  static Plat::Gx::RenderModeObj Mode(uint32_t tv_mode) {
    Plat::Gx::RenderModeObj mode;
    mode.tv_mode = tv_mode;
    return mode;
  }

  struct Call {
    bool pre;
    uint32_t count;
    bool interrupts_were_enabled;
  };
  // DisableInterrupts answers whether interrupts were on, which is recorded; they are switched
  // back on before the callback returns.
  static void Note(bool pre, uint32_t count) {
    const bool were_enabled = Plat::Os::DisableInterrupts();
    Plat::Os::EnableInterrupts();
    s_calls.push_back({pre, count, were_enabled});
  }
  static void OnPre(uint32_t count) { Note(true, count); }
  static void OnPost(uint32_t count) { Note(false, count); }
  static inline std::vector<Call> s_calls;
};

TEST_F(ViTest, RetracesComeAtTheModesRateWithBothCallbacks) {
  Vi::SetPreRetraceCallback(OnPre);
  Vi::SetPostRetraceCallback(OnPost);
  // The default console is PAL: 50 a second until a 60 Hz mode is shown.
  Plat::Test::AdvanceTime(kTimerClock / 50 - 1);
  // One tick short of a PAL period gives no retrace; the next tick completes the first one.
  EXPECT_EQ(Vi::GetRetraceCount(), 0u);
  Plat::Test::AdvanceTime(1);
  EXPECT_EQ(Vi::GetRetraceCount(), 1u);
  ASSERT_EQ(s_calls.size(), 2u);
  EXPECT_TRUE(s_calls[0].pre);
  EXPECT_FALSE(s_calls[1].pre);
  EXPECT_EQ(s_calls[1].count, 1u);
  EXPECT_FALSE(s_calls[0].interrupts_were_enabled);

  Vi::Configure(Mode(Plat::Gx::kTvModeNtscInterlaced));
  Vi::Flush();
  Plat::Test::RunRetraces(1);  // shows the NTSC mode
  const Plat::Os::Time shown = Plat::Os::GetTime();
  // The NTSC mode shows at the second PAL retrace, so after three NTSC periods the count is 5, and
  // each retrace has added two calls.
  EXPECT_EQ(shown, 2 * (kTimerClock / 50));
  Plat::Test::AdvanceTime(3 * (kTimerClock / 60));
  EXPECT_EQ(Vi::GetRetraceCount(), 5u);
  EXPECT_EQ(s_calls.size(), 10u);
}

TEST_F(ViTest, SettingsTakeEffectAtTheRetraceAfterTheFlush) {
  uint8_t xfb0[4];
  uint8_t xfb1[4];
  Vi::SetNextFrameBuffer(xfb0);
  Vi::SetBlack(false);
  Plat::Test::RunRetraces(1);  // not flushed yet
  Vi::Flush();
  Plat::Test::RunRetraces(1);
  Vi::SetNextFrameBuffer(xfb1);
  Vi::SetBlack(true);
  Vi::Flush();
  Plat::Test::RunRetraces(1);

  const std::vector<Plat::Test::RetraceRecord> shown = Plat::Test::TakeRetraces();
  ASSERT_EQ(shown.size(), 3u);
  // The retrace before any Flush shows what Init left: no frame buffer and a black picture.
  EXPECT_EQ(shown[0].frame_buffer, nullptr);
  EXPECT_TRUE(shown[0].black);
  EXPECT_EQ(shown[1].frame_buffer, xfb0);
  EXPECT_FALSE(shown[1].black);
  EXPECT_EQ(shown[2].frame_buffer, xfb1);
  EXPECT_TRUE(shown[2].black);
  EXPECT_EQ(shown[2].count, 3u);
  EXPECT_EQ(Vi::GetCurrentFrameBuffer(), xfb1);
}

uint8_t s_flip_target[4];

TEST_F(ViTest, AFlipInThePreRetraceCallbackShowsAtThatRetrace) {
  Vi::SetPreRetraceCallback([](uint32_t count) {
    // The pre-retrace callback runs before retrace 2 is shown, so a flush made here takes effect
    // at that same retrace.
    if (count == 2) {
      Vi::SetNextFrameBuffer(s_flip_target);
      Vi::SetBlack(false);
      Vi::Flush();
    }
  });
  Plat::Test::RunRetraces(2);
  const std::vector<Plat::Test::RetraceRecord> shown = Plat::Test::TakeRetraces();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].frame_buffer, nullptr);
  EXPECT_EQ(shown[1].frame_buffer, s_flip_target);
  EXPECT_FALSE(shown[1].black);
}

TEST_F(ViTest, ALoneThreadWaitingForARetracePassesItOnTheVirtualClock) {
  Vi::SetPostRetraceCallback(OnPost);
  Plat::Test::AdvanceTime(100);
  Vi::WaitForRetrace();
  // The wait ends at the first retrace, at kTimerClock / 50, not one period after the 100 ticks
  // already passed.
  EXPECT_EQ(Plat::Os::GetTime(), kTimerClock / 50);
  EXPECT_EQ(Vi::GetRetraceCount(), 1u);
  Vi::WaitForRetrace();
  EXPECT_EQ(Plat::Os::GetTime(), 2 * (kTimerClock / 50));
  ASSERT_EQ(s_calls.size(), 2u);
  EXPECT_EQ(s_calls[1].count, 2u);
}

Plat::Os::Semaphore s_retraced;

TEST_F(ViTest, ThreadsThatAllWaitForThePictureStillGetTheirRetraces) {
  Plat::Os::InitSemaphore(s_retraced, 0);
  Vi::SetPostRetraceCallback([](uint32_t) { Plat::Os::SignalSemaphore(s_retraced); });
  // With no other thread to run, each wait lets the virtual clock move to the next retrace, whose
  // post callback signals the semaphore.
  for (int i = 0; i < 3; ++i) Plat::Os::WaitSemaphore(s_retraced);
  EXPECT_EQ(Plat::Os::GetTime(), 3 * (kTimerClock / 50));
  EXPECT_EQ(Vi::GetRetraceCount(), 3u);
}

TEST_F(ViTest, OutputSettingsAndScanMode) {
  EXPECT_EQ(Vi::GetTvFormat(), Vi::kTvFormatPal);
  EXPECT_EQ(Vi::GetDTVStatus(), 0u);
  Plat::Test::SetVideoOutput({Vi::kTvFormatEuRgb60, true});
  EXPECT_EQ(Vi::GetTvFormat(), Vi::kTvFormatEuRgb60);
  EXPECT_EQ(Vi::GetDTVStatus(), 1u);
  Plat::Test::SetVideoOutput({Vi::kTvFormatNtsc, false});
  EXPECT_EQ(Vi::GetTvFormat(), Vi::kTvFormatNtsc);

  EXPECT_EQ(Vi::GetScanMode(), Vi::kScanInterlaced);
  Vi::Configure(Mode(Plat::Gx::kTvModeEuRgb60Progressive));
  Vi::Flush();
  EXPECT_EQ(Vi::GetScanMode(), Vi::kScanInterlaced);  // not shown yet
  Plat::Test::RunRetraces(1);
  EXPECT_EQ(Vi::GetScanMode(), Vi::kScanProgressive);
  // A progressive mode reports field 0.
  EXPECT_EQ(Vi::GetNextField(), 0u);

  Vi::Configure(Mode(Plat::Gx::kTvModePalInterlaced));
  Vi::Flush();
  Plat::Test::RunRetraces(1);
  const uint32_t field = Vi::GetNextField();
  Plat::Test::RunRetraces(1);
  // Interlaced fields alternate, so consecutive retraces differ in the low bit.
  EXPECT_EQ(Vi::GetNextField(), field ^ 1u);
}

}  // namespace
