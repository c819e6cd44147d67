#pragma once
// A pool of small integer ids 0 .. count - 1 kept as a free list of links in one array:
// entry i names the id free after i. Taking pops the head; releasing pushes the id back,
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
  explicit IDPool(T count) : m_links(new T[count]), m_count(count), m_head(count > 0 ? 0 : kNone) {
    for (T i = 0; i < count; ++i) {
      m_links[i] = i + 1 < count ? static_cast<T>(i + 1) : kNone;
    }
  }

  // The next free id, or kNone when all are taken.
  T Take() {
    const T id = m_head;
    if (id != kNone) m_head = m_links[id];
    return id;
  }

  // Gives an id back; kNone and ids outside the pool are ignored.
  void Release(T id) {
    if (id >= m_count) return;
    m_links[id] = m_head;
    m_head = id;
  }

  T GetCount() const { return m_count; }

 private:
  std::unique_ptr<T[]> m_links;
  T m_count;
  T m_head;
};

}  // namespace Mem
