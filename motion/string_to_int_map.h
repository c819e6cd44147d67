#pragma once
// A table of names with dense indices in order of first insertion, looked up by byte-wise
// comparison. Names are referred to, not copied: they must outlive the table.

#include <cstdint>

#include "motion/heap_vector.h"

namespace ZiDivu {

class stringToIntMapBase {
 public:
  virtual ~stringToIntMapBase() = default;
  // find (name, true).
  virtual int32_t add(const char* name) = 0;
  // The index of a known name; an unknown name gets the next index when insert is set,
  // otherwise -1. Also -1 when the heap cannot hold a new name.
  virtual int32_t find(const char* name, bool insert) = 0;
  // find (name, false).
  virtual int32_t getIndex(const char* name) = 0;
  // The name of an index, null outside [0, size).
  virtual const char* getName(int32_t index) const = 0;
  virtual int32_t getSize() const = 0;
};

class stringToIntMap final : public stringToIntMapBase {
 public:
  int32_t add(const char* name) override { return find(name, true); }
  int32_t find(const char* name, bool insert) override;
  int32_t getIndex(const char* name) override { return find(name, false); }
  const char* getName(int32_t index) const override;
  int32_t getSize() const override { return static_cast<int32_t>(names_.size()); }

 private:
  // Position in sorted_ of the first index whose name is not below name.
  uint32_t lower_bound(const char* name) const;

  heapVector<const char*> names_;  // in index order
  heapVector<int32_t> sorted_;     // indices, ordered by their names
};

}  // namespace ZiDivu
