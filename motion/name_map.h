#pragma once
// The names of a classifier's classes: the name of class id i at index i. Stored as
// "names".

#include <cstdint>

#include "motion/persist_list.h"
#include "motion/sstring.h"

namespace lm {

class nameMap final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(nameMap)

 public:
  static const char* typeName() { return "nameMap"; }

  // The name of a class id; null for an id below 0 or not below the number of names.
  const char* getName(int16_t classId) const;
  int32_t getCount() const { return static_cast<int32_t>(names_.size()); }
  // Appends a name (the next class id); false when the heap cannot hold it.
  bool addName(const char* name);

  void persist(ZiDivu::archive& into) override;

 private:
  ZiDivu::consolePersistList<ZiDivu::sstring> names_;
};

}  // namespace lm
