/*
 * Implements the per-type entry chains. Add selects the entry pool for the whole call, finds or
 * prepends the list for each element's base type name, and prepends an entry to it. Removal
 * unlinks through a pointer to the link, so the head needs no special case. Lists are found by
 * linear search and deleted only by Clear.
 */
#include "obj/partition_element_list.h"

#include "obj/base_partition_element.h"
#include "obj/partitionable_element.h"

namespace Obj {

PartitionElementList::~PartitionElementList() {
  while (PartitionEntry* entry = first_) {
    first_ = entry->next;
    delete entry;
  }
}

int PartitionElementList::CountEntries() const {
  int count = 0;
  for (const PartitionEntry* entry = first_; entry != nullptr; entry = entry->next) ++count;
  return count;
}

PartitionElementList* PartitionElementLists::Find(checksum32 type) const {
  for (PartitionElementList* list = first_; list != nullptr; list = list->next_) {
    if (list->type_ == type) return list;
  }
  return nullptr;
}

// Expects the entry pool selected.
PartitionElementList* PartitionElementLists::find_or_add(checksum32 type) {
  if (PartitionElementList* list = Find(type)) return list;
  auto* list = new PartitionElementList(type);
  if (list == nullptr) return nullptr;
  list->next_ = first_;
  first_ = list;
  return list;
}

bool PartitionElementLists::Add(PartitionableElement* const* elements) {
  // A null array files nothing and counts as success.
  if (elements == nullptr) return true;
  // The scoped allocator makes both the list and entry allocations below draw from the entry pool.
  Mem::ScopedAllocator pool(kEntryPool);
  for (; *elements != nullptr; ++elements) {
    PartitionableElement* element = *elements;
    PartitionElementList* list = find_or_add(element->GetBaseName());
    if (list == nullptr) return false;
    auto* entry = new PartitionEntry;
    if (entry == nullptr) return false;
    entry->element = element;
    // The partition element is read when filing; RemovePartitionElement matches on this stored
    // pointer.
    entry->partition_element = element->PartitionElement().Get();
    entry->next = list->first_;
    list->first_ = entry;
  }
  return true;
}

void PartitionElementLists::RemovePartitionableElement(const PartitionableElement* element) {
  if (element == nullptr) return;
  PartitionElementList* list = Find(element->GetBaseName());
  if (list == nullptr) return;
  for (PartitionEntry** link = &list->first_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->element != element) continue;
    PartitionEntry* entry = *link;
    *link = entry->next;
    delete entry;
    // Only the first match goes, so an element filed twice in this list keeps one entry.
    return;
  }
}

void PartitionElementLists::RemovePartitionElement(const BasePartitionElement* partition_element) {
  for (PartitionElementList* list = first_; list != nullptr; list = list->next_) {
    for (PartitionEntry** link = &list->first_; *link != nullptr;) {
      PartitionEntry* entry = *link;
      if (entry->partition_element == partition_element) {
        *link = entry->next;
        delete entry;
      } else {
        // Advance only when nothing was removed, since after an unlink *link already holds the
        // next entry.
        link = &entry->next;
      }
    }
  }
}

void PartitionElementLists::Clear() {
  while (PartitionElementList* list = first_) {
    first_ = list->next_;
    delete list;
  }
}

}  // namespace Obj
