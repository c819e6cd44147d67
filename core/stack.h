#pragma once
// A fixed-capacity stack of values in an array taken once from the current allocator.

#include "core/mem.h"

namespace Stack {

template <class T>
class Stack {
 public:
  // A capacity the current allocator cannot hold leaves a stack that refuses every push.
  explicit Stack(int capacity) : capacity_(capacity > 0 ? capacity : 0) {
    if (capacity_ > 0) {
      items_ = Mem::NewArray<T>(static_cast<size_t>(capacity_));
      if (items_ == nullptr) capacity_ = 0;
    }
  }
  ~Stack() {
    Mem::DeleteArray(items_);
    top_ = -1;
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Copies the value on top; false when the stack already holds `capacity` values.
  bool Push(const T* value) {
    if (top_ + 1 >= capacity_) {
      return false;
    }
    items_[++top_] = *value;
    return true;
  }

  // Removes the top value, copying it to `out` unless that is null; false when empty.
  bool Pop(T* out) {
    if (top_ < 0) {
      return false;
    }
    if (out != nullptr) {
      *out = items_[top_];
    }
    --top_;
    return true;
  }

  // Copies the top value without removing it; false when empty.
  bool Top(T* out) const {
    if (top_ < 0) {
      return false;
    }
    *out = items_[top_];
    return true;
  }

 private:
  int top_ = -1;
  int capacity_;
  T* items_ = nullptr;
};

}  // namespace Stack
