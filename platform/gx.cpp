// The program side of the graphics stand-in: every call encodes its command into the FIFO,
// keeps the program-side state from the same bytes, and lets the GP run what it may. Every
// call holds interrupts off, so the GP, its callback and the writers never overlap.

#include "platform/gx.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/gx_fifo.h"
#include "platform/gx_gp.h"
#include "platform/gx_record.h"
#include "platform/gx_state.h"
#include "platform/os.h"

namespace Plat::Gx {

namespace {

using Fifo::Op;
using Fifo::Packet;

// The single library instance. The program writes commands into fifo, and gp executes them from
// it. state mirrors what the written commands set, applied from the same bytes, so sizes and
// getters need not wait for the GP.
struct Library {
  FifoObj fifo;
  State state;  // as the program has set it
  uint32_t breakpoint = Processor::kNoBreakpoint;
  // Bytes a Begin promised and not yet written. While it is nonzero, only vertex data may follow.
  uint32_t pending_vertex_bytes = 0;
  // Guards against running the GP from inside itself, as when a draw-sync callback calls back in.
  bool running = false;
  Processor gp;
  // A display list being written in place of the FIFO.
  uint8_t* list = nullptr;
  uint32_t list_size = 0;
  // list_overflow records that bytes were dropped, so EndDisplayList can report the list as
  // unusable.
  uint32_t list_used = 0;
  bool list_overflow = false;
  // Starts as a copy of state at BeginDisplayList, so draws inside the list size their vertices by
  // the list's own format commands.
  State list_state;  // what the list's own commands set, for its draws' sizes
};

// Never destroyed: other threads may still call in while statics go.
Library& lib() {
  static Library* const library = new Library;
  return *library;
}

template <typename E>
uint32_t w(E value) {
  return static_cast<uint32_t>(value);
}

// Red goes in the top byte. For example, r=0x11, g=0x22, b=0x33, a=0x44 packs to 0x11223344.
uint32_t packed(Color color) {
  return uint32_t{color.r} << 24 | uint32_t{color.g} << 16 | uint32_t{color.b} << 8 | color.a;
}

[[noreturn]] void fail(int line, const char* what) { Os::Panic(__FILE__, line, "%s", what); }

// Inside a display list, bytes past list_size are dropped and the overflow noted. Otherwise each
// byte goes at the write offset, which wraps to 0 at size.
void put(Library& l, uint8_t byte) {
  if (l.list != nullptr) {
    if (l.list_used < l.list_size) {
      l.list[l.list_used++] = byte;
    } else {
      l.list_overflow = true;
    }
    return;
  }
  l.fifo.base[l.fifo.write] = byte;
  l.fifo.write = l.fifo.write + 1 == l.fifo.size ? 0 : l.fifo.write + 1;
}

// Room for `bytes` more: the GP's unexecuted commands must never be written over.
void reserve(Library& l, uint64_t bytes) {
  if (l.list != nullptr) return;
  const uint32_t unexecuted = RingDistance(l.fifo.read, l.fifo.write, l.fifo.size);
  if (unexecuted + bytes >= l.fifo.size) {
    fail(__LINE__, "the FIFO is full: writing over commands the GP has not executed");
  }
}

void run_gp(Library& l) {
  if (l.running) return;  // a draw-sync callback that lets the GP go on
  l.running = true;
  l.gp.Run(l.fifo, l.breakpoint);
  l.running = false;
}

// Committing moves the GP's limit up to the write offset, then lets the GP run. Lists commit
// nothing, as their bytes do not go to the FIFO.
void commit(Library& l) {
  if (l.list != nullptr) return;
  l.fifo.committed = l.fifo.write;
  run_gp(l);
}

// A packet is a one-byte op, a one-byte payload length, then the payload words big-endian. Before
// Init, with no list open, commands are dropped.
void emit(const Packet& packet) {
  Os::InterruptsOff off;
  Library& l = lib();
  if (l.fifo.base == nullptr && l.list == nullptr) return;
  // A command in the middle of a draw would be read by the GP as vertex data.
  if (l.pending_vertex_bytes != 0) fail(__LINE__, "a command among a draw's vertices");
  const uint32_t length = packet.WordCount() * 4;
  // The whole packet is checked for room before any byte is written.
  reserve(l, Fifo::kHeaderBytes + length);
  uint8_t bytes[Fifo::kHeaderBytes + 4 * Fifo::kMaxPayloadWords];
  bytes[0] = static_cast<uint8_t>(packet.GetOp());
  bytes[1] = static_cast<uint8_t>(length);
  for (uint32_t i = 0; i < packet.WordCount(); ++i) {
    const uint32_t word = packet.GetWord(i);
    uint8_t* out = bytes + Fifo::kHeaderBytes + 4 * i;
    // Most significant byte first: the word 0x01020304 goes out as 01 02 03 04.
    for (uint32_t b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(word >> (24 - 8 * b));
  }
  for (uint32_t i = 0; i < Fifo::kHeaderBytes + length; ++i) put(l, bytes[i]);
  // A list being written acts only where it is called.
  Fifo::Cursor payload(bytes + Fifo::kHeaderBytes, length, 0, length);
  // The command is applied from the encoded bytes, so the mirror sees exactly what the GP will
  // see.
  ApplyCommand(l.list == nullptr ? l.state : l.list_state, packet.GetOp(), payload);
  commit(l);
}

// Vertex bytes are committed only when the draw's last one arrives, so the GP never meets a draw
// with missing vertices.
void vertex_bytes(const uint8_t* bytes, uint32_t count) {
  Os::InterruptsOff off;
  Library& l = lib();
  if (l.fifo.base == nullptr && l.list == nullptr) return;
  if (count > l.pending_vertex_bytes) fail(__LINE__, "vertex data beyond its draw");
  for (uint32_t i = 0; i < count; ++i) put(l, bytes[i]);
  l.pending_vertex_bytes -= count;
  if (l.pending_vertex_bytes == 0) commit(l);
}

// Big-endian components, as the GP reads them.
class VertexData {
 public:
  // 16 bytes holds the widest single call here, three floats (12 bytes).
  VertexData& U8(uint8_t value) {
    bytes_[count_++] = value;
    return *this;
  }
  VertexData& U16(uint16_t value) {
    return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value));
  }
  VertexData& S16(int16_t value) { return U16(static_cast<uint16_t>(value)); }
  VertexData& U32(uint32_t value) {
    return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value));
  }
  VertexData& F32(float value) { return U32(std::bit_cast<uint32_t>(value)); }
  void Send() const { vertex_bytes(bytes_, count_); }

 private:
  uint8_t bytes_[16] = {};
  uint32_t count_ = 0;
};

