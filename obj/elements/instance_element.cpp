/*
 * Points the partition element, when there is one, at the element's world box.
 */
#include "obj/elements/instance_element.h"

#include "obj/base_partition_element.h"

namespace Obj {

void BaseInstanceElement::InitializePartitionElement() {
  if (PartitionElement()) PartitionElement()->SetTrackedBox(GetBoundingBox());
}

}  // namespace Obj
