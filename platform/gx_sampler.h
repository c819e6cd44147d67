#pragma once
// The graphics stand-in's texture unit: reads a loaded texture's level 0 through the texel
// layouts of platform/gx_texel_layout.h and filters it.
//
// Coordinates are normalised (0..1 across the texture); texel x covers [x, x + 1) / width.
// Nearest takes the texel under the point; linear weighs the four around it. Out-of-range
// texels wrap by the texture's modes: clamp to the edge, repeat, or mirror at each edge.
// Without level-of-detail selection the magnification filter applies everywhere. The
// colour-index formats look their entries up in the palette slot the texture names; an index
// past the palette's entries, a texture without texels and a colour-index texture without a
// palette are program errors. Depth formats are not sampled (they read as black).

#include <cstdint>

#include "platform/gx_state.h"

namespace Plat::Gx {

class TextureSampler {
 public:
  // Takes texture map `map` as the state holds it; a map without a loaded texture samples
  // as transparent black.
  void Bind(const State& state, uint32_t map);
  void Unbind() { image_ = nullptr; }
  bool Bound() const { return image_ != nullptr; }

  Color Sample(float s, float t) const;
  // The texel at (x, y) after wrapping.
  Color Texel(int32_t x, int32_t y) const;

 private:
  Color decode(uint32_t x, uint32_t y) const;
  Color decode_rgba8(uint32_t tile, uint32_t index) const;
  Color decode_cmpr(uint32_t tile, uint32_t index) const;
  Color palette_entry(uint32_t index) const;
  uint16_t be16(uint32_t offset) const;

  const uint8_t* image_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  TexFormat format_ = TexFormat::I8;
  TexWrap wrap_s_ = TexWrap::Clamp;
  TexWrap wrap_t_ = TexWrap::Clamp;
  bool linear_ = false;
  const uint8_t* palette_ = nullptr;
  uint32_t palette_entries_ = 0;
  TlutFormat palette_format_ = TlutFormat::Rgb565;
};

}  // namespace Plat::Gx
