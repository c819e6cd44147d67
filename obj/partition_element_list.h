#pragma once
// The lists in which partitioned elements are filed: per partition (and once more for the
// global elements) a chain of lists, one per base type name of the elements it holds, each
// a chain of entries naming one element and the partition element it is filed through.
// Lists and entries come from the one entry pool; new ones go at the head of their chain.

#include <cstdint>

#include "core/crc.h"
#include "core/mem.h"

namespace Obj {

class BasePartitionElement;
class PartitionableElement;

struct PartitionEntry : public Mem::Allocated {
  PartitionableElement* element = nullptr;
  BasePartitionElement* partition_element = nullptr;
  PartitionEntry* next = nullptr;
};

class PartitionElementList : public Mem::Allocated {
 public:
  explicit PartitionElementList(checksum32 type) : type_(type) {}
  // Deletes the entries.
  ~PartitionElementList();
  PartitionElementList(const PartitionElementList&) = delete;
  PartitionElementList& operator=(const PartitionElementList&) = delete;

  checksum32 GetType() const { return type_; }
  PartitionElementList* GetNext() const { return next_; }
  PartitionEntry* GetFirstEntry() const { return first_; }
  int CountEntries() const;

 private:
  friend class PartitionElementLists;

  checksum32 type_;
  PartitionElementList* next_ = nullptr;
  PartitionEntry* first_ = nullptr;
};

// The chain of lists of one partition, or of the system's global elements.
class PartitionElementLists {
 public:
  // checksum32 of "partition_elements": the entry pool's allocator.
  static constexpr checksum32 kEntryPool = 0x1C95214E;
  static constexpr uint32_t kEntryPoolCount = 11264;
  static constexpr uint32_t kEntrySize =
      sizeof(PartitionEntry) > sizeof(PartitionElementList) ? sizeof(PartitionEntry) : sizeof(PartitionElementList);

  PartitionElementLists() = default;
  ~PartitionElementLists() { Clear(); }
  PartitionElementLists(const PartitionElementLists&) = delete;
  PartitionElementLists& operator=(const PartitionElementLists&) = delete;

  // Files each element of the null-terminated array in the list of its base type name,
  // through the partition element it holds. When the pool runs out the rest stay unfiled:
  // false then.
  bool Add(PartitionableElement* const* elements);
  // Removes the first entry that holds the element from the list of its base type name.
  void RemovePartitionableElement(const PartitionableElement* element);
  // Removes every entry filed through the partition element; emptied lists stay.
  void RemovePartitionElement(const BasePartitionElement* partition_element);
  // Deletes every list and entry.
  void Clear();

  PartitionElementList* GetFirst() const { return first_; }
  PartitionElementList* Find(checksum32 type) const;

  // Calls visit(entry) on every entry, list by list.
  template <class Visit>
  void ForEachEntry(Visit visit) const {
    for (const PartitionElementList* list = first_; list != nullptr; list = list->next_) {
      for (PartitionEntry* entry = list->first_; entry != nullptr; entry = entry->next) visit(*entry);
    }
  }

 private:
  PartitionElementList* find_or_add(checksum32 type);

  PartitionElementList* first_ = nullptr;
};

}  // namespace Obj
