#pragma once
// The description of one strip effect (a ribbon through a row of sample points): its
// colours and widths in the three states of its life, the offsets and texture v of every
// sample, the state lengths, the material and the shape. Filled once by its creator; the
// strips made from it keep a plain pointer while the holder keeps a reference on it.

#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"
#include "core/modulator.h"
#include "core/spt.h"

namespace Gfx {

class StripFXParams : public Spt::RefInterface<StripFXParams>, public Mem::Allocated {
 public:
  // A lifetime that never ends.
  static constexpr uint32_t kEndless = 0xFFFFFFFFu;

  // White, width 1, no offsets, v 0; no fades, 5 s of operation; two bones, camera facing,
  // point to point.
  StripFXParams();
  ~StripFXParams() override = default;

  Spt::ModulatableValue in_color[4];   // red, green, blue, alpha factors while fading in
  Spt::ModulatableValue in_width;
  Spt::ModulatableValue out_color[4];  // the same while fading out
  Spt::ModulatableValue out_width;
  Spt::ModulatableValue color[4];      // the base colour of every bone
  Spt::ModulatableValue width;
  Spt::ModulatableValue offset_x;      // along the strip's side axis
  Spt::ModulatableValue offset_y;      // along its up axis, subtracted
  Spt::ModulatableValue tex_v;
  uint32_t in_time = 0;                // ms
  uint32_t lifetime = 5000;            // ms of operation; kEndless never ends
  uint32_t out_time = 0;               // ms
  checksum32 material = 0;             // name checksum
  uint16_t num_bones = 2;
  uint8_t camera_facing = 1;
  uint8_t trail = 0;                   // 1: a trail, 0: point to point
};

}  // namespace Gfx
