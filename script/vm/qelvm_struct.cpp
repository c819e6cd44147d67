/*
 * Creates script structs by constructing each one in place inside a block the machine allocates,
 * and returns it as a handle built from the block's id. Merges another struct by its handle id
 * through MergeQelvm, with no thread.
 */
#include "script/vm/qelvm_struct.h"

#include <new>

namespace Qelvm {

Qel::HBHandle<StructObject> StructObject::New(Machine& machine, int entries, Thread* thread) {
  uint32_t id = 0;
  void* block = new_block(machine, ItemType::Struct, sizeof(StructObject), entries, thread, id);
  if (!block) return {};
  new (block) StructObject(&machine, id, entries);
  return Qel::HBHandle<StructObject>(id);
}

bool StructObject::Merge(const Qel::HBHandle<Qel::StructInterface>& other, bool replace,
                         bool recursive) {
  // A null handle answers false without any merge.
  return other && MergeQelvm(other.GetHandle(), replace, recursive, nullptr);
}

}  // namespace Qelvm
