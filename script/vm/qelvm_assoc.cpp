/*
 * Assoc is the shared storage of structs, tables, classes and objects: a header followed by size_
 * Entry slots, of which the first entries_ hold key and value cells, searched one by one. A table
 * takes any key, treats storing nil as removal and answers success for a missing key, while
 * GetQelvmValue and SetQelvmValue require identifier keys for the other kinds. Growing allocates a
 * larger block, copies header and entries across, swaps the two blocks' heap handles and frees the
 * old block. Since allocation may move items, methods that allocate keep the item's id and reach
 * it again through at<Assoc>.
 */
#include "script/vm/qelvm_assoc.h"

#include <cstring>

#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_thread_side.h"

namespace Qelvm {

namespace {

// The name used in error messages; null marks a kind that new_block refuses.
const char* assoc_name(uint32_t kind) {
  switch (kind) {
    case ItemType::Struct: return "Qel::Struct";
    case ItemType::Table: return "Qel::Table";
    case ItemType::Class: return "Qel::Class";
    case ItemType::Object: return "Qel::Object";
    default: return nullptr;
  }
}

// The host form of a result: the old content released, the new one counted.
void give(Qel::Variant& result, const Variant& cell) {
  result.Release();
  result.SetWithNoAcquire(cell);
  result.Acquire();
}

bool is_const_item(const Variant& cell) {
  if (!(cell.Tag() & VFlag::Item)) return false;
  const auto* item = static_cast<const Item*>(cell.Referent());
  return item && item->IsConstItem();
}

bool both_merge_recursively(const Variant& mine, const Variant& theirs) {
  return mine.Code() == theirs.Code() &&
         (mine.Is(VType::Struct) || mine.Is(VType::Table));
}

// A copy of an owned container for a new entry, marked owned and literal; the copy's
// one reference is the caller's to release once the entry holds it.
bool owned_copy(const Variant& source, Variant& copy, Thread* thread) {
  if (!copy.Copy(source, thread)) return false;
  copy.AddFlags(VFlag::Owned | VFlag::Literal);
  return true;
}

}  // namespace

void* Assoc::new_block(Machine& machine, uint32_t kind, uint64_t header, int entries,
                       Thread* thread, uint32_t& id) {
  // The id is cleared first, so every failure leaves it 0.
  id = 0;
  const char* name = assoc_name(kind);
  if (!name) {
    machine.Exception(thread, "Unsupported Assoc type");
    return nullptr;
  }
  if (entries < 0 || entries > kMaxEntries) {
    machine.Exception(thread, "Illegal %s size of %d. Valid sizes 0..%d ", name, entries,
                      kMaxEntries);
    return nullptr;
  }
  // The byte count is 64-bit, so entries times the entry size cannot overflow before NewBlock sees
  // it.
  void* block = machine.NewBlock(header + uint64_t(entries) * sizeof(Entry), id);
  if (!block) machine.Exception(thread, "Unable to create new %s of size %d", name, entries);
  return block;
}

bool Assoc::resize(int size, Thread* thread) {
  if (!CanResizeItem(thread)) return false;
  // A negative size asks for the largest capacity.
  if (size < 0) size = kMaxCapacity;
  // Checked before the size comparison, so any call on a full Assoc raises the overflow, even one
  // asking for no more room.
  if (size_ == kMaxCapacity) {
    raise(thread, "Table overflow. Max entries = %d", kMaxCapacity);
    return false;
  }
  // Asking for no more than the current capacity succeeds without change.
  if (size <= size_) return true;
  Machine* machine = GetMachine();
  const uint32_t id = Id();
  const uint64_t header = header_size();
  uint32_t fresh_id = 0;
  void* fresh = new_block(*machine, ItemType(), header, size, thread, fresh_id);
  if (!fresh) return false;
  // The allocation may have moved this item.
  auto* old = at<Assoc>(machine, id);
  // A raw byte copy of the header and the used entries only: the cells move across without any
  // change to reference counts.
  std::memcpy(fresh, static_cast<const void*>(old),
              header + uint64_t(old->entries_) * sizeof(Entry));
  // The copied header still carries the old capacity, so the new one is written over it.
  static_cast<Assoc*>(fresh)->size_ = size;
  VUR::HBMemManager& heap = machine->ItemHeap();
  heap.SwapHandles(heap.FindHandle(id), heap.FindHandle(fresh_id));
  // The old block's fields now live in the new one: it goes without its destructor.
  machine->FreeBlock(old);
  return true;
}

bool Assoc::raise_index(int i, Thread* thread) const {
  raise(thread, "index (%d) out of bounds. Valid range is 0..%d", i, entries_ - 1);
  return false;
}

int Assoc::Type(int i) const {
  if (in_range(i)) return EntryTable()[i].value.Type();
  // Out of range is an error for a struct, class or object, while a table quietly answers 0.
  if (!is_table()) raise_index(i, nullptr);
  return 0;
}

bool Assoc::GetValueByIndex(int i, Qel::Variant& result) {
  if (!in_range(i)) return raise_index(i, nullptr);
  give(result, EntryTable()[i].value);
  return true;
}

bool Assoc::GetRawValueByIndex(int i, Variant& cell, Thread* thread) {
  if (!in_range(i)) return raise_index(i, thread);
  cell.RawSetWithNoAcquire(EntryTable()[i].value);
  return true;
}

// An Assoc key is the entry's stored key, so one_based has no effect here.
bool Assoc::GetKeyByIndex(int i, Qel::Variant& result, bool) {
  Variant key;
  if (!GetRawKeyByIndex(i, key, nullptr)) return false;
  give(result, key);
  return true;
}

bool Assoc::GetRawKeyByIndex(int i, Variant& cell, Thread* thread) {
  if (!in_range(i)) {
    raise(thread, "GetKey(): Assoc index (%d) out of bounds. Assoc size = %d", i, entries_);
    return false;
  }
  cell.RawSetWithNoAcquire(EntryTable()[i].key);
  return true;
}

bool Assoc::SetValueByIndex(int i, const Qel::Variant& value) {
  if (!CanModifyItem(nullptr)) return false;
  if (!in_range(i)) {
    raise(nullptr, "SetValue(): index (%d) out of bounds", i);
    return false;
  }
  Entry& entry = EntryTable()[i];
  if (entry.value.IsConst()) {
    raise(nullptr, "SetValue(): cannot modify const entry");
    return false;
  }
  // For a table, storing nil removes the entry, which moves the last entry into slot i.
  if (is_table() && value.IsNil()) {
    RemoveEntry(i);
  } else {
    StoreCell(entry.value, value);
  }
  return true;
}

bool Assoc::GetValueByKeyCRC(uint32_t checksum, Qel::Variant& result) {
  const Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) {
    // A miss is success only for a table, with result left as it was.
    if (entries[i].key.CRC() == checksum) {
      give(result, entries[i].value);
      return true;
    }
  }
  return is_table();
}

