#pragma once
// The partition element: the element that files its object's other elements of one class
// in space. Partitionable elements hold it by counted reference; the last release deletes
// it (back to its pool).

#include "core/spt.h"
#include "obj/element.h"

namespace Obj {

class BasePartitionElement : public Element, public Spt::RefInterface<BasePartitionElement> {
 public:
  BasePartitionElement() : Spt::RefInterface<BasePartitionElement>(this) {}
};

}  // namespace Obj
