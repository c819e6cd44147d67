#pragma once
// The partition element of elements that move: refiled as their bounds change.

#include "core/crc.h"
#include "obj/base_partition_element.h"

namespace Obj {

class DynamicPartitionElement : public BasePartitionElement {
 public:
  // checksum32 of "dynamic_partition".
  static constexpr checksum32 kType = 0x8FC23582;

  static Element* s_Create() { return new DynamicPartitionElement; }

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }
};

}  // namespace Obj
