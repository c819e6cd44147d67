#pragma once
// The associative container that structs, tables, classes and objects share: entries of
// a key cell and a value cell (16 bytes) inline after the item's fixed fields, kept in the
// order they were added and searched linearly from the first. Removing an entry moves
// the last one into its place.
//
// A struct, class or object is keyed by identifiers only; a table takes any key, answers
// a miss as success and drops an entry that is set to nil. Entries count no references:
// what they hold is kept alive by the collector's tracing.

#include <cstdint>

#include "script/vm/qelvm_item.h"

namespace Qelvm {

struct Entry {
  Variant key;
  Variant value;
};

static_assert(sizeof(Entry) == 16);

class Assoc : public ContainerInterface {
 public:
  // The entries an associative block may be made for.
  static constexpr int32_t kMaxEntries = 134217725;
  // What a capacity cannot grow past.
  static constexpr int32_t kMaxCapacity = 2147483647;

  bool Resize(int size) override { return resize(size, nullptr); }
  int Type(int i) const override;
  bool GetValueByIndex(int i, Qel::Variant& result) override;
  bool GetKeyByIndex(int i, Qel::Variant& result, bool one_based) override;
  bool GetRawValueByIndex(int i, Variant& cell, Thread* thread) override;
  bool GetRawKeyByIndex(int i, Variant& cell, Thread* thread) override;
  bool SetValueByIndex(int i, const Qel::Variant& value) override;

  // Host forms. A key's checksum is its CRC: an identifier's name checksum, a string's
  // case-sensitive checksum, any other key's payload.
  virtual bool GetValueByKeyCRC(uint32_t checksum, Qel::Variant& result);
  virtual bool GetValueByKey(const Qel::Variant& key, Qel::Variant& result);
  // No const check and no reference taken.
  bool SetValueByKeyCRC(uint32_t checksum, const Qel::Variant& value);
  // Replaces an existing entry only (tables add as well).
  bool SetValueByKey(const Qel::Variant& key, const Qel::Variant& value);
  bool AddValueByKey(const Qel::Variant& key, const Qel::Variant& value, bool is_private,
                     bool is_const);
  // The machine's identifier of the name as the key.
  bool GetValueByIdentString(const char* name, Qel::Variant& result);
  bool AddValueByIdentString(const char* name, const Qel::Variant& value, bool is_private,
                             bool is_const);

  // Entry 0, at the end of the fixed fields.
  Entry* EntryTable() {
    return reinterpret_cast<Entry*>(reinterpret_cast<uint8_t*>(this) + header_size());
  }
  const Entry* EntryTable() const { return const_cast<Assoc*>(this)->EntryTable(); }
  // The first entry whose key equals the key, and its index; null when none.
  Entry* GetEntry(const Variant& key, int& index);

  // Machine forms, raising on the thread. GetQelvmValue overwrites the result without
  // releasing it; the result holds one reference on a hit.
  bool GetQelvmValue(const Variant& key, Variant& result, Thread* thread);
  bool SetQelvmValue(const Variant& key, const Variant& value, bool add, bool replace,
                     Thread* thread);
  // Answers how many entries went. A key that is no entry here names keys to remove: an
  // identifier, the keys of a struct, class or object, or an array of those.
  int RemoveKey(const Variant& key, Thread* thread);
  void RemoveEntry(int i);
  // Takes every entry of the associative item other into this one. This item may move.
  bool MergeQelvm(uint32_t other, bool replace, bool recursive, Thread* thread);

  unsigned MemoryUsed() const override;
  void MarkAllItems() override;
  void PurgeWeakItems() override;
  void ClearItem() override;
  bool References(const Variant& target) override;
  bool GetItemValue(const Variant& key, Variant& result, Thread* thread) override;

  // The interpreter's lookup and store (qelvm_interp_lookup.cpp). GetItemSlot: the value
  // cell of the first entry whose key equals the key; with the key index or value index
  // flag an integer 1..entries selects entry n and yields its key or its value cell. A
  // private entry needs a private key (code 14 on the thread). Null when nothing is found.
  Variant* GetItemSlot(const Variant& key, Thread* thread) override;
  // Stores the value under the key, adding the entry when missing (growing the block,
  // after which callers re-read the item); a table given nil removes the entry or adds
  // nothing. The value cell written, or null.
  Variant* SetAssocValue(const Variant& key, const Variant& value, Thread* thread);

 protected:
  Assoc(Machine* machine, uint32_t type, uint32_t id, int capacity)
      : ContainerInterface(machine, type, id, capacity, 0) {}

  // A zeroed block for an associative item of the kind with room for entries after a
  // header of that many bytes, and its handle id; null after raising the failure.
  static void* new_block(Machine& machine, uint32_t kind, uint64_t header, int entries,
                         Thread* thread, uint32_t& id);
  // Grows the capacity to size; the item moves to a new block, so callers re-read it
  // through its id afterwards.
  bool resize(int size, Thread* thread);
  bool is_table() const { return ItemType() == ItemType::Table; }
  // A new item of kind T with room for this one's entries, into which this one is merged
  // with replace set: owned nested containers are copied, everything else is shared.
  template <typename T>
  Qel::HBHandle<T> copy_as(Thread* thread) {
    Machine* machine = GetMachine();
    const uint32_t self = Id();
    Qel::HBHandle<T> copy = T::New(*machine, entries_, thread);
    if (!copy || !copy->MergeQelvm(self, true, false, thread)) return {};
    return copy;
  }
  // The bytes of the concrete item's fixed fields.
  virtual uint64_t header_size() const = 0;

 private:
  bool in_range(int i) const { return i >= 0 && i < entries_; }
  bool raise_index(int i, Thread* thread) const;
  void append(const Variant& key, const Variant& value);
  bool add_marked(const Variant& key, const Variant& value, bool is_private, bool is_const);
  // Removes the entry of the key if there is one; answers 1 when it did.
  int remove_present(const Variant& key);
  int remove_named(const Variant& element, Thread* thread);
  // Replaces the entry's unowned nested container by an owned copy of it.
  static bool own_nested(Machine* machine, uint32_t self, int index, Thread* thread);
};

}  // namespace Qelvm
