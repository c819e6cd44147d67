#pragma once
// The base of every classifier: the virtual interface through which trackers classify and
// the library interface masks and names classes, and what all classifiers share: the
// class names, the move mask that excludes classes from recognition, a pool of reusable
// classification states, the tunable flag and the controller type. A class is identified
// by its index in the name map; lmUndeterminedClass means none.
//
// The base works as a classifier of no classes: it makes no states, so classifying with
// it answers lmUndeterminedClass. Stored as "labelNames" (the name map, owned),
// "isTunable" and, in data of revision 35352 on, "controllerType". A derived classifier
// stores these as its first field, "@motionClassifier".

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/lm_types.h"
#include "motion/name_map.h"
#include "motion/persistent.h"

namespace lm {

class motion;
class motionClassifier;

// The state of one classification run, made by the classifier and pooled by it.
class motionClassificationState {
 public:
  explicit motionClassificationState(const motionClassifier* classifier)
      : classifier_(classifier) {}
  virtual ~motionClassificationState() = default;
  motionClassificationState(const motionClassificationState&) = delete;
  motionClassificationState& operator=(const motionClassificationState&) = delete;

  // Makes the state ready for a new run.
  virtual void reset() = 0;

  int16_t getPoolIndex() const { return poolIndex_; }
  const motionClassifier* getClassifier() const { return classifier_; }

 private:
  friend class motionClassifier;

  int16_t poolIndex_ = -1;  // -1 until the state is pooled; then fixed
  const motionClassifier* classifier_;
};

class motionClassifier : public ZiDivu::persistent {
  ZIDIVU_STORABLE(motionClassifier)

 public:
  static const char* typeName() { return "motionClassifier"; }

  // The first data revision that stores the controller type.
  static constexpr uint32_t controllerTypeRevision = 35352;

  motionClassifier();
  ~motionClassifier() override;
  motionClassifier(const motionClassifier&) = delete;
  motionClassifier& operator=(const motionClassifier&) = delete;

  void persist(ZiDivu::archive& into) override;

  // A state for a new run: the last one freed, else a new one from newState; reset. Null
  // when the classifier makes no states (or the heap gives out).
  virtual motionClassificationState* allocateState() const;
  // Returns a state of this classifier to the pool; null is ignored.
  virtual void freeState(motionClassificationState* state) const;
  // Feeds one sample into a run.
  virtual void update(motionClassificationState* state, const lmAccState& sample, bool noRejection);
  virtual void smoothedUpdate(motionClassificationState* state, const lmAccState& sample,
                              bool noRejection);
  // Goes on with work queued by earlier samples; all of it when drainQueue is set.
  virtual void processQueue(motionClassificationState* state, bool noRejection, bool drainQueue);
  virtual int16_t classify(motionClassificationState* state) const;
  // Only the incremental classifiers answer these two; the base halts.
  virtual float getClassScore(motionClassificationState* state, int16_t classId) const;
  virtual int16_t getBestGuessSoFarClassification(motionClassificationState* state,
                                                  int32_t which) const;
  virtual bool getIsTunable() const { return isTunable_; }
  virtual void setIsTunable(bool tunable) { isTunable_ = tunable; }
  virtual int32_t tune(const motion* example, int16_t classId, uint32_t maxUserArrays);
  virtual void setSlack(int16_t classId, float slack);
  virtual float getSlack(int16_t classId) const;
  // Classifies a stored motion: every processed sample through update, then classify.
  virtual int16_t classifyMotion(const motion& performed);
  // True only when the mask has a byte per class and the class's byte is 0.
  virtual bool motionClassIsMasked(int16_t classId) const;
  // Excludes a valid class id from recognition (callers check the id first).
  virtual void maskMotionClass(int16_t classId) const;
  virtual void resetMoveMask() const { moveMask_.clear(); }
  // States in use: made, and not freed since.
  virtual int32_t getAllocatedGCStatesCount() const;
  // A new state bound to this classifier; the base makes none.
  virtual motionClassificationState* newState() const;
  virtual const ZiDivu::heapVector<uint8_t>& getMoveMask() const { return moveMask_; }
  // Copies count bytes into the mask (1 allowed, 0 masked); false when the heap cannot
  // hold them (the mask is then empty).
  virtual bool setMoveMask(const uint8_t* mask, uint32_t count);
  virtual int32_t getMoveMaskSize() const { return static_cast<int32_t>(moveMask_.size()); }
  virtual int32_t getControllerType() const { return controllerType_; }
  virtual void setControllerType(int32_t type) { controllerType_ = type; }

  // True for 0 <= classId < the number of names.
  bool validateClassID(int16_t classId) const;
  // The class names; null only after a load that stored none.
  nameMap* getLabelNames() const { return labelNames_; }
  int32_t getClassCount() const { return labelNames_ != nullptr ? labelNames_->getCount() : 0; }

 private:
  // Every state this classifier made (owned), and the pool indices of those not in use,
  // used as a stack. Classifying does not count as changing the classifier.
  mutable ZiDivu::heapVector<motionClassificationState*> statePool_;
  mutable ZiDivu::heapVector<int16_t> freeSlots_;
  // One byte per class id: 1 allowed, 0 masked; empty: nothing masked.
  mutable ZiDivu::heapVector<uint8_t> moveMask_;
  nameMap* labelNames_;  // owned
  bool isTunable_ = false;
  int32_t controllerType_ = -1;
};

}  // namespace lm
