/*
 * Drives the Gx colour-combiner setters, draws an 8 x 8 quad on a GxCanvas and reads one pixel
 * back to check what TEV stages, alpha compare, blending and swap tables produce. The GxTevTest
 * fixture gives each test a fresh canvas_, while the blend and cutoff tests build a GxCanvas of
 * their own for each draw. GxYuvProgramTest programs four stages in SetUp, and Convert then loads
 * three uniform I8 planes into texture maps 0 to 2 and draws, so the stage state is already in
 * place when Convert runs. The alpha-compare and fog tests call AlphaPasses and Fog directly, with
 * no drawing.
 */
#include "platform/gx_tev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gx.h"
#include "platform/gx_pixel_ops.h"
#include "tests/support/gx_canvas.h"
#include "tools/lib/texel_encoder.h"

namespace {

namespace Gx = Plat::Gx;
using C = Gx::TevColorArg;
using A = Gx::TevAlphaArg;
using Support::GxCanvas;

// Vertex colour for the Y'CbCr quad; every stage of that program selects RasColor::None, so no
// stage reads it.
constexpr Gx::Color kBlack{0, 0, 0, 255};

// Only red, green and blue are compared; alpha is ignored. The subtraction is done in int, so a
// byte difference cannot wrap, and int{} makes the message print numbers rather than characters.
void ExpectNear(Gx::Color actual, Gx::Color expected, int tolerance) {
  EXPECT_LE(std::abs(actual.r - expected.r), tolerance) << int{actual.r} << " vs " << int{expected.r};
  EXPECT_LE(std::abs(actual.g - expected.g), tolerance) << int{actual.g} << " vs " << int{expected.g};
  EXPECT_LE(std::abs(actual.b - expected.b), tolerance) << int{actual.b} << " vs " << int{expected.b};
}

// Bias is fixed at zero; only the scale varies, and it defaults to one.
void ColorOp(uint8_t stage, Gx::TevOp op, bool clamp, Gx::TevReg out,
             Gx::TevScale scale = Gx::TevScale::One) {
  Gx::SetTevColorOp(stage, op, Gx::TevBias::Zero, scale, clamp, out);
}

// Bias zero and scale one are fixed here, so no alpha result in these tests is scaled.
void AlphaOp(uint8_t stage, Gx::TevOp op, bool clamp, Gx::TevReg out) {
  Gx::SetTevAlphaOp(stage, op, Gx::TevBias::Zero, Gx::TevScale::One, clamp, out);
}

// Tests reach the canvas through GxCanvas's static Quad and At; the member only has to exist for
// the length of each test.
class GxTevTest : public ::testing::Test {
 protected:
  GxCanvas canvas_;
};

// A constant colour (1, 0, 0, 0.5) as one untextured pass: colour K, alpha K alpha squared.
TEST_F(GxTevTest, UntexturedPassWritesTheConstantWithItsAlphaSquared) {
  // Colour in (Zero, One, Konst, Zero) gives d + (1 - c) a + c b = K, so red; alpha in (Zero,
  // Konst, Konst, Zero) gives K alpha times K alpha, 127 x 127 / 255 = 63.3, which the compare
  // below needs to land on exactly 63.
  Gx::SetTevKColor(0, {255, 0, 0, 127});
  Gx::SetTevKColorSel(0, 0);
  Gx::SetTevKAlphaSel(0, 0);
  Gx::SetTevColorIn(0, C::Zero, C::One, C::Konst, C::Zero);
  Gx::SetTevAlphaIn(0, A::Zero, A::Konst, A::Konst, A::Zero);
  // Only a pixel whose alpha is exactly 63 gets through.
  Gx::SetAlphaCompare(Gx::Compare::Equal, 63, Gx::AlphaOp::And, Gx::Compare::Always, 0);
  // The black vertex colour is never read, since stage 0's inputs are only Zero, One and Konst.
  GxCanvas::Quad(0, 0, 8, 8, 0, {0, 0, 0, 255});
  // Red here shows both that the constant came through and that the alpha compare let the pixel
  // pass.
  EXPECT_EQ(GxCanvas::At(4, 4), (Gx::Color{255, 0, 0, 255}));
}

// 1 - K into R0, then the running colour times R0.
TEST_F(GxTevTest, InverseMultiplyScalesTheRunningColour) {
  // Stage 0 is left as the canvas sets it up; the expected result treats it as passing the vertex
  // colour into Prev.
  Gx::SetNumTevStages(3);
  Gx::SetTevOrder(1, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  Gx::SetTevOrder(2, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  // Stage 1 computes d - ((1 - c) a + c b) with a = 0, b = 1, d = 1, that is 1 - K: (255 - 63, 255
  // - 127, 255 - 255) = (192, 128, 0), written to R0 so that Prev still holds the running colour
  // for stage 2.
  Gx::SetTevKColor(1, {63, 127, 255, 255});  // (0.25, 0.5, 1, 1) as bytes
  Gx::SetTevKColorSel(1, 1);
  Gx::SetTevColorIn(1, C::Zero, C::One, C::Konst, C::One);
  Gx::SetTevAlphaIn(1, A::Zero, A::Zero, A::Zero, A::Zero);
  ColorOp(1, Gx::TevOp::Sub, true, Gx::TevReg::Reg0);
  AlphaOp(1, Gx::TevOp::Add, true, Gx::TevReg::Reg0);
  // Prev times R0: 200 x 192 / 255 = 150.6, 160 x 128 / 255 = 80.3 and 120 x 0 = 0, hence (150,
  // 80, 0) within one step of rounding. Alpha passes APrev through unchanged.
  Gx::SetTevColorIn(2, C::Zero, C::CPrev, C::C0, C::Zero);
  Gx::SetTevAlphaIn(2, A::Zero, A::Zero, A::Zero, A::APrev);
  ColorOp(2, Gx::TevOp::Add, true, Gx::TevReg::Prev);
  AlphaOp(2, Gx::TevOp::Add, true, Gx::TevReg::Prev);
  const Gx::Color running{200, 160, 120, 255};
  GxCanvas::Quad(0, 0, 8, 8, 0, running);
  ExpectNear(GxCanvas::At(4, 4), {150, 80, 0, 255}, 1);
}

// Three 8-bit intensity planes through the four-stage Y'CbCr program.
class GxYuvProgramTest : public GxTevTest {
 protected:
  // Stages 0 and 1 do not clamp, so the negative sums built from R0's negative parts survive until
  // stage 2 adds Y and clamps. Traced for Y = U = V = 128: stage 0 gives colour (-90, 0, -0.6) and
  // alpha 135 - 44.2 = 90.8; stage 1 gives colour 2 x (-90 + 89.9, 0, -0.6) = (-0.2, 0, -1.2) and
  // alpha 90.8 - 91.4 = -0.6; stage 2 gives (128, 128, 127) with alpha 127.4; stage 3 then gives
  // (128, 127, 127).
  void SetUp() override {
    // One coordinate generator feeds every textured stage: texture coordinate 0 through the
    // identity matrix.
    Gx::SetNumTexGens(1);
    Gx::SetTexCoordGen(0, Gx::TexGenType::Mtx2x4, Gx::TexGenSrc::Tex0, Gx::kIdentityTexMtx);
    Gx::SetNumTevStages(4);
    // R0 carries values below zero, which only the unclamped early stages can hold.
    Gx::SetTevColorS10(Gx::TevReg::Reg0, {-90, 0, -114, 135});
    Gx::SetTevKColor(0, {0, 0, 226, 88});
    Gx::SetTevKColor(1, {179, 0, 0, 182});
    Gx::SetTevKColor(2, {255, 0, 255, 128});
    // Stage 0 (U): R0 + U K0; alpha R0 alpha - U K0 alpha.
    Gx::SetTevOrder(0, 0, 1, Gx::RasColor::None);
    Gx::SetTevKColorSel(0, 0);
    Gx::SetTevKAlphaSel(0, 0);
    Gx::SetTevColorIn(0, C::Zero, C::TexC, C::Konst, C::C0);
    Gx::SetTevAlphaIn(0, A::Zero, A::TexA, A::Konst, A::A0);
    ColorOp(0, Gx::TevOp::Add, false, Gx::TevReg::Prev);
    AlphaOp(0, Gx::TevOp::Sub, false, Gx::TevReg::Prev);
    // Stage 1 (V): 2 (P + V K1); alpha P alpha - V K1 alpha.
    Gx::SetTevOrder(1, 0, 2, Gx::RasColor::None);
    Gx::SetTevKColorSel(1, 1);
    Gx::SetTevKAlphaSel(1, 1);
    Gx::SetTevColorIn(1, C::Zero, C::TexC, C::Konst, C::CPrev);
    Gx::SetTevAlphaIn(1, A::Zero, A::TexA, A::Konst, A::APrev);
    // Scale Two doubles the whole sum P + V K1 before it is stored.
    ColorOp(1, Gx::TevOp::Add, false, Gx::TevReg::Prev, Gx::TevScale::Two);
    AlphaOp(1, Gx::TevOp::Sub, false, Gx::TevReg::Prev);
    // Stage 2 (Y): both plus Y, clamped.
    Gx::SetTevOrder(2, 0, 0, Gx::RasColor::None);
    Gx::SetTevColorIn(2, C::TexC, C::Zero, C::Zero, C::CPrev);
    Gx::SetTevAlphaIn(2, A::TexA, A::Zero, A::Zero, A::APrev);
    ColorOp(2, Gx::TevOp::Add, true, Gx::TevReg::Prev);
    AlphaOp(2, Gx::TevOp::Add, true, Gx::TevReg::Prev);
    // Stage 3: red and blue from the colour, green from the alpha.
    Gx::SetTevOrder(3, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::None);
    // With K colour 2 (255, 0, 255) as c, the lerp (1 - c) APrev + c CPrev takes CPrev for red and
    // blue and APrev for green.
    Gx::SetTevKColorSel(3, 2);
    Gx::SetTevColorIn(3, C::APrev, C::CPrev, C::Konst, C::Zero);
    Gx::SetTevAlphaIn(3, A::Zero, A::Zero, A::Zero, A::APrev);
    ColorOp(3, Gx::TevOp::Add, true, Gx::TevReg::Prev);
    AlphaOp(3, Gx::TevOp::Add, true, Gx::TevReg::Prev);
  }

  // Each plane is a 2 x 2 image of one intensity, so nearest sampling at LOD 0 returns that value
  // wherever the quad samples it. Map 0 holds Y, map 1 U and map 2 V, matching the maps the stages
  // chose in SetUp.
  Gx::Color Convert(uint8_t y, uint8_t u, uint8_t v) {
    const uint8_t values[3] = {y, u, v};
    for (uint8_t map = 0; map < 3; ++map) {
      // planes_ keeps each encoded image alive until the Quad below, since InitTexObj is given
      // only its data pointer.
      planes_[map] = GfxTool::EncodeColors(Gx::TexFormat::I8, {2, 2, std::vector<Gx::Color>(4, {values[map], 0, 0, 0})});
      Gx::TexObj plane;
      Gx::InitTexObj(plane, planes_[map].data(), 2, 2, Gx::TexFormat::I8, Gx::TexWrap::Clamp,
                     Gx::TexWrap::Clamp, false);
      Gx::InitTexObjLOD(plane, Gx::TexFilter::Near, Gx::TexFilter::Near, 0, 0, 0);
      Gx::LoadTexObj(plane, map);
    }
    GxCanvas::Quad(0, 0, 8, 8, 0, kBlack);
    return GxCanvas::At(4, 4);
  }

  std::vector<uint8_t> planes_[3];
};

// Clamps to [0, 255] before rounding to nearest, so 255.5 gives 255 and -3.2 gives 0.
uint8_t to_byte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); }

TEST_F(GxYuvProgramTest, TurnsPlanesIntoTheirColours) {
  // Mid-grey: with U and V at 128 the traced result is (128, 127, 127).
  ExpectNear(Convert(128, 128, 128), {128, 128, 128, 255}, 2);
  const Gx::Color pure[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (const Gx::Color c : pure) {
    // Full-range Y'CbCr of each pure colour; for red, y = 76.2 gives 76, u = 85.0 gives 85 and v =
    // 255.5 clamps to 255.
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const double u = 128.0 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
    const double v = 128.0 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
    ExpectNear(Convert(to_byte(y), to_byte(u), to_byte(v)), c, 2);
  }
}

// Each of the engine's base blend modes over a known destination.
TEST(GxBlendTest, BaseBlendModesGiveTheirColours) {
  using F = Gx::BlendFactor;
  // One blend setting with the pixel it should leave; name labels a failure.
  struct Case {
    const char* name;
    Gx::BlendMode mode;
    F source;
    F destination;
    Gx::Color expected;
  };
  // Source (200, 100, 50) with alpha 128 over (40, 80, 120).
  const Case cases[] = {
      {"opaque", Gx::BlendMode::None, F::Zero, F::Zero, {200, 100, 50, 255}},
      {"alpha", Gx::BlendMode::Blend, F::SrcAlpha, F::InvSrcAlpha, {120, 90, 85, 255}},
      {"additive", Gx::BlendMode::Blend, F::SrcAlpha, F::One, {140, 130, 145, 255}},
      {"subtractive", Gx::BlendMode::Subtract, F::SrcAlpha, F::One, {0, 0, 70, 255}},
      {"modulate", Gx::BlendMode::Blend, F::Zero, F::SrcColor, {31, 31, 24, 255}},
      {"inverse modulate", Gx::BlendMode::Blend, F::Zero, F::InvSrcColor, {9, 49, 96, 255}},
  };
  // A new canvas for each case keeps one case's result out of the next destination. The
  // destination is drawn before SetBlendMode, so it is drawn with the fresh canvas's blend state.
  // Worked numbers: alpha blending gives 200 x 128 / 255 + 40 x 127 / 255 = 120; subtractive gives
  // 120 - 50 = 70 in blue and clamps the other channels to 0, so the source enters unscaled by its
  // alpha; modulate gives 120 x 50 / 255 = 23.5, rounded to 24.
  for (const Case& c : cases) {
    GxCanvas canvas;
    GxCanvas::Quad(0, 0, 8, 8, 0, {40, 80, 120, 255});
    Gx::SetBlendMode(c.mode, c.source, c.destination, Gx::LogicOp::Noop);
    GxCanvas::Quad(0, 0, 8, 8, 0, {200, 100, 50, 128});
    EXPECT_EQ(GxCanvas::At(3, 3), c.expected) << c.name;
  }
}

TEST(GxBlendTest, AlphaCutoffOneDropsTransparentTexels) {
  GxCanvas canvas;
  GxCanvas::Quad(0, 0, 8, 8, 0, {40, 80, 120, 255});
  std::vector<Gx::Color> texels(16, {255, 255, 255, 255});
  // Columns 0 and 1 of each row are transparent, the left half of the texture.
  for (int y = 0; y < 4; ++y) texels[y * 4] = texels[y * 4 + 1] = {255, 255, 255, 0};
  const std::vector<uint8_t> image = GfxTool::EncodeColors(Gx::TexFormat::Rgba8, {4, 4, texels});
  Gx::TexObj texture;
  Gx::InitTexObj(texture, image.data(), 4, 4, Gx::TexFormat::Rgba8, Gx::TexWrap::Clamp,
                 Gx::TexWrap::Clamp, false);
  Gx::InitTexObjLOD(texture, Gx::TexFilter::Near, Gx::TexFilter::Near, 0, 0, 0);
  Gx::LoadTexObj(texture, 0);
  GxCanvas::TextureStage();
  // Alpha 0 fails "at least 1", so those pixels are dropped and the earlier destination shows
  // through.
  Gx::SetAlphaCompare(Gx::Compare::GreaterEqual, 1, Gx::AlphaOp::And, Gx::Compare::Always, 0);
  GxCanvas::Quad(0, 0, 8, 8, 0, {255, 255, 255, 255});
  // Pixel x = 1 falls in the transparent left half and x = 6 in the opaque right half.
  EXPECT_EQ(GxCanvas::At(1, 4), (Gx::Color{40, 80, 120, 255}));  // alpha 0: dropped
  EXPECT_EQ(GxCanvas::At(6, 4), (Gx::Color{255, 255, 255, 255}));
}

// And needs both tests, Or either one, and Xor exactly one: 15 passes only the second Less test of
// the third pair, while 5 passes both, so Xor rejects it.
TEST(GxPixelOpsTest, AlphaCompareCombinesItsTwoComparisons) {
  const Gx::AlphaTest inside{Gx::Compare::Greater, 10, Gx::AlphaOp::And, Gx::Compare::Less, 20};
  EXPECT_TRUE(Gx::AlphaPasses(inside, 15));
  EXPECT_FALSE(Gx::AlphaPasses(inside, 25));
  const Gx::AlphaTest either{Gx::Compare::Less, 10, Gx::AlphaOp::Or, Gx::Compare::Greater, 20};
  EXPECT_TRUE(Gx::AlphaPasses(either, 25));
  EXPECT_FALSE(Gx::AlphaPasses(either, 15));
  const Gx::AlphaTest one{Gx::Compare::Less, 10, Gx::AlphaOp::Xor, Gx::Compare::Less, 20};
  EXPECT_TRUE(Gx::AlphaPasses(one, 15));
  EXPECT_FALSE(Gx::AlphaPasses(one, 5));
}

TEST(GxPixelOpsTest, LinearFogMixesTowardsTheFogColourOverItsRange) {
  // The expectations show 10 and 20 bounding the ramp: depth 15 is halfway, (15 - 10) / (20 - 10)
  // = 0.5, so 200 becomes 100; below 10 the colour is unchanged, past 20 it is the fog colour.
  const Gx::FogState fog{Gx::FogType::PerspectiveLinear, 10.0f, 20.0f, 1.0f, 100.0f, {0, 0, 0, 255}};
  EXPECT_EQ(Gx::Fog(fog, {200, 100, 50, 255}, 5.0f), (Gx::Color{200, 100, 50, 255}));
  EXPECT_EQ(Gx::Fog(fog, {200, 100, 50, 255}, 15.0f), (Gx::Color{100, 50, 25, 255}));
  EXPECT_EQ(Gx::Fog(fog, {200, 100, 50, 255}, 30.0f), (Gx::Color{0, 0, 0, 255}));
}

}  // namespace

namespace {

// A stage reads its rasterised colour through the table it selects; restoring the table's
// default undoes it.
TEST_F(GxTevTest, SwapTablesReorderTheChannelsAStageReads) {
  // Table 1 reads blue into red, green into green and red into blue, so the rasterised (200, 100,
  // 50) arrives as (50, 100, 200).
  Gx::SetTevSwapModeTable(Gx::TevSwapSel::Swap1, Gx::TevColorChan::Blue, Gx::TevColorChan::Green,
                          Gx::TevColorChan::Red, Gx::TevColorChan::Alpha);
  Gx::SetTevSwapMode(0, Gx::TevSwapSel::Swap1, Gx::TevSwapSel::Swap0);
  GxCanvas::Quad(0, 0, 8, 8, 0, {200, 100, 50, 255});
  EXPECT_EQ(GxCanvas::At(4, 4), (Gx::Color{50, 100, 200, 255}));

  // Swap3 is not set in this test; the expected grey of 50 shows that table as the canvas leaves
  // it reading blue into red, green and blue.
  Gx::SetTevSwapMode(0, Gx::TevSwapSel::Swap3, Gx::TevSwapSel::Swap0);
  GxCanvas::Quad(0, 0, 8, 8, 0, {200, 100, 50, 255});
  EXPECT_EQ(GxCanvas::At(4, 4), (Gx::Color{50, 50, 50, 255}));
}

}  // namespace
