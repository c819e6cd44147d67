#pragma once
// The library's growable array that stores itself: the container of every variable-length
// field. Elements are contiguous, in order, on the library heap. A list of values (basic
// values, strings, objects, nested lists) owns them; a list of object pointers holds the
// pointers only and never deletes what they point to.
//
// Stored as "size" (int32) and, when not empty, "data": the elements as one array field.
// Reading resizes the list to the stored size first; a list of pointers deletes the old
// object of every slot it loads.

#include <cstdint>
#include <new>
#include <utility>

#include "motion/archive.h"
#include "motion/heap.h"
#include "motion/persistent.h"
#include "motion/type_names.h"

namespace ZiDivu {

template <class T>
class consolePersistList : public persistent {
  ZIDIVU_STORABLE(consolePersistList)

 public:
  // "consolePersistList<" + the element's type name + ">".
  static const char* typeName() {
    return composedTypeName<consolePersistList>::get("consolePersistList<", typeNameOf<T>(),
                                                      ">");
  }

  consolePersistList() = default;
  ~consolePersistList() override {
    clear();
    release_storage();
  }
  consolePersistList(consolePersistList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  consolePersistList& operator=(consolePersistList&& other) noexcept {
    swap(other);
    return *this;
  }
  consolePersistList(const consolePersistList&) = delete;
  consolePersistList& operator=(const consolePersistList&) = delete;

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](uint32_t index) { return data_[index]; }
  const T& operator[](uint32_t index) const { return data_[index]; }
  T* data() { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Appends an element made from args; false (nothing changed) when the heap gives nothing.
  template <class... Args>
  bool push_back(Args&&... args) {
    if (size_ == UINT32_MAX) return false;
    if (size_ == capacity_ && !reserve(capacity_ == 0 ? 4 : grown_capacity())) return false;
    ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
    return true;
  }

  // New elements are default values (0, null, empty); surplus ones are destroyed. False
  // (nothing changed) when the heap gives nothing.
  bool resize(uint32_t count) {
    if (count > capacity_ && !reserve(count)) return false;
    while (size_ > count) data_[--size_].~T();
    while (size_ < count) {
      ::new (static_cast<void*>(data_ + size_)) T();
      ++size_;
    }
    return true;
  }

  bool reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    heapmm* h = heap();
    if (h == nullptr) return false;
    T* grown = static_cast<T*>(h->allocateArray(arrayChunkHead{sizeof(T), capacity}, nullptr));
    if (grown == nullptr) return false;
    for (uint32_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(grown + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    release_storage();
    data_ = grown;
    capacity_ = capacity;
    return true;
  }

  // Destroys the elements; the storage stays for reuse.
  void clear() { resize(0); }

  // Removes the element at index (below size); the later ones move down by one.
  void erase(uint32_t index) {
    for (uint32_t i = index; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
    data_[--size_].~T();
  }

  // Replaces the elements by copies of other's: values element by element (strings and
  // nested lists too), pointers as pointers. False (the list left empty) when the heap
  // gives nothing.
  bool assign(const consolePersistList& other) {
    if (&other == this) return true;
    clear();
    if (!resize(other.size_)) return false;
    for (uint32_t i = 0; i < size_; ++i) {
      if (!copy_value(data_[i], other.data_[i])) {
        clear();
        return false;
      }
    }
    return true;
  }

  void swap(consolePersistList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  void persist(archive& into) override {
    if (size_ > INT32_MAX) {
      into.fail();
      return;
    }
    int32_t count = static_cast<int32_t>(size_);
    into.persist("size", count);
    if (into.isReading()) {
      if (into.failed() || !into.checkReadCount(count, storedSizeAtLeast<T>::bytes)) return;
      if (!resize(static_cast<uint32_t>(count))) {
        into.fail();
        return;
      }
    }
    if (count >= 1) into.persistArray("data", data_, count);
  }

 private:
  uint32_t grown_capacity() const {
    return capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2;
  }
  template <class U>
  static bool copy_value(U& to, const U& from) {
    to = from;
    return true;
  }
  static bool copy_value(sstring& to, const sstring& from) {
    return to.assign(from.c_str(), from.length());
  }
  template <class U>
  static bool copy_value(consolePersistList<U>& to, const consolePersistList<U>& from) {
    return to.assign(from);
  }

  void release_storage() {
    if (data_ != nullptr && heap() != nullptr) heap()->deallocateArray(data_, nullptr);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// A stored list is at least its int32 size.
template <class T>
struct storedSizeAtLeast<consolePersistList<T>> {
  static constexpr uint32_t bytes = 4;
};

}  // namespace ZiDivu
