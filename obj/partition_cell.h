#pragma once
// One cell of a partition zone's grid: its box (the cell on x and z, the zone's height, or
// the height of what it holds once collapsed) and the lists of the elements filed in it.

#include "core/ref.h"
#include "gfx/shapes.h"
#include "obj/partition_element_list.h"

namespace Obj {

class Partition : public Ref::Maker, public Mem::Allocated {
 public:
  Partition() : bounds_(Gfx::Bbox::Empty()) {}

  // Files the elements of the null-terminated array; false when the entry pool ran out,
  // the rest staying unfiled here.
  bool AddElements(const BasePartitionElement* partition_element, PartitionableElement* const* elements);
  void RemovePartitionableElement(const PartitionableElement* element) { lists_.RemovePartitionableElement(element); }
  void RemovePartitionElement(const BasePartitionElement* partition_element) {
    lists_.RemovePartitionElement(partition_element);
  }
  // Narrows the box's height to what its entries' boxes span, 5 units more each way (the
  // origin when none has a box); x and z keep the cell.
  void CollapseBounds();

  const Gfx::Bbox& GetBounds() const { return bounds_; }
  void SetBounds(const Gfx::Bbox& bounds) { bounds_ = bounds; }
  const PartitionElementLists& GetLists() const { return lists_; }

 private:
  Gfx::Bbox bounds_;
  PartitionElementLists lists_;
};

}  // namespace Obj
