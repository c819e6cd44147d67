/*
 * Runs the per-frame bounds check for moving partition elements. The manager builds the type's
 * pool, and each Update visits the pool's active elements and checks each one that is not global.
 */
#include "obj/dynamic_partition_element.h"

namespace Obj {

DynamicPartitionElementManager::DynamicPartitionElementManager(uint32_t order, checksum32 type, uint32_t size,
                                                               uint32_t count)
    : ElementManager(order, size, count) {
  CreateElementPool(type, size, "DynamicPartitionElement");
  Initialize();
}

void DynamicPartitionElementManager::Update() {
  ForEachActive<DynamicPartitionElement>([](DynamicPartitionElement& element) {
    if (!element.IsGlobal()) element.do_partition_check();
  });
}

}  // namespace Obj
