/*
 * Shades one fragment at a time against the state and EFB stored by Bind, so Bind must come first,
 * and both objects must stay alive while Shade is used. Shade turns the depth into a 24-bit
 * integer. It runs the depth test either before or after TEV combining, as z_before_texture says.
 * It then applies the alpha test, fog, blending and the update masks before writing the colour.
 */
#include "platform/gx_fragment.h"

#include <algorithm>
#include <cmath>

#include "platform/gx_pixel_ops.h"
#include "platform/gx_tev.h"

namespace Plat::Gx {

namespace {

// Rounds to nearest; the value is never negative, so adding a half and truncating does.
uint8_t to_byte(float unit) {
  // For example, 0.5 gives 128.
  return static_cast<uint8_t>(std::clamp(unit, 0.0f, 1.0f) * 255.0f + 0.5f);
}

Color to_color(const float c[4]) { return {to_byte(c[0]), to_byte(c[1]), to_byte(c[2]), to_byte(c[3])}; }

}  // namespace

void FragmentPipeline::Bind(const State& state, Efb& efb) {
  state_ = &state;
  efb_ = &efb;
  for (uint32_t map = 0; map < kMaxTexMaps; ++map) samplers_[map].Unbind();
  // At least one stage always runs, even when the stage count is 0.
  const uint32_t stages = std::clamp<uint32_t>(state.num_tev_stages, 1, kMaxTevStages);
  for (uint32_t i = 0; i < stages; ++i) {
    const uint8_t map = state.tev[i].map;
    // Binds each map once, even when several stages sample it.
    if (map < kMaxTexMaps && !samplers_[map].Bound()) samplers_[map].Bind(state, map);
  }
}

bool FragmentPipeline::depth_passes(uint32_t x, uint32_t y, uint32_t z) const {
  const ZMode& mode = state_->z_mode;
  if (!mode.compare) return true;
  // The incoming depth is quantised like a stored depth, so both sides of the comparison have the
  // same precision.
  return Passes(mode.function, efb_->QuantiseDepth(z), efb_->GetDepth(x, y));
}

Color FragmentPipeline::combine(const Fragment& fragment) const {
  TevInputs inputs;
  const Color channels[2] = {to_color(fragment.color[0]), to_color(fragment.color[1])};
  const uint32_t stages = std::clamp<uint32_t>(state_->num_tev_stages, 1, kMaxTevStages);
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& stage = state_->tev[i];
    // A stage without a valid map or coordinate gets a zero texture colour.
    const bool textured = stage.map < kMaxTexMaps && stage.coord < kMaxTexCoords;
    inputs.texture[i] = textured ? samplers_[stage.map].Sample(fragment.tex[stage.coord][0],
                                                               fragment.tex[stage.coord][1])
                                 : Color{};
    switch (stage.color) {
      case RasColor::Color0A0: inputs.raster[i] = channels[0]; break;
      case RasColor::Color1A1: inputs.raster[i] = channels[1]; break;
      case RasColor::Zero:
      case RasColor::None: inputs.raster[i] = {}; break;
    }
  }
  return RunTev(*state_, inputs);
}

void FragmentPipeline::write(uint32_t x, uint32_t y, Color color) {
  const Color destination = efb_->GetColor(x, y);
  Color out = Blend(state_->blend, color, destination);
  // With colour updates off, the destination RGB is kept while the blended alpha can still be
  // written.
  if (!state_->color_update) out = {destination.r, destination.g, destination.b, out.a};
  if (!state_->alpha_update) out.a = destination.a;
  efb_->PutColor(x, y, out);
}

void FragmentPipeline::Shade(uint32_t x, uint32_t y, const Fragment& fragment) {
  // For example, depth 0.5 gives lround(8388607.5) = 8388608.
  const auto z = static_cast<uint32_t>(std::lround(std::clamp(fragment.depth, 0.0f, 1.0f) *
                                                   static_cast<float>(kMaxDepth)));
  // With the early test, depth is written even for a fragment that the alpha test rejects
  // afterwards.
  const bool early = state_->z_before_texture;
  if (early) {
    if (!depth_passes(x, y, z)) return;
    if (state_->z_mode.update) efb_->PutDepth(x, y, z);
  }
  const Color color = combine(fragment);
  // With the late test, the alpha test runs first, so a fragment it rejects leaves the depth
  // unchanged.
  if (!AlphaPasses(state_->alpha_test, color.a)) return;
  if (!early) {
    if (!depth_passes(x, y, z)) return;
    if (state_->z_mode.update) efb_->PutDepth(x, y, z);
  }
  // Fog uses the eye-space depth, not the window depth z.
  write(x, y, Fog(state_->fog, color, fragment.eye_depth));
}

}  // namespace Plat::Gx
