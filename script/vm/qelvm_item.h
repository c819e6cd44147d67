#pragma once
// Heap items: the arrays, structs, tables, classes and objects of the script machine.
// Each is one block of the machine's movable heap, reached through its handle id, with
// its cells inline after its fixed fields, and filed on one of the machine's three item
// lists (live, weak, garbage) so that the collector finds it.
//
// A block can move whenever the heap is compacted, and an item that grows moves to a new
// block: nothing keeps an item's address across a call that may allocate. Operations
// that allocate re-read their item through its handle id afterwards.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {

class StringObject;
class Thread;

namespace ItemType {
enum Code : uint32_t { Array = 0, Struct = 1, Table = 2, Class = 3, Object = 4 };
inline constexpr uint32_t kCount = 5;
}  // namespace ItemType

namespace ItemFlag {
inline constexpr uint32_t TypeMask = 0x1F;
inline constexpr uint32_t Marked = 0x20;
inline constexpr uint32_t Const = 0x40;
inline constexpr uint32_t WeakKeys = 0x80;
inline constexpr uint32_t WeakValues = 0x100;
inline constexpr uint32_t Garbage = 0x200;
// The sweep spares the item.
inline constexpr uint32_t Keep = 0x800;
// The memo of a dependents search, cleared by the searcher.
inline constexpr uint32_t Visited = 0x1000;
inline constexpr uint32_t Found = 0x2000;
inline constexpr uint32_t Weak = WeakKeys | WeakValues;
}  // namespace ItemFlag

class Item : public Qel::HandleInterface {
 public:
  static const char* const type_name[ItemType::kCount];
  static const char* const type_a_name[ItemType::kCount];
  // "<unknown type>" above the last type.
  static const char* ItemTypeName(uint32_t type);
  static const char* ItemTypeAName(uint32_t type);

  // Runs the destructor in place and gives the block back to the item heap.
  void Delete() override;

  virtual void MarkAllItems() { flags_ |= ItemFlag::Marked; }
  // Run on the weak list after the sweep.
  virtual void PurgeWeakItems() {}
  virtual void ClearItem() {}
  virtual Variant* GetItemSlot(const Variant& key, Thread* thread);
  // The interpreter's read of an element: result holds one reference.
  virtual bool GetItemValue(const Variant& key, Variant& result, Thread* thread);
  // The real size of the item's block.
  virtual unsigned TotalItemSize() const;
  virtual unsigned TotalItemDebugSize() const { return 0; }
  virtual int ItemEntries() const { return 0; }
  // The name the listings show for the item; empty for plain containers.
  virtual Qel::HBHandle<StringObject> ItemPath() const { return {}; }

  // The cell hooks.
  unsigned MemoryUsed() const override { return TotalItemSize(); }
  void Mark() override { GetMachine()->MarkItem(*this); }
  bool IsGarbage() const override { return flags_ & ItemFlag::Garbage; }

  uint32_t ItemType() const { return flags_ & ItemFlag::TypeMask; }
  uint32_t ItemFlags() const { return flags_; }
  bool IsConstItem() const { return flags_ & ItemFlag::Const; }
  void MakeConstItem(bool is_const) { set_flags(ItemFlag::Const, is_const); }
  void SetKeep(bool keep) { set_flags(ItemFlag::Keep, keep); }
  void ClearSearchMemo() { flags_ &= ~(ItemFlag::Visited | ItemFlag::Found); }

  // False after raising "Cannot modify const item" when the item is const.
  bool CanModifyItem(Thread* thread) const;
  // False after raising "Item has is const. Cannot resize." when the item is const.
  bool CanResizeItem(Thread* thread) const;

  // A marked or kept item loses its mark and survives (false); any other item moves to
  // the garbage list (true).
  bool SweepGarbage();
  // Sets both weak flags and re-files the item.
  void MakeItemWeak(bool weak_keys, bool weak_values);

  Machine* GetMachine() const { return machine_; }
  // The item's handle id, which reaches it wherever it moves.
  uint32_t Id() const;
  uint32_t NextItem() const { return next_; }
  uint32_t PreviousItem() const { return previous_; }

 protected:
  // Files the new item at the head of the live list; id is its block's handle id.
  Item(Machine* machine, uint32_t type, uint32_t id);
  // Unlinks the item from whichever list holds it.
  ~Item() override;

  // Raises a machine exception on the thread; a message without arguments is taken as it
  // stands, not as a format.
  template <typename... Args>
  void raise(Thread* thread, const char* format, Args... args) const {
    if constexpr (sizeof...(Args) == 0) {
      machine_->Exception(thread, "%s", format);
    } else {
      machine_->Exception(thread, format, args...);
    }
  }
  void set_flags(uint32_t flags, bool on) {
    if (on) {
      flags_ |= flags;
    } else {
      flags_ &= ~flags;
    }
  }
  // The once-per-search memo of References: the found answer for a visited item, or
  // visits it and asks search.
  template <typename Search>
  bool search_once(Search search) {
    if (flags_ & ItemFlag::Visited) return flags_ & ItemFlag::Found;
    flags_ |= ItemFlag::Visited;
    const bool found = search();
    set_flags(ItemFlag::Found, found);
    return found;
  }
  // Whether this pass has marked the item already; marks it.
  bool mark_once() {
    if (flags_ & ItemFlag::Marked) return false;
    flags_ |= ItemFlag::Marked;
    return true;
  }

 private:
  Item* at_item(uint32_t id) const { return static_cast<Item*>(machine_->Object(id)); }
  uint32_t& list_head();
  void unlink(uint32_t id);
  void push(uint32_t id);
  void refile();

  Machine* machine_;
  uint32_t next_ = 0;
  uint32_t previous_ = 0;
  uint32_t flags_;
};

// An item with a capacity and a count of entries in use.
class ContainerInterface : public Item {
 public:
  int Entries() const override { return entries_; }
  int Size() const { return size_; }
  int ItemEntries() const override { return entries_; }

  virtual bool Resize(int size) = 0;
  // The host type of entry i's value; 0 out of range.
  virtual int Type(int i) const = 0;
  // Host forms: the result's old content is released; it holds one reference after.
  virtual bool GetValueByIndex(int i, Qel::Variant& result) = 0;
  virtual bool GetKeyByIndex(int i, Qel::Variant& result, bool one_based) = 0;
  // The cells as they are stored, no reference taken.
  virtual bool GetRawValueByIndex(int i, Variant& cell, Thread* thread) = 0;
  virtual bool GetRawKeyByIndex(int i, Variant& cell, Thread* thread) = 0;
  virtual bool SetValueByIndex(int i, const Qel::Variant& value) = 0;

 protected:
  ContainerInterface(Machine* machine, uint32_t type, uint32_t id, int size, int entries)
      : Item(machine, type, id), size_(size), entries_(entries) {}

  // A handle id's item at its current address.
  template <typename T>
  static T* at(Machine* machine, uint32_t id) {
    return static_cast<T*>(machine->Object(id));
  }

  int32_t size_;
  int32_t entries_;
};

}  // namespace Qelvm
