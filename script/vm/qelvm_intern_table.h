#pragma once
// The hash table of the string and identifier banks: a table of bucket heads from the
// machine's general memory, each the handle id of the newest entry whose checksum falls
// in the bucket, the entries chained through their own next ids. Entries live in the item
// heap and are reached through their handles, so the table survives compaction.
//
// An entry type offers CRC(), Next(), NextLink() (the address of its next id),
// SetNext(id), MarkWord(), ClearMark(), RefCount() and Delete().

#include <cstdint>
#include <cstring>

#include "script/vm/qelvm_machine.h"
#include "script/vm/vur_memory.h"

namespace Qelvm {

template <typename Entry>
class InternTable {
 public:
  explicit InternTable(Machine* machine) : machine_(machine) {}
  InternTable(const InternTable&) = delete;
  InternTable& operator=(const InternTable&) = delete;
  // Deletes every entry, referenced or not, and the table.
  ~InternTable() {
    for (int b = 0; b < count_; ++b) {
      for (uint32_t id = buckets_[b]; id;) {
        Entry* entry = At(id);
        id = entry->Next();
        entry->Delete();
      }
    }
    if (buckets_) machine_->BaseMemory().Free(buckets_);
  }

  // Allocates and zeroes count buckets; false when a table exists, count is not positive
  // or memory runs out.
  bool Init(int count) {
    if (buckets_ || count <= 0) return false;
    const uint64_t bytes = uint64_t(count) * sizeof(uint32_t);
    if (bytes > UINT32_MAX) return false;
    buckets_ = static_cast<uint32_t*>(machine_->BaseMemory().Allocate(
        static_cast<unsigned>(bytes), VUR::MemFlag::AlignAtLeast(0, alignof(uint32_t))));
    if (!buckets_) return false;
    std::memset(buckets_, 0, static_cast<size_t>(bytes));
    count_ = count;
    return true;
  }
  bool Exists() const { return buckets_ != nullptr; }
  int BucketCount() const { return count_; }

  Entry* At(uint32_t id) const { return static_cast<Entry*>(machine_->Object(id)); }

  // The first entry of the checksum's bucket that satisfies match(entry), or 0.
  template <typename Match>
  uint32_t Find(uint32_t checksum, Match match) const {
    if (!buckets_) return 0;
    for (uint32_t id = buckets_[checksum % count_]; id;) {
      const Entry* entry = At(id);
      if (entry->CRC() == checksum && match(*entry)) return id;
      id = entry->Next();
    }
    return 0;
  }

  // Links a new entry at the head of its bucket.
  void Push(uint32_t id, Entry& entry) {
    uint32_t& head = buckets_[entry.CRC() % count_];
    entry.SetNext(head);
    head = id;
  }

  // Frees every entry that is neither referenced nor marked, and clears the marks of the
  // rest; answers how many were freed.
  int Flush() {
    int freed = 0;
    for (int b = 0; b < count_; ++b) {
      uint32_t* link = &buckets_[b];
      while (uint32_t id = *link) {
        Entry* entry = At(id);
        if (entry->RefCount() == 0 && entry->MarkWord() == 0) {
          *link = entry->Next();
          entry->Delete();
          ++freed;
        } else {
          entry->ClearMark();
          link = entry->NextLink();
        }
      }
    }
    return freed;
  }

  // Calls visit(id, entry) for every entry, bucket by bucket.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (int b = 0; b < count_; ++b) {
      for (uint32_t id = buckets_[b]; id;) {
        const Entry* entry = At(id);
        visit(id, *entry);
        id = entry->Next();
      }
    }
  }

 private:
  Machine* machine_;
  uint32_t* buckets_ = nullptr;
  int count_ = 0;
};

}  // namespace Qelvm
