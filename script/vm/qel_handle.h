#pragma once
// A one-word reference to a fixed machine object. An object that keeps a use count
// (Acquire and Release) is counted while held; reaching zero deletes nothing. An object
// without one, such as the machine itself, is referred to without touching it.

#include <utility>

namespace Qel {

template <typename T>
concept HandleCounted = requires(T* object) {
  object->Acquire();
  object->Release();
};

template <typename T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T* object) : object_(object) { acquire(); }
  Handle(const Handle& other) : object_(other.object_) { acquire(); }
  Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~Handle() { Release(); }

  Handle& operator=(const Handle& other) {
    if (other.object_ != object_) {
      Release();
      object_ = other.object_;
      acquire();
    }
    return *this;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  void Release() {
    T* old = std::exchange(object_, nullptr);
    if constexpr (HandleCounted<T>) {
      if (old) old->Release();
    }
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  void acquire() {
    if constexpr (HandleCounted<T>) {
      if (object_) object_->Acquire();
    }
  }

  T* object_ = nullptr;
};

}  // namespace Qel