// The end of the block is accepted and maps to offset 0, the same ring position. With size 1024,
// base + 1024 gives 0.
uint32_t offset_of(const Library& l, const void* address) {
  const auto* byte = static_cast<const uint8_t*>(address);
  if (byte < l.fifo.base || byte > l.fifo.base + l.fifo.size) {
    fail(__LINE__, "a FIFO address outside the FIFO");
  }
  const auto offset = static_cast<uint32_t>(byte - l.fifo.base);
  return offset == l.fifo.size ? 0 : offset;
}

// Colour and alpha ops share this encoding. clamp goes out as a 0 or 1 word.
Packet combine(Op op, uint8_t stage, TevOp tev_op, TevBias bias, TevScale scale, bool clamp,
               TevReg out) {
  Packet packet(op);
  packet.Word(stage).Word(w(tev_op)).Word(w(bias)).Word(w(scale)).Word(clamp).Word(w(out));
  return packet;
}

}  // namespace

// ---- Video modes ----

void AdjustForOverscan(const RenderModeObj& in, RenderModeObj& out, uint16_t columns,
                       uint16_t lines) {
  const RenderModeObj source = in;
  out = source;
  const uint32_t xfb_lost = 2u * lines;
  const uint32_t efb_lost =
      source.xfb_height == 0 ? 0 : xfb_lost * source.efb_height / source.xfb_height;
  // Subtracts without wrapping below zero.
  auto less = [](uint32_t value, uint32_t lost) {
    return static_cast<uint16_t>(value > lost ? value - lost : 0);
  };
  out.fb_width = less(source.fb_width, 2u * columns);
  out.efb_height = less(source.efb_height, efb_lost);
  out.xfb_height = less(source.xfb_height, xfb_lost);
  out.vi_x_origin = static_cast<uint16_t>(source.vi_x_origin + columns);
  out.vi_y_origin = static_cast<uint16_t>(source.vi_y_origin + lines);
  out.vi_width = less(source.vi_width, 2u * columns);
  out.vi_height = less(source.vi_height, xfb_lost);
}

// A zero EFB height gives a scale of 1 rather than dividing by zero.
float GetYScaleFactor(uint16_t efb_height, uint16_t xfb_height) {
  if (efb_height == 0) return 1.0f;
  return static_cast<float>(xfb_height) / static_cast<float>(efb_height);
}

// Rounded and clamped to the uint16 range. For example, 240 lines at a scale of 2.0 give 480.
uint16_t GetNumXfbLines(uint16_t efb_height, float y_scale) {
  const float lines = std::round(static_cast<float>(efb_height) * y_scale);
  return static_cast<uint16_t>(std::clamp(lines, 0.0f, 65535.0f));
}

// ---- FIFO and GP control ----

