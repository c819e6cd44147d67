#pragma once
// Reference-counted support-library objects and the one-word handle that counts them.

#include <utility>

namespace VUR {

class HandleInterface {
 public:
  virtual void Acquire() { ++count_; }
  // Drops one reference; the last one hands the object to Delete, which decides how it
  // goes away (an object on its creator's stack only resets itself).
  virtual void Release() {
    if (--count_ == 0) Delete();
  }
  virtual void Delete() = 0;
  virtual ~HandleInterface() = default;

  int RefCount() const { return count_; }

 private:
  int count_ = 0;
};

template <typename T>
class Handle {
 public:
  Handle() = default;
  Handle(T* object) { Assign(object); }
  Handle(const Handle& other) { Assign(other.object_); }
  Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~Handle() { Release(); }

  Handle& operator=(const Handle& other) {
    Assign(other.object_);
    return *this;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Handle& operator=(T* object) {
    Assign(object);
    return *this;
  }

  // Taking the object already held changes no count.
  void Assign(T* object) {
    if (object == object_) return;
    T* old = object_;
    object_ = object;
    if (object_) object_->Acquire();
    if (old) old->Release();
  }
  void Release() {
    if (T* old = std::exchange(object_, nullptr)) old->Release();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace VUR
