#pragma once
// A one-word counted reference to a movable machine object: it keeps the object's handle
// id, never its address, so it stays good when the heap is compacted. While it holds an
// id it counts one reference, which makes the object a root for the collector.

#include <concepts>
#include <cstdint>
#include <utility>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qelvm_handle_space.h"

namespace Qel {

template <typename T>
class HBHandle {
 public:
  HBHandle() = default;
  // Takes the slot and counts one reference.
  explicit HBHandle(uint32_t slot) { Assign(slot); }
  HBHandle(const HBHandle& other) { Assign(other.slot_); }
  HBHandle(HBHandle&& other) noexcept : slot_(std::exchange(other.slot_, 0)) {}
  // A handle of a derived object serves where its interface is asked for.
  template <typename U>
    requires std::derived_from<U, T>
  HBHandle(const HBHandle<U>& other) {
    Assign(other.GetHandle());
  }
  template <typename U>
    requires std::derived_from<U, T>
  HBHandle(HBHandle<U>&& other) noexcept : slot_(other.Detach()) {}
  ~HBHandle() { Release(); }

  HBHandle& operator=(const HBHandle& other) {
    Assign(other.slot_);
    return *this;
  }
  HBHandle& operator=(HBHandle&& other) noexcept {
    if (this != &other) {
      Release();
      slot_ = std::exchange(other.slot_, 0);
    }
    return *this;
  }

  // A handle over a reference the caller has already counted (a factory's result).
  static HBHandle Adopt(uint32_t slot) {
    HBHandle handle;
    handle.slot_ = slot;
    return handle;
  }

  // Releases the old object's reference and counts one on the new one; taking the slot
  // already held changes no count.
  void Assign(uint32_t slot) {
    if (slot == slot_) return;
    const uint32_t old = slot_;
    slot_ = slot;
    Qelvm::HandleSpace::Acquire(slot_);
    Qelvm::HandleSpace::Release(old);
  }
  void Release() { Qelvm::HandleSpace::Release(std::exchange(slot_, 0)); }
  // Gives the counted reference to the caller and becomes empty.
  uint32_t Detach() { return std::exchange(slot_, 0); }

  uint32_t GetHandle() const { return slot_; }
  // The object's current address; valid until the heap is next compacted.
  T* Get() const { return static_cast<T*>(Qelvm::HandleSpace::Object(slot_)); }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return slot_ != 0; }

 private:
  uint32_t slot_ = 0;
};

}  // namespace Qel
