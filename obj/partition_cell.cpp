/*
 * Narrows a partition cell's box height: the entries' tracked boxes are merged, and the cell's y
 * range is set from them with a margin.
 */
#include "obj/partition_cell.h"

#include "obj/base_partition_element.h"

namespace Obj {

namespace {

constexpr float kCollapseMargin = 5.0f;

bool is_empty(const Gfx::Bbox& box) {
  return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

}  // namespace

bool Partition::AddElements(const BasePartitionElement*, PartitionableElement* const* elements) {
  return lists_.Add(elements);
}

void Partition::CollapseBounds() {
  Gfx::Bbox held = Gfx::Bbox::Empty();
  lists_.ForEachEntry([&](const PartitionEntry& entry) {
    const Gfx::Bbox* box = entry.partition_element != nullptr ? entry.partition_element->GetTrackedBox() : nullptr;
    if (box == nullptr || is_empty(*box)) return;
    held.Enclose(box->min);
    held.Enclose(box->max);
  });
  // With no non-empty box the origin is enclosed, so y spans -5 to 5.
  if (is_empty(held)) held.Enclose(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
  bounds_.min.y = held.min.y - kCollapseMargin;
  bounds_.max.y = held.max.y + kCollapseMargin;
}

}  // namespace Obj
