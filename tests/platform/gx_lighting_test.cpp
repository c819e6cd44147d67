/*
 * Tests the per-vertex lighting maths by calling LightVertex on a hand-built State, with nothing
 * drawn. The fixture lights channels 0 and 2 with light 0 ten units up the z axis, and Lit turns
 * channel 0's float result into rounded bytes. Each test changes one part of the state and checks
 * the colour that comes out.
 */
#include "platform/gx_lighting.h"

#include <gtest/gtest.h>

#include "platform/gx.h"
#include "platform/gx_state.h"

namespace {

namespace Gx = Plat::Gx;

// One lit channel pair: material from the vertex, ambient from the register, light 0.
class GxLightingTest : public ::testing::Test {
 protected:
  GxLightingTest() {
    state_.num_chans = 1;
    Gx::ChanCtrl lit;
    lit.lighting = true;
    lit.ambient_source = Gx::ColorSrc::Register;
    lit.material_source = Gx::ColorSrc::Vertex;
    lit.light_mask = 1;
    lit.diffuse = Gx::DiffuseFn::Clamp;
    lit.attenuation = Gx::AttnFn::Spot;
    // channels[2] gets the same setup; Lit reads only out[0].
    state_.channels[0] = state_.channels[2] = lit;
    state_.ambient[0] = {0, 0, 0, 0};
    Gx::InitLightColor(state_.lights[0], {128, 255, 64, 255});
    Gx::InitLightPos(state_.lights[0], 0.0f, 0.0f, 10.0f);
    // The last three coefficients are the distance terms, as the later 1 / (0.1 d) case notes, so
    // 1, 0, 0 gives no falloff with distance.
    Gx::InitLightAttn(state_.lights[0], 1, 0, 0, 1, 0, 0);
  }

  // The lit colour of a vertex at (x, 0, 0) facing +z, as bytes.
  Gx::Color Lit(float x, Gx::Color material) {
    const float position[3] = {x, 0.0f, 0.0f};
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const Gx::Color colors[2] = {material, material};
    float out[2][4];
    Gx::LightVertex(state_, position, normal, colors, out);
    // Rounds to nearest: 0.4 × 255 = 102.
    auto byte = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
    return {byte(out[0][0]), byte(out[0][1]), byte(out[0][2]), byte(out[0][3])};
  }

  Gx::State state_;
};

TEST_F(GxLightingTest, PointLightFacingTheVertexGivesMaterialTimesLightColour) {
  // Material times light per channel: 200 × 128 / 255 = 100.4 gives 100, 100 × 255 / 255 = 100 and
  // 50 × 64 / 255 = 12.5 gives 13; the black ambient adds nothing.
  EXPECT_EQ(Lit(0.0f, {200, 100, 50, 255}), (Gx::Color{100, 100, 13, 255}));
}

TEST_F(GxLightingTest, DiffuseFollowsTheAngleAndDistanceAttenuationDivides) {
  // 45 degrees off the normal: cos = 0.7071.
  const Gx::Color angled = Lit(10.0f, {255, 255, 255, 255});
  EXPECT_NEAR(angled.g, 255 * 0.7071, 1.0);
  Gx::InitLightAttn(state_.lights[0], 1, 0, 0, 0, 0.1f, 0);  // 1 / (0.1 d), d = 10
  // 0.1 × 10 = 1 leaves full strength; with 0.25, 0.25 × 10 = 2.5 and 255 / 2.5 = 102.
  EXPECT_EQ(Lit(0.0f, {255, 255, 255, 255}).g, 255);
  Gx::InitLightAttn(state_.lights[0], 1, 0, 0, 0, 0.25f, 0);  // 1 / 2.5
  EXPECT_EQ(Lit(0.0f, {255, 255, 255, 255}).g, 102);
}

TEST_F(GxLightingTest, AmbientAddsToTheLightsAndTheSumClamps) {
  state_.ambient[0] = {64, 32, 96, 255};
  // (64 + 128, 32 + 255, 96 + 64) / 255 of white, clamped.
  EXPECT_EQ(Lit(0.0f, {255, 255, 255, 255}), (Gx::Color{192, 255, 160, 255}));
  state_.lights[0].color = {0, 0, 0, 0};
  // With the light black only ambient × material is left, e.g. green 128 × 32 / 255 = 16.06, which
  // gives 16.
  EXPECT_EQ(Lit(0.0f, {255, 128, 255, 255}), (Gx::Color{64, 16, 96, 255}));
}

TEST_F(GxLightingTest, UnlitChannelGivesItsMaterialAndUnusedChannelsAreBlack) {
  state_.channels[0].lighting = false;
  state_.channels[0].material_source = Gx::ColorSrc::Register;
  state_.material[0] = {10, 20, 30, 40};
  EXPECT_EQ(Lit(0.0f, {200, 100, 50, 255}).r, 10);
  state_.num_chans = 0;
  // With no channels in use even alpha is 0.
  EXPECT_EQ(Lit(0.0f, {200, 100, 50, 255}), (Gx::Color{0, 0, 0, 0}));
}

TEST_F(GxLightingTest, SpecularHighlightPeaksWhereTheNormalMeetsTheHalfVector) {
  // The light is made white, so any change in red comes from the specular term alone as the
  // direction moves.
  state_.channels[0].attenuation = Gx::AttnFn::Specular;
  state_.channels[0].diffuse = Gx::DiffuseFn::Clamp;
  const float shininess = 16.0f;
  Gx::InitLightColor(state_.lights[0], {255, 255, 255, 255});
  Gx::InitLightAttn(state_.lights[0], 0, 0, 1, shininess / 2, 0, 1 - shininess / 2);
  Gx::InitSpecularDir(state_.lights[0], 0.0f, 0.0f, -1.0f);  // shining straight at the surface
  EXPECT_EQ(Lit(0.0f, {255, 255, 255, 255}).r, 255);
  Gx::InitSpecularDir(state_.lights[0], 0.0f, 0.0f, 1.0f);  // from behind
  EXPECT_EQ(Lit(0.0f, {255, 255, 255, 255}).r, 0);
  Gx::InitSpecularDir(state_.lights[0], 0.3f, 0.0f, -1.0f);
  const uint8_t off_centre = Lit(0.0f, {255, 255, 255, 255}).r;
  EXPECT_GT(off_centre, 0);
  EXPECT_LT(off_centre, 255);
}

}  // namespace
