#pragma once
// The formatters' view of the values of one field: a walk over its elements, which may lie
// in one plain array so that a formatter can move them as one block.

#include <cstdint>

#include "motion/heap.h"

namespace ZiDivu {

template <class T>
class iterator {
 public:
  virtual ~iterator() = default;
  // True when past the last element.
  virtual bool done() const = 0;
  virtual T& operator*() = 0;
  virtual iterator& operator++() = 0;
  virtual iterator& operator--() = 0;
  virtual int32_t getCount() const = 0;
  // True when the elements from the current one on lie in one array of getCount() elements.
  virtual bool contiguous() const { return false; }
};

// The iterator over a plain array.
template <class T>
class arrayIterator final : public iterator<T> {
 public:
  arrayIterator(T* first, int32_t count) : current_(first), end_(first + count), count_(count) {}

  bool done() const override { return current_ == end_; }
  T& operator*() override { return *current_; }
  arrayIterator& operator++() override {
    ++current_;
    return *this;
  }
  arrayIterator& operator--() override {
    --current_;
    return *this;
  }
  int32_t getCount() const override { return count_; }
  bool contiguous() const override { return true; }
  // A new iterator on the library heap over the elements from the current one on (null
  // when the heap gives nothing); the caller deletes it.
  arrayIterator* newCopy() const {
    return heapNew<arrayIterator>(current_, static_cast<int32_t>(end_ - current_));
  }

 private:
  T* current_;
  T* end_;
  int32_t count_;
};

}  // namespace ZiDivu
