#pragma once
// The graphics stand-in's command encoding: what its FIFO and its display lists hold.
//
// A command is an opcode byte, a payload length byte (a multiple of 4) and the payload:
// 32-bit big-endian words, floats by their bits, host addresses as two words (high, low).
// A draw is the exception: its opcode byte is followed by one byte (primitive in the high
// four bits, vertex format in the low four), the big-endian 16-bit vertex count, and then
// the vertex data: for each vertex, every attribute the vertex descriptor enables, in the
// order of Plat::Gx::Attr, each as an index (1 or 2 bytes) or its components (big-endian,
// each of its type's size; colours in their packed size).
//
// In a display list a zero byte where a command would begin ends the list: what follows it
// is padding.
//
// Commands that carry host addresses (arrays, textures, palettes, copy destinations, calls
// of lists) only have a meaning in the FIFO; a called display list that holds one is
// skipped over, as is anything a list holds after a fault.

#include <cstdint>

namespace Plat::Gx::Fifo {

enum class Op : uint8_t {
  Invalid = 0,
  ClearVtxDesc, SetVtxDesc, SetVtxAttrFmt, SetArray, InvalidateVtxCache, Draw, CallDisplayList,
  LoadPosMtx, LoadNrmMtx, LoadTexMtx, SetCurrentMtx, SetProjection, SetViewport, SetScissor,
  SetScissorOffset,
  SetCullMode, SetZMode, SetZCompLoc, SetBlendMode, SetAlphaCompare, SetColorUpdate,
  SetAlphaUpdate, SetDither, SetPixelFmt, SetFog,
  SetNumChans, SetChanCtrl, SetChanAmbColor, SetChanMatColor, LoadLight,
  SetNumTexGens, SetTexCoordGen, SetNumTevStages, SetTevOrder, SetTevColorIn, SetTevAlphaIn,
  SetTevColorOp, SetTevAlphaOp, SetTevColor, SetTevKColor, SetTevKColorSel, SetTevKAlphaSel,
  LoadTexObj, InvalidateTexAll, LoadTlut,
  SetCopyClear, SetCopyClamp, SetCopyFilter, SetDispCopyGamma, SetDispCopySrc, SetDispCopyDst,
  SetDispCopyYScale, CopyDisp, SetTexCopySrc, SetTexCopyDst, CopyTex, ClearBoundingBox,
  SetDrawSync, SetDrawDone, Flush, SetGPMetric, SetFogColor,
  SetTevColorS10, LoadPostTexMtx,
  SetTevSwapMode, SetTevSwapModeTable,
  Count,
};

inline constexpr uint32_t kHeaderBytes = 2;
inline constexpr uint32_t kDrawHeaderBytes = 4;
inline constexpr uint32_t kMaxPayloadWords = 63;

// True for a byte that opens a command.
inline bool IsOp(uint8_t code) {
  return code != static_cast<uint8_t>(Op::Invalid) && code < static_cast<uint8_t>(Op::Count);
}

// True for the commands whose payload holds a host address.
bool CarriesAddress(Op op);

// One command being built: the opcode and its payload words.
class Packet {
 public:
  explicit Packet(Op op) : op_(op) {}
  Packet& Word(uint32_t value);
  Packet& Float(float value);
  Packet& Address(const void* address);
  Packet& Floats(const float* values, uint32_t count);

  Op GetOp() const { return op_; }
  uint32_t WordCount() const { return count_; }
  uint32_t GetWord(uint32_t index) const { return words_[index]; }

 private:
  Op op_;
  uint32_t count_ = 0;
  uint32_t words_[kMaxPayloadWords] = {};
};

// Reads bytes from a ring (or a plain list, a ring that never wraps) at most `available`
// of them; past that every read gives 0 and marks the cursor failed.
class Cursor {
 public:
  Cursor(const uint8_t* base, uint32_t size, uint32_t offset, uint32_t available)
      : base_(base), size_(size), offset_(offset), available_(available) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  float F32();
  const void* Address();
  // A cursor over the next `bytes` (fewer when fewer remain, and this one fails); this one
  // moves past them.
  Cursor Take(uint32_t bytes);

  bool Failed() const { return failed_; }
  uint32_t Offset() const { return offset_; }
  uint32_t Available() const { return available_; }

 private:
  const uint8_t* base_;
  uint32_t size_;
  uint32_t offset_;
  uint32_t available_;
  bool failed_ = false;
};

}  // namespace Plat::Gx::Fifo
