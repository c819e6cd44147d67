/*
 * Keeps two parallel vectors: names in index order, and indices sorted by name. Lookup is a binary
 * search, and a new name's index is inserted where that search stopped.
 */
#include "motion/string_to_int_map.h"

#include <cstring>

namespace ZiDivu {

uint32_t stringToIntMap::lower_bound(const char* name) const {
  uint32_t low = 0;
  uint32_t high = sorted_.size();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (std::strcmp(names_[static_cast<uint32_t>(sorted_[middle])], name) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int32_t stringToIntMap::find(const char* name, bool insert) {
  const uint32_t position = lower_bound(name);
  if (position < sorted_.size()) {
    const int32_t index = sorted_[position];
    if (std::strcmp(names_[static_cast<uint32_t>(index)], name) == 0) return index;
  }
  if (!insert || names_.size() >= INT32_MAX) return -1;
  const int32_t index = static_cast<int32_t>(names_.size());
  if (!names_.push(name)) return -1;
  // Popping the name keeps both vectors the same length when the sorted insert fails. Inserting b
  // then a gives names b, a and sorted order 1, 0.
  if (!sorted_.insert(position, index)) {
    names_.pop();
    return -1;
  }
  return index;
}

const char* stringToIntMap::getName(int32_t index) const {
  if (index < 0 || index >= getSize()) return nullptr;
  return names_[static_cast<uint32_t>(index)];
}

}  // namespace ZiDivu
