#pragma once
// One pixel of a primitive on its way into the EFB: depth compare (before or after
// texturing, as set), texture sampling, the TEV, the alpha compare, fog and blending.

#include <cstdint>

#include "platform/gx_efb.h"
#include "platform/gx_sampler.h"
#include "platform/gx_state.h"

namespace Plat::Gx {

// What the rasterizer interpolated at a pixel centre.
struct Fragment {
  float depth = 0.0f;                // 0 near .. 1 far
  float eye_depth = 0.0f;            // along the view direction, for fog
  float color[2][4] = {};            // channel 0 and 1, 0..1
  float tex[kMaxTexCoords][2] = {};  // s and t, divided by q
};

class FragmentPipeline {
 public:
  // Takes the state of one draw; the state and the EFB must outlive the draw.
  void Bind(const State& state, Efb& efb);
  void Shade(uint32_t x, uint32_t y, const Fragment& fragment);

 private:
  bool depth_passes(uint32_t x, uint32_t y, uint32_t z) const;
  Color combine(const Fragment& fragment) const;
  void write(uint32_t x, uint32_t y, Color color);

  const State* state_ = nullptr;
  Efb* efb_ = nullptr;
  TextureSampler samplers_[kMaxTexMaps];
};

}  // namespace Plat::Gx
