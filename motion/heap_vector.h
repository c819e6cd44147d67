#pragma once
// A growable array of plain values (pointers, indices) on the library heap. Growing reports
// failure instead of throwing.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "motion/heap.h"

namespace ZiDivu {

template <class T>
class heapVector {
  static_assert(std::is_trivially_copyable_v<T>, "heapVector holds plain values only");

 public:
  heapVector() = default;
  ~heapVector() { heapDeleteArray(data_); }
  heapVector(const heapVector&) = delete;
  heapVector& operator=(const heapVector&) = delete;

  // Appends value; false (nothing changed) when the heap gives nothing.
  bool push(const T& value) { return insert(size_, value); }

  // Inserts value before position index (0 <= index <= size).
  bool insert(uint32_t index, const T& value) {
    if (size_ == capacity_ && !grow()) return false;
    std::memmove(data_ + index + 1, data_ + index, (size_ - index) * sizeof(T));
    data_[index] = value;
    ++size_;
    return true;
  }

  void pop() { --size_; }
  void clear() { size_ = 0; }
  uint32_t size() const { return size_; }
  T& operator[](uint32_t index) { return data_[index]; }
  const T& operator[](uint32_t index) const { return data_[index]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  bool grow() {
    if (capacity_ > UINT32_MAX / 2) return false;
    const uint32_t capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    T* data = heapNewArray<T>(capacity);
    if (data == nullptr) return false;
    if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(T));
    heapDeleteArray(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace ZiDivu