bool Assoc::GetValueByKey(const Qel::Variant& key, Qel::Variant& result) {
  // Cleared first, so a table's missing key comes back as nil.
  result.Clear();
  return GetQelvmValue(key, result, nullptr);
}

bool Assoc::SetValueByKeyCRC(uint32_t checksum, const Qel::Variant& value) {
  Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) {
    if (entries[i].key.CRC() == checksum) {
      StoreCell(entries[i].value, value);
      return true;
    }
  }
  return is_table();
}

bool Assoc::SetValueByKey(const Qel::Variant& key, const Qel::Variant& value) {
  if (!CanModifyItem(nullptr)) return false;
  // With add off and replace on, an existing key is replaced, and a missing one is created only in
  // a table.
  return SetQelvmValue(key, value, false, true, nullptr);
}

bool Assoc::AddValueByKey(const Qel::Variant& key, const Qel::Variant& value, bool is_private,
                          bool is_const) {
  return CanModifyItem(nullptr) && add_marked(key, value, is_private, is_const);
}

bool Assoc::add_marked(const Variant& key, const Variant& value, bool is_private,
                       bool is_const) {
  // The flags go on a local copy, so the caller's value is not changed.
  Variant marked = value;
  if (is_private) marked.MakePrivate();
  if (is_const) marked.MakeConst();
  return SetQelvmValue(key, marked, true, true, nullptr);
}

