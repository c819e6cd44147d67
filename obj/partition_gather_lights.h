#pragma once
// The light gathering the 3D manager is given for the instances it lights: the light
// elements near a box, found through the partition system.

#include "gfx/shapes.h"

namespace Gfx {
class Light;
}

namespace Obj {

// Fills up to `capacity` lights near the box; the number found. No light elements exist
// yet, so it finds none.
int PartitionGatherLightsCB(Gfx::Light** lights, int capacity, const Gfx::Bbox& box);

}  // namespace Obj
