#pragma once
// The graphics processor's state as the graphics stand-in keeps it: what every draw sees,
// and how a command of the FIFO encoding changes it. The program-side copy (which the
// queries answer from) and the GP's own copy (which the draws record) are kept by the same
// rules, from the same command bytes.
//
// TEV stage arithmetic, for the rasterizer that reads these records: each stage computes
// out = (d + ((1 - c) a + c b) [- for Sub] + bias) x scale, clamped to 0..1 when asked, into
// its output register, for colour and alpha apart.

#include <cstdint>

#include "platform/gx.h"
#include "platform/gx_fifo.h"

namespace Plat::Gx {

struct VtxAttrFmt {
  CompCount count = CompCount::Three;
  CompType type = CompType::F32;
  uint8_t fraction_bits = 0;
};

struct VtxArray {
  const void* base = nullptr;
  uint8_t stride = 0;
  uint32_t size = 0;
};

struct Viewport {
  float x = 0.0f;
  float y = 0.0f;
  float width = 640.0f;
  float height = 480.0f;
  float near = 0.0f;
  float far = 1.0f;
};

struct Rect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 640;
  uint32_t height = 480;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ZMode {
  bool compare = true;
  Compare function = Compare::LessEqual;
  bool update = true;
};

struct BlendState {
  BlendMode mode = BlendMode::None;
  BlendFactor source = BlendFactor::One;
  BlendFactor destination = BlendFactor::Zero;
  LogicOp op = LogicOp::Copy;
};

struct AlphaTest {
  Compare compare0 = Compare::Always;
  uint8_t reference0 = 0;
  AlphaOp op = AlphaOp::And;
  Compare compare1 = Compare::Always;
  uint8_t reference1 = 0;
};

struct FogState {
  FogType type = FogType::None;
  float start = 0.0f;
  float end = 0.0f;
  float near = 0.0f;
  float far = 0.0f;
  Color color;
};

struct ChanCtrl {
  bool lighting = false;
  ColorSrc ambient_source = ColorSrc::Register;
  ColorSrc material_source = ColorSrc::Vertex;
  uint32_t light_mask = 0;
  DiffuseFn diffuse = DiffuseFn::None;
  AttnFn attenuation = AttnFn::None;
};

struct TexCoordGen {
  TexGenType type = TexGenType::Mtx2x4;
  TexGenSrc source = TexGenSrc::Tex0;
  uint32_t matrix = kIdentityTexMtx;
  bool normalize = false;
  uint32_t post_matrix = kIdentityPostTexMtx;
};

struct TevCombine {
  TevOp op = TevOp::Add;
  TevBias bias = TevBias::Zero;
  TevScale scale = TevScale::One;
  bool clamp = true;
  TevReg out = TevReg::Prev;
};

struct TevStage {
  uint8_t coord = kTexCoordNull;
  uint8_t map = kTexMapNull;
  RasColor color = RasColor::Color0A0;
  TevColorArg color_in[4] = {TevColorArg::Zero, TevColorArg::Zero, TevColorArg::Zero,
                             TevColorArg::RasC};
  TevAlphaArg alpha_in[4] = {TevAlphaArg::Zero, TevAlphaArg::Zero, TevAlphaArg::Zero,
                             TevAlphaArg::RasA};
  TevCombine color_op;
  TevCombine alpha_op;
  uint8_t kcolor_select = 4;
  uint8_t kalpha_select = 4;
  TevSwapSel ras_swap = TevSwapSel::Swap0;
  TevSwapSel tex_swap = TevSwapSel::Swap0;
};

// The swap tables as they start out.
inline constexpr TevColorChan kDefaultSwapTables[kTevSwapTables][4] = {
    {TevColorChan::Red, TevColorChan::Green, TevColorChan::Blue, TevColorChan::Alpha},
    {TevColorChan::Red, TevColorChan::Red, TevColorChan::Red, TevColorChan::Alpha},
    {TevColorChan::Green, TevColorChan::Green, TevColorChan::Green, TevColorChan::Alpha},
    {TevColorChan::Blue, TevColorChan::Blue, TevColorChan::Blue, TevColorChan::Alpha},
};

// Settings of the copies out of the EFB.
struct CopyState {
  Color clear_color;
  uint32_t clear_z = 0xFFFFFF;
  CopyClamp clamp = CopyClamp::TopBottom;
  bool aa = false;
  uint8_t sample_pattern[12][2] = {};
  bool vfilter_on = false;
  uint8_t vfilter[7] = {};
  float gamma = 1.0f;
  uint16_t display_source[4] = {0, 0, 640, 480};  // left, top, width, height
  uint16_t display_width = 640;
  uint16_t display_height = 480;
  float y_scale = 1.0f;
  uint16_t texture_source[4] = {};
  uint16_t texture_width = 0;
  uint16_t texture_height = 0;
  TexFormat texture_format = TexFormat::I8;
  bool texture_mipmap = false;
};

struct State {
  State();