FifoObj* Init(void* base, uint32_t size) {
  // An empty block is fatal before any state is touched.
  if (base == nullptr || size == 0) fail(__LINE__, "a FIFO needs a block");
  Os::InterruptsOff off;
  Library& l = lib();
  // Init resets everything: the ring, the mirrored state, the breakpoint, any unfinished draw or
  // open list, and the GP.
  l.fifo = {};
  l.fifo.base = static_cast<uint8_t*>(base);
  l.fifo.size = size;
  l.fifo.high_water = size;
  l.state = State();
  l.breakpoint = Processor::kNoBreakpoint;
  l.pending_vertex_bytes = 0;
  l.list = nullptr;
  l.gp.Reset();
  return &l.fifo;
}

// A single ring serves as both the CPU FIFO and the GP FIFO, so both getters return it.
FifoObj* GetCPUFifo() { return &lib().fifo; }
FifoObj* GetGPFifo() { return &lib().fifo; }

void InitFifoLimits(FifoObj* fifo, uint32_t high_water, uint32_t low_water) {
  Os::InterruptsOff off;
  fifo->high_water = high_water;
  fifo->low_water = low_water;
}

void InitFifoPtrs(FifoObj* fifo, void* read, void* write) {
  Os::InterruptsOff off;
  Library& l = lib();
  // Both pointers must lie in the FIFO block. The end of the block counts as offset 0.
  fifo->read = offset_of(l, read);
  fifo->write = offset_of(l, write);
  // Setting committed to write means nothing is pending for the GP beyond the new write point.
  fifo->committed = fifo->write;
  // Any draw being written is forgotten along with its bytes.
  l.pending_vertex_bytes = 0;
  // What was written and not executed is gone: the state in force is the GP's.
  l.state = l.gp.GetState();
}

void GetFifoPtrs(FifoObj* fifo, void** read, void** write) {
  Os::InterruptsOff off;
  // A null out-pointer is skipped.
  if (read != nullptr) *read = fifo->base + fifo->read;
  if (write != nullptr) *write = fifo->base + fifo->write;
}

void* GetFifoBase(const FifoObj* fifo) { return fifo->base; }
uint32_t GetFifoSize(const FifoObj* fifo) { return fifo->size; }

// One FIFO serves as both.
void SetCPUFifo(FifoObj*) {}
void SetGPFifo(FifoObj*) {}

// The GP runs at once up to the new breakpoint.
void EnableBreakPt(void* address) {
  Os::InterruptsOff off;
  Library& l = lib();
  l.breakpoint = offset_of(l, address);
  run_gp(l);
}

// With the breakpoint gone, the GP runs everything committed.
void DisableBreakPt() {
  Os::InterruptsOff off;
  Library& l = lib();
  l.breakpoint = Processor::kNoBreakpoint;
  run_gp(l);
}

// Returns the callback it replaces.
DrawSyncCallback SetDrawSyncCallback(DrawSyncCallback callback) {
  Os::InterruptsOff off;
  return lib().gp.SetCallback(callback);
}

void SetDrawSync(uint16_t token) { emit(Packet(Op::SetDrawSync).Word(token)); }

// The expectation is set before the marker is emitted, because emit may let the GP reach the
// marker at once.
void SetDrawDone() {
  {
    Os::InterruptsOff off;
    lib().gp.ExpectDrawDone();
  }
  emit(Packet(Op::SetDrawDone));
}

bool IsDrawDone() {
  Os::InterruptsOff off;
  return lib().gp.DrawDone();
}

void Flush() { emit(Packet(Op::Flush)); }

// Flush commits and runs the GP. If a breakpoint stops the GP short of the marker, this panics
// instead of waiting forever.
void DrawDone() {
  SetDrawDone();
  Flush();
  if (!IsDrawDone()) Os::Panic(__FILE__, __LINE__, "DrawDone while a breakpoint holds the GP");
}

void SetGPMetric(Perf0 perf0, Perf1 perf1) {
  emit(Packet(Op::SetGPMetric).Word(w(perf0)).Word(w(perf1)));
}

// Clearing and reading the counters act on the GP directly and bypass the FIFO.
void ClearGPMetric() {
  Os::InterruptsOff off;
  lib().gp.ClearMetric();
}

void ReadGPMetric(uint32_t* count0, uint32_t* count1) {
  Os::InterruptsOff off;
  lib().gp.ReadMetric(count0, count1);
}

// ---- Vertex formats and drawing ----

void ClearVtxDesc() { emit(Packet(Op::ClearVtxDesc)); }

void SetVtxDesc(Attr attr, AttrType type) {
  emit(Packet(Op::SetVtxDesc).Word(w(attr)).Word(w(type)));
}

void SetVtxAttrFmt(uint32_t vtx_format, Attr attr, CompCount count, CompType type,
                   uint8_t fraction_bits) {
  emit(Packet(Op::SetVtxAttrFmt)
           .Word(vtx_format)
           .Word(w(attr))
           .Word(w(count))
           .Word(w(type))
           .Word(fraction_bits));
}

void SetArray(Attr attr, const void* base, uint8_t stride, uint32_t size) {
  emit(Packet(Op::SetArray).Word(w(attr)).Address(base).Word(stride).Word(size));
}

