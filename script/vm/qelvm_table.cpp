/*
 * Creates script tables by constructing each one in place inside a machine-allocated block, and
 * returns it as a handle built from the block's id. Merges another table through MergeQelvm, with
 * no thread.
 */
#include "script/vm/qelvm_table.h"

#include <new>

namespace Qelvm {

Qel::HBHandle<TableObject> TableObject::New(Machine& machine, int entries, Thread* thread) {
  uint32_t id = 0;
  void* block = new_block(machine, ItemType::Table, sizeof(TableObject), entries, thread, id);
  // With no block there is nothing to construct.
  if (!block) return {};
  new (block) TableObject(&machine, id, entries);
  return Qel::HBHandle<TableObject>(id);
}

bool TableObject::Merge(const Qel::HBHandle<Qel::TableInterface>& other, bool replace,
                        bool recursive) {
  return other && MergeQelvm(other.GetHandle(), replace, recursive, nullptr);
}

}  // namespace Qelvm
