#include "obj/partitionable_element.h"

namespace Obj {

PartitionableElement::~PartitionableElement() { partition_element_ = Spt::Ref<BasePartitionElement>(); }

checksum32 PartitionableElement::GetPartitionClass() const { return kInstanceClass; }

bool PartitionableElement::NeedsDynamicPartitionElement() const { return false; }

}  // namespace Obj
