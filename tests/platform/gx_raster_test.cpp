/*
 * Checks the rasteriser by drawing through GxCanvas and reading EFB pixels and depth back. It
 * covers pixel coverage, shared edges, huge coordinates, culling, the scissor offset, depth test
 * and depth write, and the Z-buffer clear done by a texture copy. It also covers 565 quantising,
 * lit colour from loaded lights and perspective-correct texturing. Undrawn pixels read black, and
 * tests that loop over cases make a new GxCanvas for each one.
 */
#include "platform/gx_raster.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gx.h"
#include "platform/gx_efb.h"
#include "platform/mtx.h"
#include "tests/support/gx_canvas.h"
#include "tools/lib/texel_encoder.h"

namespace {

namespace Gx = Plat::Gx;
using Support::GxCanvas;

constexpr Gx::Color kRed{255, 0, 0, 255};
constexpr Gx::Color kBlue{0, 0, 255, 255};
constexpr Gx::Color kBlack{0, 0, 0, 255};

class GxRasterTest : public ::testing::Test {
 protected:
  // Made once per test, so each test starts on its own canvas.
  GxCanvas canvas_;
};

// Corners (10, 10) and (20, 20) cover pixels 10 to 19, since the far edges are exclusive; the
// two-pixel border checks that nothing spills out.
TEST_F(GxRasterTest, QuadFillsExactlyThePixelsItsCornersEnclose) {
  GxCanvas::Quad(10, 10, 20, 20, 0.5f, kRed);
  for (uint32_t y = 8; y < 22; ++y) {
    for (uint32_t x = 8; x < 22; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      EXPECT_EQ(GxCanvas::At(x, y), inside ? kRed : kBlack) << x << ", " << y;
    }
  }
}

// A lit channel takes the light objects of its mask as they were loaded, and only those.
TEST_F(GxRasterTest, ALitQuadTakesTheColourOfTheLightsLoadedForItsMask) {
  // Mask 1 << 3 picks light slot 3; with no diffuse or attenuation function the light counts in
  // full.
  Gx::SetChanCtrl(Gx::Channel::Color0A0, true, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, 1u << 3,
                  Gx::DiffuseFn::None, Gx::AttnFn::None);
  Gx::SetChanAmbColor(Gx::Channel::Color0A0, {0, 0, 0, 0});
  Gx::LightObj light;
  Gx::InitLightColor(light, {128, 255, 64, 255});
  Gx::LoadLightObjImm(light, 1u << 3);
  // The same LightObj is changed and then loaded into slot 2, so slot 3 must keep the colour it
  // had when it was loaded, and the white in slot 2 is outside the mask. Expected 255 × 128 / 255
  // = 128, 128 × 255 / 255 = 128 and 255 × 64 / 255 = 64.
  Gx::InitLightColor(light, {255, 255, 255, 255});
  Gx::LoadLightObjImm(light, 1u << 2);
  GxCanvas::Quad(10, 10, 20, 20, 0.5f, {255, 128, 255, 255});
  EXPECT_EQ(GxCanvas::At(15, 15), (Gx::Color{128, 128, 64, 255}));
}

TEST_F(GxRasterTest, TrianglesSharingAnEdgeDrawEachPixelOnce) {
  // Blending is additive, so a pixel covered by both triangles would read 80; 40 along the
  // diagonal means each shared-edge pixel went to one triangle only.
  Gx::SetBlendMode(Gx::BlendMode::Blend, Gx::BlendFactor::One, Gx::BlendFactor::One,
                   Gx::LogicOp::Copy);
  const Gx::Color dim{40, 40, 40, 255};
  GxCanvas::Draw(Gx::Primitive::Triangles, {{0, 0, 0, dim}, {30, 0, 0, dim}, {0, 30, 0, dim},
                                            {30, 0, 0, dim}, {30, 30, 0, dim}, {0, 30, 0, dim}});
  for (uint32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(GxCanvas::At(i, 29 - i), dim) << i;  // on the shared diagonal
    EXPECT_EQ(GxCanvas::At(i, i), dim) << i;
  }
}

TEST_F(GxRasterTest, ALineReachingFarPastThePictureDrawsItsVisiblePart) {
  // Lines are not clipped: the far end projects beyond what an int holds.
  GxCanvas::Draw(Gx::Primitive::Lines, {{10, 20, 0, kRed}, {1e15f, 20, 0, kRed}});
  // The far-off point must draw nothing, checked at the corner nearest to it.
  GxCanvas::Draw(Gx::Primitive::Points, {{-1e15f, 1e15f, 0, kBlue}});
  for (uint32_t x : {10u, 100u, 639u}) {
    // The line at y = 20 may light row 19 or row 20.
    EXPECT_TRUE(GxCanvas::At(x, 19) == kRed || GxCanvas::At(x, 20) == kRed) << x;
  }
  EXPECT_EQ(GxCanvas::At(8, 20), kBlack);
  EXPECT_EQ(GxCanvas::At(0, 447), kBlack);
}

TEST_F(GxRasterTest, CullModeDropsFrontOrBackFaces) {
  struct Case {
    Gx::CullMode mode;
    bool front_drawn;
    bool back_drawn;
  };
  const Case cases[] = {{Gx::CullMode::None, true, true},
                        {Gx::CullMode::Front, false, true},
                        {Gx::CullMode::Back, true, false},
                        {Gx::CullMode::All, false, false}};
  for (const Case& c : cases) {
    GxCanvas fresh;
    Gx::SetCullMode(c.mode);
    // BackQuad is wound the other way, so it counts as a back face.
    GxCanvas::Quad(0, 0, 10, 10, 0, kRed);
    GxCanvas::BackQuad(20, 0, 30, 10, 0, kBlue);
    EXPECT_EQ(GxCanvas::At(5, 5), c.front_drawn ? kRed : kBlack) << static_cast<int>(c.mode);
    EXPECT_EQ(GxCanvas::At(25, 5), c.back_drawn ? kBlue : kBlack) << static_cast<int>(c.mode);
  }
}

// The second half of a picture drawn in two passes: picture lines 222 to 447 land in EFB
// lines 0 to 225.
TEST_F(GxRasterTest, ScissorOffsetMovesThePictureIntoTheBuffer) {
  Gx::SetScissor(0, 222, 640, 226);
  Gx::SetScissorBoxOffset(0, 222);
  GxCanvas::Quad(0, 0, 640, 300, 0, kRed);
  GxCanvas::Quad(0, 300, 640, 448, 0, kBlue);
  EXPECT_EQ(GxCanvas::At(100, 0), kRed);    // picture line 222
  EXPECT_EQ(GxCanvas::At(100, 77), kRed);   // 299
  EXPECT_EQ(GxCanvas::At(100, 78), kBlue);  // 300
  EXPECT_EQ(GxCanvas::At(100, 225), kBlue);  // 447
  EXPECT_EQ(GxCanvas::At(100, 226), kBlack);  // past the scissor
}

TEST_F(GxRasterTest, NearerQuadWinsWithLessOrEqualWhicheverComesFirst) {
  for (bool near_first : {true, false}) {
    GxCanvas fresh;
    // Under LessEqual, depth 0.25 beats 0.75 in either drawing order, and the stored depth is 0.25
    // of kMaxDepth both times.
    Gx::SetZMode(true, Gx::Compare::LessEqual, true);
    if (near_first) GxCanvas::Quad(0, 0, 20, 20, 0.25f, kRed);
    GxCanvas::Quad(10, 10, 30, 30, 0.75f, kBlue);
    if (!near_first) GxCanvas::Quad(0, 0, 20, 20, 0.25f, kRed);
    EXPECT_EQ(GxCanvas::At(15, 15), kRed) << near_first;
    EXPECT_EQ(GxCanvas::At(25, 25), kBlue) << near_first;
    EXPECT_NEAR(Plat::Test::GetEfbDepth(15, 15), 0.25 * Gx::kMaxDepth, 1.0);
  }
}

TEST_F(GxRasterTest, DepthWriteOffLeavesTheDepthAndTheTextureCopyClearResetsIt) {
  Gx::SetZMode(true, Gx::Compare::LessEqual, true);
  GxCanvas::Quad(0, 0, 20, 20, 0.5f, kRed);
  // With depth writes off the blue quad passes against 0.5 and is drawn, but the stored depth
  // stays 0.5.
  Gx::SetZMode(true, Gx::Compare::LessEqual, false);
  GxCanvas::Quad(0, 0, 20, 20, 0.25f, kBlue);
  EXPECT_EQ(GxCanvas::At(5, 5), kBlue);
  EXPECT_NEAR(Plat::Test::GetEfbDepth(5, 5), 0.5 * Gx::kMaxDepth, 1.0);

  // The engine's Z-buffer clear: a texture copy of the whole buffer with clear, colour off.
  uint8_t scratch[64] = {};
  Gx::SetCopyClear(kBlack, 0xFFFFFF);
  // With colour updates off, the copy's clear resets only the depth to the clear value, and the
  // blue pixels stay.
  Gx::SetColorUpdate(false);
  Gx::SetTexCopySrc(0, 0, 640, 448);
  Gx::SetTexCopyDst(1, 1, Gx::TexFormat::Z8, false);
  Gx::CopyTex(scratch, true);
  Gx::SetColorUpdate(true);
  EXPECT_EQ(Plat::Test::GetEfbDepth(5, 5), Gx::kMaxDepth);
  EXPECT_EQ(GxCanvas::At(5, 5), kBlue);
  EXPECT_EQ(scratch[0], 0x80);  // the top byte of the depth, copied before the clear
}

TEST_F(GxRasterTest, Rgb565BufferQuantisesColourAndDepth) {
  Gx::SetPixelFmt(Gx::PixelFormat::Rgb565Z16, Gx::ZFormat::Linear);
  Gx::SetZMode(true, Gx::Compare::LessEqual, true);
  // 565 keeps 5, 6 and 5 bits and repeats the top bits below them: red 100 gives 12 and then 99,
  // green 101 gives 25 and then 101, blue 102 gives 12 and then 99.
  GxCanvas::Quad(0, 0, 4, 4, 0.5f, {100, 101, 102, 255});
  EXPECT_EQ(GxCanvas::At(1, 1), (Gx::Color{99, 101, 99, 255}));
  // The 16-bit depth is widened so that its low byte matches its top byte.
  EXPECT_EQ(Plat::Test::GetEfbDepth(1, 1) & 0xFF, Plat::Test::GetEfbDepth(1, 1) >> 16);
}

// A quad turned away on its right: the texture's middle lies where the middle of the quad
// projects (the screen centre), not half-way between its edges on screen (x = 292).
TEST_F(GxRasterTest, TextureCoordinatesArePerspectiveCorrect) {
  Plat::Mtx::Matrix44 projection;
  Plat::Mtx::Perspective(projection, 90.0f, 640.0f / 448.0f, 1.0f, 100.0f);
  Gx::SetProjection(projection, Gx::ProjectionType::Perspective);
  const std::vector<uint8_t> texels =
      GfxTool::EncodeColors(Gx::TexFormat::Rgba8, {2, 1, {kRed, kBlue}});
  Gx::TexObj texture;
  Gx::InitTexObj(texture, texels.data(), 2, 1, Gx::TexFormat::Rgba8, Gx::TexWrap::Clamp,
                 Gx::TexWrap::Clamp, false);
  // Near filtering with clamped wrap gives a hard red-blue split at s = 0.5.
  Gx::InitTexObjLOD(texture, Gx::TexFilter::Near, Gx::TexFilter::Near, 0, 0, 0);
  Gx::LoadTexObj(texture, 0);
  GxCanvas::TextureStage();
  const Gx::Color white{255, 255, 255, 255};
  // Each vertex is x, y, z, colour, s, t; the left edge has z = 2 and the right z = 4, so the two
  // texture halves cover unequal widths on screen and the split falls between x = 318 and 322.
  GxCanvas::Draw(Gx::Primitive::Quads, {{-1, 0.5f, 2, white, 0, 0},
                                        {1, 1.0f, 4, white, 1, 0},
                                        {1, -1.0f, 4, white, 1, 1},
                                        {-1, -0.5f, 2, white, 0, 1}});
  EXPECT_EQ(GxCanvas::At(212, 224), kRed);
  EXPECT_EQ(GxCanvas::At(300, 224), kRed);
  EXPECT_EQ(GxCanvas::At(318, 224), kRed);
  EXPECT_EQ(GxCanvas::At(322, 224), kBlue);
  EXPECT_EQ(GxCanvas::At(372, 224), kBlue);
}

}  // namespace
