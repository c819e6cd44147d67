/*
 * Checks display copies from the EFB into the XFB's packed pixel format. It covers the pixel
 * encoder round trip, a vertical stretch with clear, and a picture assembled from two copy passes,
 * compared line by line with the same picture copied at once. Pictures are drawn through GxCanvas,
 * decoded back with XfbAt and compared per channel with a tolerance, since the packed format loses
 * precision.
 */
#include "platform/gx_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gx.h"
#include "platform/mtx.h"
#include "platform/xfb_pixel.h"
#include "tests/support/gx_canvas.h"

namespace {

namespace Gx = Plat::Gx;
using Support::GxCanvas;

constexpr Gx::Color kRed{255, 0, 0, 255};
constexpr Gx::Color kBlue{0, 0, 255, 255};
// Bytes per XFB line for 640 pixels; line n starts at n × kStride.
constexpr uint32_t kStride = Plat::Xfb::Stride(640);
// Filler that shows which bytes a copy never wrote.
constexpr uint8_t kUnwritten = 0xEE;

// Alpha is not compared.
void ExpectNear(Gx::Color actual, Gx::Color expected, int tolerance, uint32_t line) {
  EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << "line " << line;
  EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << "line " << line;
  EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << "line " << line;
}

Gx::Color XfbAt(const std::vector<uint8_t>& xfb, uint32_t x, uint32_t line) {
  return Plat::Xfb::DecodePixel(xfb.data() + line * kStride, x);
}

TEST(XfbPixelTest, ColoursSurviveTheRoundTripWithinTwoSteps) {
  const Gx::Color colors[] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255},
                              {0, 255, 0, 255},   {0, 0, 255, 255},     {128, 128, 128, 255},
                              {200, 100, 50, 255}};
  for (const Gx::Color c : colors) {
    uint8_t pair[4];
    // EncodePair packs two pixels into 4 bytes; each decodes back within 2 of the original in
    // every channel.
    Plat::Xfb::EncodePair(c, c, pair);
    ExpectNear(Plat::Xfb::DecodePixel(pair, 0), c, 2, 0);
    ExpectNear(Plat::Xfb::DecodePixel(pair, 1), c, 2, 0);
  }
}

// The 50 Hz picture: 454 EFB lines stretched over 542 XFB lines.
TEST(GxCopyTest, DisplayCopyStretchesTheBufferOverTheXfbLines) {
  GxCanvas canvas;
  Plat::Mtx::Matrix44 projection;
  Plat::Mtx::Ortho(projection, 0, 454, 0, 640, 0, 1);
  Gx::SetProjection(projection, Gx::ProjectionType::Orthographic);
  Gx::SetViewport(0, 0, 640, 454, 0, 1);
  Gx::SetScissor(0, 0, 640, 454);
  GxCanvas::Quad(0, 0, 640, 227, 0, kRed);
  GxCanvas::Quad(0, 227, 640, 454, 0, kBlue);
  std::vector<uint8_t> xfb(kStride * 543, kUnwritten);
  Gx::SetDispCopySrc(0, 0, 640, 454);
  Gx::SetDispCopyDst(640, 542);
  // The scale factor for 454 to 542 lines must give back exactly 542 lines for CopyDisp to write.
  EXPECT_EQ(Gx::SetDispCopyYScale(Gx::GetYScaleFactor(454, 542)), 542u);
  Gx::SetCopyClear({0, 255, 0, 255}, 0xFFFFFF);
  Gx::CopyDisp(xfb.data(), true);

  // XFB line n shows source line floor(n × 454 / 542): 270 gives 226.1, still red, and 271 gives
  // exactly 227, the first blue.
  ExpectNear(XfbAt(xfb, 5, 0), kRed, 2, 0);
  ExpectNear(XfbAt(xfb, 5, 270), kRed, 2, 270);   // source line 226
  ExpectNear(XfbAt(xfb, 5, 271), kBlue, 2, 271);  // source line 227
  ExpectNear(XfbAt(xfb, 639, 541), kBlue, 2, 541);
  EXPECT_EQ(xfb[kStride * 542], kUnwritten);
  EXPECT_EQ(GxCanvas::At(320, 300), (Gx::Color{0, 255, 0, 255}));  // cleared after the copy
}

// The anti-aliased 480-line mode: two passes of 226 EFB lines give one 448-line picture.
class GxTwoPassCopyTest : public ::testing::Test {
 protected:
  // The colour changes every 3 lines, red counting up and green down by band; 448 lines make 150
  // bands, so both stay within a byte.
  static Gx::Color Band(uint32_t line) {
    const auto band = static_cast<uint8_t>(line / 3);
    return {static_cast<uint8_t>(band * 1), static_cast<uint8_t>(255 - band), 128, 255};
  }

  // Every band of the 448-line picture, whatever the pass draws of it.
  static void DrawPicture() {
    for (uint32_t line = 0; line < 448; line += 3) {
      GxCanvas::Quad(0, static_cast<float>(line), 640, static_cast<float>(line + 3), 0, Band(line));
    }
  }

  std::vector<uint8_t> xfb_ = std::vector<uint8_t>(kStride * 448, kUnwritten);
};

TEST_F(GxTwoPassCopyTest, PassesAssembleOnePictureWithoutASeam) {
  GxCanvas canvas;
  Gx::SetPixelFmt(Gx::PixelFormat::Rgb565Z16, Gx::ZFormat::Linear);
  Gx::SetDispCopyDst(640, 448);
  Gx::SetDispCopyYScale(1.0f);
  // Pass 1: picture lines 0 to 225.
  Gx::SetScissor(0, 0, 640, 226);
  Gx::SetScissorBoxOffset(0, 0);
  DrawPicture();
  // Copying with clear empties the buffer for the second pass.
  Gx::SetDispCopySrc(0, 0, 640, 226);
  Gx::CopyDisp(xfb_.data(), true);
  // Pass 2: picture lines 222 to 447; its first two lines are the first pass's last.
  Gx::SetScissor(0, 222, 640, 226);
  Gx::SetScissorBoxOffset(0, 222);
  DrawPicture();
  Gx::SetCopyClamp(Gx::CopyClamp::Bottom);
  Gx::SetDispCopySrc(0, 2, 640, 224);
  Gx::CopyDisp(xfb_.data() + kStride * 224, true);

  // The same picture drawn in one pass is the same, line for line.
  std::vector<uint8_t> whole(kStride * 448, kUnwritten);
  Gx::SetScissor(0, 0, 640, 448);
  Gx::SetScissorBoxOffset(0, 0);
  Gx::SetCopyClamp(Gx::CopyClamp::TopBottom);
  DrawPicture();
  Gx::SetDispCopySrc(0, 0, 640, 448);
  Gx::CopyDisp(whole.data(), true);
  for (uint32_t line = 0; line < 448; ++line) {
    // ASSERT stops at the first differing line rather than reporting all 448.
    ASSERT_EQ(XfbAt(xfb_, 100, line), XfbAt(whole, 100, line)) << "line " << line;
    ExpectNear(XfbAt(xfb_, 100, line), Band(line), 10, line);  // 5 or 6 bits a channel
  }
}

}  // namespace
