#pragma once
// The graphics stand-in's processor: executes commands of the FIFO encoding, keeps its own
// copy of the state, passes tokens to the draw-sync callback, counts its clocks and records
// what it did. Used only by platform/gx.cpp, which holds interrupts off around every call.

#include <cstdint>
#include <vector>

#include "platform/gx.h"
#include "platform/gx_fifo.h"
#include "platform/gx_raster.h"
#include "platform/gx_record.h"
#include "platform/gx_state.h"

namespace Plat::Gx {

// The FIFO ring: offsets from base. `committed` ends the last complete command.
struct FifoObj {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  uint32_t read = 0;
  uint32_t write = 0;
  uint32_t committed = 0;
  uint32_t high_water = 0;
  uint32_t low_water = 0;
};

// Bytes from `from` forward to `to` in a ring of `size`.
inline uint32_t RingDistance(uint32_t from, uint32_t to, uint32_t size) {
  return to >= from ? to - from : size - from + to;
}

class Processor {
 public:
  void Reset();

  // Executes the complete commands from fifo.read on, stopping before a command that
  // starts at or spans `breakpoint` (none: kNoBreakpoint).
  static constexpr uint32_t kNoBreakpoint = 0xFFFF'FFFF;
  void Run(FifoObj& fifo, uint32_t breakpoint);

  DrawSyncCallback SetCallback(DrawSyncCallback callback);
  void ClearMetric() { count0_ = count1_ = 0; }
  void ReadMetric(uint32_t* count0, uint32_t* count1) const;
  bool DrawDone() const { return draw_done_; }
  void ExpectDrawDone() { draw_done_ = false; }
  void SetCosts(const Test::GpCosts& costs) { costs_ = costs; }
  Test::GxRecord TakeRecord();
  const State& GetState() const { return state_; }
  const Rasterizer& GetRasterizer() const { return raster_; }

 private:
  // Executes one command; false when it is malformed.
  bool execute(Fifo::Cursor& in, bool in_list);
  void execute_list(const uint8_t* list, uint32_t size);
  void draw(Fifo::Cursor& in);
  void copy(bool display, void* destination, bool clear);
  void token(uint16_t value);
  void charge(uint32_t clocks, uint32_t vertices, bool draw);
  bool can_record();
  bool can_record_draw(uint32_t vertices);
  void note(Test::GxEventType type, uint32_t value);

  State state_;
  DrawSyncCallback callback_ = nullptr;
  uint32_t count0_ = 0;
  uint32_t count1_ = 0;
  bool draw_done_ = false;
  Test::GpCosts costs_;
  Test::GxRecord record_;
  uint32_t recorded_vertices_ = 0;
  uint32_t list_depth_ = 0;
  Rasterizer raster_;
  std::vector<Vertex> vertices_;
};

}  // namespace Plat::Gx
