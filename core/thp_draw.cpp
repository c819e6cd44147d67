// The movie player's picture: the three planes turned into colour by the texture
// environment, with the full-range (JPEG) equations in 8-bit fixed point:
//   R = Y + 1.402 (V - 128), G = Y - 0.344 (U - 128) - 0.714 (V - 128), B = Y + 1.772 (U - 128).
// Stage 0 adds U x K0 to the register colour, stage 1 doubles the sum with V x K1, stage 2
// adds Y; green is carried in alpha meanwhile and stage 3 puts it back between red and blue.

#include "core/thp_player.h"
#include "platform/mtx.h"

namespace {

using namespace Plat::Gx;

// The vertex format index that set_vertex_format describes and the quad in THPGXYuv2RgbDraw is
// drawn with.
constexpr uint8_t kVtxFormat = 7;
// Texture map slots for the three planes; each stage's SetTevOrder picks the plane it samples.
constexpr uint8_t kMapY = 0;
constexpr uint8_t kMapU = 1;
constexpr uint8_t kMapV = 2;
constexpr uint8_t kStages = 4;

// A signed 10-bit register, so its negative offsets survive the unclamped stages 0 and 1 until
// stage 2 clamps.
constexpr ColorS10 kRegister{-90, 0, -114, 135};
constexpr Color kK0{0, 0, 226, 88};
constexpr Color kK1{179, 0, 0, 182};
constexpr Color kK2{255, 0, 255, 128};

void set_screen_space(const RenderModeObj& mode) {
  Plat::Mtx::Matrix44 projection;
  // Top 0, bottom efb_height, left 0, right fb_width, so with the identity position matrix below
  // the quad's positions are screen pixels from the top-left corner.
  Plat::Mtx::Ortho(projection, 0.0f, static_cast<float>(mode.efb_height), 0.0f, static_cast<float>(mode.fb_width),
                   0.0f, -1.0f);
  SetProjection(projection, ProjectionType::Orthographic);
  Plat::Mtx::Matrix34 identity;
  Plat::Mtx::Identity(identity);
  LoadPosMtxImm(identity, kPnMtx0);
  SetCurrentMtx(kPnMtx0);
}

void set_vertex_format() {
  ClearVtxDesc();
  SetVtxDesc(Attr::Position, AttrType::Direct);
  SetVtxDesc(Attr::Tex0, AttrType::Direct);
  // Positions as 16-bit integers and texture coordinates with no fraction bits, so the coordinates
  // 0 and 1 span the whole texture.
  SetVtxAttrFmt(kVtxFormat, Attr::Position, CompCount::Three, CompType::S16, 0);
  SetVtxAttrFmt(kVtxFormat, Attr::Tex0, CompCount::Two, CompType::U16, 0);
}

void set_stage(uint8_t stage, uint8_t coord, uint8_t map) {
  SetTevOrder(stage, coord, map, RasColor::None);
  SetTevSwapMode(stage, TevSwapSel::Swap0, TevSwapSel::Swap0);
}

void set_tev_program() {
  SetNumChans(0);
  // Two coordinate generators from the same Tex0 coordinate: 0 for the full-size Y plane, 1 for
  // the half-size U and V planes, both spanning 0..1.
  SetNumTexGens(2);
  SetTexCoordGen(0, TexGenType::Mtx2x4, TexGenSrc::Tex0, kIdentityTexMtx);
  SetTexCoordGen(1, TexGenType::Mtx2x4, TexGenSrc::Tex0, kIdentityTexMtx);
  SetNumTevStages(kStages);
  SetTevColorS10(TevReg::Reg0, kRegister);
  SetTevKColor(0, kK0);
  SetTevKColor(1, kK1);
  SetTevKColor(2, kK2);

  // Stage 0: register + U x K0; alpha 135 - U x K0 alpha.
  set_stage(0, 1, kMapU);
  SetTevKColorSel(0, 0);
  SetTevKAlphaSel(0, 0);
  // Worked for blue: U x 226/255 - 114 here, doubled in stage 1 to about 1.77 U - 228, so U = 128
  // leaves about -1 before Y is added.
  SetTevColorIn(0, TevColorArg::Zero, TevColorArg::TexC, TevColorArg::Konst, TevColorArg::C0);
  SetTevColorOp(0, TevOp::Add, TevBias::Zero, TevScale::One, false, TevReg::Prev);
  SetTevAlphaIn(0, TevAlphaArg::Zero, TevAlphaArg::TexA, TevAlphaArg::Konst, TevAlphaArg::A0);
  // Sub gives the register alpha minus the product, so green starts as 135 - U x 88/255, about 135
  // - 0.345 U.
  SetTevAlphaOp(0, TevOp::Sub, TevBias::Zero, TevScale::One, false, TevReg::Prev);

  // Stage 1: 2 x (previous + V x K1); alpha previous - V x K1 alpha.
  set_stage(1, 1, kMapV);
  SetTevKColorSel(1, 1);
  SetTevKAlphaSel(1, 1);
  SetTevColorIn(1, TevColorArg::Zero, TevColorArg::TexC, TevColorArg::Konst, TevColorArg::CPrev);
  SetTevColorOp(1, TevOp::Add, TevBias::Zero, TevScale::Two, false, TevReg::Prev);
  SetTevAlphaIn(1, TevAlphaArg::Zero, TevAlphaArg::TexA, TevAlphaArg::Konst, TevAlphaArg::APrev);
  // Alpha is not doubled: minus V x 182/255, about 0.714 V; after stage 2 adds Y, green is Y + 135
  // - 0.345 U - 0.714 V, and 135 is about (0.344 + 0.714) x 128.
  SetTevAlphaOp(1, TevOp::Sub, TevBias::Zero, TevScale::One, false, TevReg::Prev);

  // Stage 2: plus Y, clamped.
  set_stage(2, 0, kMapY);
  SetTevColorIn(2, TevColorArg::TexC, TevColorArg::Zero, TevColorArg::Zero, TevColorArg::CPrev);
  // The first clamp to 0..255: the results of stages 0 and 1 may be negative or above 255.
  SetTevColorOp(2, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);
  SetTevAlphaIn(2, TevAlphaArg::TexA, TevAlphaArg::Zero, TevAlphaArg::Zero, TevAlphaArg::APrev);
  SetTevAlphaOp(2, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);

  // Stage 3: red and blue from the colour, green from the alpha.
  set_stage(3, kTexCoordNull, kTexMapNull);
  SetTevKColorSel(3, 2);
  // Each channel is APrev x (1 - K2) + CPrev x K2, so K2's 255 in red and blue takes the colour
  // and its 0 in green takes the alpha.
  SetTevColorIn(3, TevColorArg::APrev, TevColorArg::CPrev, TevColorArg::Konst, TevColorArg::Zero);
  SetTevColorOp(3, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);
  SetTevAlphaIn(3, TevAlphaArg::Zero, TevAlphaArg::Zero, TevAlphaArg::Zero, TevAlphaArg::APrev);
  SetTevAlphaOp(3, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);
}

void load_plane(const uint8_t* texels, uint32_t width, uint32_t height, uint8_t map) {
  TexObj texture;
  // Planes are sampled nearest and clamped, so each texel is taken unfiltered; an intensity
  // texture also gives its value as alpha, which the alpha stages read.
  InitTexObj(texture, texels, static_cast<uint16_t>(width), static_cast<uint16_t>(height), TexFormat::I8,
             TexWrap::Clamp, TexWrap::Clamp, false);
  InitTexObjLOD(texture, TexFilter::Near, TexFilter::Near, 0.0f, 0.0f, 0.0f);
  LoadTexObj(texture, map);
}

int16_t s16(uint32_t value) { return static_cast<int16_t>(value); }

void reset_swap_tables() {
  using C = TevColorChan;
  SetTevSwapModeTable(TevSwapSel::Swap0, C::Red, C::Green, C::Blue, C::Alpha);
  // Tables 1 to 3 broadcast red, green or blue; every stage is then put back on the straight table
  // 0.
  SetTevSwapModeTable(TevSwapSel::Swap1, C::Red, C::Red, C::Red, C::Alpha);
  SetTevSwapModeTable(TevSwapSel::Swap2, C::Green, C::Green, C::Green, C::Alpha);
  SetTevSwapModeTable(TevSwapSel::Swap3, C::Blue, C::Blue, C::Blue, C::Alpha);
  for (uint8_t stage = 0; stage < kStages; ++stage) SetTevSwapMode(stage, TevSwapSel::Swap0, TevSwapSel::Swap0);
}

}  // namespace

