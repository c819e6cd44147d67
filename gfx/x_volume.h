#pragma once
// The console volume. Model files for the console carry no volume vertices, so the vertex
// array stays null for every volume read from one; a back end that draws volumes supplies
// it: 24-byte vertices {position x, y, z; normal x, y, z}, the cap vertices (three per cap
// face) first, then the edge vertices in groups of three.

#include <cstdint>

#include "gfx/volume.h"

namespace Gfx {

class WiiVolume : public Volume {
 public:
  explicit WiiVolume(const uint8_t* record) : Volume(record) {}

  // Consumes nothing after the record.
  const uint8_t* Pip(const uint8_t* p, const uint8_t*) override { return p; }

  const float* GetVertexArray() const { return nullptr; }
};

}  // namespace Gfx
