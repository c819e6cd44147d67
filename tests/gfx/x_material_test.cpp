/*
 * Checks the texture-environment, channel, blend and texture state a console material loads when
 * it is applied. Each case describes a material as a MaterialDesc and serialises it with
 * WriteMaterial. The 3D manager creates the material, Pip parses the bytes, and BindTextures binds
 * the fixture's texture library. ApplyStateChanges then runs with a scene-light count and a
 * vertex-colour flag, and the recorded graphics state is read back. In these cases the
 * intensity-map stages come first when enabled, then the base pass, one or two stages per later
 * pass, and then the lighting, lightmap and specular stages, so stage indices shift with the flags
 * set.
 */
#include "gfx/x_material.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gfx/gfx3d.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "gfx/x_render_states.h"
#include "tests/support/material_disc.h"

namespace {

using Gfx::Material;
using Gfx::WiiMaterial;
using Plat::Gx::State;
using Support::MaterialDesc;
using C = Plat::Gx::TevColorArg;
using A = Plat::Gx::TevAlphaArg;
using Reg = Plat::Gx::TevReg;

using ColorIn = std::array<C, 4>;
using AlphaIn = std::array<A, 4>;

// Copies a stage's four colour inputs into an array so a whole stage can be compared in one
// EXPECT_EQ and printed on failure.
ColorIn color_in(const State& state, int stage) {
  const auto& in = state.tev[stage].color_in;
  return {in[0], in[1], in[2], in[3]};
}

// Same as color_in, for the stage's four alpha inputs.
AlphaIn alpha_in(const State& state, int stage) {
  const auto& in = state.tev[stage].alpha_in;
  return {in[0], in[1], in[2], in[3]};
}

class MaterialStateTest : public Support::MaterialDiscTest {
 protected:
  void SetUp() override {
    MaterialDiscTest::SetUp();
    // Reset the cached render states, since the tests read back the stage count, texture matrix
    // and light 0 colour from them.
    Gfx::g_RenderStates = Gfx::RenderStates();
  }

  void TearDown() override {
    // The fixture owns every material Build created and deletes them before the base teardown.
    for (WiiMaterial* material : materials_) delete material;
    MaterialDiscTest::TearDown();
  }

  WiiMaterial* Build(const MaterialDesc& desc) {
    const std::vector<uint8_t> bytes = Support::WriteMaterial(desc);
    const uint8_t* data = Counted(bytes);
    auto* material = static_cast<WiiMaterial*>(Gfx::g_Manager3D->CreateNewMaterial(const_cast<uint8_t*>(data)));
    // Pip must consume the record exactly and return a pointer just past its last byte.
    EXPECT_EQ(material->Pip(data, data + bytes.size()), data + bytes.size());
    // Textures are looked up by checksum only after parsing, and a checksum missing from the
    // library leaves its slot null, as the lightmap case shows.
    material->BindTextures(Textures());
    materials_.push_back(material);
    return material;
  }

  static State Apply(WiiMaterial* material, int lights, bool vertex_colors) {
    // The state is loaded into the recording back end, and DrawnState then returns it for
    // inspection.
    material->ApplyStateChanges(lights, vertex_colors);
    return DrawnState();
  }

  // One untextured pass per blend mode given, in pass order; colours and all other fields keep
  // MaterialDesc's defaults.
  static MaterialDesc untextured(std::vector<uint8_t> modes) {
    MaterialDesc desc;
    desc.num_passes = static_cast<uint32_t>(modes.size());
    for (size_t i = 0; i < modes.size(); ++i) desc.passes[i].blend_mode = modes[i];
    return desc;
  }