bool Assoc::GetValueByIdentString(const char* name, Qel::Variant& result) {
  Machine* machine = GetMachine();
  const uint32_t id = Id();
  const Qel::HBHandle<IdentObject> ident = machine->Idents()->GetIdent(name, nullptr);
  const Variant key(VTag::Ident, ident.GetHandle());
  // Interning may have moved this item.
  result.Clear();
  // Interning may have moved this item, so it is reached again through its id.
  return at<Assoc>(machine, id)->GetQelvmValue(key, result, nullptr);
}

bool Assoc::AddValueByIdentString(const char* name, const Qel::Variant& value, bool is_private,
                                  bool is_const) {
  if (!CanModifyItem(nullptr)) return false;
  Machine* machine = GetMachine();
  const uint32_t id = Id();
  // Held until the entry holds it: growing the entry table may run a collection.
  const Qel::HBHandle<IdentObject> ident = machine->Idents()->GetIdent(name, nullptr);
  // When interning fails, the Assoc is left untouched.
  if (!ident) return false;
  const Variant key(VTag::Ident, ident.GetHandle());
  return at<Assoc>(machine, id)->add_marked(key, value, is_private, is_const);
}

Entry* Assoc::GetEntry(const Variant& key, int& index) {
  Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) {
    // Keys match by the cell's == operator; a miss sets index to -1.
    if (entries[i].key == key) {
      index = i;
      return &entries[i];
    }
  }
  index = -1;
  return nullptr;
}

bool Assoc::GetQelvmValue(const Variant& key, Variant& result, Thread* thread) {
  if (!is_table() && !key.Is(VType::Ident)) {
    raise(thread, "Get() - Key must be an identifier");
    return false;
  }
  int index;
  if (const Entry* entry = GetEntry(key, index)) {
    result = CopiedCell(entry->value);
    result.Acquire();
    return true;
  }
  return is_table();
}

bool Assoc::SetQelvmValue(const Variant& key, const Variant& value, bool add, bool replace,
                          Thread* thread) {
  const bool table = is_table();
  if (!table && !key.Is(VType::Ident)) {
    raise(thread, "%s(): Key must be an identifier.", add ? "Add" : "Set");
    return false;
  }
  int index;
  if (Entry* entry = GetEntry(key, index)) {
    // With replace off, an existing key keeps its value and the call still reports success.
    if (!replace) return true;
    if (entry->value.IsConst()) {
      raise(thread, "Set(): cannot modify const entry");
      return false;
    }
    if (table && value.IsNil()) {
      RemoveEntry(index);
    } else {
      StoreCell(entry->value, value);
    }
    return true;
  }
  // A missing key with a nil value is success for a table with nothing stored; for other kinds, a
  // missing key is stored only when add is set, and otherwise the call fails.
  if (table ? value.IsNil() : !add) return table;
  // A free slot takes the entry without growing.
  if (entries_ < size_) {
    append(key, value);
    return true;
  }
  // Twice the entries, wrapping negative past the limit (resize clamps it).
  const int grown = entries_ ? static_cast<int32_t>(static_cast<uint32_t>(entries_) * 2u) : 1;
  Machine* machine = GetMachine();
  const uint32_t id = Id();
  if (!resize(grown, thread)) return table;
  // Growing moved the entries, so the append goes through the id.
  at<Assoc>(machine, id)->append(key, value);
  return true;
}

void Assoc::append(const Variant& key, const Variant& value) {
  Entry& entry = EntryTable()[entries_++];
  // Both cells are copied raw, so no reference count changes here.
  entry.key.RawSetWithNoAcquire(key);
  entry.value.RawSetWithNoAcquire(value);
}

