#include "obj/elements/bounds_collision_element.h"

#include "obj/base_partition_element.h"

namespace Obj {

void BoundsCollisionElement::InitializePartitionElement() {
  if (PartitionElement() && volume_ != nullptr) PartitionElement()->SetCurrentBox(&volume_->GetPartitionBox());
}

void BoundsCollisionElement::SetVolume(CollisionVolume* volume) {
  if (volume == volume_) return;
  delete volume_;
  volume_ = volume;
}

}  // namespace Obj
