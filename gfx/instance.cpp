/*
 * Keeps a render instance's derived state lazily: SetMatrix marks the inverse, box, sphere and
 * lights out of date, and each getter recomputes its value on first read after a move and clears
 * its flag, so repeated reads cost nothing. Also packs the tint and gives the scale helpers the
 * collision queries use to turn local distances back into world units.
 */
#include "gfx/instance.h"

#include "core/convert.h"
#include "gfx/color.h"

namespace Gfx {

void Instance::PreRender() {
  if (pre_render_ == nullptr) return;
  // The callback's answer is applied on every call, so it overrides any hidden state set elsewhere
  // since the last pass.
  if (pre_render_(pre_render_data_))
    ClearFlags(kHidden);
  else
    SetFlags(kHidden);
}

void Instance::SetMatrix(const Math::Matrix& world) {
  world_ = world;
  SetFlags(kLightsOutOfDate | kSphereOutOfDate | kBoxOutOfDate | kInverseOutOfDate);
}

const Math::Matrix& Instance::GetInverseMatrix() {
  // Inverting costs most, so it waits until someone reads the inverse after a move.
  if ((flags_ & kInverseOutOfDate) != 0) {
    inverse_ = world_;
    inverse_.Invert();
    ClearFlags(kInverseOutOfDate);
  }
  return inverse_;
}

const Bbox& Instance::GetBoundingBox() {
  if ((flags_ & kBoxOutOfDate) != 0) {
    recalculate_bounding_box();
    ClearFlags(kBoxOutOfDate);
  }
  return box_;
}

const Sphere& Instance::GetBoundingSphere() {
  if ((flags_ & kSphereOutOfDate) != 0) {
    recalculate_bounding_sphere();
    ClearFlags(kSphereOutOfDate);
  }
  return sphere_;
}

void Instance::SetTint(const Color& color) {
  // Each channel goes from 0..1 to a byte, placed red in the top byte down to alpha in the bottom.
  auto channel = [](float value) { return uint32_t{Convert::ToU8(value * 255.0f)}; };
  uint32_t packed = channel(color.r) << 24 | channel(color.g) << 16 | channel(color.b) << 8 | channel(color.a);
  // When every channel converts to 0xFE, the tint is taken as pure white.
  if (packed == 0xFEFEFEFE) packed = 0xFFFFFFFF;
  // The bottom byte is forced to 0xFF, so the colour's own alpha never reaches the packed tint.
  tint_ = packed | 0xFF;
}

// Ambient colour and colour override are not copied either, so a clone starts with their defaults.
void Instance::BaseCopy(Instance& destination) const {
  destination.flags_ = flags_;
  destination.light_affect_mask_ = light_affect_mask_;
  destination.tint_ = tint_;
  destination.box_ = box_;
  destination.sphere_ = sphere_;
  destination.inverse_ = inverse_;
  destination.world_ = world_;
  destination.hidden_mask_ = hidden_mask_;
}

// A rotation keeps row lengths, so this is the scale along the local z axis, for example 2 for a
// uniform scale of 2.
float Instance::z_axis_scale() const { return world_[2].Length(); }

float Instance::line_scale(const Line& world, const Line& local) {
  return (world.end - world.start).Length() / (local.end - local.start).Length();
}

Math::Vector Instance::capsule_axis(const Capsule& capsule) {
  Math::Vector axis = capsule.end - capsule.start;
  axis.Normalize();
  return axis;
}

}  // namespace Gfx