  std::vector<WiiMaterial*> materials_;
};

TEST_F(MaterialStateTest, OneUntexturedPassDrawsItsConstantTimesTheDrawAlpha) {
  MaterialDesc desc = untextured({0});
  desc.passes[0].color[0] = 1.0f;
  desc.passes[0].color[1] = 0.0f;
  desc.passes[0].color[2] = 0.0f;
  desc.passes[0].color[3] = 0.5f;
  WiiMaterial* material = Build(desc);

  // With no lights and no vertex colours, the single pass makes one stage from the constant.
  // Colour 1, 0, 0 at alpha 0.5 is stored as 255, 0, 0, 127, and the channel's material colour is
  // white from the register.
  State state = Apply(material, 0, false);
  EXPECT_EQ(state.num_tev_stages, 1);
  EXPECT_EQ(Gfx::g_RenderStates.tev_stage_count, 1u);
  EXPECT_EQ(color_in(state, 0), (ColorIn{C::Zero, C::One, C::Konst, C::Zero}));
  EXPECT_EQ(alpha_in(state, 0), (AlphaIn{A::Zero, A::Konst, A::Konst, A::Zero}));
  EXPECT_EQ(state.tev[0].color_op.out, Reg::Prev);
  EXPECT_EQ(state.tev[0].alpha_op.out, Reg::Prev);
  EXPECT_TRUE(state.tev[0].color_op.clamp);
  EXPECT_EQ(state.tev[0].kcolor_select, 0);
  EXPECT_EQ(state.tev[0].kalpha_select, 0);
  EXPECT_EQ(state.tev[0].map, Plat::Gx::kTexMapNull);
  EXPECT_EQ(state.konst[0], (Plat::Gx::Color{255, 0, 0, 127}));
  EXPECT_EQ(state.blend.mode, Plat::Gx::BlendMode::None);
  EXPECT_TRUE(state.z_mode.compare);
  EXPECT_TRUE(state.z_mode.update);
  EXPECT_EQ(state.alpha_test.reference0, 0);
  EXPECT_FALSE(state.channels[0].lighting);
  EXPECT_EQ(state.channels[0].material_source, Plat::Gx::ColorSrc::Register);
  EXPECT_EQ(state.material[0], (Plat::Gx::Color{255, 255, 255, 255}));
  EXPECT_EQ(state.cull_mode, Plat::Gx::CullMode::Front);

  // A draw alpha of 0.5 scales the whole constant, 255 to 127 and 127 to 63, and turns on
  // source-alpha blending for the draw.
  Gfx::g_Manager3D->SetCurrentAlpha(0.5f);
  state = Apply(material, 0, false);
  EXPECT_EQ(state.konst[0], (Plat::Gx::Color{127, 0, 0, 63}));
  EXPECT_EQ(state.blend.mode, Plat::Gx::BlendMode::Blend);
  EXPECT_EQ(state.blend.source, Plat::Gx::BlendFactor::SrcAlpha);
  EXPECT_EQ(state.blend.destination, Plat::Gx::BlendFactor::InvSrcAlpha);
  EXPECT_TRUE(state.z_mode.update);  // the pass itself does not blend
}

TEST_F(MaterialStateTest, ALitMaterialTurnsOnOneHardwareLightPerSceneLight) {
  MaterialDesc desc = untextured({0});
  desc.flags = Material::kFlagLit;
  // Three scene lights give mask 0b111, one bit per hardware light counting from 0. Vertex colours
  // make the vertex the material source, and one extra stage combines the rasterised colour with
  // the previous result.
  const State state = Apply(Build(desc), 3, true);
  EXPECT_EQ(state.num_chans, 1);
  EXPECT_TRUE(state.channels[0].lighting);
  EXPECT_EQ(state.channels[0].light_mask, 0b111u);
  EXPECT_EQ(state.channels[0].material_source, Plat::Gx::ColorSrc::Vertex);
  EXPECT_EQ(state.channels[0].diffuse, Plat::Gx::DiffuseFn::Clamp);
  EXPECT_EQ(state.channels[0].attenuation, Plat::Gx::AttnFn::Spot);
  ASSERT_EQ(state.num_tev_stages, 2);
  EXPECT_EQ(color_in(state, 1), (ColorIn{C::Zero, C::RasC, C::CPrev, C::Zero}));
  EXPECT_EQ(alpha_in(state, 1), (AlphaIn{A::Zero, A::RasA, A::APrev, A::Zero}));
}

TEST_F(MaterialStateTest, LitTwoPassesWithLightmapAndSpecularTakeSixStages) {
  LoadTextures({TextureWithImage(0x50)});
  MaterialDesc desc = untextured({0, 1});
  desc.flags = Material::kFlagLit | Material::kFlagLightmap | Material::kFlagSpecular;
  desc.lightmap_checksum = 0x999;  // not in the library
  desc.shininess = 0.0f;
  WiiMaterial* material = Build(desc);
  // The unresolved lightmap leaves its texture slot null, yet the lightmap stage is still emitted.
  EXPECT_EQ(material->GetTexture(WiiMaterial::kLightmapSlot), nullptr);
  const State state = Apply(material, 1, true);

  // Six stages: the base pass, two for the blended pass 1, then lighting, lightmap and specular.
  ASSERT_EQ(state.num_tev_stages, 6);
  // Pass 1 blends its constant over pass 0 by its own alpha, left in R0.
  EXPECT_EQ(color_in(state, 1), (ColorIn{C::Zero, C::Zero, C::Zero, C::Konst}));
  EXPECT_EQ(state.tev[1].color_op.out, Reg::Reg0);
  EXPECT_EQ(alpha_in(state, 1), (AlphaIn{A::Zero, A::Zero, A::Zero, A::Konst}));
  EXPECT_EQ(color_in(state, 2), (ColorIn{C::CPrev, C::Konst, C::A0, C::Zero}));
  EXPECT_EQ(state.tev[2].color_op.out, Reg::Prev);
  EXPECT_EQ(alpha_in(state, 2), (AlphaIn{A::Zero, A::Konst, A::Konst, A::Zero}));
  // The running alpha is left in R1 rather than in the previous register, where later passes can
  // read it.
  EXPECT_EQ(state.tev[2].alpha_op.out, Reg::Reg1);
  EXPECT_EQ(state.tev[2].kcolor_select, 1);
  // Lighting, then the lightmap with no texture bound to its map.
  EXPECT_EQ(color_in(state, 3), (ColorIn{C::Zero, C::RasC, C::CPrev, C::Zero}));
  EXPECT_EQ(state.tev[4].map, WiiMaterial::kLightmapSlot);
  // The lightmap stage takes its rasterised input from channel 1.
  EXPECT_EQ(state.tev[4].color, Plat::Gx::RasColor::Color1A1);
  EXPECT_FALSE(state.texture_loaded[WiiMaterial::kLightmapSlot]);
  EXPECT_EQ(color_in(state, 4), (ColorIn{C::Zero, C::TexC, C::CPrev, C::Zero}));
  EXPECT_EQ(alpha_in(state, 4), (AlphaIn{A::Zero, A::Konst, A::APrev, A::Zero}));
  EXPECT_EQ(state.tev[4].kalpha_select, 4);  // the fixed 1: alpha unchanged
  // The unscaled highlight of channel 1.
  EXPECT_EQ(state.tev[5].map, Plat::Gx::kTexMapNull);
  EXPECT_EQ(color_in(state, 5), (ColorIn{C::Zero, C::One, C::RasC, C::CPrev}));
  EXPECT_EQ(alpha_in(state, 5), (AlphaIn{A::Zero, A::Zero, A::Zero, A::APrev}));

  EXPECT_EQ(state.num_chans, 2);
  EXPECT_TRUE(state.channels[1].lighting);
  // Channel 1 lights only hardware light 7 (mask 0x80), with the specular attenuation function,
  // over a black ambient.
  EXPECT_EQ(state.channels[1].light_mask, 0x80u);
  EXPECT_EQ(state.channels[1].attenuation, Plat::Gx::AttnFn::Specular);
  EXPECT_EQ(state.ambient[1], (Plat::Gx::Color{0, 0, 0, 255}));
  const float* k = state.lights[7].distance_attn;
  // Shininess 0 gives light 7 the distance coefficients (0, 0, 1).
  EXPECT_EQ((std::array<float, 3>{k[0], k[1], k[2]}), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
}

TEST_F(MaterialStateTest, PreviousAlphaWeightsComeFromPThenFromR1) {
  // Base mode 0, then modes 2, 1 and 3, with passes 1 and 2 taking their factor from the previous
  // alpha. One stage for the base pass plus two for each of the three later passes makes seven.
  MaterialDesc desc = untextured({0, 2, 1, 3});
  desc.passes[1].blend_factor_source = 2;
  desc.passes[2].blend_factor_source = 2;
  const State state = Apply(Build(desc), 0, false);
  ASSERT_EQ(state.num_tev_stages, 7);
  // Pass 1's second stage weights by APrev, the alpha the previous pass left, and adds.
  EXPECT_EQ(color_in(state, 2), (ColorIn{C::Zero, C::C0, C::APrev, C::CPrev}));
  EXPECT_EQ(state.tev[2].color_op.op, Plat::Gx::TevOp::Add);
  // Pass 2 reads the weighting alpha from R1, where pass 1 left it.
  EXPECT_EQ(color_in(state, 4), (ColorIn{C::CPrev, C::Konst, C::A1, C::Zero}));
  // Pass 3, mode 3, subtracts and weights by A0, its own alpha placed in R0, with constant select
  // 3.
  EXPECT_EQ(color_in(state, 6), (ColorIn{C::Zero, C::C0, C::A0, C::CPrev}));
  EXPECT_EQ(state.tev[6].color_op.op, Plat::Gx::TevOp::Sub);
  EXPECT_EQ(state.tev[6].kcolor_select, 3);
}

TEST_F(MaterialStateTest, UntexturedInverseMultiplyScalesByOneMinusTheConstant) {
  MaterialDesc desc = untextured({0, 5});
  desc.passes[1].color[0] = 0.25f;
  desc.passes[1].color[1] = 0.5f;
  const State state = Apply(Build(desc), 0, false);
  ASSERT_EQ(state.num_tev_stages, 3);
  // Colour 0.25 and 0.5 are stored as 63 and 127, while blue and alpha keep their default of 255.
  EXPECT_EQ(state.konst[1], (Plat::Gx::Color{63, 127, 255, 255}));
  // Mode 5 subtracts with One as the fourth input, leaving one minus the constant in R0, and its
  // alpha inputs are all zero.
  EXPECT_EQ(color_in(state, 1), (ColorIn{C::Zero, C::One, C::Konst, C::One}));
  EXPECT_EQ(state.tev[1].color_op.op, Plat::Gx::TevOp::Sub);
  EXPECT_EQ(state.tev[1].color_op.out, Reg::Reg0);
  EXPECT_EQ(alpha_in(state, 1), (AlphaIn{A::Zero, A::Zero, A::Zero, A::Zero}));
  // The next stage scales the previous result by R0 and puts the running alpha in R1.
  EXPECT_EQ(color_in(state, 2), (ColorIn{C::Zero, C::CPrev, C::C0, C::Zero}));
  EXPECT_EQ(state.tev[2].color_op.out, Reg::Prev);
  EXPECT_EQ(alpha_in(state, 2), (AlphaIn{A::Zero, A::Konst, A::Konst, A::Zero}));
  EXPECT_EQ(state.tev[2].alpha_op.out, Reg::Reg1);
}

TEST_F(MaterialStateTest, BaseBlendModesSetBlendAndFog) {
  using B = Plat::Gx::BlendMode;
  using F = Plat::Gx::BlendFactor;
  struct Case {
    uint8_t mode;
    B type;
    F source, destination;
    Plat::Gx::Color fog;
  };
  // A fog colour no mode would set, so modes that leave fog alone show it unchanged.
  const Plat::Gx::Color sentinel{1, 2, 3, 4};
  // Modes 0 and 1 keep the sentinel fog. Modes 2, 3 and 5 set the fog to black and mode 4 to
  // white, each with its own blend factors.
  const Case cases[] = {
      {0, B::None, F::Zero, F::Zero, sentinel},
      {1, B::Blend, F::SrcAlpha, F::InvSrcAlpha, sentinel},
      {2, B::Blend, F::SrcAlpha, F::One, {0, 0, 0, 255}},
      {3, B::Subtract, F::SrcAlpha, F::One, {0, 0, 0, 255}},
      {4, B::Blend, F::Zero, F::SrcColor, {255, 255, 255, 255}},
      {5, B::Blend, F::Zero, F::InvSrcColor, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    MaterialDesc desc = untextured({c.mode});
    // Whatever the mode, the cutoff becomes alpha-test reference 0.
    desc.alpha_cutoff = 40;
    WiiMaterial* material = Build(desc);
    Plat::Gx::SetFogColor(sentinel);
    material->set_base_blend_mode();
    const State state = Plat::Test::GetGxState();
    EXPECT_EQ(state.blend.mode, c.type) << int{c.mode};
    EXPECT_EQ(state.blend.source, c.source) << int{c.mode};
    EXPECT_EQ(state.blend.destination, c.destination) << int{c.mode};
    EXPECT_EQ(state.blend.op, Plat::Gx::LogicOp::Noop);
    EXPECT_EQ(state.fog.color, c.fog) << int{c.mode};
    EXPECT_EQ(state.alpha_test.reference0, 40);
  }
  // A draw alpha below 1 makes even the opaque mode 0 blend.
  Gfx::g_Manager3D->SetCurrentAlpha(0.9f);
  Build(untextured({0}))->set_base_blend_mode();
  EXPECT_EQ(Plat::Test::GetGxState().blend.mode, B::Blend);
}

TEST_F(MaterialStateTest, BindTexturesGivesEveryImageTheTexturesSampling) {
  GfxTool::TextureRecord mipped = TextureWithImage(0x10, 3);
  mipped.min_filter = 3;
  mipped.mag_filter = 0;
  mipped.wrap_s = 0;
  mipped.wrap_t = 1;
  mipped.lod_bias = 0.5f;
  GfxTool::TextureRecord flat = TextureWithImage(0x11);
  flat.min_filter = 4;
  flat.wrap_s = 2;
  flat.wrap_t = 7;  // not a wrap: clamps
  LoadTextures({mipped, flat});
  MaterialDesc desc = untextured({0, 0});
  desc.passes[0].texture_checksum = 0x10;
  desc.passes[1].texture_checksum = 0x11;
  desc.num_static_uv_channels = 2;
  WiiMaterial* material = Build(desc);
  ASSERT_EQ(material->GetTexture(0), Textures()->GetTextureByChecksum(0x10));
  ASSERT_EQ(material->GetTexture(1), Textures()->GetTextureByChecksum(0x11));
  EXPECT_EQ(material->GetNumStaticUVChannels(), 2);
  EXPECT_EQ(material->GetAnimFlags(), 0);

  // Reads the hardware texture object built for the texture's first image.
  const auto object = [](Gfx::Texture* texture) {
    return static_cast<Gfx::WiiImage*>(texture->GetImage(0))->GetTexObj();
  };
  const Plat::Gx::TexObj first = object(material->GetTexture(0));
  // From these two records: min filter 3 gives nearest with linear mip and 4 gives linear with
  // nearest mip, mag 0 gives nearest, and wrap 0 repeats, 1 clamps and 2 mirrors.
  EXPECT_EQ(first.min_filter, Plat::Gx::TexFilter::NearMipLin);
  EXPECT_EQ(first.mag_filter, Plat::Gx::TexFilter::Near);
  EXPECT_EQ(first.wrap_s, Plat::Gx::TexWrap::Repeat);
  EXPECT_EQ(first.wrap_t, Plat::Gx::TexWrap::Clamp);
  // Three mip levels give a max LOD of 2, with levels numbered from 0.
  EXPECT_FLOAT_EQ(first.max_lod, 2.0f);
  EXPECT_FLOAT_EQ(first.lod_bias, 0.5f);
  const Plat::Gx::TexObj second = object(material->GetTexture(1));
  EXPECT_EQ(second.min_filter, Plat::Gx::TexFilter::LinMipNear);
  EXPECT_EQ(second.mag_filter, Plat::Gx::TexFilter::Linear);
  EXPECT_EQ(second.wrap_s, Plat::Gx::TexWrap::Mirror);
  EXPECT_EQ(second.wrap_t, Plat::Gx::TexWrap::Clamp);
  EXPECT_FLOAT_EQ(second.max_lod, 0.0f);  // one level: no level-of-detail range

  const State state = Apply(material, 0, false);
  // The sample takes the constant's place as the stage's first varying input, and each pass uses
  // the coordinate and map of its own index.
  EXPECT_EQ(color_in(state, 0), (ColorIn{C::Zero, C::TexC, C::Konst, C::Zero}));
  EXPECT_EQ(alpha_in(state, 0), (AlphaIn{A::Zero, A::TexA, A::Konst, A::Zero}));
  EXPECT_EQ(state.tev[0].coord, 0);
  EXPECT_EQ(state.tev[0].map, 0);
  EXPECT_EQ(state.tev[1].coord, 1);
  EXPECT_EQ(state.tev[1].map, 1);
  EXPECT_TRUE(state.texture_loaded[0]);
  EXPECT_TRUE(state.texture_loaded[1]);
  EXPECT_EQ(state.textures[0].min_filter, Plat::Gx::TexFilter::NearMipLin);
}

TEST_F(MaterialStateTest, OnlyANonZeroOffsetLoadsATextureMatrix) {
  LoadTextures({TextureWithImage(0x20)});
  MaterialDesc desc = untextured({0});
  desc.passes[0].texture_checksum = 0x20;
  desc.passes[0].has_uv_anim = 1;
  desc.passes[0].uv_channel = 1;
  WiiMaterial* material = Build(desc);
  // Advancing the UV animation with a zero offset keeps the identity texture matrix and records no
  // matrix in the render states.
  material->UpdateUVAnimations(100, 16);
  State state = Apply(material, 0, false);
  EXPECT_EQ(state.tex_gens[0].matrix, Plat::Gx::kIdentityTexMtx);
  // uv_channel 1 makes the second texture coordinate the generator's source.
  EXPECT_EQ(state.tex_gens[0].source, Plat::Gx::TexGenSrc::Tex1);
  EXPECT_EQ(Gfx::g_RenderStates.texture_matrix, 0);

  // A non-zero offset makes the material load texture matrix 0 as a 2x4 with the V offset in the
  // translation column.
  material->GetBasePass(0)->uv_anim.offset_v = 0.25f;
  state = Apply(material, 0, false);
  EXPECT_EQ(state.tex_gens[0].matrix, 0u);
  EXPECT_EQ(state.tex_matrix_types[0], Plat::Gx::TexMtxType::Mtx2x4);
  EXPECT_FLOAT_EQ(state.tex_matrices[0][0][3], 0.0f);
  EXPECT_FLOAT_EQ(state.tex_matrices[0][1][3], 0.25f);
  // The render states then record one texture matrix in use.
  EXPECT_EQ(Gfx::g_RenderStates.texture_matrix, 1);
}

TEST_F(MaterialStateTest, AnEnvironmentMapTakesTheViewSpaceNormal) {
  GfxTool::TextureRecord env = TextureWithImage(0x30);
  // Mapping 1 marks an environment map, which UsesEnvironmentMapping reports.
  env.mapping = 1;
  env.env_scale_u = 2.0f;
  LoadTextures({env});
  MaterialDesc desc = untextured({0});
  desc.passes[0].texture_checksum = 0x30;
  WiiMaterial* material = Build(desc);
  EXPECT_TRUE(material->UsesEnvironmentMapping());
  const State state = Apply(material, 0, false);
  const Plat::Gx::TexCoordGen& gen = state.tex_gens[0];
  // The coordinates come from the normal through a 3x4 matrix, normalised, and then through post
  // matrix 0.
  EXPECT_EQ(gen.type, Plat::Gx::TexGenType::Mtx3x4);
  EXPECT_EQ(gen.source, Plat::Gx::TexGenSrc::Normal);
  EXPECT_TRUE(gen.normalize);
  EXPECT_EQ(gen.post_matrix, 0u);
  const auto& post = state.post_matrices[0];
  // The post matrix maps each coordinate from -1..1 to 0..1 by halving and adding 0.5. With
  // env_scale_u 2 the U scale is 1 rather than 0.5, and Z becomes the constant 1.
  EXPECT_FLOAT_EQ(post[0][0], 1.0f);
  EXPECT_FLOAT_EQ(post[0][3], 0.5f);
  EXPECT_FLOAT_EQ(post[1][1], 0.5f);
  EXPECT_FLOAT_EQ(post[1][3], 0.5f);
  EXPECT_FLOAT_EQ(post[2][2], 0.0f);
  EXPECT_FLOAT_EQ(post[2][3], 1.0f);
}

TEST_F(MaterialStateTest, TheIntensityMapLightsThroughLightZerosBrightness) {
  LoadTextures({TextureWithImage(0x40)});
  MaterialDesc desc = untextured({0});
  desc.flags = Material::kFlagIntensityMap;
  desc.intensity_map_checksum = 0x40;
  desc.num_tex_gens = 2;
  WiiMaterial* material = Build(desc);
  // Light 0 holds 200, 100, 50 and the ambient is 30, 40, 50. Vertex colours are on, but there are
  // no scene lights.
  Plat::Gx::InitLightColor(Gfx::g_WiiManager3D->GetLight(0), {200, 100, 50, 9});
  Gfx::g_RenderStates.ambient_color = {30, 40, 50, 255};
  const State state = Apply(material, 0, true);

  // The material saves light 0's colour in the render states and then reloads light 0 as 200, 200,
  // 50.
  EXPECT_EQ(Gfx::g_RenderStates.light0_color, (Plat::Gx::Color{200, 100, 50, 9}));
  EXPECT_EQ(state.lights[0].color, (Plat::Gx::Color{200, 200, 50, 9}));
  // Konst 2 takes light 0's saved colour with alpha forced to 255, and konst 3 takes the ambient.
  EXPECT_EQ(state.konst[2], (Plat::Gx::Color{200, 100, 50, 255}));
  EXPECT_EQ(state.konst[3], (Plat::Gx::Color{30, 40, 50, 255}));
  // The second texture coordinate is generated from channel 0's colour, so channel 0's lighting
  // result is what looks up the intensity map.
  EXPECT_EQ(state.tex_gens[1].type, Plat::Gx::TexGenType::FromColor);
  EXPECT_EQ(state.tex_gens[1].source, Plat::Gx::TexGenSrc::Color0);
  EXPECT_TRUE(state.texture_loaded[WiiMaterial::kIntensityMapSlot]);
  // Five stages, the first three of which build the intensity map's result.
  ASSERT_EQ(state.num_tev_stages, 5);
  EXPECT_EQ(state.tev[0].coord, 1);
  EXPECT_EQ(state.tev[0].map, WiiMaterial::kIntensityMapSlot);
  EXPECT_EQ(state.tev[0].kcolor_select, 2);
  EXPECT_EQ(color_in(state, 0), (ColorIn{C::Zero, C::Konst, C::TexC, C::Zero}));
  EXPECT_EQ(color_in(state, 1), (ColorIn{C::Zero, C::One, C::CPrev, C::Konst}));
  // Stage 1 leaves its result in R2, which stage 2 and the lighting stage read.
  EXPECT_EQ(state.tev[1].color_op.out, Reg::Reg2);
  EXPECT_EQ(color_in(state, 2), (ColorIn{C::Zero, C::RasC, C::C2, C::Zero}));
  EXPECT_EQ(state.tev[2].color, Plat::Gx::RasColor::Color1A1);
  // The lighting stage reads R2 for the rasterised colour.
  EXPECT_EQ(color_in(state, 4), (ColorIn{C::Zero, C::C2, C::CPrev, C::Zero}));
  EXPECT_EQ(alpha_in(state, 4), (AlphaIn{A::Zero, A::A2, A::APrev, A::Zero}));
  EXPECT_EQ(state.num_chans, 2);
  EXPECT_FALSE(state.channels[1].lighting);
  // Channel 0's ambient register is black; the real ambient reaches the stages through konst 3.
  EXPECT_EQ(state.ambient[0], (Plat::Gx::Color{0, 0, 0, 255}));
}

TEST_F(MaterialStateTest, AFlipBookMakesTheMaterialAnimatedAndItsFrameTurnsThePages) {
  // Two images, with keys at times 0, 100 and 200 showing page 0, then page 1, then page 0 again.
  GfxTool::TextureRecord pages = TextureWithImage(0x60);
  pages.images.push_back(TextureWithImage(0x61).images[0]);
  pages.flip_book = true;
  pages.keys = {{0, 0}, {100, 1}, {200, 0}};
  LoadTextures({pages});
  MaterialDesc desc = untextured({0});
  desc.passes[0].texture_checksum = 0x60;
  WiiMaterial* material = Build(desc);
  EXPECT_EQ(material->GetAnimFlags(), Material::kAnimFlipBook);
  Gfx::Texture* texture = material->GetTexture(0);
  // Time 150 falls after the key at 100, so image 1 shows; 250 falls after the key at 200, so
  // image 0 is back.
  material->UpdateTextureAnimations(150);
  EXPECT_EQ(texture->GetCurrentImage(), texture->GetImage(1));
  material->UpdateTextureAnimations(250);
  EXPECT_EQ(texture->GetCurrentImage(), texture->GetImage(0));
}


// The expected inputs, outputs and operation for one stage of a later pass.
struct StageWant {
  ColorIn color;
  Reg color_out;
  Plat::Gx::TevOp op;
  AlphaIn alpha;
  Reg alpha_out;
};

// A two-pass material whose second pass uses the given mode, textured or not, together with the
// stages that pass should add after stage 0.
struct PassCase {
  uint8_t mode;
  bool textured;
  std::vector<StageWant> stages;
};

TEST_F(MaterialStateTest, ALaterPassCombinesByItsBlendModeStageByStage) {
  using Op = Plat::Gx::TevOp;
  // Shared first stages: the untextured one puts the constant in R0, and the textured one puts the
  // sample combined with the constant there.
  const StageWant constant_into_r0{{C::Zero, C::Zero, C::Zero, C::Konst}, Reg::Reg0, Op::Add,
                                   {A::Zero, A::Zero, A::Zero, A::Konst}, Reg::Reg0};
  const StageWant sample_into_r0{{C::Zero, C::TexC, C::Konst, C::Zero}, Reg::Reg0, Op::Add,
                                 {A::Zero, A::TexA, A::Konst, A::Zero}, Reg::Reg0};
  const AlphaIn sampled_alpha{A::Zero, A::TexA, A::Konst, A::Zero};
  const AlphaIn constant_alpha{A::Zero, A::Konst, A::Konst, A::Zero};
  // Modes 0 and 6 take one stage ending in the previous register with alpha in R1. Modes 1, 2 and
  // 3 first fill R0 and then weight by A0, and mode 3 subtracts. Untextured mode 4 scales the
  // previous colour directly, while textured modes 4 and 5 first build a factor in R0.
  const PassCase cases[] = {
      {0, false, {{{C::Zero, C::One, C::Konst, C::Zero}, Reg::Prev, Op::Add, constant_alpha, Reg::Reg1}}},
      {0, true, {{{C::Zero, C::TexC, C::Konst, C::Zero}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
      {6, true, {{{C::Zero, C::TexC, C::Konst, C::Zero}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
      {1, false,
       {constant_into_r0, {{C::CPrev, C::Konst, C::A0, C::Zero}, Reg::Prev, Op::Add, constant_alpha, Reg::Reg1}}},
      {1, true, {sample_into_r0, {{C::CPrev, C::C0, C::A0, C::Zero}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
      {2, false,
       {constant_into_r0, {{C::Zero, C::C0, C::A0, C::CPrev}, Reg::Prev, Op::Add, constant_alpha, Reg::Reg1}}},
      {2, true, {sample_into_r0, {{C::Zero, C::C0, C::A0, C::CPrev}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
      {3, true, {sample_into_r0, {{C::Zero, C::C0, C::A0, C::CPrev}, Reg::Prev, Op::Sub, sampled_alpha, Reg::Reg1}}},
      {4, false, {{{C::Zero, C::CPrev, C::Konst, C::Zero}, Reg::Prev, Op::Add, constant_alpha, Reg::Reg1}}},
      {4,
       true,
       {{{C::Zero, C::TexC, C::Konst, C::Zero}, Reg::Reg0, Op::Add, {A::Zero, A::Zero, A::Zero, A::Konst}, Reg::Reg0},
        {{C::Zero, C::CPrev, C::C0, C::Zero}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
      {5,
       true,
       {{{C::Zero, C::TexC, C::Konst, C::One}, Reg::Reg0, Op::Sub, {A::Zero, A::Zero, A::Zero, A::Konst}, Reg::Reg0},
        {{C::Zero, C::CPrev, C::C0, C::Zero}, Reg::Prev, Op::Add, sampled_alpha, Reg::Reg1}}},
  };
  // In the textured cases pass 0 samples 0x70 and pass 1 samples 0x71, so pass 1's stages use map
  // 1.
  LoadTextures({TextureWithImage(0x70), TextureWithImage(0x71)});
  for (const PassCase& c : cases) {
    MaterialDesc desc = untextured({0, c.mode});
    if (c.textured) {
      desc.passes[0].texture_checksum = 0x70;
      desc.passes[1].texture_checksum = 0x71;
    }
    const State state = Apply(Build(desc), 0, false);
    // Stage 0 belongs to pass 0, and every stage after it belongs to pass 1.
    ASSERT_EQ(state.num_tev_stages, 1 + c.stages.size()) << int{c.mode} << c.textured;
    for (size_t i = 0; i < c.stages.size(); ++i) {
      const int stage = static_cast<int>(1 + i);
      const StageWant& want = c.stages[i];
      const std::string where = std::to_string(c.mode) + (c.textured ? " textured, stage " : ", stage ") +
                                std::to_string(stage);
      EXPECT_EQ(color_in(state, stage), want.color) << where;
      EXPECT_EQ(state.tev[stage].color_op.out, want.color_out) << where;
      EXPECT_EQ(state.tev[stage].color_op.op, want.op) << where;
      EXPECT_EQ(alpha_in(state, stage), want.alpha) << where;
      EXPECT_EQ(state.tev[stage].alpha_op.out, want.alpha_out) << where;
      // Every stage of pass 1 selects constant 1 for both colour and alpha.
      EXPECT_EQ(state.tev[stage].kcolor_select, 1) << where;
      EXPECT_EQ(state.tev[stage].kalpha_select, 1) << where;
      EXPECT_EQ(state.tev[stage].map, c.textured ? 1 : Plat::Gx::kTexMapNull) << where;
    }
  }
}

}  // namespace
