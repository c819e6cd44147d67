#pragma once
// A fixed-capacity stack of values in an array allocated once.

namespace Stack {

template <class T>
class Stack {
 public:
  explicit Stack(int capacity) : m_capacity(capacity > 0 ? capacity : 0) {
    if (m_capacity > 0) {
      m_items = new T[m_capacity];
    }
  }
  ~Stack() {
    delete[] m_items;
    m_top = -1;
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Copies the value on top; false when the stack already holds `capacity` values.
  bool Push(const T* value) {
    if (m_top + 1 >= m_capacity) {
      return false;
    }
    m_items[++m_top] = *value;
    return true;
  }

  // Removes the top value, copying it to `out` unless that is null; false when empty.
  bool Pop(T* out) {
    if (m_top < 0) {
      return false;
    }
    if (out != nullptr) {
      *out = m_items[m_top];
    }
    --m_top;
    return true;
  }

  // Copies the top value without removing it; false when empty.
  bool Top(T* out) const {
    if (m_top < 0) {
      return false;
    }
    *out = m_items[m_top];
    return true;
  }

 private:
  int m_top = -1;
  int m_capacity;
  T* m_items = nullptr;
};

}  // namespace Stack
