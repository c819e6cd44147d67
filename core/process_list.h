#pragma once
// The output side of walks and queries: a bounded list that a query fills with what it
// found, and the answer a walk's callback gives to go on or stop.

#include <cstdint>

#include "core/mem.h"

namespace Tsk {

// What a walk callback answers.
enum class ProcessFuncResult : int {
  Continue = 0,
  Stop = 1,
};

// A bounded list of item pointers. The array comes from the allocator current when the
// list is made, and goes with the list. Appending past the capacity fails and keeps what
// is there.
template <class T>
class ProcessList {
 public:
  // A capacity the array could not be had for (or a negative one) gives a list of capacity 0.
  explicit ProcessList(int capacity) {
    if (capacity > 0) {
      items_ = Mem::NewArray<T*>(static_cast<size_t>(capacity));
      capacity_ = items_ != nullptr ? capacity : 0;
    }
  }
  ~ProcessList() { Mem::DeleteArray(items_); }
  ProcessList(const ProcessList&) = delete;
  ProcessList& operator=(const ProcessList&) = delete;

  // False, with nothing changed, when the list is full.
  bool Append(T* item) {
    if (count_ >= capacity_) return false;
    items_[count_++] = item;
    return true;
  }
  void Clear() { count_ = 0; }
  // Index in [0, GetCount()).
  void Set(int index, T* item) { items_[index] = item; }

  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  bool IsFull() const { return count_ >= capacity_; }
  // Index in [0, GetCount()).
  T* Get(int index) const { return items_[index]; }

  T* const* begin() const { return items_; }
  T* const* end() const { return items_ + count_; }

 private:
  T** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace Tsk
