/*
 * Resolves a stack cell to the heap item it names: an item cell by its payload, a module cell
 * through its namespace handle. AssocOf keeps any such item that is not an array.
 */
#include "script/vm/qelvm_interp_state.h"

#include <cstdint>

#include "script/vm/qelvm_assoc.h"

namespace Qelvm::Interp {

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
