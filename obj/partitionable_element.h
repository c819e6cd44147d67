#pragma once
// An element that is filed in space through a partition element: its own, or the one it
// shares with the other elements of its object that need the same class.

#include "core/crc.h"
#include "core/spt.h"
#include "obj/base_partition_element.h"
#include "obj/element.h"

namespace Obj {

class PartitionableElement : public Element {
 public:
  // checksum32 of "instance".
  static constexpr checksum32 kInstanceClass = 0xBDCF4E21;

  PartitionableElement() = default;
  // Lets go of the partition element first; the last holder deletes it.
  ~PartitionableElement() override;

  bool ShouldPartition() const override { return true; }
  // A filed or global partition element first hears (through the owner's dependents) that
  // the element goes.
  void destroy() override;

  // The class of partition element the element needs.
  virtual checksum32 GetPartitionClass() const;
  // True when the element gets a partition element of its own, false when it shares the
  // object's one of its class.
  virtual bool ShouldCreatePartitionElement() const = 0;
  // Sets up its own partition element once all elements of the object exist.
  virtual void InitializePartitionElement() = 0;
  // A moving partition element rather than a fixed one.
  virtual bool NeedsDynamicPartitionElement() const;

  // Assigning releases the previous partition element and acquires the new one.
  Spt::Ref<BasePartitionElement>& PartitionElement() { return partition_element_; }
  const Spt::Ref<BasePartitionElement>& PartitionElement() const { return partition_element_; }

 private:
  Spt::Ref<BasePartitionElement> partition_element_;
};

}  // namespace Obj
