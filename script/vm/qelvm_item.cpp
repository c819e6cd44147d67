/*
 * Implements what every heap item shares: its type names, and its filing on one of the machine's
 * three item lists, which are doubly linked through handle ids rather than addresses. The
 * constructor pushes the item onto the list its flags choose, and the destructor unlinks it. Each
 * flag change that alters that choice is followed by an unlink and a push, so the item sits on the
 * matching list.
 */
#include "script/vm/qelvm_item.h"

#include "script/vm/qelvm_string.h"

namespace Qelvm {

const char* const Item::type_name[ItemType::kCount] = {"ARRAY", "STRUCT", "TABLE", "CLASS",
                                                        "OBJECT"};
const char* const Item::type_a_name[ItemType::kCount] = {"an array", "a struct", "a table",
                                                          "a class", "an object"};

const char* Item::ItemTypeName(uint32_t type) {
  return type < ItemType::kCount ? type_name[type] : "<unknown type>";
}

const char* Item::ItemTypeAName(uint32_t type) {
  return type < ItemType::kCount ? type_a_name[type] : "<unknown type>";
}

Item::Item(Machine* machine, uint32_t type, uint32_t id)
    : machine_(machine), flags_(type & ItemFlag::TypeMask) {
  push(id);
}

Item::~Item() { unlink(Id()); }

void Item::Delete() {
  // The machine pointer is copied first because the member cannot be read once the destructor has
  // run.
  Machine* machine = machine_;
  this->~Item();
  machine->FreeBlock(this);
}

uint32_t Item::Id() const {
  const VUR::MemHandle* handle = machine_->ItemHeap().GetHandle(this);
  return handle ? handle->Id() : 0;
}

Variant* Item::GetItemSlot(const Variant&, Thread*) { return nullptr; }

bool Item::GetItemValue(const Variant&, Variant&, Thread*) { return false; }

unsigned Item::TotalItemSize() const { return machine_->ItemHeap().GetRealSize(this); }

bool Item::CanModifyItem(Thread* thread) const {
  if (!IsConstItem()) return true;
  raise(thread, "Cannot modify const item");
  return false;
}

bool Item::CanResizeItem(Thread* thread) const {
  if (!IsConstItem()) return true;
  raise(thread, "Item has is const. Cannot resize.");
  return false;
}

uint32_t& Item::list_head() {
  ItemLists& lists = machine_->Lists();
  // Garbage is tested before the weak flags, so a swept weak item is filed on the garbage list.
  if (flags_ & ItemFlag::Garbage) return lists.garbage_items;
  if (flags_ & ItemFlag::Weak) return lists.weak_items;
  return lists.live_items;
}

void Item::unlink(uint32_t id) {
  if (next_) at_item(next_)->previous_ = previous_;
  if (previous_) at_item(previous_)->next_ = next_;
  ItemLists& lists = machine_->Lists();
  // Every head is checked because flags may have changed since the push; a head equal to this id
  // moves on to next_.
  for (uint32_t* head : {&lists.live_items, &lists.weak_items, &lists.garbage_items}) {
    if (*head == id) *head = next_;
  }
  next_ = 0;
  previous_ = 0;
}

void Item::push(uint32_t id) {
  uint32_t& head = list_head();
  next_ = head;
  previous_ = 0;
  // The old head's back link takes this id, since links hold handle ids and not addresses.
  if (head) at_item(head)->previous_ = id;
  head = id;
}

void Item::refile() {
  const uint32_t id = Id();
  unlink(id);
  push(id);
}

bool Item::SweepGarbage() {
  // A kept item that is unmarked still survives; a marked one has its mark cleared for the next
  // pass.
  if (flags_ & (ItemFlag::Marked | ItemFlag::Keep)) {
    flags_ &= ~ItemFlag::Marked;
    return false;
  }
  const uint32_t id = Id();
  unlink(id);
  // The flag is set between unlink and push so that list_head picks the garbage list.
  flags_ |= ItemFlag::Garbage;
  push(id);
  return true;
}

void Item::MakeItemWeak(bool weak_keys, bool weak_values) {
  set_flags(ItemFlag::WeakKeys, weak_keys);
  set_flags(ItemFlag::WeakValues, weak_values);
  refile();
}

}  // namespace Qelvm