void InvalidateVtxCache() { emit(Packet(Op::InvalidateVtxCache)); }

// The draw header is four bytes: the op, primitive << 4 | vtx_format, then the count high byte
// first. The vertex size comes from the state in force, or the list's state inside a list.
void Begin(Primitive primitive, uint32_t vtx_format, uint16_t vertex_count) {
  Os::InterruptsOff off;
  Library& l = lib();
  if (l.fifo.base == nullptr && l.list == nullptr) return;
  if (l.pending_vertex_bytes != 0) fail(__LINE__, "a draw begun among another's vertices");
  if (vtx_format >= kMaxVtxFormats) fail(__LINE__, "no such vertex format");
  const State& state = l.list == nullptr ? l.state : l.list_state;
  // Computed in 64 bits: for example, 4 vertices of 16 bytes reserve 64 bytes plus the header. A
  // zero size commits at once, as no vertices follow.
  const uint64_t data = uint64_t{vertex_count} * VertexSize(state, vtx_format);
  reserve(l, Fifo::kDrawHeaderBytes + data);
  put(l, static_cast<uint8_t>(Op::Draw));
  put(l, static_cast<uint8_t>(w(primitive) << 4 | vtx_format));
  put(l, static_cast<uint8_t>(vertex_count >> 8));
  put(l, static_cast<uint8_t>(vertex_count));
  l.pending_vertex_bytes = static_cast<uint32_t>(data);
  if (l.pending_vertex_bytes == 0) commit(l);
}

// End only checks that every promised vertex byte was written.
void End() {
  Os::InterruptsOff off;
  if (lib().pending_vertex_bytes != 0) fail(__LINE__, "a draw ended before its last vertex");
}

// Each vertex call sends its components big-endian into the open draw. Position3s16, for example,
// sends 6 bytes.
void MatrixIndex1x8(uint8_t index) { VertexData().U8(index).Send(); }
void Position3f32(float x, float y, float z) { VertexData().F32(x).F32(y).F32(z).Send(); }
void Position2f32(float x, float y) { VertexData().F32(x).F32(y).Send(); }
void Position3s16(int16_t x, int16_t y, int16_t z) {
  VertexData().S16(x).S16(y).S16(z).Send();
}
void Position2s16(int16_t x, int16_t y) {
  VertexData().S16(x).S16(y).Send();
}
void Position1x16(uint16_t index) { VertexData().U16(index).Send(); }
void Position1x8(uint8_t index) { VertexData().U8(index).Send(); }
void Normal3f32(float x, float y, float z) { VertexData().F32(x).F32(y).F32(z).Send(); }
void Normal3s16(int16_t x, int16_t y, int16_t z) {
  VertexData().S16(x).S16(y).S16(z).Send();
}
void Normal1x16(uint16_t index) { VertexData().U16(index).Send(); }
void Normal1x8(uint8_t index) { VertexData().U8(index).Send(); }
void Color4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  VertexData().U8(r).U8(g).U8(b).U8(a).Send();
}
void Color3u8(uint8_t r, uint8_t g, uint8_t b) { VertexData().U8(r).U8(g).U8(b).Send(); }
void Color1u32(uint32_t rgba) { VertexData().U32(rgba).Send(); }
void Color1x16(uint16_t index) { VertexData().U16(index).Send(); }
void Color1x8(uint8_t index) { VertexData().U8(index).Send(); }
void TexCoord2f32(float s, float t) { VertexData().F32(s).F32(t).Send(); }
void TexCoord2s16(int16_t s, int16_t t) {
  VertexData().S16(s).S16(t).Send();
}
void TexCoord2u16(uint16_t s, uint16_t t) { VertexData().U16(s).U16(t).Send(); }
void TexCoord1x16(uint16_t index) { VertexData().U16(index).Send(); }
void TexCoord1x8(uint8_t index) { VertexData().U8(index).Send(); }

// A null list gets size 0, so every byte overflows and EndDisplayList returns 0.
void BeginDisplayList(void* list, uint32_t size) {
  Os::InterruptsOff off;
  Library& l = lib();
  if (l.list != nullptr) fail(__LINE__, "a display list begun inside another");
  if (l.pending_vertex_bytes != 0) fail(__LINE__, "a display list begun among a draw's vertices");
  l.list = static_cast<uint8_t*>(list);
  l.list_size = list == nullptr ? 0 : size;
  l.list_used = 0;
  l.list_overflow = false;
  l.list_state = l.state;
}

uint32_t EndDisplayList() {
  Os::InterruptsOff off;
  Library& l = lib();
  if (l.pending_vertex_bytes != 0) fail(__LINE__, "a display list ended before its last vertex");
  // An overflowed list reports 0 bytes used.
  const uint32_t used = l.list_overflow ? 0 : l.list_used;
  l.list = nullptr;
  l.list_size = l.list_used = 0;
  return used;
}

