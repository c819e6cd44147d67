#include "script/vm/qelvm_interp_state.h"

#include <cstdint>

#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/qelvm_stack.h"

namespace Qelvm::Interp {

bool Registers::Load() {
  const Context& context = thread->CurrentContext();
  const Stack& stack = thread->GetStack();
  base = stack.Cell(0);
  top = base + stack.TopIndex();
  frame = base + stack.FrameBaseIndex();
  locals = base + context.locals;
  params = base + context.params;
  missing = base + context.missing_params;
  argc = context.argc;
  missing_count = context.missing_count;
  local_count = context.local_count;
  live_locals = context.live_locals;
  module = context.module;
  self = context.self;
  if (!load_function(context.function)) return false;
  if (context.pc >= code_size) return false;
  pc = code + context.pc;
  start = pc;
  limit = frame + max_stack;
  return true;
}

bool Registers::load_function(uint32_t id) {
  // A function's block moves only when the heap is compacted, and its id can name
  // another function only after a collection: until either happens the copies hold.
  const unsigned collections = machine->NumGarbageCollections();
  const unsigned compactions = machine->NumHeapCompactions();
  if (function && id == loaded_id_ && collections == loaded_collections_ &&
      compactions == loaded_compactions_) {
    return true;
  }
  loaded_id_ = 0;
  // Only call_start puts a function into a context, and only after checking its type.
  function = id ? static_cast<FunctionObject*>(machine->Object(id)) : nullptr;
  code = function ? function->Code() : nullptr;
  if (!code) {
    function = nullptr;
    return false;
  }
  code_size = function->CodeSize();
  max_stack = function->MaxStack();
  const IndexMapObject* map = function->IndexMap();
  strings = map ? map->Strings() : nullptr;
  idents = map ? map->Idents() : nullptr;
  data32 = map ? map->Data32Table() : nullptr;
  data64 = map ? map->Data64Table() : nullptr;
  num_data32 = map ? map->NumData32() : 0;
  loaded_id_ = id;
  loaded_collections_ = collections;
  loaded_compactions_ = compactions;
  return true;
}

void Registers::StoreAt(const uint8_t* position) {
  Context& context = thread->CurrentContext();
  context.pc = static_cast<uint32_t>(position - code);
  context.live_locals = live_locals;
  thread->GetStack().SetTopIndex(static_cast<int32_t>(top - base));
}

Item* Registers::ItemOf(const Variant& cell) const {
  if (cell.Tag() & VFlag::Item) return ItemAt(cell.Payload());
  if (cell.Is(VType::Module)) {
    const Qel::HandleInterface* module_object = machine->FixedObject(cell.Payload());
    return module_object ? ItemAt(module_object->NamespaceHandle()) : nullptr;
  }
  return nullptr;
}

Assoc* Registers::AssocOf(const Variant& cell) const {
  Item* item = ItemOf(cell);
  return item && item->ItemType() != ItemType::Array ? static_cast<Assoc*>(item) : nullptr;
}

}  // namespace Qelvm::Interp
