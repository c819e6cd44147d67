#pragma once
// The partition element of elements that move ("dynamic_partition"): its manager checks
// every one against its bounds once a frame, last of all managers, after all movement.

#include <cstdint>

#include "core/crc.h"
#include "obj/base_partition_element.h"
#include "obj/element_manager.h"

namespace Obj {

class DynamicPartitionElement : public BasePartitionElement {
 public:
  // checksum32 of "dynamic_partition".
  static constexpr checksum32 kType = 0x8FC23582;

  static Element* s_Create() { return new DynamicPartitionElement; }

  Element* Clone() const override { return CloneInPool(*this, kType); }
  checksum32 GetDerivedName() const override { return kType; }
};

class DynamicPartitionElementManager : public ElementManager {
 public:
  static constexpr uint32_t kOrder = 0;
  static constexpr uint32_t kCount = 400;

  DynamicPartitionElementManager(uint32_t order, checksum32 type, uint32_t size, uint32_t count);

  // Checks every element that is neither dying, paused nor global.
  void Update() override;
};

}  // namespace Obj