void Assoc::RemoveEntry(int i) {
  if (!in_range(i)) return;
  Entry* entries = EntryTable();
  const int last = entries_ - 1;
  // Slot i is reset, then the last entry moves into it and its old slot is reset too; entry order
  // is not kept, so loops that remove by index run from the end.
  entries[i] = Entry();
  if (i != last) {
    entries[i] = entries[last];
    entries[last] = Entry();
  }
  entries_ = last;
}

int Assoc::remove_present(const Variant& key) {
  int index;
  if (!GetEntry(key, index)) return 0;
  RemoveEntry(index);
  return 1;
}

int Assoc::remove_named(const Variant& element, Thread* thread) {
  if (element.Is(VType::Ident)) return remove_present(element);
  // Any Assoc other than a table stands for a set of names: each of its keys is removed from this
  // one.
  if ((element.Tag() & VFlag::Assoc) && !element.Is(VType::Table)) {
    const auto* names = static_cast<const Assoc*>(element.Referent());
    if (!names) return 0;
    int removed = 0;
    // Walking from the end stays valid even when names is this Assoc, since each removal is then
    // of the last entry and nothing moves.
    for (int i = names->entries_ - 1; i >= 0; --i) {
      removed += remove_present(names->EntryTable()[i].key);
    }
    return removed;
  }
  raise(thread, "RemoveKey(): Cannot remove type %s form %s\n", element.VTypeName(),
        ItemTypeAName(ItemType()));
  return 0;
}

int Assoc::RemoveKey(const Variant& key, Thread* thread) {
  // A key present as itself is removed first, whatever its type; only for non-tables is a missing
  // non-ident key read as names to remove.
  if (remove_present(key)) return 1;
  if (is_table() || key.Is(VType::Ident)) return 0;
  if (!key.Is(VType::Array)) return remove_named(key, thread);
  // An array lists names: each element, an ident or an Assoc, is removed in turn and the counts
  // add up.
  auto* names = static_cast<ContainerInterface*>(key.Referent());
  int removed = 0;
  for (int i = 0; names && i < names->Entries(); ++i) {
    Variant element;
    names->GetRawValueByIndex(i, element, thread);
    removed += remove_named(element, thread);
  }
  return removed;
}

// Replaces a shared nested container in entry index with an owned copy, so a recursive merge
// changes this Assoc's own copy and not the shared original.
bool Assoc::own_nested(Machine* machine, uint32_t self, int index, Thread* thread) {
  Variant copy;
  if (!copy.Copy(at<Assoc>(machine, self)->EntryTable()[index].value, thread)) return false;
  // The copy may have moved this item; the entry keeps its private flag.
  Variant& value = at<Assoc>(machine, self)->EntryTable()[index].value;
  const uint32_t tag = copy.Tag() | VFlag::Owned | VFlag::Literal | (value.Tag() & VFlag::Private);
  value = Variant(tag, copy.Payload());
  // The entry reaches the copy by tracing from here on.
  copy.Release();
  return true;
}

bool Assoc::MergeQelvm(uint32_t other, bool replace, bool recursive, Thread* thread) {
  Machine* machine = GetMachine();
  const uint32_t self = Id();
  // Both Assocs are reached through their ids on each step, because copies and growth may move
  // them; the loop ends when other runs out of entries or is gone.
  for (int j = 0;; ++j) {
    const auto* source = at<Assoc>(machine, other);
    if (!source || j >= source->entries_) return true;
    // The entry is taken by value, since later steps may move the source block.
    const Entry theirs = source->EntryTable()[j];
    int index;
    const Entry* mine = at<Assoc>(machine, self)->GetEntry(theirs.key, index);
    // When recursive is set and both sides hold a struct, or both a table, under the same key, the
    // merge goes into this side's value instead of replacing it.
    if (recursive && mine && both_merge_recursively(mine->value, theirs.value)) {
      if (!mine->value.IsOwned() && !own_nested(machine, self, index, thread)) return false;
      const uint32_t nested = at<Assoc>(machine, self)->EntryTable()[index].value.Payload();
      auto* target = at<Assoc>(machine, nested);
      if (!target || !target->MergeQelvm(theirs.value.Payload(), replace, recursive, thread)) {
        return false;
      }
      continue;
    }
    // Without replace, an existing key keeps its value.
    if (mine && !replace) continue;
    Variant copy;
    Variant value = CopiedCell(theirs.value);
    // An owned, non-const item is deep-copied so the two Assocs do not share it; copy keeps the
    // fresh reference until the store below.
    if (theirs.value.IsOwned() && !is_const_item(theirs.value)) {
      if (!owned_copy(theirs.value, copy, thread)) return false;
      value = copy;
    }
    auto* me = at<Assoc>(machine, self);
    bool taken = true;
    if (mine) {
      StoreCell(me->EntryTable()[index].value, value);
    } else {
      // A new key goes through SetQelvmValue with add set, which may grow this Assoc.
      taken = me->SetQelvmValue(theirs.key, value, true, true, thread);
    }
    // The copy's reference is released whether or not the store took it.
    copy.Release();
    if (!taken) return false;
  }
}