void THPGXYuv2RgbSetup(const RenderModeObj& mode) {
  SetPixelFmt(PixelFormat::Rgb8Z24, ZFormat::Linear);
  set_screen_space(mode);
  // Depth always passes with no depth write, there is no blending, and colour is written without
  // alpha, so the movie replaces the pixels under the quad.
  SetZMode(true, Compare::Always, false);
  SetBlendMode(BlendMode::None, BlendFactor::One, BlendFactor::Zero, LogicOp::Clear);
  SetColorUpdate(true);
  SetAlphaUpdate(false);
  SetDispCopyGamma(1.0f);
  set_vertex_format();
  set_tev_program();
}

void THPGXYuv2RgbDraw(const uint8_t* y_texture, const uint8_t* u_texture, const uint8_t* v_texture, uint32_t x,
                      uint32_t y, uint32_t texture_width, uint32_t texture_height, uint32_t width, uint32_t height) {
  load_plane(y_texture, texture_width, texture_height, kMapY);
  // U and V are half size in each direction and are sampled at the same 0..1 coordinates as Y.
  load_plane(u_texture, texture_width / 2, texture_height / 2, kMapU);
  load_plane(v_texture, texture_width / 2, texture_height / 2, kMapV);
  Begin(Primitive::Quads, kVtxFormat, 4);
  Position3s16(s16(x), s16(y), 0);
  TexCoord2u16(0, 0);
  Position3s16(s16(x + width), s16(y), 0);
  TexCoord2u16(1, 0);
  Position3s16(s16(x + width), s16(y + height), 0);
  TexCoord2u16(1, 1);
  Position3s16(s16(x), s16(y + height), 0);
  TexCoord2u16(0, 1);
  End();
}

void THPGXRestore() {
  // Returns to one stage that replaces with the texture, one coordinate generator and no colour
  // channels, with the swap tables reset.
  SetZMode(true, Compare::Always, false);
  SetBlendMode(BlendMode::None, BlendFactor::One, BlendFactor::Zero, LogicOp::Set);
  SetNumTexGens(1);
  SetNumChans(0);
  SetNumTevStages(1);
  SetTevOrder(0, 0, 0, RasColor::None);
  SetTevOp(0, TevMode::Replace);
  reset_swap_tables();
}
