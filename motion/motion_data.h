#pragma once
// The samples of a motion: one sample as a storable element, and the storable sequence of
// them that a motion keeps for its raw and its processed samples.

#include "motion/lm_types.h"
#include "motion/persist_list.h"

namespace lm {

// One sample: the client's three floats first, then the persistent part.
class motionElement : public lmAccState, public virtual ZiDivu::persistent {
  ZIDIVU_STORABLE(motionElement)

 public:
  static const char* typeName() { return "motionElement"; }

  // Zero components: a default element is read into before it is used.
  motionElement() : lmAccState{0.0f, 0.0f, 0.0f} {}
  motionElement(const motionElement& other) : ZiDivu::persistent(), lmAccState(other) {}
  explicit motionElement(const lmAccState& sample) : lmAccState(sample) {}
  motionElement& operator=(const motionElement& other) {
    return *this = static_cast<const lmAccState&>(other);
  }
  motionElement& operator=(const lmAccState& sample) {
    accX = sample.accX;
    accY = sample.accY;
    accZ = sample.accZ;
    return *this;
  }

  // "accX", "accY", "accZ".
  void persist(ZiDivu::archive& into) override;
};

// A sequence of samples. Stored as "size" and, when not empty, "data".
class motionData final : public ZiDivu::consolePersistList<motionElement> {
  ZIDIVU_STORABLE(motionData)

 public:
  static const char* typeName() { return "motionData"; }
};

}  // namespace lm
