#pragma once
// Stand-in for the console's graphics library: the command FIFO, the graphics processor (GP)
// that executes it, and the calls the engine makes to fill it.
//
// Every call that sets GP state, draws or copies writes one command into the FIFO block the
// program gave to Init (the encoding is the stand-in's own, see platform/gx_fifo.h): the
// write pointer advances and wraps from the block's end to its base. The GP executes
// complete commands in order, up to the breakpoint when one is set (all of them when none
// is), on the thread that lets it go on: the writer when no breakpoint holds it, the caller
// of EnableBreakPt / DisableBreakPt otherwise. It passes each draw-sync token to the
// installed callback with interrupts off, charges each command the GP clocks the tests set,
// and records what it drew and copied for Plat::Test (platform/gx_record.h). Writing over
// commands not yet executed is a program error.
//
// Queries (GetCullMode, GetFifoPtrs, ...) answer from the state the program has set so far,
// whether or not the GP has executed it yet. Light, texture and palette objects are plain
// records that the program fills with the Init* calls and loads with a command.
//
// Coordinates: matrices as in Plat::Mtx (column vectors; projections give depth 0 at the
// near plane and 1 at the far plane); the viewport maps x and y from -1..1 onto its box with
// y growing downward, and depth onto its near..far range.

#include <cstdint>

#include "platform/mtx.h"

