/*
 * Light gathering through the partition system; always reports zero lights.
 */
#include "obj/partition_gather_lights.h"

namespace Obj {

int PartitionGatherLightsCB(Gfx::Light**, int, const Gfx::Bbox&) { return 0; }

}  // namespace Obj
