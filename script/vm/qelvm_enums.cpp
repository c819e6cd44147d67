/*
 * Keeps the machine's enum sets as a doubly linked list of EnumSet blocks in the item heap, linked
 * by block id with head_ as the newest. Add gives each named item its identifier checksum and
 * reports any checksum an earlier set already has. It then sorts the host's item array in place by
 * checksum and links the new set at the head. Lookups walk from newest to oldest and binary-search
 * each set, so the newest set's item wins. Remove and Clear unlink and free only the block; the
 * host's items stay with the host.
 */
#include "script/vm/qelvm_enums.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "script/vm/qelvm_machine.h"
#include "script/vm/vur_crc.h"
#include "script/vm/vur_output.h"
#include "script/vm/vur_string.h"

namespace Qelvm {

// Lives in place in an item-heap block; next and previous are block ids, and 0 ends the list in
// either direction.
class EnumSet {
 public:
  EnumSet(EnumsBank* bank, Qel::Enums* enums, int count) : bank(bank), enums(enums), count(count) {}

  EnumsBank* bank;
  Qel::Enums* enums;
  uint32_t next = 0;
  uint32_t previous = 0;
  // Items before the terminator; only these are sorted and searched.
  int count;

  // Binary search over items sorted by crc; a checksum held twice in one set yields the first of
  // the run.
  const Qel::EnumItem* Find(uint32_t checksum) const {
    const Qel::EnumItem* begin = enums->items;
    const Qel::EnumItem* end = begin + count;
    const Qel::EnumItem* item =
        std::lower_bound(begin, end, checksum,
                         [](const Qel::EnumItem& entry, uint32_t crc) { return entry.crc < crc; });
    return item != end && item->crc == checksum ? item : nullptr;
  }
};

namespace {

// The all-zero, nameless row that ends a host's item array.
bool is_terminator(const Qel::EnumItem& item) {
  return item.crc == 0 && item.name == nullptr && item.value == 0;
}

const char* name_or_empty(const char* name) { return name ? name : ""; }

// Case-insensitive, with a null name matching an empty one.
bool same_name(const char* a, const char* b) {
  return VUR::StrNoCaseCmp(name_or_empty(a), name_or_empty(b)) == 0;
}

}  // namespace

EnumSet* EnumsBank::set_at(uint32_t id) const {
  return static_cast<EnumSet*>(machine_->ItemHeap().Block(id));
}

uint32_t EnumsBank::find_set(const char* name) const {
  // Newest first, so the first set found by that name is the newest.
  for (uint32_t id = head_; id; id = set_at(id)->next) {
    if (same_name(set_at(id)->enums->name, name)) return id;
  }
  return 0;
}

const Qel::EnumItem* EnumsBank::find_enum(uint32_t checksum) const {
  // Called by Add before the new set is linked, so it only sees earlier sets; checksums repeated
  // inside one set are never reported.
  for (uint32_t id = head_; id; id = set_at(id)->next) {
    if (const Qel::EnumItem* item = set_at(id)->Find(checksum)) return item;
  }
  return nullptr;
}

// Picks the message by which of the two items have names: same name, two different names, one
// pure-checksum item, or two pure-checksum items.
void EnumsBank::report_collision(const Qel::EnumItem& item, const Qel::EnumItem& earlier) const {
  if (item.name && earlier.name) {
    if (same_name(item.name, earlier.name)) {
      machine_->ReportError("Enum %s multiply defined", item.name);
    } else {
      machine_->ReportError("CRC Collision: Enums %s and %s have the same CRC value", item.name,
                            earlier.name);
    }
  } else if (item.name || earlier.name) {
    machine_->ReportError("CRC Collision: Enum %s already defined as pure CRC enum",
                          item.name ? item.name : earlier.name);
  } else {
    machine_->ReportError("Enum 0x%08x already defined", item.crc);
  }
}

bool EnumsBank::Add(Qel::Enums* enums) {
  if (!enums || !enums->items) return false;
  // A set of that name is already registered; the new array is neither checked nor sorted, yet Add
  // still answers true.
  if (find_set(enums->name)) return true;
  uint32_t id = 0;
  // Allocated before any item is touched, so a failed allocation leaves the host's array
  // unchanged.
  void* block = machine_->NewBlock(sizeof(EnumSet), id);
  if (!block) return false;
  int count = 0;
  for (Qel::EnumItem* item = enums->items; !is_terminator(*item); ++item, ++count) {
    // Only named items get a computed checksum; unnamed items keep the crc the host gave them.
    if (item->name) item->crc = Qel::GetIdentCRC(item->name);
    if (const Qel::EnumItem* earlier = find_enum(item->crc)) report_collision(*item, *earlier);
  }
  // Sorts the host's own array in place; Find relies on this order.
  std::sort(enums->items, enums->items + count,
            [](const Qel::EnumItem& a, const Qel::EnumItem& b) { return a.crc < b.crc; });
  // Constructed only after the sort, so Find never sees an unsorted set.
  auto* set = new (block) EnumSet(this, enums, count);
  set->next = head_;
  if (head_) set_at(head_)->previous = id;
  head_ = id;
  return true;
}

void EnumsBank::delete_set(uint32_t id) {
  EnumSet* set = set_at(id);
  if (set->previous) set_at(set->previous)->next = set->next;
  if (set->next) set_at(set->next)->previous = set->previous;
  if (head_ == id) head_ = set->next;
  // Explicit destructor call, since the set was made by placement new in a heap block.
  set->~EnumSet();
  machine_->FreeBlock(set);
}

bool EnumsBank::Remove(const char* name) {
  const uint32_t id = find_set(name);
  if (!id) return false;
  delete_set(id);
  return true;
}

// Each deletion moves head_ to the next set, so the loop ends when the list is empty.
void EnumsBank::Clear() {
  while (head_) delete_set(head_);
}

bool EnumsBank::GetValue(uint32_t checksum, int& value) const {
  const Qel::EnumItem* item = find_enum(checksum);
  if (!item) return false;
  value = item->value;
  return true;
}

bool EnumsBank::GetValue(uint32_t checksum, Variant& value) const {
  int found = 0;
  if (!GetValue(checksum, found)) return false;
  value = Variant::Integer(found);
  return true;
}

void EnumsBank::list_set(const EnumSet& set) const {
  const Qel::EnumItem* items = set.enums->items;
  const auto bytes = static_cast<unsigned>(sizeof(Qel::EnumItem) * set.count);
  // In order of value from a copy when memory allows, else in checksum order.
  auto* by_value = static_cast<Qel::EnumItem*>(machine_->BaseMemory().Allocate(
      bytes, VUR::MemFlag::AlignAtLeast(0, alignof(Qel::EnumItem))));
  if (by_value) {
    std::memcpy(by_value, items, bytes);
    std::sort(by_value, by_value + set.count, [](const Qel::EnumItem& a, const Qel::EnumItem& b) {
      return a.value != b.value ? a.value < b.value : a.crc < b.crc;
    });
    items = by_value;
  }
  for (int i = 0; i < set.count; ++i) {
    // Value in decimal and again as unsigned hex, so -1 prints as 0xffffffff.
    VUR::Printf("%12d : 0x%08x : 0x%08x : %s\n", items[i].value,
                static_cast<unsigned>(items[i].value), items[i].crc, name_or_empty(items[i].name));
  }
  // The copy is freed only when it was made; items otherwise points at the set's own array.
  if (by_value) machine_->BaseMemory().Free(by_value);
}

void EnumsBank::List() const {
  if (!head_) {
    VUR::Printf("   No enums defined\n");
    return;
  }
  for (uint32_t id = head_; id; id = set_at(id)->next) {
    const EnumSet& set = *set_at(id);
    VUR::Printf("\n%s Enums:\n", name_or_empty(set.enums->name));
    VUR::Printf("    Value    :     Hex    :     CRC    : Enum Name\n");
    list_set(set);
  }
}

}  // namespace Qelvm
