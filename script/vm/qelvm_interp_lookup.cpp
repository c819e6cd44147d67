// How the interpreter finds and writes the cells of containers: element and entry slots
// by key, position or entry number, and the store that adds or replaces a keyed entry.

#include <cstdint>

#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_assoc.h"
#include "script/vm/qelvm_operations.h"
#include "script/vm/qelvm_thread.h"

namespace Qelvm {

namespace {

// Keeps the first pending code a thread has: a later failure does not overwrite it, and a null
// thread records nothing.
void leave_code(Thread* thread, int code) {
  if (thread && thread->PendingCode() == 0) thread->SetPendingCode(code);
}

}  // namespace

// Array positions are 1-based: with 3 entries, key 3 gives Cells()[2], and 0 or 4 gives BadIndex,
// even for a probe. A KeyIndex key is refused because array cells have no key cells.
Variant* ArrayObject::GetItemSlot(const Variant& key, Thread* thread) {
  if (!key.Is(VType::Integer) || (key.Tag() & VFlag::KeyIndex)) {
    if (!(key.Tag() & VFlag::Probe)) leave_code(thread, PendingError::BadReference);
    return nullptr;
  }
  const int32_t position = static_cast<int32_t>(key.Payload());
  if (position < 1 || position > entries_) {
    leave_code(thread, PendingError::BadIndex);
    return nullptr;
  }
  return &Cells()[position - 1];
}

// With an index flag, the integer key is an entry number, 1 to entries_, in table order. Failed
// lookups answer null without setting a code; only a private entry reached by a key that is not
// private leaves PrivateData.
Variant* Assoc::GetItemSlot(const Variant& key, Thread* thread) {
  Entry* entry = nullptr;
  const uint32_t by_index = key.Tag() & (VFlag::KeyIndex | VFlag::ValueIndex);
  if (by_index) {
    if (!key.Is(VType::Integer)) return nullptr;
    const int32_t number = static_cast<int32_t>(key.Payload());
    if (number < 1 || number > entries_) return nullptr;
    entry = &EntryTable()[number - 1];
  } else {
    int index;
    entry = GetEntry(key, index);
    if (!entry) return nullptr;
  }
  if (entry->value.IsPrivate() && !key.IsPrivate()) {
    leave_code(thread, PendingError::PrivateData);
    return nullptr;
  }
  return (key.Tag() & VFlag::KeyIndex) ? &entry->key : &entry->value;
}

// In a table, storing nil removes an existing entry and adds nothing when the key is absent,
// answering null in both cases.
Variant* Assoc::SetAssocValue(const Variant& key, const Variant& value, Thread* thread) {
  int index;
  if (Entry* entry = GetEntry(key, index)) {
    if (is_table() && value.IsNil()) {
      RemoveEntry(index);
      return nullptr;
    }
    StoreCell(entry->value, value);
    return &entry->value;
  }
  if (is_table() && value.IsNil()) return nullptr;
  if (entries_ >= size_) {
    // Twice the entries, wrapping negative past the limit (resize refuses that).
    const int grown = entries_ ? static_cast<int32_t>(static_cast<uint32_t>(entries_) * 2u) : 1;
    // The machine and id are taken before resize, which may move the object; the moved object is
    // found again by its id, and this is not used after the resize.
    Machine* machine = GetMachine();
    const uint32_t id = Id();
    if (!resize(grown, thread)) return nullptr;
    Assoc* moved = at<Assoc>(machine, id);
    moved->append(key, value);
    return &moved->EntryTable()[moved->entries_ - 1].value;
  }
  append(key, value);
  return &EntryTable()[entries_ - 1].value;
}

}  // namespace Qelvm
