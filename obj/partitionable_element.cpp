/*
 * Tears down a partitionable element and supplies its defaults: the instance class and a fixed
 * partition element rather than a moving one.
 */
#include "obj/partitionable_element.h"

#include "obj/game_message.h"
#include "obj/object.h"

namespace Obj {

// The hold is released in the body, so it ends before the Element base is destroyed.
PartitionableElement::~PartitionableElement() { partition_element_ = Spt::Ref<BasePartitionElement>(); }

void PartitionableElement::destroy() {
  BasePartitionElement* partition_element = partition_element_.Get();
  Object* owner = GetOwner();
  constexpr uint8_t kContainedOrGlobal = BasePartitionElement::kContained | BasePartitionElement::kGlobal;
  // Only a partition element flagged contained or global is announced; the owner relays it to its
  // dependents, with the box the element was last filed by, before Element::destroy runs.
  if (partition_element != nullptr && owner != nullptr && (partition_element->GetFlags() & kContainedOrGlobal) != 0) {
    PartitionMessageData data;
    data.partition_element = partition_element;
    data.element = this;
    data.box = &partition_element->GetBounds();
    owner->NotifyDependents(static_cast<int>(Message::kPartitionableDestroyed), &data);
  }
  Element::destroy();
}

checksum32 PartitionableElement::GetPartitionClass() const { return kInstanceClass; }

bool PartitionableElement::NeedsDynamicPartitionElement() const { return false; }

}  // namespace Obj