// The list is emitted for the GP first. Its state commands are then replayed into the program-side
// state, so later Begin calls size vertices as the GP will.
void CallDisplayList(const void* list, uint32_t size) {
  emit(Packet(Op::CallDisplayList).Address(list).Word(size));
  Os::InterruptsOff off;
  ApplyListState(lib().state, static_cast<const uint8_t*>(list), size);
}

// ---- Transforms ----

void LoadPosMtxImm(const Mtx::Matrix34 m, uint32_t slot) {
  emit(Packet(Op::LoadPosMtx).Word(slot).Floats(&m[0][0], 12));
}

void LoadNrmMtxImm(const Mtx::Matrix34 m, uint32_t slot) {
  // The translation column is zeroed, since normals take no translation.
  Mtx::Matrix34 block;
  Mtx::Copy(m, block);
  for (auto& row : block) row[3] = 0.0f;
  emit(Packet(Op::LoadNrmMtx).Word(slot).Floats(&block[0][0], 12));
}

void LoadTexMtxImm(const Mtx::Matrix34 m, uint32_t slot, TexMtxType type) {
  emit(Packet(Op::LoadTexMtx).Word(slot).Word(w(type)).Floats(&m[0][0], 12));
}

void SetCurrentMtx(uint32_t slot) { emit(Packet(Op::SetCurrentMtx).Word(slot)); }

void SetProjection(const Mtx::Matrix44 m, ProjectionType type) {
  emit(Packet(Op::SetProjection).Word(w(type)).Floats(&m[0][0], 16));
}

void SetViewport(float x, float y, float width, float height, float near, float far) {
  emit(Packet(Op::SetViewport).Float(x).Float(y).Float(width).Float(height).Float(near).Float(far));
}

void SetScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  emit(Packet(Op::SetScissor).Word(x).Word(y).Word(width).Word(height));
}

void SetScissorBoxOffset(int32_t x, int32_t y) {
  // Negative offsets keep their two's-complement bit pattern: -1 goes out as 0xFFFFFFFF.
  emit(Packet(Op::SetScissorOffset).Word(static_cast<uint32_t>(x)).Word(static_cast<uint32_t>(y)));
}

// ---- Raster state ----

void SetCullMode(CullMode mode) { emit(Packet(Op::SetCullMode).Word(w(mode))); }

// Answers from the program-side state. It includes commands the GP has not run yet.
CullMode GetCullMode() {
  Os::InterruptsOff off;
  return lib().state.cull_mode;
}

void SetZMode(bool compare, Compare function, bool update) {
  emit(Packet(Op::SetZMode).Word(compare).Word(w(function)).Word(update));
}

void SetZCompLoc(bool before_texture) { emit(Packet(Op::SetZCompLoc).Word(before_texture)); }

void SetBlendMode(BlendMode mode, BlendFactor source, BlendFactor destination, LogicOp op) {
  emit(Packet(Op::SetBlendMode).Word(w(mode)).Word(w(source)).Word(w(destination)).Word(w(op)));
}

void SetAlphaCompare(Compare compare0, uint8_t reference0, AlphaOp op, Compare compare1,
                     uint8_t reference1) {
  emit(Packet(Op::SetAlphaCompare)
           .Word(w(compare0))
           .Word(reference0)
           .Word(w(op))
           .Word(w(compare1))
           .Word(reference1));
}

void SetColorUpdate(bool on) { emit(Packet(Op::SetColorUpdate).Word(on)); }
void SetAlphaUpdate(bool on) { emit(Packet(Op::SetAlphaUpdate).Word(on)); }
void SetDither(bool on) { emit(Packet(Op::SetDither).Word(on)); }

void SetPixelFmt(PixelFormat format, ZFormat z_format) {
  emit(Packet(Op::SetPixelFmt).Word(w(format)).Word(w(z_format)));
}

void SetFog(FogType type, float start, float end, float near, float far, Color color) {
  emit(Packet(Op::SetFog)
           .Word(w(type))
           .Float(start)
           .Float(end)
           .Float(near)
           .Float(far)
           .Word(packed(color)));
}

void SetFogColor(Color color) { emit(Packet(Op::SetFogColor).Word(packed(color))); }

// ---- Colour channels and lights ----

void SetNumChans(uint8_t count) { emit(Packet(Op::SetNumChans).Word(count)); }

void SetChanCtrl(Channel channel, bool lighting, ColorSrc ambient_source,
                 ColorSrc material_source, uint32_t light_mask, DiffuseFn diffuse,
                 AttnFn attenuation) {
  emit(Packet(Op::SetChanCtrl)
           .Word(w(channel))
           .Word(lighting)
           .Word(w(ambient_source))
           .Word(w(material_source))
           .Word(light_mask)
           .Word(w(diffuse))
           .Word(w(attenuation)));
}

void SetChanAmbColor(Channel channel, Color color) {
  emit(Packet(Op::SetChanAmbColor).Word(w(channel)).Word(packed(color)));
}