namespace Plat::Gx {

struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// A signed colour of the TEV registers: -1024 to 1023 a channel, 255 standing for 1.0.
struct ColorS10 {
  int16_t r = 0;
  int16_t g = 0;
  int16_t b = 0;
  int16_t a = 0;
  friend bool operator==(const ColorS10&, const ColorS10&) = default;
};

// ---- Video modes ----

// TV mode numbers: the TV format times 4 plus the scan (0 interlaced, 1 non-interlaced,
// 2 progressive).
inline constexpr uint32_t kTvModeNtscInterlaced = 0;
inline constexpr uint32_t kTvModeNtscProgressive = 2;
inline constexpr uint32_t kTvModePalInterlaced = 4;
inline constexpr uint32_t kTvModeEuRgb60Interlaced = 20;
inline constexpr uint32_t kTvModeEuRgb60Progressive = 22;

enum class XfbMode : uint8_t { SingleField, DoubleField };

// One video mode: the frame-buffer sizes and how the video interface shows them.
struct RenderModeObj {
  uint32_t tv_mode = kTvModeNtscInterlaced;
  uint16_t fb_width = 640;
  uint16_t efb_height = 480;
  uint16_t xfb_height = 480;
  uint16_t vi_x_origin = 0;
  uint16_t vi_y_origin = 0;
  uint16_t vi_width = 640;
  uint16_t vi_height = 480;
  XfbMode xfb_mode = XfbMode::DoubleField;
  bool field_rendering = false;
  bool aa = false;
  uint8_t sample_pattern[12][2] = {};  // three sub-sample (x, y) pairs for each of 4 pixels
  uint8_t vfilter[7] = {};             // vertical filter taps, summing to 64
};

// Copies `in` to `out` with `columns` taken off the left and right and `lines` off the top
// and bottom of the picture: the XFB loses 2 x lines, the EFB the same share of its own
// height (truncated), and the video interface shows the smaller picture centred.
void AdjustForOverscan(const RenderModeObj& in, RenderModeObj& out, uint16_t columns,
                       uint16_t lines);
// The vertical scale a display copy applies to take `efb_height` lines to `xfb_height`.
float GetYScaleFactor(uint16_t efb_height, uint16_t xfb_height);
// The XFB lines a copy of `efb_height` lines makes at `y_scale`.
uint16_t GetNumXfbLines(uint16_t efb_height, float y_scale);

// ---- FIFO and GP control ----

// The command FIFO: a ring over the program's block. Opaque.
struct FifoObj;

// Resets every state of the GP and the library to its default, makes [base, base + size)
// the FIFO with both pointers at its base and no breakpoint, and returns it (it is the CPU
// and GP FIFO). The block must stay alive while it is used.
FifoObj* Init(void* base, uint32_t size);
FifoObj* GetCPUFifo();
FifoObj* GetGPFifo();
void InitFifoLimits(FifoObj* fifo, uint32_t high_water, uint32_t low_water);
void InitFifoPtrs(FifoObj* fifo, void* read, void* write);
void GetFifoPtrs(FifoObj* fifo, void** read, void** write);
void* GetFifoBase(const FifoObj* fifo);
uint32_t GetFifoSize(const FifoObj* fifo);
void SetCPUFifo(FifoObj* fifo);
void SetGPFifo(FifoObj* fifo);

// The GP stops before the command at `address` (a FIFO address a command starts at) and goes
// on, on this thread, up to it.
void EnableBreakPt(void* address);
// The GP runs, on this thread, everything written.
void DisableBreakPt();

// Called with each draw-sync token the GP passes, with interrupts off.
using DrawSyncCallback = void (*)(uint16_t token);
// Installs the callback (null removes it) and returns the one it replaces.
DrawSyncCallback SetDrawSyncCallback(DrawSyncCallback callback);
void SetDrawSync(uint16_t token);
// A marker the GP notes as passed (IsDrawDone) once it has executed everything before it.
void SetDrawDone();
bool IsDrawDone();
void Flush();
// Sets the draw-done marker, flushes and returns once the GP has passed it. The GP runs on
// the caller here, so a breakpoint that holds it before the marker is a program error.
void DrawDone();

// Performance counters: counter 0 counts what `perf0` names, counter 1 what `perf1` names.
enum class Perf0 : uint8_t { None, GpClocks, Vertices, Draws };
enum class Perf1 : uint8_t { None, GpClocks, Commands };
void SetGPMetric(Perf0 perf0, Perf1 perf1);
// Immediate, not through the FIFO: they act on the counters as the GP stands.
void ClearGPMetric();
void ReadGPMetric(uint32_t* count0, uint32_t* count1);

// ---- Vertex formats and drawing ----

inline constexpr uint32_t kMaxVtxFormats = 8;
inline constexpr uint32_t kMaxTexCoords = 8;

enum class Attr : uint8_t {
  PnMtxIdx,
  Tex0MtxIdx, Tex1MtxIdx, Tex2MtxIdx, Tex3MtxIdx, Tex4MtxIdx, Tex5MtxIdx, Tex6MtxIdx, Tex7MtxIdx,
  Position, Normal, Color0, Color1,
  Tex0, Tex1, Tex2, Tex3, Tex4, Tex5, Tex6, Tex7,
};
inline constexpr uint32_t kAttrCount = 21;

enum class AttrType : uint8_t { None, Direct, Index8, Index16 };
// Component counts: position XY / XYZ, normal XYZ, colour RGB / RGBA, texture S / ST.
enum class CompCount : uint8_t { Two, Three, Four, One };
enum class CompType : uint8_t {
  U8, S8, U16, S16, F32,                          // positions, normals, texture coordinates
  Rgb565, Rgb8, Rgbx8, Rgba4, Rgba6, Rgba8,       // colours
};

enum class Primitive : uint8_t {
  Quads, Triangles, TriangleStrip, TriangleFan, Lines, LineStrip, Points,
};

void ClearVtxDesc();
void SetVtxDesc(Attr attr, AttrType type);
// Integer components are divided by 2^fraction_bits (positions, normals, texture coords).
void SetVtxAttrFmt(uint32_t vtx_format, Attr attr, CompCount count, CompType type,
                   uint8_t fraction_bits);
// Where indexed attributes read: element i at base + i x stride, components big-endian.
// `size` bytes are readable there; a draw that indexes an element outside them is a program
// error.
void SetArray(Attr attr, const void* base, uint8_t stride, uint32_t size);
void InvalidateVtxCache();

// Starts a draw of `vertex_count` vertices in `vtx_format`; the vertex data calls that
// follow give each vertex's attributes in descriptor order. The draw is complete, and the GP
// can run it, once the last vertex is given; End only closes it.
void Begin(Primitive primitive, uint32_t vtx_format, uint16_t vertex_count);
void End();

void MatrixIndex1x8(uint8_t index);
void Position3f32(float x, float y, float z);
void Position2f32(float x, float y);
void Position3s16(int16_t x, int16_t y, int16_t z);
void Position2s16(int16_t x, int16_t y);
void Position1x16(uint16_t index);
void Position1x8(uint8_t index);
void Normal3f32(float x, float y, float z);
void Normal3s16(int16_t x, int16_t y, int16_t z);
void Normal1x16(uint16_t index);
void Normal1x8(uint8_t index);
void Color4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void Color3u8(uint8_t r, uint8_t g, uint8_t b);
void Color1u32(uint32_t rgba);
void Color1x16(uint16_t index);
void Color1x8(uint8_t index);
void TexCoord2f32(float s, float t);
void TexCoord2s16(int16_t s, int16_t t);
void TexCoord2u16(uint16_t s, uint16_t t);
void TexCoord1x16(uint16_t index);
void TexCoord1x8(uint8_t index);

// Commands from BeginDisplayList to EndDisplayList go into `list` (`size` bytes) instead of
// the FIFO; EndDisplayList returns the bytes written, or 0 when they did not fit.
void BeginDisplayList(void* list, uint32_t size);
uint32_t EndDisplayList();
// Runs a list of commands in the FIFO encoding at `list` (`size` bytes) as if written here;
// a command that runs past its end is a program error.
void CallDisplayList(const void* list, uint32_t size);

// ---- Transforms ----

inline constexpr uint32_t kMatrixSlots = 10;
inline constexpr uint32_t kPnMtx0 = 0;  // matrix slots 0 to 9
inline constexpr uint32_t kIdentityTexMtx = 0xFFFF'FFFF;

enum class ProjectionType : uint8_t { Perspective, Orthographic };
enum class TexMtxType : uint8_t { Mtx2x4, Mtx3x4 };

void LoadPosMtxImm(const Mtx::Matrix34 m, uint32_t slot);
void LoadNrmMtxImm(const Mtx::Matrix34 m, uint32_t slot);  // the 3 x 3 block is used
void LoadTexMtxImm(const Mtx::Matrix34 m, uint32_t slot, TexMtxType type);
void SetCurrentMtx(uint32_t slot);
void SetProjection(const Mtx::Matrix44 m, ProjectionType type);
void SetViewport(float x, float y, float width, float height, float near, float far);
void SetScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void SetScissorBoxOffset(int32_t x, int32_t y);

// ---- Raster state ----

// Which faces are not drawn; a front face winds clockwise on screen.
enum class CullMode : uint8_t { None, Front, Back, All };
enum class Compare : uint8_t {
  Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always,
};
enum class AlphaOp : uint8_t { And, Or, Xor, Xnor };
enum class BlendMode : uint8_t { None, Blend, Logic, Subtract };
enum class BlendFactor : uint8_t {
  Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DstAlpha, InvDstAlpha,
};
enum class LogicOp : uint8_t { Clear, And, Copy, Noop, Xor, Or, Inv, Set };
enum class PixelFormat : uint8_t { Rgb8Z24, Rgba6Z24, Rgb565Z16, Z24 };
enum class ZFormat : uint8_t { Linear, Near, Mid, Far };
enum class FogType : uint8_t { None, PerspectiveLinear, PerspectiveExp, OrthoLinear };

void SetCullMode(CullMode mode);
CullMode GetCullMode();
void SetZMode(bool compare, Compare function, bool update);
// True: the Z test runs before texturing.
void SetZCompLoc(bool before_texture);
void SetBlendMode(BlendMode mode, BlendFactor source, BlendFactor destination, LogicOp op);
void SetAlphaCompare(Compare compare0, uint8_t reference0, AlphaOp op, Compare compare1,
                     uint8_t reference1);
void SetColorUpdate(bool on);
void SetAlphaUpdate(bool on);
void SetDither(bool on);
void SetPixelFmt(PixelFormat format, ZFormat z_format);
// Start and end are eye-space depths; near and far those of the scene.
void SetFog(FogType type, float start, float end, float near, float far, Color color);
// The fog's colour alone, leaving its type and range as they are.
void SetFogColor(Color color);

// ---- Colour channels and lights ----

inline constexpr uint32_t kMaxLights = 8;

enum class Channel : uint8_t { Color0, Color1, Alpha0, Alpha1, Color0A0, Color1A1 };
enum class ColorSrc : uint8_t { Register, Vertex };
enum class DiffuseFn : uint8_t { None, Signed, Clamp };
enum class AttnFn : uint8_t { Specular, Spot, None };

void SetNumChans(uint8_t count);
// light_mask: bit i selects hardware light i.
void SetChanCtrl(Channel channel, bool lighting, ColorSrc ambient_source,
                 ColorSrc material_source, uint32_t light_mask, DiffuseFn diffuse,
                 AttnFn attenuation);
void SetChanAmbColor(Channel channel, Color color);
void SetChanMatColor(Channel channel, Color color);

// A hardware light as the program builds it; loaded with LoadLightObjImm.
struct LightObj {
  Color color;
  float position[3] = {};
  float direction[3] = {};
  float angle_attn[3] = {1.0f, 0.0f, 0.0f};     // a0, a1, a2
  float distance_attn[3] = {1.0f, 0.0f, 0.0f};  // k0, k1, k2
};
void InitLightColor(LightObj& light, Color color);
void InitLightPos(LightObj& light, float x, float y, float z);
void InitLightDir(LightObj& light, float nx, float ny, float nz);
void InitLightAttn(LightObj& light, float a0, float a1, float a2, float k0, float k1, float k2);
// Makes the light a specular one shining along (nx, ny, nz): that becomes its direction,
// and it is placed far back against it.
void InitSpecularDir(LightObj& light, float nx, float ny, float nz);
// The colour the light object holds.
Color GetLightColor(const LightObj& light);
// light_mask: one bit, the hardware light to load.
void LoadLightObjImm(const LightObj& light, uint32_t light_mask);

// ---- Texture coordinates, TEV ----

inline constexpr uint32_t kMaxTevStages = 16;
inline constexpr uint8_t kTexCoordNull = 0xFF;
inline constexpr uint8_t kTexMapNull = 0xFF;

// FromColor: s and t are the red and green of a colour channel's lit colour.
enum class TexGenType : uint8_t { Mtx3x4, Mtx2x4, FromColor };
enum class TexGenSrc : uint8_t {
  Position, Normal, Tex0, Tex1, Tex2, Tex3, Tex4, Tex5, Tex6, Tex7, Color0, Color1,
};
inline constexpr uint32_t kIdentityPostTexMtx = 0xFFFF'FFFF;
// The channel a stage rasterizes: one of the channels above, or none.
enum class RasColor : uint8_t { Color0A0, Color1A1, Zero, None };
// Preset stage operations.
enum class TevMode : uint8_t { Modulate, Decal, Blend, Replace, PassColor };
enum class TevColorArg : uint8_t {
  CPrev, APrev, C0, A0, C1, A1, C2, A2, TexC, TexA, RasC, RasA, One, Half, Konst, Zero,
};
enum class TevAlphaArg : uint8_t { APrev, A0, A1, A2, TexA, RasA, Konst, Zero };
enum class TevOp : uint8_t { Add, Sub };
enum class TevBias : uint8_t { Zero, AddHalf, SubHalf };
enum class TevScale : uint8_t { One, Two, Four, Half };
enum class TevReg : uint8_t { Prev, Reg0, Reg1, Reg2 };
// Swap tables: each of the four says which channel of a texture sample or rasterised
// colour feeds a stage's red, green, blue and alpha. By default table 0 passes the colour
// as it is and tables 1 to 3 spread its red, green or blue over the colour (alpha kept).
enum class TevSwapSel : uint8_t { Swap0, Swap1, Swap2, Swap3 };
enum class TevColorChan : uint8_t { Red, Green, Blue, Alpha };
inline constexpr uint32_t kTevSwapTables = 4;

void SetNumTexGens(uint8_t count);
void SetTexCoordGen(uint8_t coord, TexGenType type, TexGenSrc source, uint32_t matrix);
// As SetTexCoordGen, then the result made unit length when asked and put through post
// matrix `post_matrix` (a slot 0 to 9, or kIdentityPostTexMtx).
void SetTexCoordGen2(uint8_t coord, TexGenType type, TexGenSrc source, uint32_t matrix,
                     bool normalize, uint32_t post_matrix);
void LoadPostTexMtxImm(const Mtx::Matrix34 m, uint32_t slot);
void SetNumTevStages(uint8_t count);
void SetTevOrder(uint8_t stage, uint8_t coord, uint8_t map, RasColor color);
void SetTevOp(uint8_t stage, TevMode mode);
void SetTevColorIn(uint8_t stage, TevColorArg a, TevColorArg b, TevColorArg c, TevColorArg d);
void SetTevAlphaIn(uint8_t stage, TevAlphaArg a, TevAlphaArg b, TevAlphaArg c, TevAlphaArg d);
void SetTevColorOp(uint8_t stage, TevOp op, TevBias bias, TevScale scale, bool clamp,
                   TevReg out);
void SetTevAlphaOp(uint8_t stage, TevOp op, TevBias bias, TevScale scale, bool clamp,
                   TevReg out);
void SetTevColor(TevReg reg, Color color);
void SetTevColorS10(TevReg reg, ColorS10 color);
void SetTevKColor(uint8_t konst, Color color);
// Selector values are the stand-in's: 0 to 3 pick constant colour 0 to 3 (its alpha for the
// alpha selector), 4 upward fixed fractions (4 is 1, 5 is 7/8, ... 11 is 1/8).
void SetTevKColorSel(uint8_t stage, uint8_t select);
void SetTevKAlphaSel(uint8_t stage, uint8_t select);
// The swap tables a stage reads its rasterised colour and its texture sample through.
void SetTevSwapMode(uint8_t stage, TevSwapSel ras_sel, TevSwapSel tex_sel);
void SetTevSwapModeTable(TevSwapSel table, TevColorChan red, TevColorChan green,
                         TevColorChan blue, TevColorChan alpha);

// ---- Textures and palettes ----

inline constexpr uint32_t kMaxTexMaps = 8;
inline constexpr uint32_t kMaxTluts = 16;

enum class TexFormat : uint8_t {
  I4, I8, IA4, IA8, Rgb565, Rgb5a3, Rgba8, C4, C8, C14x2, Cmpr, Z8, Z16, Z24x8,
};
enum class TexWrap : uint8_t { Clamp, Repeat, Mirror };
enum class TexFilter : uint8_t { Near, Linear, NearMipNear, LinMipNear, NearMipLin, LinMipLin };
enum class TlutFormat : uint8_t { IA8, Rgb565, Rgb5a3 };

// A texture as the program describes it; the texels stay the program's.
struct TexObj {
  const void* image = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  TexFormat format = TexFormat::I8;
  TexWrap wrap_s = TexWrap::Clamp;
  TexWrap wrap_t = TexWrap::Clamp;
  bool mipmap = false;
  TexFilter min_filter = TexFilter::Linear;
  TexFilter mag_filter = TexFilter::Linear;
  float min_lod = 0.0f;
  float max_lod = 0.0f;
  float lod_bias = 0.0f;
  uint32_t tlut = 0;  // palette slot, for the colour-index formats
  TlutFormat tlut_format = TlutFormat::Rgb565;
};
void InitTexObj(TexObj& texture, const void* image, uint16_t width, uint16_t height,
                TexFormat format, TexWrap wrap_s, TexWrap wrap_t, bool mipmap);
void InitTexObjLOD(TexObj& texture, TexFilter min_filter, TexFilter mag_filter, float min_lod,
                   float max_lod, float lod_bias);
// A colour-index texture: InitTexObj's settings, read through palette slot `tlut`.
void InitTexObjCI(TexObj& texture, const void* image, uint16_t width, uint16_t height,
                  TexFormat format, TexWrap wrap_s, TexWrap wrap_t, bool mipmap, uint32_t tlut);
void InitTexObjTlut(TexObj& texture, uint32_t tlut);
void InitTexObjWrapMode(TexObj& texture, TexWrap wrap_s, TexWrap wrap_t);
void InitTexObjFilter(TexObj& texture, TexFilter min_filter, TexFilter mag_filter);
void LoadTexObj(const TexObj& texture, uint8_t map);
void InvalidateTexAll();

struct TlutObj {
  const void* lut = nullptr;
  TlutFormat format = TlutFormat::Rgb565;
  uint16_t entries = 0;
};
void InitTlutObj(TlutObj& tlut, const void* lut, TlutFormat format, uint16_t entries);
// Loads the palette into palette slot `slot` (0 to 15).
void LoadTlut(const TlutObj& tlut, uint32_t slot);

// ---- Copies out of the embedded frame buffer ----

enum class CopyClamp : uint8_t { None, Top, Bottom, TopBottom };

void SetCopyClear(Color color, uint32_t z);
void SetCopyClamp(CopyClamp clamp);
void SetCopyFilter(bool aa, const uint8_t sample_pattern[12][2], bool vfilter_on,
                   const uint8_t vfilter[7]);
void SetDispCopyGamma(float gamma);
void SetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void SetDispCopyDst(uint16_t width, uint16_t height);
// Returns the XFB lines a copy of the current source height makes.
uint32_t SetDispCopyYScale(float y_scale);
// Copies the display copy source into the XFB at `destination`; with clear, the copied EFB
// area is set to the copy-clear colour and Z.
void CopyDisp(void* destination, bool clear);
void SetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
void SetTexCopyDst(uint16_t width, uint16_t height, TexFormat format, bool mipmap);
void CopyTex(void* destination, bool clear);
void ClearBoundingBox();

}  // namespace Plat::Gx