unsigned Assoc::MemoryUsed() const {
  unsigned bytes = TotalItemSize();
  const Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) {
    if (entries[i].key.IsOwned()) bytes += entries[i].key.MemoryUsed();
    if (entries[i].value.IsOwned()) bytes += entries[i].value.MemoryUsed();
  }
  return bytes;
}

void Assoc::MarkAllItems() {
  if (!mark_once()) return;
  const uint32_t weak = ItemFlags() & ItemFlag::Weak;
  const Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) {
    // With WeakValues only keys are marked, with WeakKeys only values, and any other weak setting
    // marks neither.
    if (weak == 0 || weak == ItemFlag::WeakValues) entries[i].key.Mark();
    if (weak == 0 || weak == ItemFlag::WeakKeys) entries[i].value.Mark();
  }
}

void Assoc::PurgeWeakItems() {
  // Runs from the end because RemoveEntry moves the last entry into the freed slot.
  for (int i = entries_ - 1; i >= 0; --i) {
    const Entry& entry = EntryTable()[i];
    // An entry goes when either its key or its value is garbage.
    if (entry.key.IsGarbage() || entry.value.IsGarbage()) RemoveEntry(i);
  }
}

void Assoc::ClearItem() {
  Entry* entries = EntryTable();
  for (int i = 0; i < entries_; ++i) entries[i] = Entry();
}

bool Assoc::References(const Variant& target) {
  return search_once([&] {
    const Entry* entries = EntryTable();
    for (int i = 0; i < entries_; ++i) {
      if (entries[i].key.References(target) || entries[i].value.References(target)) return true;
    }
    return false;
  });
}

bool Assoc::GetItemValue(const Variant& key, Variant& result, Thread* thread) {
  result = Variant();
  const Entry* entry = nullptr;
  // Either index flag makes an integer key a 1-based position: key 1 with ValueIndex reads entry
  // 0's value, and with KeyIndex reads entry 0's key.
  const bool by_index = key.Tag() & (VFlag::KeyIndex | VFlag::ValueIndex);
  if (!by_index) {
    int index;
    entry = GetEntry(key, index);
  } else if (!key.Is(VType::Integer)) {
    raise(thread, "index must evaluate to an integer");
    return false;
  } else {
    const int32_t number = static_cast<int32_t>(key.Payload());
    if (number < 1 || number > entries_) {
      raise(thread, "index (%d) out of bounds. Assoc size = %d", number, entries_);
      return false;
    }
    entry = &EntryTable()[number - 1];
  }
  // A missing key is success with nil only for a table, and only when the probe flag is clear.
  if (!entry) return is_table() && !(key.Tag() & VFlag::Probe);
  // A private entry is hidden unless the key itself is private; the error is left pending on the
  // thread side instead of raised.
  if (entry->value.IsPrivate() && !key.IsPrivate()) {
    if (ThreadSide* side = GetMachine()->GetThreadSide()) {
      side->SetPendingError(thread, PendingError::PrivateData);
    }
    return false;
  }
  const bool yields_key = key.Tag() & VFlag::KeyIndex;
  result = CopiedCell(yields_key ? entry->key : entry->value);
  result.Acquire();
  return true;
}

}  // namespace Qelvm
