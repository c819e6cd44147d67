#pragma once
// The partition element of elements that stay where they were filed ("static_partition"):
// pool only, checked only when its element reports a changed box (message 20).

#include <cstdint>

#include "core/crc.h"
#include "obj/base_partition_element.h"

namespace Obj {

class StaticPartitionElement : public BasePartitionElement {
 public:
  // checksum32 of "static_partition".
  static constexpr checksum32 kType = 0x4E370BEC;
  static constexpr uint32_t kCount = 1000;

  static Element* s_Create() { return new StaticPartitionElement; }

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }
};

}  // namespace Obj
