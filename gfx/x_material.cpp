// The console material: texture binding and the graphics state a material draws with.
//
// The TEV stages chain: each computes d +/- ((1 - c) a + c b), clamped, into P (the running
// colour) or R0 to R2. Pass i's constant colour sits in constant register Ki. Pass 0 starts
// P; a later pass combines with P by its blend mode and leaves its alpha in R1, where a
// following pass that takes the previous pass's alpha as its weight finds it.

#include "gfx/x_material.h"

#include <algorithm>

#include "core/bytes.h"
#include "core/convert.h"
#include "gfx/texture.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_image.h"
#include "gfx/x_render_states.h"
#include "platform/mtx.h"

namespace Gfx {

namespace {

namespace Gx = Plat::Gx;
using C = Gx::TevColorArg;
using A = Gx::TevAlphaArg;
using Reg = Gx::TevReg;

// Byte offsets in the material record of the two big-endian 16-bit counts the constructor reads.
constexpr uint32_t kStaticUVChannelsOffset = 64;
constexpr uint32_t kTexGensOffset = 66;
// Hardware light slot that lights colour channel 1 for the specular effect; set_specular_channel
// enables only this bit.
constexpr uint8_t kSpecularLight = 7;
// Blend modes 0 to 5; program_pass programs any other value as mode 0.
constexpr int kBlendModes = 6;
// The stand-in's constant selection of the fixed fraction 1.
constexpr uint8_t kKonstOne = 4;
// Opaque white and opaque black serve as channel material and ambient colours and as fog colours.
constexpr Gx::Color kWhite{255, 255, 255, 255};
constexpr Gx::Color kOpaqueBlack{0, 0, 0, 255};

// With a = Zero and d = Zero the formula reduces to b x c. Every stage clamps, with no bias and
// unit scale.
void color_stage(uint8_t stage, C a, C b, C c, C d, Reg out, Gx::TevOp op = Gx::TevOp::Add) {
  Gx::SetTevColorIn(stage, a, b, c, d);
  Gx::SetTevColorOp(stage, op, Gx::TevBias::Zero, Gx::TevScale::One, true, out);
}

void alpha_stage(uint8_t stage, A a, A b, A c, A d, Reg out) {
  Gx::SetTevAlphaIn(stage, a, b, c, d);
  Gx::SetTevAlphaOp(stage, Gx::TevOp::Add, Gx::TevBias::Zero, Gx::TevScale::One, true, out);
}

// Colour and alpha of the stage read the same constant selection; a pass index i selects register
// Ki.
void select_konst(uint8_t stage, uint8_t konst) {
  Gx::SetTevKColorSel(stage, konst);
  Gx::SetTevKAlphaSel(stage, konst);
}

// Texture fields to hardware values; wraps above 2 clamp.
Gx::TexWrap hardware_wrap(uint32_t wrap) {
  // Value 1, and any unknown value, clamps.
  switch (wrap) {
    case 0: return Gx::TexWrap::Repeat;
    case 2: return Gx::TexWrap::Mirror;
    default: return Gx::TexWrap::Clamp;
  }
}

// The hardware numbers the two mixed mip filters the other way round.
Gx::TexFilter hardware_min_filter(uint32_t filter) {
  // Value 1, and any value above 5, is plain linear.
  switch (filter) {
    case 0: return Gx::TexFilter::Near;
    case 2: return Gx::TexFilter::NearMipNear;
    case 3: return Gx::TexFilter::NearMipLin;
    case 4: return Gx::TexFilter::LinMipNear;
    case 5: return Gx::TexFilter::LinMipLin;
    default: return Gx::TexFilter::Linear;
  }
}

// Any value but 0 magnifies linearly.
Gx::TexFilter hardware_mag_filter(uint32_t filter) { return filter == 0 ? Gx::TexFilter::Near : Gx::TexFilter::Linear; }

// Settings go on every image of the texture, so all flipbook frames sample alike; empty image
// slots are skipped.
void apply_sampling(const Texture& texture) {
  const Gx::TexWrap wrap_s = hardware_wrap(texture.GetWrapS());
  const Gx::TexWrap wrap_t = hardware_wrap(texture.GetWrapT());
  const Gx::TexFilter min = hardware_min_filter(texture.GetMinFilter());
  const Gx::TexFilter mag = hardware_mag_filter(texture.GetMagFilter());
  for (int i = 0; i < texture.GetNumImages(); ++i) {
    auto* image = static_cast<WiiImage*>(texture.GetImage(i));
    if (image == nullptr) continue;
    Gx::TexObj& object = image->GetTexObj();
    Gx::InitTexObjWrapMode(object, wrap_s, wrap_t);
    Gx::InitTexObjFilter(object, min, mag);
    // The level-of-detail range runs from 0 to the last mip level; for example, 5 levels give a
    // maximum of 4. Single-level images keep their default range.
    if (image->GetMipLevels() > 1) {
      Gx::InitTexObjLOD(object, min, mag, 0.0f, static_cast<float>(image->GetMipLevels() - 1), texture.GetLodBias());
    }
  }
}

// Texture-coordinate set `channel` of the mesh; one the hardware lacks reads set 0.
Gx::TexGenSrc uv_source(int channel) {
  if (channel < 0 || channel >= static_cast<int>(Gx::kMaxTexCoords)) return Gx::TexGenSrc::Tex0;
  // Adds the channel to Tex0; for example, channel 2 reads Tex0 + 2, so the hardware sources must
  // be numbered in sequence.
  return static_cast<Gx::TexGenSrc>(static_cast<int>(Gx::TexGenSrc::Tex0) + channel);
}

void plain_coordinates(uint8_t coord, int channel) {
  // Identity matrices without normalisation, so the mesh's coordinates pass through unchanged.
  Gx::SetTexCoordGen2(coord, Gx::TexGenType::Mtx2x4, uv_source(channel), Gx::kIdentityTexMtx, false,
                      Gx::kIdentityPostTexMtx);
}

void bind_image(int map, Image* image) {
  // A null image leaves whatever is bound to that map in place.
  if (image != nullptr) g_WiiManager3D->SetTexture(map, static_cast<WiiImage*>(image));
}

// The pass's constant, scaled by the draw's alpha, as bytes.
Gx::Color pass_constant(const PerPassData& pass, int index) {
  Color k = pass.color;
  // A later pass with factor source 4 takes its alpha from the fixed byte; for example, 128 at
  // full draw alpha gives constant alpha 128.
  if (index > 0 && pass.blend_factor_source == 4) k.a = static_cast<float>(pass.fixed_blend_factor) / 255.0f;
  const float alpha = g_Manager3D->GetCurrentAlpha();
  const auto byte = [alpha](float value) { return Convert::ToU8(value * alpha * 255.0f); };
  return {byte(k.r), byte(k.g), byte(k.b), byte(k.a)};
}

// The stages of pass `index` from `stage` on; how many it took (1 or 2). `weight` is the
// colour input that weighs a blending pass.
int program_pass(uint8_t stage, int index, const PerPassData& pass, bool textured, C weight) {
  // An untextured pass samples the constant 1, so its colour is the constant colour alone.
  const C sample = textured ? C::TexC : C::One;
  // T alpha x K alpha with a texture, K alpha x K alpha without.
  const A sample_alpha = textured ? A::TexA : A::Konst;
  const uint8_t next = static_cast<uint8_t>(stage + 1);
  // Pass 0 ignores the mode: it always sets P to sample x K.
  int mode = pass.blend_mode < kBlendModes ? pass.blend_mode : 0;
  if (index == 0) {
    color_stage(stage, C::Zero, sample, C::Konst, C::Zero, Reg::Prev);
    alpha_stage(stage, A::Zero, sample_alpha, A::Konst, A::Zero, Reg::Prev);
    return 1;
  }
  switch (mode) {
    // Replace: the pass overwrites P, and its alpha goes to R1 for a following pass.
    case 0:
      color_stage(stage, C::Zero, sample, C::Konst, C::Zero, Reg::Prev);
      alpha_stage(stage, A::Zero, sample_alpha, A::Konst, A::Zero, Reg::Reg1);
      return 1;
    case 1:
    case 2:
    // The first stage puts the pass colour in R0: TexC x K if textured, else K itself.
    case 3: {
      if (textured) {
        color_stage(stage, C::Zero, C::TexC, C::Konst, C::Zero, Reg::Reg0);
        alpha_stage(stage, A::Zero, pass.blend_factor_source == 4 ? A::Konst : A::TexA, A::Konst, A::Zero, Reg::Reg0);
      } else {
        color_stage(stage, C::Zero, C::Zero, C::Zero, C::Konst, Reg::Reg0);
        alpha_stage(stage, A::Zero, A::Zero, A::Zero, A::Konst, Reg::Reg0);
      }
      if (mode == 1) {
        // Mode 1 mixes P towards the pass colour by the weight: (1 - w) P + w x colour. An
        // untextured pass reads K directly.
        color_stage(next, C::CPrev, textured ? C::C0 : C::Konst, weight, C::Zero, Reg::Prev);
      } else {
        // Modes 2 and 3 add w x C0 to P or subtract it from P.
        color_stage(next, C::Zero, C::C0, weight, C::CPrev, Reg::Prev, mode == 2 ? Gx::TevOp::Add : Gx::TevOp::Sub);
      }
      alpha_stage(next, A::Zero, sample_alpha, A::Konst, A::Zero, Reg::Reg1);
      return 2;
    }
    case 4:
      if (!textured) {
        // Multiply without texture: P x K in one stage; the alpha K x K goes to R1.
        color_stage(stage, C::Zero, C::CPrev, C::Konst, C::Zero, Reg::Prev);
        alpha_stage(stage, A::Zero, A::Konst, A::Konst, A::Zero, Reg::Reg1);
        return 1;
      }
      // With texture, R0 holds TexC x K and the second stage multiplies P by it.
      color_stage(stage, C::Zero, C::TexC, C::Konst, C::Zero, Reg::Reg0);
      alpha_stage(stage, A::Zero, A::Zero, A::Zero, A::Konst, Reg::Reg0);
      color_stage(next, C::Zero, C::CPrev, C::C0, C::Zero, Reg::Prev);
      alpha_stage(next, A::Zero, A::TexA, A::Konst, A::Zero, Reg::Reg1);
      return 2;
    default:  // 5: inverse multiply
      // The Sub op with d = One makes R0 = 1 - sample x K, so the next stage gives P x (1 - sample
      // x K).
      color_stage(stage, C::Zero, sample, C::Konst, C::One, Reg::Reg0, Gx::TevOp::Sub);
      alpha_stage(stage, A::Zero, A::Zero, A::Zero, textured ? A::Konst : A::Zero, Reg::Reg0);
      color_stage(next, C::Zero, C::CPrev, C::C0, C::Zero, Reg::Prev);
      alpha_stage(next, A::Zero, sample_alpha, A::Konst, A::Zero, Reg::Reg1);
      return 2;
  }
}

}  // namespace

// stage and coord are the next free TEV stage and texture-coordinate generator. lit_color and
// lit_alpha are what the lighting stage multiplies by: the rasterised colour, or R2 after the
// intensity-map stages. later_pass_programmed marks that a pass past 0 has written R1.
struct WiiMaterial::TevProgram {
  uint8_t stage = 0;
  uint8_t coord = 0;
  C lit_color = C::RasC;
  A lit_alpha = A::RasA;
  bool later_pass_programmed = false;
};

// Each effect block is built from the same record pointer.
WiiMaterial::WiiMaterial(const uint8_t* record)
    : Material(record),
      num_static_uv_channels_(Bytes::LoadBE16(record + kStaticUVChannelsOffset)),
      num_tex_gens_(Bytes::LoadBE16(record + kTexGensOffset)),
      base_(record),
      lightmap_(record),
      specular_(record),
      intensity_map_(record) {}

// A record without a pass would program no stage and draw white; the intensity map takes
// the last texture-coordinate generator, so it needs one.
bool WiiMaterial::IsRecordUsable() const {
  if (base_.num_passes == 0 || base_.num_passes > static_cast<uint32_t>(kMaxPasses)) return false;
  // A record that asks for more generators than the hardware has is rejected.
  if (num_tex_gens_ > kMaxTexGens) return false;
  return num_tex_gens_ > 0 || (GetFlags() & kFlagIntensityMap) == 0;
}

PerPassData* WiiMaterial::GetBasePass(int index) {
  // Bounded by the pass array, not by the record's pass count.
  return index >= 0 && index < kMaxPasses ? &base_.passes[index] : nullptr;
}

Texture* WiiMaterial::GetTexture(int slot) const {
  return slot >= 0 && slot < kTextureSlots ? textures_[slot].Get() : nullptr;
}

int WiiMaterial::get_uv_channel(int slot) const {
  // Pass slots read their own pass's channel, and the lightmap and specular slots their effect's
  // channel.
  if (slot >= 0 && slot < kMaxPasses) return static_cast<int>(base_.passes[slot].uv_channel);
  if (slot == kLightmapSlot) return static_cast<int>(lightmap_.uv_channel);
  if (slot == kSpecularSlot) return static_cast<int>(specular_.uv_channel);
  return -1;
}

Image* WiiMaterial::current_image(int slot) const {
  const Texture* texture = GetTexture(slot);
  return texture == nullptr ? nullptr : texture->GetCurrentImage();
}

// ---- Texture binding ----

void WiiMaterial::BindTextures(TextureLib* library) {
  // Every slot is cleared first, so a null library or missing textures leave slots empty rather
  // than stale.
  for (Spt::Ref<Texture>& slot : textures_) slot = nullptr;
  if (library == nullptr) return;
  // A record count above kMaxPasses binds only the first kMaxPasses passes.
  const int passes = std::min(GetNumBasePasses(), kMaxPasses);
  for (int i = 0; i < passes; ++i) bind_slot(i, base_.passes[i].texture_checksum, library);
  if ((GetFlags() & kFlagLightmap) != 0) bind_slot(kLightmapSlot, lightmap_.texture_checksum, library);
  if ((GetFlags() & kFlagSpecular) != 0) bind_slot(kSpecularSlot, specular_.texture_checksum, library);
  if ((GetFlags() & kFlagIntensityMap) != 0) bind_slot(kIntensityMapSlot, intensity_map_.texture_checksum, library);
  // Sampling is applied after all binding, once for each bound slot.
  for (const Spt::Ref<Texture>& slot : textures_) {
    if (slot) apply_sampling(*slot);
  }
}

void WiiMaterial::bind_slot(int slot, uint32_t checksum, TextureLib* library) {
  // A zero checksum means the slot has no texture; an unknown checksum also leaves it empty.
  if (checksum == 0) return;
  Texture* texture = library->GetTextureByChecksum(checksum);
  if (texture == nullptr) return;
  // Any flipbook texture marks the material as animated.
  if ((texture->GetFlags() & Texture::kFlagFlipBook) != 0) anim_flags_ |= kAnimFlipBook;
  textures_[slot] = texture;
}

// ---- State ----

void WiiMaterial::ApplyStateChanges(int light_count, bool vertex_colors) {
  if (g_WiiManager3D == nullptr) return;
  // Stages are appended in a fixed order: intensity-map stages, passes, lighting, lightmap,
  // specular. For example, two textured passes with pass 1 in mode 1, a lit material and a
  // lightmap take 5 stages.
  TevProgram program;
  set_channels(light_count, vertex_colors);
  set_depth_and_raster();
  // This must run first: it sets the stage count outright and sets lit_color for the lighting
  // stage.
  if ((GetFlags() & kFlagIntensityMap) != 0) add_intensity_map_stages(program);
  add_pass_stages(program);
  // Vertex colours reach the pixel through the rasterised colour, so they need the lighting stage
  // even when the material is unlit.
  if ((GetFlags() & kFlagLit) != 0 || vertex_colors) add_lighting_stage(program);
  if ((GetFlags() & kFlagLightmap) != 0) add_lightmap_stage(program);
  if ((GetFlags() & kFlagSpecular) != 0) add_specular_stage(program);
  Gx::SetNumTevStages(program.stage);
  g_RenderStates.tev_stage_count = program.stage;
  set_base_blend_mode();
}

void WiiMaterial::set_channels(int light_count, bool vertex_colors) {
  const uint32_t flags = GetFlags();
  // The specular and intensity-map effects read colour channel 1.
  Gx::SetNumChans((flags & (kFlagSpecular | kFlagIntensityMap)) != 0 ? 2 : 1);
  Gx::SetNumTexGens(static_cast<uint8_t>(num_tex_gens_));
  if ((flags & kFlagLit) == 0) {
    if (!vertex_colors) Gx::SetChanMatColor(Gx::Channel::Color0A0, kWhite);
    // With no light on, the lit colour is the ambient: the tint times the material colour.
    const uint32_t tint = g_Manager3D->GetCurrentTint();
    // A tint of 0xFFFFFFFF leaves lighting off for the channel, so it passes the material colour
    // straight through.
    const bool tinted = tint != 0xFFFFFFFF;
    if (tinted) {
      Gx::SetChanAmbColor(Gx::Channel::Color0A0, {static_cast<uint8_t>(tint >> 24), static_cast<uint8_t>(tint >> 16),
                                                  static_cast<uint8_t>(tint >> 8), 255});
    }
    Gx::SetChanCtrl(Gx::Channel::Color0A0, tinted, Gx::ColorSrc::Register,
                    vertex_colors ? Gx::ColorSrc::Vertex : Gx::ColorSrc::Register, 0, Gx::DiffuseFn::None,
                    Gx::AttnFn::None);
    return;
  }
  // Enables the first lights; for example, 3 lights give mask 0b111. The count is clamped to the
  // hardware's light count.
  const int lights = std::clamp(light_count, 0, static_cast<int>(Gx::kMaxLights));
  Gx::SetChanCtrl(Gx::Channel::Color0A0, true, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, (1u << lights) - 1,
                  Gx::DiffuseFn::Clamp, Gx::AttnFn::Spot);
  // The specular set-up takes precedence. An intensity map alone leaves channel 1 unlit, giving
  // the vertex's second colour.
  if ((flags & kFlagSpecular) != 0) {
    set_specular_channel();
  } else if ((flags & kFlagIntensityMap) != 0) {
    Gx::SetChanCtrl(Gx::Channel::Color1A1, false, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, 0,
                    Gx::DiffuseFn::None, Gx::AttnFn::None);
  }
}

// Channel 1 is lit by the specular light alone, sharper as the shininess grows.
void WiiMaterial::set_specular_channel() {
  const float half = specular_.shininess / 2.0f;
  // For example, shininess 16 gives angle coefficients 0, 0, 1 and distance coefficients 8, 0, -7.
  Gx::InitLightAttn(g_WiiManager3D->GetLight(kSpecularLight), 0.0f, 0.0f, 1.0f, half, 0.0f, 1.0f - half);
  g_WiiManager3D->UpdateSpecularLight();
  Gx::SetChanCtrl(Gx::Channel::Color1A1, true, Gx::ColorSrc::Register, Gx::ColorSrc::Register, 1u << kSpecularLight,
                  Gx::DiffuseFn::Clamp, Gx::AttnFn::Specular);
  Gx::SetChanAmbColor(Gx::Channel::Color1A1, kOpaqueBlack);
  Gx::SetChanMatColor(Gx::Channel::Color1A1, kWhite);
}

void WiiMaterial::set_depth_and_raster() {
  const uint32_t flags = GetFlags();
  // Translucent materials stop writing depth but leave the depth test as it was.
  if ((flags & kFlagNoDepth) != 0) {
    g_Manager3D->EnableZTest(false);
    g_Manager3D->EnableZWrite(false);
  } else if ((flags & kFlagKeepDepthWrite) != 0 || !UsesAlpha()) {
    g_Manager3D->EnableZTest(true);
    g_Manager3D->EnableZWrite(true);
  } else {
    g_Manager3D->EnableZWrite(false);
  }
  // Mesh drawing turns colour writes back on after the draw.
  if ((flags & kFlagDepthOnly) != 0) Gx::SetColorUpdate(false);
  // Front faces are culled unless the material turns culling off.
  g_Manager3D->SetCullMode((flags & kFlagNoCull) != 0 ? CullMode::None : CullMode::Front);
}

// Lighting through light 0 recoloured so that green carries its brightness; the lit red and
// green look the intensity up, and the result, times light 0's colour plus the ambient,
// stands in R2 for the rasterised colour.
void WiiMaterial::add_intensity_map_stages(TevProgram& program) {
  // A black ambient leaves light 0 as the only light in channel 0.
  Gx::SetChanAmbColor(Gx::Channel::Color0A0, kOpaqueBlack);
  Gx::LightObj light = g_WiiManager3D->GetLight(0);
  Gx::Color color = Gx::GetLightColor(light);
  g_RenderStates.light0_color = color;
  // K2 holds light 0's true colour, opaque, and K3 the ambient colour, for stages 0 and 1.
  Gx::SetTevKColor(2, {color.r, color.g, color.b, 255});
  Gx::SetTevKColor(3, g_RenderStates.ambient_color);
  // Green becomes the brightest channel; for example, 200, 100, 50 becomes 200, 200, 50. The
  // result is loaded into hardware light 0 (mask 1).
  color.g = std::max({color.r, color.g, color.b});
  Gx::InitLightColor(light, color);
  Gx::LoadLightObjImm(light, 1);

  bind_image(kIntensityMapSlot, current_image(kIntensityMapSlot));
  // Uses the last generator, which IsRecordUsable requires. It takes its coordinates from channel
  // 0's lit colour.
  const auto coord = static_cast<uint8_t>(num_tex_gens_ - 1);
  Gx::SetTexCoordGen2(coord, Gx::TexGenType::FromColor, Gx::TexGenSrc::Color0, Gx::kIdentityTexMtx, false,
                      Gx::kIdentityPostTexMtx);

  select_konst(0, 2);
  Gx::SetTevOrder(0, coord, kIntensityMapSlot, Gx::RasColor::Color0A0);
  // Stage 0: P = K2 x looked-up colour, and alpha = K2 alpha x rasterised alpha.
  color_stage(0, C::Zero, C::Konst, C::TexC, C::Zero, Reg::Prev);
  alpha_stage(0, A::Zero, A::Konst, A::RasA, A::Zero, Reg::Prev);

  select_konst(1, 3);
  Gx::SetTevOrder(1, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  // Stage 1: R2 = P + ambient, and its alpha is P's alpha x K3's alpha.
  color_stage(1, C::Zero, C::One, C::CPrev, C::Konst, Reg::Reg2);
  alpha_stage(1, A::Zero, A::APrev, A::Konst, A::Zero, Reg::Reg2);
  program.stage = 2;

  // Without the specular effect the second vertex colour scales the result.
  if ((GetFlags() & kFlagSpecular) == 0) {
    Gx::SetTevOrder(2, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color1A1);
    // R2 is multiplied by channel 1's colour, and its alpha becomes channel 1's alpha.
    color_stage(2, C::Zero, C::RasC, C::C2, C::Zero, Reg::Reg2);
    alpha_stage(2, A::Zero, A::Zero, A::Zero, A::RasA, Reg::Reg2);
    program.stage = 3;
  }
  program.lit_color = C::C2;
  program.lit_alpha = A::A2;
}

void WiiMaterial::add_pass_stages(TevProgram& program) {
  const int passes = std::min(GetNumBasePasses(), kMaxPasses);
  for (int i = 0; i < passes; ++i) {
    const PerPassData& pass = base_.passes[i];
    // A0 is R0's alpha, written by the first stage of a two-stage pass. Factor source 2 uses the
    // previous pass's alpha: APrev after pass 0, and A1 once a later pass has put its alpha in R1.
    C weight = C::A0;
    if (pass.blend_factor_source == 2) weight = program.later_pass_programmed ? C::A1 : C::APrev;
    const auto konst = static_cast<uint8_t>(i);
    // Pass i always writes and selects constant register i.
    Gx::SetTevKColor(konst, pass_constant(pass, i));
    const uint8_t stage = program.stage;
    select_konst(stage, konst);

    Texture* texture = GetTexture(i);
    Image* image = texture == nullptr ? nullptr : texture->GetCurrentImage();
    uint8_t coord = Gx::kTexCoordNull;
    uint8_t map = Gx::kTexMapNull;
    // Only textured passes use a coordinate generator, and their texture map number is the pass
    // index.
    if (image != nullptr) {
      coord = program.coord;
      map = konst;
      set_pass_coordinates(program, i, texture);
    }
    Gx::SetTevOrder(stage, coord, map, Gx::RasColor::Color0A0);
    if (image != nullptr) bind_image(i, image);

    const int stages = program_pass(stage, i, pass, image != nullptr, weight);
    // The second stage reads the same constant, coordinates and texture as the first.
    if (stages == 2) {
      const auto next = static_cast<uint8_t>(stage + 1);
      select_konst(next, konst);
      Gx::SetTevOrder(next, coord, map, Gx::RasColor::Color0A0);
    }
    program.stage = static_cast<uint8_t>(stage + stages);
    // Set after the pass, so pass i's weight depends on passes before it only.
    if (i > 0) program.later_pass_programmed = true;
  }
}

// Coordinate generator `program.coord` for pass `pass`: offset by a texture matrix when the
// pass's offsets are not 0, from the view-space normal for an environment map, else as the
// mesh gives them.
void WiiMaterial::set_pass_coordinates(TevProgram& program, int pass, Texture* texture) {
  const UVAnimParams& uv = base_.passes[pass].uv_anim;
  // The generator is used up even by the plain path, so the lightmap and specular generators
  // follow the passes' generators.
  const uint8_t coord = program.coord++;
  // Each pass uses the texture matrix slot numbered by its pass index.
  const auto matrix = static_cast<uint32_t>(pass);
  if (uv.offset_u != 0.0f || uv.offset_v != 0.0f) {
    Plat::Mtx::Matrix34 offset;
    Plat::Mtx::Trans(offset, uv.offset_u, uv.offset_v, 0.0f);
    Gx::LoadTexMtxImm(offset, matrix, Gx::TexMtxType::Mtx2x4);
    Gx::SetTexCoordGen2(coord, Gx::TexGenType::Mtx2x4, uv_source(get_uv_channel(pass)), matrix, false,
                        Gx::kIdentityPostTexMtx);
    g_RenderStates.texture_matrix = 1;
    return;
  }
  // Every mapping but 1 takes the mesh's coordinates as they are.
  if (texture->GetMapping() != 1) {
    plain_coordinates(coord, get_uv_channel(pass));
    return;
  }
  Plat::Mtx::Matrix34 model_view;
  ToColumnMatrix(g_Manager3D->GetMatrix(MatrixType::World) * g_Manager3D->GetMatrix(MatrixType::View), model_view);
  Plat::Mtx::Matrix34 normal;
  // Normals are transformed by the inverse transpose of the model-view, which stays correct under
  // non-uniform scale.
  Plat::Mtx::InvXpose(model_view, normal);
  Gx::LoadTexMtxImm(normal, matrix, Gx::TexMtxType::Mtx3x4);
  // 0.5 + 0.5 x scale x the normal's x and y.
  Plat::Mtx::Matrix34 centre;
  Plat::Mtx::Matrix34 scale;
  Plat::Mtx::Matrix34 post;
  Plat::Mtx::Trans(centre, 0.5f, 0.5f, 1.0f);
  Plat::Mtx::Scale(scale, 0.5f * texture->GetEnvScaleU(), 0.5f * texture->GetEnvScaleV(), 0.0f);
  // Scale is applied first, then the shift. For example, with scale 1, a normal x of 1 gives u = 1
  // and -1 gives u = 0; a zero z scale and a z shift of 1 keep q at 1.
  Plat::Mtx::Concat(centre, scale, post);
  // The post matrix takes the texture matrix's slot number.
  Gx::LoadPostTexMtxImm(post, matrix);
  // The normal source is normalised before the post matrix.
  Gx::SetTexCoordGen2(coord, Gx::TexGenType::Mtx3x4, Gx::TexGenSrc::Normal, matrix, true, matrix);
  g_RenderStates.texture_matrix = 1;
}

void WiiMaterial::add_lighting_stage(TevProgram& program) {
  const uint8_t stage = program.stage++;
  Gx::SetTevOrder(stage, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  // P is multiplied by lit_color, and P's alpha by lit_alpha.
  color_stage(stage, C::Zero, program.lit_color, C::CPrev, C::Zero, Reg::Prev);
  alpha_stage(stage, A::Zero, program.lit_alpha, A::APrev, A::Zero, Reg::Prev);
}

// The running colour times the lightmap; the alpha times the constant 1, unchanged.
void WiiMaterial::add_lightmap_stage(TevProgram& program) {
  bind_image(kLightmapSlot, current_image(kLightmapSlot));
  const uint8_t coord = program.coord++;
  plain_coordinates(coord, get_uv_channel(kLightmapSlot));
  const uint8_t stage = program.stage++;
  Gx::SetTevOrder(stage, coord, kLightmapSlot, Gx::RasColor::Color1A1);
  // Selects the fixed fraction 1, so the alpha stage gives 1 x APrev.
  Gx::SetTevKAlphaSel(stage, kKonstOne);
  color_stage(stage, C::Zero, C::TexC, C::CPrev, C::Zero, Reg::Prev);
  alpha_stage(stage, A::Zero, A::Konst, A::APrev, A::Zero, Reg::Prev);
}

// Adds the highlight of channel 1, scaled by the gloss map's alpha when there is one.
void WiiMaterial::add_specular_stage(TevProgram& program) {
  const uint8_t stage = program.stage++;
  if (GetTexture(kSpecularSlot) != nullptr) {
    bind_image(kSpecularSlot, current_image(kSpecularSlot));
    const uint8_t coord = program.coord++;
    plain_coordinates(coord, get_uv_channel(kSpecularSlot));
    Gx::SetTevOrder(stage, coord, kSpecularSlot, Gx::RasColor::Color1A1);
    // P gains channel 1's highlight scaled by the gloss map's alpha; without a gloss map, the
    // stage below adds the whole highlight.
    color_stage(stage, C::Zero, C::TexA, C::RasC, C::CPrev, Reg::Prev);
  } else {
    Gx::SetTevOrder(stage, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color1A1);
    color_stage(stage, C::Zero, C::One, C::RasC, C::CPrev, Reg::Prev);
  }
  // The alpha passes through unchanged.
  alpha_stage(stage, A::Zero, A::Zero, A::Zero, A::APrev, Reg::Prev);
}

// ---- Blending ----

void WiiMaterial::set_base_blend_mode() {
  if (g_Manager3D == nullptr) return;
  g_Manager3D->SetAlphaCutoff(GetAlphaCutoff());
  int mode = base_.passes[0].blend_mode;
  // A draw faded below full alpha turns an opaque pass 0 into alpha blending, so the fade shows.
  if (g_Manager3D->GetCurrentAlpha() != 1.0f && mode == 0) mode = 1;
  using F = Gx::BlendFactor;
  const auto blend = [](Gx::BlendMode type, F source, F destination) {
    Gx::SetBlendMode(type, source, destination, Gx::LogicOp::Noop);
  };
  switch (mode) {
    case 0: blend(Gx::BlendMode::None, F::Zero, F::Zero); break;
    case 1: blend(Gx::BlendMode::Blend, F::SrcAlpha, F::InvSrcAlpha); break;
    case 2:
      blend(Gx::BlendMode::Blend, F::SrcAlpha, F::One);
      // Fog fades an added or subtracted pixel towards black, which changes the destination less
      // as it fades.
      Gx::SetFogColor(kOpaqueBlack);
      break;
    case 3:
      blend(Gx::BlendMode::Subtract, F::SrcAlpha, F::One);
      Gx::SetFogColor(kOpaqueBlack);
      break;
    case 4:
      blend(Gx::BlendMode::Blend, F::Zero, F::SrcColor);
      // A multiplying pixel fades towards white, which leaves the destination as it is.
      Gx::SetFogColor(kWhite);
      break;
    case 5:
      blend(Gx::BlendMode::Blend, F::Zero, F::InvSrcColor);
      Gx::SetFogColor(kOpaqueBlack);
      break;
    // Unknown modes leave the previous blend and fog state in place.
    default: break;
  }
}

}  // namespace Gfx
