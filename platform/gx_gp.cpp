/*
 * Executes a FIFO ring's command stream one command at a time. Each command may change the
 * processor's private State, draw through its Rasterizer, copy out of the EFB, call a display
 * list, or raise a token or flag. Run measures each complete command with CommandLength and hands
 * it to execute, which decodes the opcode and dispatches to draw, copy, execute_list or
 * ApplyCommand. Executed commands are charged once each through charge, which feeds the two
 * performance counters that the state selects. Draws, copies and events also go into the test
 * record; can_record and can_record_draw refuse past the limits and count each refusal in dropped.
 */
#include "platform/gx_gp.h"

#include <utility>

#include "platform/gx_copy.h"
#include "platform/os.h"

namespace Plat::Gx {

using Fifo::Cursor;
using Fifo::Op;

// costs_ keeps the value last given by SetCosts.
void Processor::Reset() {
  state_ = State();
  callback_ = nullptr;
  count0_ = count1_ = 0;
  draw_done_ = false;
  record_ = {};
  recorded_vertices_ = 0;
  raster_.Reset();
}

// Returns the callback it replaces, so a caller can put it back later.
DrawSyncCallback Processor::SetCallback(DrawSyncCallback callback) {
  return std::exchange(callback_, callback);
}

// Either pointer may be null to skip that counter.
void Processor::ReadMetric(uint32_t* count0, uint32_t* count1) const {
  if (count0 != nullptr) *count0 = count0_;
  if (count1 != nullptr) *count1 = count1_;
}

// The vertex budget that can_record_draw checks starts again with the fresh record.
Test::GxRecord Processor::TakeRecord() {
  recorded_vertices_ = 0;
  return std::exchange(record_, {});
}

void Processor::Run(FifoObj& fifo, uint32_t breakpoint) {
  // Bytes past committed belong to a command still being written, so the loop stops when read
  // reaches committed.
  while (fifo.read != fifo.committed) {
    const uint32_t available = RingDistance(fifo.read, fifo.committed, fifo.size);
    Cursor at(fifo.base, fifo.size, fifo.read, available);
    // CommandLength gives 0 when the available bytes do not hold the whole command. Since
    // committed ends a complete command, that is fatal here.
    const uint32_t length = CommandLength(state_, at);
    if (length == 0) Os::Panic(__FILE__, __LINE__, "an incomplete command in the FIFO");
    // The breakpoint falls inside the next command when its ring distance from read is below the
    // command's length. Example: size 1024, read 1020, length 8, breakpoint 2 gives distance 6 <
    // 8, so Run returns with read still 1020. A breakpoint equal to read gives 0 and also stops.
    if (breakpoint != kNoBreakpoint && RingDistance(fifo.read, breakpoint, fifo.size) < length) {
      return;
    }
    if (!execute(at, false)) Os::Panic(__FILE__, __LINE__, "a malformed command in the FIFO");
    // The sum is taken in 64 bits so read + length cannot wrap before the modulo folds it back
    // into the ring.
    fifo.read = static_cast<uint32_t>((uint64_t{fifo.read} + length) % fifo.size);
  }
}

bool Processor::execute(Cursor& in, bool in_list) {
  // Draw has its own layout: a packed byte, a 16-bit vertex count and the vertices. Every other
  // command is a length byte followed by that many payload bytes.
  const uint8_t code = in.U8();
  if (!Fifo::IsOp(code)) return false;
  const auto op = static_cast<Op>(code);
  if (op == Op::Draw) {
    draw(in);
    return !in.Failed();
  }
  // Take moves the outer cursor past the whole payload, so the next command starts in the right
  // place even when a handler reads fewer bytes.
  Cursor payload = in.Take(in.U8());
  if (in.Failed()) return false;
  // Inside a display list, a command whose payload carries an address is not executed; it only
  // costs one command.
  if (in_list && Fifo::CarriesAddress(op)) {
    charge(costs_.per_command, 0, false);
    return true;
  }
  switch (op) {
    case Op::CopyDisp:
    case Op::CopyTex: {
      // The payload holds the destination address, then the clear flag.
      void* destination = const_cast<void*>(payload.Address());
      copy(op == Op::CopyDisp, destination, payload.U32() != 0);
      return !payload.Failed();
    }
    case Op::CallDisplayList: {
      const void* list = payload.Address();
      const uint32_t size = payload.U32();
      // The list runs only when both its address and its size were read.
      if (!payload.Failed()) execute_list(static_cast<const uint8_t*>(list), size);
      break;
    }
    // The token is the low 16 bits of the payload word.
    case Op::SetDrawSync: token(static_cast<uint16_t>(payload.U32())); break;
    case Op::SetDrawDone:
      draw_done_ = true;
      note(Test::GxEventType::DrawDone, 0);
      break;
    case Op::ClearBoundingBox: note(Test::GxEventType::BoundingBoxClear, 0); break;
    case Op::Flush: note(Test::GxEventType::Flush, 0); break;
    default: ApplyCommand(state_, op, payload); break;
  }
  charge(costs_.per_command, 0, false);
  // A handler that read past its payload makes the command malformed.
  return !payload.Failed();
}

// A list runs as if its commands stood in the FIFO; it cannot call another, and it ends at
// its first malformed or incomplete command.
void Processor::execute_list(const uint8_t* list, uint32_t size) {
  // A null or empty list does nothing. So does a call made while a list is already running,
  // because list_depth_ is then nonzero.
  if (list == nullptr || size == 0 || list_depth_ != 0) return;
  ++list_depth_;
  Cursor in(list, size, 0, size);
  while (in.Available() != 0) {
    // The opcode is read from a copy, so the zero test does not consume the byte that execute will
    // read.
    Cursor code = in;
    if (code.U8() == 0) break;  // padding to the list's end
    // Unlike Run, which waits for more bytes, a command cut off by the list's end is fatal.
    if (CommandLength(state_, in) == 0) {
      Os::Panic(__FILE__, __LINE__, "CallDisplayList: a command runs past the end of the list");
    }
    if (!execute(in, true)) break;
  }
  --list_depth_;
}

void Processor::draw(Cursor& in) {
  // The low four bits choose the vertex format and the high four the primitive: 0x35 gives format
  // 5 and primitive value 3.
  const uint8_t packed = in.U8();
  const uint16_t count = in.U16();
  const uint32_t format = packed & 15u;
  const auto primitive = static_cast<Primitive>(packed >> 4);
  vertices_.clear();
  for (uint32_t i = 0; i < count; ++i) vertices_.push_back(ReadVertex(state_, format, in));
  raster_.Draw(state_, primitive, vertices_);
  // The record copies the vertices and the whole state, so a test can inspect this draw after
  // later commands change state_.
  if (can_record_draw(count)) {
    recorded_vertices_ += count;
    Test::GxDraw record;
    record.primitive = primitive;
    record.vtx_format = static_cast<uint8_t>(format);
    record.vertex_count = count;
    record.vertices = vertices_;
    record.state = state_;
    // The event's value is the index the draw receives in record_.draws on the next line.
    note(Test::GxEventType::Draw, static_cast<uint32_t>(record_.draws.size()));
    record_.draws.push_back(std::move(record));
  }
  // Example: per_command 10, per_vertex 4 and count 3 give 22 clocks.
  const uint64_t clocks = costs_.per_command + uint64_t{costs_.per_vertex} * count;
  charge(static_cast<uint32_t>(clocks), count, true);
}

void Processor::copy(bool display, void* destination, bool clear) {
  auto* out = static_cast<uint8_t*>(destination);
  // The EFB takes the current pixel format before the copy reads it.
  raster_.GetEfb().SetFormat(state_.pixel_format);
  if (display) {
    CopyDisplay(raster_.GetEfb(), state_, out, clear);
  } else {
    CopyTexture(raster_.GetEfb(), state_, out, clear);
  }
  if (can_record()) {
    Test::GxCopy record;
    record.display = display;
    record.destination = destination;
    record.clear = clear;
    record.settings = state_.copy;
    record.pixel_format = state_.pixel_format;
    record.z_format = state_.z_format;
    note(display ? Test::GxEventType::DisplayCopy : Test::GxEventType::TextureCopy,
         static_cast<uint32_t>(record_.copies.size()));
    record_.copies.push_back(record);
  }
  // execute returns right after copy, so this is the copy's only charge.
  charge(costs_.per_command + costs_.per_copy, 0, false);
}

void Processor::token(uint16_t value) {
  note(Test::GxEventType::Token, value);
  if (callback_ != nullptr) callback_(value);
}

// Only draw passes is_draw true, so the Draws counter counts draw commands alone. Commands adds
// one for each call.
void Processor::charge(uint32_t clocks, uint32_t vertices, bool is_draw) {
  switch (state_.perf0) {
    case Perf0::GpClocks: count0_ += clocks; break;
    case Perf0::Vertices: count0_ += vertices; break;
    case Perf0::Draws: count0_ += is_draw ? 1 : 0; break;
    case Perf0::None: break;
  }
  switch (state_.perf1) {
    case Perf1::GpClocks: count1_ += clocks; break;
    case Perf1::Commands: count1_ += 1; break;
    case Perf1::None: break;
  }
}

bool Processor::can_record() {
  // Each refusal adds one to dropped.
  if (record_.events.size() < Test::kGxRecordLimit) return true;
  ++record_.dropped;
  return false;
}

bool Processor::can_record_draw(uint32_t vertices) {
  // A draw needs room under both the draw-count limit and the vertex budget since the last
  // TakeRecord, then room for its event.
  if (record_.draws.size() < Test::kGxDrawRecordLimit &&
      recorded_vertices_ + vertices <= Test::kGxVertexRecordLimit) {
    return can_record();
  }
  ++record_.dropped;
  return false;
}

void Processor::note(Test::GxEventType type, uint32_t value) {
  // Draw and copy events come only after can_record_draw or can_record has succeeded with no event
  // pushed in between, so they skip a second check.
  if (type != Test::GxEventType::Draw && type != Test::GxEventType::DisplayCopy &&
      type != Test::GxEventType::TextureCopy && !can_record()) {
    return;
  }
  record_.events.push_back({type, value});
}

}  // namespace Plat::Gx

namespace Plat::Test {

Plat::Gx::Rect GxCopy::Source() const {
  // A display copy reads display_source and a texture copy reads texture_source, four values in
  // order.
  const uint16_t* source = display ? settings.display_source : settings.texture_source;
  return {source[0], source[1], source[2], source[3]};
}

std::vector<uint16_t> GxRecord::Tokens() const {
  std::vector<uint16_t> tokens;
  for (const GxEvent& event : events) {
    // Token values come out in the order their events were recorded.
    if (event.type == GxEventType::Token) tokens.push_back(static_cast<uint16_t>(event.value));
  }
  return tokens;
}

uint32_t GxRecord::Count(GxEventType type) const {
  uint32_t count = 0;
  for (const GxEvent& event : events) count += event.type == type ? 1 : 0;
  return count;
}

}  // namespace Plat::Test
