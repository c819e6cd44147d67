#include "gfx/instance.h"

namespace Gfx {

void Instance::PreRender() {
  if (pre_render_ == nullptr) return;
  if (pre_render_(pre_render_data_))
    ClearFlags(kHidden);
  else
    SetFlags(kHidden);
}

void Instance::SetMatrix(const Math::Matrix& world) {
  world_ = world;
  SetFlags(kLightsOutOfDate | kSphereOutOfDate | kBoxOutOfDate | kInverseOutOfDate);
}

}  // namespace Gfx