void SetChanMatColor(Channel channel, Color color) {
  emit(Packet(Op::SetChanMatColor).Word(w(channel)).Word(packed(color)));
}

// The light setters only fill the object. The GP sees nothing until LoadLightObjImm.
void InitLightColor(LightObj& light, Color color) { light.color = color; }

void InitLightPos(LightObj& light, float x, float y, float z) {
  light.position[0] = x;
  light.position[1] = y;
  light.position[2] = z;
}

void InitLightDir(LightObj& light, float nx, float ny, float nz) {
  light.direction[0] = nx;
  light.direction[1] = ny;
  light.direction[2] = nz;
}

void InitLightAttn(LightObj& light, float a0, float a1, float a2, float k0, float k1, float k2) {
  light.angle_attn[0] = a0;
  light.angle_attn[1] = a1;
  light.angle_attn[2] = a2;
  light.distance_attn[0] = k0;
  light.distance_attn[1] = k1;
  light.distance_attn[2] = k2;
}

void InitSpecularDir(LightObj& light, float nx, float ny, float nz) {
  // The position is placed far against the direction. Direction (0, 0, -1) puts it at (0, 0,
  // 1048576).
  constexpr float kFarAway = 1048576.0f;
  InitLightDir(light, nx, ny, nz);
  InitLightPos(light, -nx * kFarAway, -ny * kFarAway, -nz * kFarAway);
}

Color GetLightColor(const LightObj& light) { return light.color; }

void LoadLightObjImm(const LightObj& light, uint32_t light_mask) {
  emit(Packet(Op::LoadLight)
           .Word(light_mask)
           .Word(packed(light.color))
           .Floats(light.position, 3)
           .Floats(light.direction, 3)
           .Floats(light.angle_attn, 3)
           .Floats(light.distance_attn, 3));
}

// ---- Texture coordinates, TEV ----

void SetNumTexGens(uint8_t count) { emit(Packet(Op::SetNumTexGens).Word(count)); }

// Equivalent to SetTexCoordGen2 without normalising and with the identity post matrix.
void SetTexCoordGen(uint8_t coord, TexGenType type, TexGenSrc source, uint32_t matrix) {
  SetTexCoordGen2(coord, type, source, matrix, false, kIdentityPostTexMtx);
}

void SetTexCoordGen2(uint8_t coord, TexGenType type, TexGenSrc source, uint32_t matrix,
                     bool normalize, uint32_t post_matrix) {
  emit(Packet(Op::SetTexCoordGen)
           .Word(coord)
           .Word(w(type))
           .Word(w(source))
           .Word(matrix)
           .Word(normalize)
           .Word(post_matrix));
}

void LoadPostTexMtxImm(const Mtx::Matrix34 m, uint32_t slot) {
  emit(Packet(Op::LoadPostTexMtx).Word(slot).Floats(&m[0][0], 12));
}

void SetNumTevStages(uint8_t count) { emit(Packet(Op::SetNumTevStages).Word(count)); }

void SetTevOrder(uint8_t stage, uint8_t coord, uint8_t map, RasColor color) {
  emit(Packet(Op::SetTevOrder).Word(stage).Word(coord).Word(map).Word(w(color)));
}

// The presets as combiner settings: (a, b, c, d) for colour and alpha, added, into Prev.
void SetTevOp(uint8_t stage, TevMode mode) {
  using C = TevColorArg;
  using A = TevAlphaArg;
  switch (mode) {
    case TevMode::Modulate:
      SetTevColorIn(stage, C::Zero, C::TexC, C::RasC, C::Zero);
      SetTevAlphaIn(stage, A::Zero, A::TexA, A::RasA, A::Zero);
      break;
    case TevMode::Decal:
      SetTevColorIn(stage, C::RasC, C::TexC, C::TexA, C::Zero);
      SetTevAlphaIn(stage, A::Zero, A::Zero, A::Zero, A::RasA);
      break;
    case TevMode::Blend:
      SetTevColorIn(stage, C::RasC, C::One, C::TexC, C::Zero);
      SetTevAlphaIn(stage, A::Zero, A::TexA, A::RasA, A::Zero);
      break;
    case TevMode::Replace:
      SetTevColorIn(stage, C::Zero, C::Zero, C::Zero, C::TexC);
      SetTevAlphaIn(stage, A::Zero, A::Zero, A::Zero, A::TexA);
      break;
    case TevMode::PassColor:
      SetTevColorIn(stage, C::Zero, C::Zero, C::Zero, C::RasC);
      SetTevAlphaIn(stage, A::Zero, A::Zero, A::Zero, A::RasA);
      break;
  }
  // Every preset uses the same operation. A mode outside the five leaves the stage's inputs
  // unchanged but still sets these ops.
  SetTevColorOp(stage, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);
  SetTevAlphaOp(stage, TevOp::Add, TevBias::Zero, TevScale::One, true, TevReg::Prev);
}

