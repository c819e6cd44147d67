#pragma once
// A one-word, uncounted reference: the machine handed to the host's hooks. Holding one
// keeps nothing alive; its holder knows the object outlives it.

namespace Qel {

template <typename T>
class PHandle {
 public:
  PHandle() = default;
  // Implicit, so that a hook is called with the object itself.
  PHandle(T* object) : object_(object) {}  // NOLINT(google-explicit-constructor)

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

static_assert(sizeof(PHandle<int>) == sizeof(int*));

}  // namespace Qel
