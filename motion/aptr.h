#pragma once
// A shared owning pointer whose object and count live on the library heap: the last share
// released deletes the object.

#include <cstdint>
#include <utility>

#include "motion/heap.h"

namespace ZiDivu {

template <class T>
class aptr {
 public:
  aptr() = default;
  // Takes an object made by heapNew. When the count cannot be made the object is deleted
  // at once and the pointer stays empty.
  explicit aptr(T* object) {
    if (object == nullptr) return;
    count_ = heapNew<int32_t>(1);
    if (count_ == nullptr) {
      heapDelete(object);
      return;
    }
    object_ = object;
  }
  aptr(const aptr& other) : object_(other.object_), count_(other.count_) {
    if (count_ != nullptr) ++*count_;
  }
  aptr(aptr&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)),
        count_(std::exchange(other.count_, nullptr)) {}
  aptr& operator=(aptr other) noexcept {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~aptr() { release(); }

  // Gives up this share; the last one deletes the object and the count.
  void release() {
    if (count_ != nullptr && --*count_ == 0) {
      heapDelete(object_);
      heapDelete(count_);
    }
    object_ = nullptr;
    count_ = nullptr;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  int32_t useCount() const { return count_ != nullptr ? *count_ : 0; }

 private:
  T* object_ = nullptr;
  int32_t* count_ = nullptr;
};

}  // namespace ZiDivu