void SetTevColorIn(uint8_t stage, TevColorArg a, TevColorArg b, TevColorArg c, TevColorArg d) {
  emit(Packet(Op::SetTevColorIn).Word(stage).Word(w(a)).Word(w(b)).Word(w(c)).Word(w(d)));
}

void SetTevAlphaIn(uint8_t stage, TevAlphaArg a, TevAlphaArg b, TevAlphaArg c, TevAlphaArg d) {
  emit(Packet(Op::SetTevAlphaIn).Word(stage).Word(w(a)).Word(w(b)).Word(w(c)).Word(w(d)));
}

void SetTevColorOp(uint8_t stage, TevOp op, TevBias bias, TevScale scale, bool clamp,
                   TevReg out) {
  emit(combine(Op::SetTevColorOp, stage, op, bias, scale, clamp, out));
}

void SetTevAlphaOp(uint8_t stage, TevOp op, TevBias bias, TevScale scale, bool clamp,
                   TevReg out) {
  emit(combine(Op::SetTevAlphaOp, stage, op, bias, scale, clamp, out));
}

void SetTevColor(TevReg reg, Color color) {
  emit(Packet(Op::SetTevColor).Word(w(reg)).Word(packed(color)));
}

void SetTevColorS10(TevReg reg, ColorS10 color) {
  // Sign-extends each component, so -1 goes out as 0xFFFFFFFF.
  auto word = [](int16_t part) { return static_cast<uint32_t>(static_cast<int32_t>(part)); };
  emit(Packet(Op::SetTevColorS10)
           .Word(w(reg))
           .Word(word(color.r))
           .Word(word(color.g))
           .Word(word(color.b))
           .Word(word(color.a)));
}

void SetTevKColor(uint8_t konst, Color color) {
  emit(Packet(Op::SetTevKColor).Word(konst).Word(packed(color)));
}

void SetTevKColorSel(uint8_t stage, uint8_t select) {
  emit(Packet(Op::SetTevKColorSel).Word(stage).Word(select));
}

void SetTevKAlphaSel(uint8_t stage, uint8_t select) {
  emit(Packet(Op::SetTevKAlphaSel).Word(stage).Word(select));
}

void SetTevSwapMode(uint8_t stage, TevSwapSel ras_sel, TevSwapSel tex_sel) {
  emit(Packet(Op::SetTevSwapMode).Word(stage).Word(w(ras_sel)).Word(w(tex_sel)));
}

void SetTevSwapModeTable(TevSwapSel table, TevColorChan red, TevColorChan green,
                         TevColorChan blue, TevColorChan alpha) {
  emit(Packet(Op::SetTevSwapModeTable)
           .Word(w(table))
           .Word(w(red))
           .Word(w(green))
           .Word(w(blue))
           .Word(w(alpha)));
}

// ---- Textures and palettes ----

void InitTexObj(TexObj& texture, const void* image, uint16_t width, uint16_t height,
                TexFormat format, TexWrap wrap_s, TexWrap wrap_t, bool mipmap) {
  // Starts from a default object, so LOD, filter and palette fields from any earlier use are
  // reset.
  texture = TexObj();
  texture.image = image;
  texture.width = width;
  texture.height = height;
  texture.format = format;
  texture.wrap_s = wrap_s;
  texture.wrap_t = wrap_t;
  texture.mipmap = mipmap;
}

void InitTexObjLOD(TexObj& texture, TexFilter min_filter, TexFilter mag_filter, float min_lod,
                   float max_lod, float lod_bias) {
  texture.min_filter = min_filter;
  texture.mag_filter = mag_filter;
  texture.min_lod = min_lod;
  texture.max_lod = max_lod;
  texture.lod_bias = lod_bias;
}

void InitTexObjCI(TexObj& texture, const void* image, uint16_t width, uint16_t height,
                  TexFormat format, TexWrap wrap_s, TexWrap wrap_t, bool mipmap, uint32_t tlut) {
  InitTexObj(texture, image, width, height, format, wrap_s, wrap_t, mipmap);
  texture.tlut = tlut;
}

void InitTexObjTlut(TexObj& texture, uint32_t tlut) { texture.tlut = tlut; }

void InitTexObjWrapMode(TexObj& texture, TexWrap wrap_s, TexWrap wrap_t) {
  texture.wrap_s = wrap_s;
  texture.wrap_t = wrap_t;
}

void InitTexObjFilter(TexObj& texture, TexFilter min_filter, TexFilter mag_filter) {
  texture.min_filter = min_filter;
  texture.mag_filter = mag_filter;
}

