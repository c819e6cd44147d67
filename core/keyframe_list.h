#pragma once
// A key-framed curve: a key count and the keys, in time order. Each user samples it by its
// own rule.

#include <cstdint>

namespace Lerp {

template <class T>
struct Item {
  uint32_t time;  // milliseconds
  T value;
};

template <class T>
struct KeyframeList {
  uint32_t count;
  Item<T>* items;
};

}  // namespace Lerp