  // Vertices
  AttrType vtx_desc[kAttrCount] = {};
  VtxAttrFmt vtx_formats[kMaxVtxFormats][kAttrCount];
  VtxArray arrays[kAttrCount];

  // Transforms
  Mtx::Matrix34 pos_matrices[kMatrixSlots];
  Mtx::Matrix34 nrm_matrices[kMatrixSlots];
  Mtx::Matrix34 tex_matrices[kMatrixSlots];
  TexMtxType tex_matrix_types[kMatrixSlots] = {};
  Mtx::Matrix34 post_matrices[kMatrixSlots];
  uint32_t current_matrix = kPnMtx0;
  Mtx::Matrix44 projection;
  ProjectionType projection_type = ProjectionType::Perspective;
  Viewport viewport;
  Rect scissor;
  int32_t scissor_offset[2] = {0, 0};

  // Raster
  CullMode cull_mode = CullMode::Back;
  ZMode z_mode;
  bool z_before_texture = true;
  BlendState blend;
  AlphaTest alpha_test;
  bool color_update = true;
  bool alpha_update = true;
  bool dither = true;
  PixelFormat pixel_format = PixelFormat::Rgb8Z24;
  ZFormat z_format = ZFormat::Linear;
  FogState fog;

  // Colour channels: Color0, Color1, Alpha0, Alpha1; colours per channel pair.
  uint8_t num_chans = 0;
  ChanCtrl channels[4];
  Color ambient[2];
  Color material[2] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
  LightObj lights[kMaxLights];

  // Texturing
  uint8_t num_tex_gens = 0;
  TexCoordGen tex_gens[kMaxTexCoords];
  uint8_t num_tev_stages = 1;
  TevStage tev[kMaxTevStages];
  ColorS10 tev_colors[4];  // Prev, Reg0, Reg1, Reg2
  TevColorChan swap_tables[kTevSwapTables][4] = {
      {kDefaultSwapTables[0][0], kDefaultSwapTables[0][1], kDefaultSwapTables[0][2], kDefaultSwapTables[0][3]},
      {kDefaultSwapTables[1][0], kDefaultSwapTables[1][1], kDefaultSwapTables[1][2], kDefaultSwapTables[1][3]},
      {kDefaultSwapTables[2][0], kDefaultSwapTables[2][1], kDefaultSwapTables[2][2], kDefaultSwapTables[2][3]},
      {kDefaultSwapTables[3][0], kDefaultSwapTables[3][1], kDefaultSwapTables[3][2], kDefaultSwapTables[3][3]},
  };
  Color konst[4];
  TexObj textures[kMaxTexMaps];
  bool texture_loaded[kMaxTexMaps] = {};
  TlutObj tluts[kMaxTluts];

  CopyState copy;

  Perf0 perf0 = Perf0::None;
  Perf1 perf1 = Perf1::None;
};

// One vertex as the GP read it, indexed attributes looked up, integers scaled.
struct Vertex {
  uint8_t matrix_index = 0;  // the position and normal matrix slot it used
  uint8_t tex_matrix_index[kMaxTexCoords] = {};
  float position[3] = {};
  float normal[3] = {};
  Color color[2];
  float tex_coord[kMaxTexCoords][2] = {};
};

// Changes `state` as the command `op` with `payload` says; commands that do something
// rather than set something (draws, copies, tokens) leave it as it is. False when the
// payload is too short for the command.
bool ApplyCommand(State& state, Fifo::Op op, Fifo::Cursor& payload);

// The bytes the command at the cursor takes (a draw's vertex data included), or 0 while it
// is incomplete.
uint32_t CommandLength(const State& state, Fifo::Cursor at);

// Changes `state` as the state commands of a display list would when it runs.
void ApplyListState(State& state, const uint8_t* list, uint32_t size);

// Bytes one vertex of `vtx_format` takes in a draw under the current descriptor.
uint32_t VertexSize(const State& state, uint32_t vtx_format);

Vertex ReadVertex(const State& state, uint32_t vtx_format, Fifo::Cursor& data);

}  // namespace Plat::Gx