// Sends the object's fields by value and only the image's address. Changing the TexObj afterwards
// does not affect what was loaded.
void LoadTexObj(const TexObj& texture, uint8_t map) {
  emit(Packet(Op::LoadTexObj)
           .Address(texture.image)
           .Word(texture.width)
           .Word(texture.height)
           .Word(w(texture.format))
           .Word(w(texture.wrap_s))
           .Word(w(texture.wrap_t))
           .Word(texture.mipmap)
           .Word(w(texture.min_filter))
           .Word(w(texture.mag_filter))
           .Float(texture.min_lod)
           .Float(texture.max_lod)
           .Float(texture.lod_bias)
           .Word(texture.tlut)
           .Word(w(texture.tlut_format))
           .Word(map));
}

void InvalidateTexAll() { emit(Packet(Op::InvalidateTexAll)); }

void InitTlutObj(TlutObj& tlut, const void* lut, TlutFormat format, uint16_t entries) {
  tlut.lut = lut;
  tlut.format = format;
  tlut.entries = entries;
}

void LoadTlut(const TlutObj& tlut, uint32_t slot) {
  emit(Packet(Op::LoadTlut).Address(tlut.lut).Word(w(tlut.format)).Word(tlut.entries).Word(slot));
}

// ---- Copies ----

void SetCopyClear(Color color, uint32_t z) {
  emit(Packet(Op::SetCopyClear).Word(packed(color)).Word(z));
}

void SetCopyClamp(CopyClamp clamp) { emit(Packet(Op::SetCopyClamp).Word(w(clamp))); }

void SetCopyFilter(bool aa, const uint8_t sample_pattern[12][2], bool vfilter_on,
                   const uint8_t vfilter[7]) {
  Packet packet(Op::SetCopyFilter);
  packet.Word(aa);
  for (int i = 0; i < 12; ++i) {
    // Each sample point packs as its first coordinate << 8 | its second. For example, (6, 6) packs
    // to 0x0606.
    packet.Word(uint32_t{sample_pattern[i][0]} << 8 | sample_pattern[i][1]);
  }
  packet.Word(vfilter_on);
  for (int i = 0; i < 7; ++i) packet.Word(vfilter[i]);
  emit(packet);
}

void SetDispCopyGamma(float gamma) { emit(Packet(Op::SetDispCopyGamma).Float(gamma)); }

void SetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  emit(Packet(Op::SetDispCopySrc).Word(left).Word(top).Word(width).Word(height));
}

void SetDispCopyDst(uint16_t width, uint16_t height) {
  emit(Packet(Op::SetDispCopyDst).Word(width).Word(height));
}

// The line count is computed from the source height last set by SetDispCopySrc (its fourth word)
// in the program-side state. A height of 240 at a scale of 2.0 gives 480.
uint32_t SetDispCopyYScale(float y_scale) {
  emit(Packet(Op::SetDispCopyYScale).Float(y_scale));
  Os::InterruptsOff off;
  return GetNumXfbLines(lib().state.copy.display_source[3], y_scale);
}

void CopyDisp(void* destination, bool clear) {
  emit(Packet(Op::CopyDisp).Address(destination).Word(clear));
}

void SetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  emit(Packet(Op::SetTexCopySrc).Word(left).Word(top).Word(width).Word(height));
}

void SetTexCopyDst(uint16_t width, uint16_t height, TexFormat format, bool mipmap) {
  emit(Packet(Op::SetTexCopyDst).Word(width).Word(height).Word(w(format)).Word(mipmap));
}

void CopyTex(void* destination, bool clear) {
  emit(Packet(Op::CopyTex).Address(destination).Word(clear));
}

void ClearBoundingBox() { emit(Packet(Op::ClearBoundingBox)); }

}  // namespace Plat::Gx

namespace Plat::Test {

GxRecord TakeGxRecord() {
  Plat::Os::InterruptsOff off;
  return Plat::Gx::lib().gp.TakeRecord();
}

void SetGpCosts(const GpCosts& costs) {
  Plat::Os::InterruptsOff off;
  Plat::Gx::lib().gp.SetCosts(costs);
}

// The program-side state, which may be ahead of the GP's.
Plat::Gx::State GetGxState() {
  Plat::Os::InterruptsOff off;
  return Plat::Gx::lib().state;
}

// The EFB holds only what the GP has executed so far.
Plat::Gx::Color GetEfbColor(uint32_t x, uint32_t y) {
  Plat::Os::InterruptsOff off;
  return Plat::Gx::lib().gp.GetRasterizer().GetEfb().GetColor(x, y);
}

uint32_t GetEfbDepth(uint32_t x, uint32_t y) {
  Plat::Os::InterruptsOff off;
  return Plat::Gx::lib().gp.GetRasterizer().GetEfb().GetDepth(x, y);
}

uint32_t GetGxPendingBytes() {
  Plat::Os::InterruptsOff off;
  const Plat::Gx::FifoObj& fifo = Plat::Gx::lib().fifo;
  // Counts every byte written and not yet executed, including an unfinished draw. It is 0 before
  // Init.
  return fifo.base == nullptr ? 0 : Plat::Gx::RingDistance(fifo.read, fifo.write, fifo.size);
}

}  // namespace Plat::Test
