#pragma once
// A pool of small integer ids 0 .. count - 1 kept as a free list of links in one array:
// entry i names the id free after i, and a taken id's entry names the id itself (a free
// list never links an id to itself). Taking pops the head; releasing pushes the id back,
// so the most recently released id is handed out next. The largest value of the type
// means "none". Pools of this kind are built by static constructors before the memory
// manager exists, so the array comes from the C library heap.

#include <cstdint>
#include <limits>
#include <memory>

namespace Mem {

template <class T>
class IDPool {
 public:
  static constexpr T kNone = std::numeric_limits<T>::max();

  // Ids 0 .. count - 1, all free; count is at most kNone.
  explicit IDPool(T count) : links_(new T[count]), count_(count), head_(count > 0 ? 0 : kNone) {
    for (T i = 0; i < count; ++i) {
      links_[i] = i + 1 < count ? static_cast<T>(i + 1) : kNone;
    }
  }

  // The next free id, or kNone when all are taken.
  T Take() {
    const T id = head_;
    if (id == kNone) return id;
    head_ = links_[id];
    links_[id] = id;
    return id;
  }

  // Gives an id back; kNone, ids outside the pool and ids already free are ignored (a
  // second push of a free id would make the list a cycle).
  void Release(T id) {
    if (id >= count_ || links_[id] != id) return;
    links_[id] = head_;
    head_ = id;
  }

  T GetCount() const { return count_; }

 private:
  std::unique_ptr<T[]> links_;
  T count_;
  T head_;
};

}  // namespace Mem
