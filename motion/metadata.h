#pragma once
// The name of a motion or a motion set.

#include "motion/persistent.h"
#include "motion/sstring.h"

namespace lm {

class metadata final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(metadata)

 public:
  static const char* typeName() { return "metadata"; }

  metadata() = default;
  // A copy of the text; an empty name when the heap cannot hold it.
  explicit metadata(const char* name);
  metadata(const metadata& other);
  metadata& operator=(const metadata&) = delete;

  const char* getName() const { return name_.c_str(); }

  // "name".
  void persist(ZiDivu::archive& into) override;

 private:
  ZiDivu::sstring name_;
};

}  // namespace lm
