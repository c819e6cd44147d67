#pragma once
// What the graphics stand-in's GP did, for tests (and, later, for its rasterizer): every
// draw with its vertices and the whole state in force, every copy out of the EFB, and the
// order of these, the draw-sync tokens and the other markers it passed. Also the GP clocks
// each command costs.

#include <cstdint>
#include <vector>

#include "platform/gx.h"
#include "platform/gx_state.h"

namespace Plat::Test {

struct GxDraw {
  Plat::Gx::Primitive primitive = Plat::Gx::Primitive::Triangles;
  uint8_t vtx_format = 0;
  uint16_t vertex_count = 0;
  std::vector<Plat::Gx::Vertex> vertices;
  Plat::Gx::State state;
};

struct GxCopy {
  bool display = true;  // else a texture copy
  void* destination = nullptr;
  bool clear = false;
  Plat::Gx::CopyState settings;  // source, destination size, clear values, clamp, filter
  Plat::Gx::PixelFormat pixel_format = Plat::Gx::PixelFormat::Rgb8Z24;
  Plat::Gx::ZFormat z_format = Plat::Gx::ZFormat::Linear;
  Plat::Gx::Rect Source() const;
};

enum class GxEventType : uint8_t {
  Draw, DisplayCopy, TextureCopy, Token, DrawDone, BoundingBoxClear, Flush,
};

struct GxEvent {
  GxEventType type = GxEventType::Draw;
  uint32_t value = 0;  // draws and copies: index in their list; tokens: the token
};

// Between two takes at most kGxRecordLimit events are kept, of them at most
// kGxDrawRecordLimit draws with kGxVertexRecordLimit vertices in all; what comes later is
// counted in `dropped`.
inline constexpr uint32_t kGxRecordLimit = 65'536;
inline constexpr uint32_t kGxDrawRecordLimit = 4'096;
inline constexpr uint32_t kGxVertexRecordLimit = 262'144;

struct GxRecord {
  std::vector<GxEvent> events;
  std::vector<GxDraw> draws;
  std::vector<GxCopy> copies;
  uint64_t dropped = 0;

  // The tokens passed, in order.
  std::vector<uint16_t> Tokens() const;
  uint32_t Count(GxEventType type) const;
};

// Everything the GP executed since the last take (or Plat::Gx::Init); it starts anew.
GxRecord TakeGxRecord();

// GP clocks charged per command executed, per vertex drawn and per copy (all 0 by default).
struct GpCosts {
  uint32_t per_command = 0;
  uint32_t per_vertex = 0;
  uint32_t per_copy = 0;
};
void SetGpCosts(const GpCosts& costs);

// FIFO bytes written that the GP has not executed yet.
uint32_t GetGxPendingBytes();

// The state as the program has set it so far, executed or not.
Plat::Gx::State GetGxState();

}  // namespace Plat::Test
