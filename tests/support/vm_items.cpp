/*
 * Builds machine cells for interned identifiers and strings, reads their text back, and lists an
 * associative item's keys as text. VmModule registers itself as one of the machine's fixed objects
 * when built and removes itself when destroyed. VmCompactor allocates its spacer blocks first,
 * before anything the test makes, and each Step then frees the oldest spacer and compacts the
 * heap.
 */
#include "tests/support/vm_items.h"

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"

namespace Support {

Qelvm::Variant IdentCell(Qelvm::Machine& machine, const char* name) {
  return Qelvm::Variant(Qelvm::VTag::Ident, machine.Idents()->GetIdentHandle(name, nullptr));
}

Qelvm::Variant StringCell(Qelvm::Machine& machine, const char* text) {
  return Qelvm::Variant(Qelvm::VTag::String, machine.GetQelvmString(text, nullptr).GetHandle());
}

std::string CellText(const Qelvm::Variant& cell) {
  // The referent check means a cell of the right type but with no object gives "" rather than
  // being dereferenced.
  if (cell.Is(Qelvm::VType::Ident) && cell.Referent()) {
    return static_cast<const Qelvm::IdentObject*>(cell.Referent())->Text();
  }
  if (cell.Is(Qelvm::VType::String) && cell.Referent()) {
    return static_cast<const Qelvm::StringObject*>(cell.Referent())->Text();
  }
  return "";
}

std::vector<std::string> KeyTexts(const Qelvm::Assoc& assoc) {
  std::vector<std::string> keys;
  // Walks the first Entries() slots of the entry table in stored order; a key that is neither an
  // identifier nor a string comes out as "".
  for (int i = 0; i < assoc.Entries(); ++i) keys.push_back(CellText(assoc.EntryTable()[i].key));
  return keys;
}

// Members start in declaration order, so name_ exists before AddFixedObject(this) hands the module
// to the machine.
VmModule::VmModule(Qelvm::Machine& machine, const char* name, const Qel::NativeInfo* info)
    : info(info),
      machine_(machine),
      name_(machine.GetQelvmString(name, nullptr)),
      id_(machine.AddFixedObject(this)) {}

VmModule::~VmModule() { machine_.RemoveFixedObject(id_); }

VmCompactor::VmCompactor(Qelvm::Machine& machine, bool enabled, int spacers)
    : machine_(machine), enabled_(enabled) {
  for (int i = 0; enabled && i < spacers; ++i) {
    uint32_t id = 0;
    // A failed allocation is skipped, so fewer spacers than asked for may exist.
    if (machine.NewBlock(40, id)) spacers_.push_back(id);
  }
}

void VmCompactor::Step() {
  if (!enabled_) return;
  if (!spacers_.empty()) {
    // The front spacer is the oldest and lowest; once none are left, Step still compacts.
    machine_.FreeBlock(machine_.ItemHeap().Block(spacers_.front()));
    spacers_.erase(spacers_.begin());
  }
  machine_.ItemHeap().Compact();
}

}  // namespace Support
