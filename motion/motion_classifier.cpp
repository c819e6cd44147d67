/*
 * Provides the shared part of a classifier: an owned label-name map, a pool of classification
 * states reused through a free list, a per-class move mask, and storage of the map, the tunable
 * flag and the controller type. States are taken with allocateState and given back with freeState,
 * and classifyMotion runs one over a motion's processed samples. The base newState, update steps,
 * classify, tuning and slack only warn and return fixed values.
 */
#include "motion/motion_classifier.h"

#include "motion/archive.h"
#include "motion/console.h"
#include "motion/motion.h"

namespace lm {
namespace {

void not_implemented() { ZiDivu::consoleExceptionUtil::ignoref("Not implemented"); }

}  // namespace

motionClassifier::motionClassifier() : labelNames_(ZiDivu::heapNew<nameMap>()) {}

motionClassifier::~motionClassifier() {
  // Pool and free list differ in length exactly when states are still out; all pooled states are
  // deleted either way.
  if (statePool_.size() != freeSlots_.size()) {
    ZiDivu::consoleExceptionUtil::ignoref(
        "Allocated classifier state mismatch. Missing lmEndClassify calls?");
  }
  for (motionClassificationState* state : statePool_) ZiDivu::heapDelete(state);
  ZiDivu::heapDelete(labelNames_);
}

void motionClassifier::persist(ZiDivu::archive& into) {
  // Reading deletes the name map held first.
  into.persistOwned("labelNames", labelNames_);
  into.persist("isTunable", isTunable_);
  // Archives older than controllerTypeRevision hold no controllerType. Reading one sets -1, and
  // writing one leaves the field out.
  if (into.getVersion().versionID >= controllerTypeRevision) {
    into.persist("controllerType", controllerType_);
  } else if (into.isReading()) {
    controllerType_ = -1;
  }
}

// ---- states ------------------------------------------------------------------------------

motionClassificationState* motionClassifier::allocateState() const {
  motionClassificationState* state = nullptr;
  if (freeSlots_.size() > 0) {
    // Free slots are reused last in, first out; each slot holds a state's pool index.
    state = statePool_[static_cast<uint32_t>(freeSlots_[freeSlots_.size() - 1])];
    freeSlots_.pop();
  } else {
    // A pool index is an int16.
    if (statePool_.size() > INT16_MAX) return nullptr;
    state = newState();
    if (state == nullptr) return nullptr;  // no states: the run classifies nothing
    // Its index is the position it is about to take in the pool.
    state->poolIndex_ = static_cast<int16_t>(statePool_.size());
    if (!statePool_.push(state)) {
      ZiDivu::heapDelete(state);
      return nullptr;
    }
  }
  // Reset on both paths, so a reused state starts like a new one.
  state->reset();
  return state;
}

void motionClassifier::freeState(motionClassificationState* state) const {
  if (state == nullptr) return;
  // The state stays in the pool; only its index goes back on the free list.
  freeSlots_.push(state->poolIndex_);
}

int32_t motionClassifier::getAllocatedGCStatesCount() const {
  // Counts the states handed out and not yet freed; e.g. 3 made and 1 freed gives 2.
  return static_cast<int32_t>(statePool_.size()) - static_cast<int32_t>(freeSlots_.size());
}

motionClassificationState* motionClassifier::newState() const {
  not_implemented();
  return nullptr;
}

// ---- classification ----------------------------------------------------------------------

void motionClassifier::update(motionClassificationState* /*state*/, const lmAccState& /*sample*/,
                              bool /*noRejection*/) {
  not_implemented();
}

void motionClassifier::smoothedUpdate(motionClassificationState* /*state*/,
                                      const lmAccState& /*sample*/, bool /*noRejection*/) {
  not_implemented();
}

void motionClassifier::processQueue(motionClassificationState* /*state*/, bool /*noRejection*/,
                                    bool /*drainQueue*/) {
  not_implemented();
}

int16_t motionClassifier::classify(motionClassificationState* /*state*/) const {
  not_implemented();
  return 0;
}

float motionClassifier::getClassScore(motionClassificationState* /*state*/,
                                      int16_t /*classId*/) const {
  ZiDivu::raiseError("motionClassifier", 146,
                     "getClassScore Not implemented is Gaussian_INCREMENTAL turned on?");
}

int16_t motionClassifier::getBestGuessSoFarClassification(motionClassificationState* /*state*/,
                                                          int32_t /*which*/) const {
  ZiDivu::raiseError("motionClassifier", 151,
                     "getBestGuessSoFar Not implemented, is Gaussian_INCREMENTAL turned on?");
}

int16_t motionClassifier::classifyMotion(const motion& performed) {
  motionClassificationState* state = allocateState();
  // Without a state no sample is fed, and the motion counts as unrecognised.
  if (state == nullptr) return lmUndeterminedClass;
  // Every processed sample goes in with rejection left on.
  for (const motionElement& sample : performed.getProc()) update(state, sample, false);
  const int16_t classId = classify(state);
  freeState(state);
  return classId;
}

// ---- tuning ------------------------------------------------------------------------------

int32_t motionClassifier::tune(const motion* /*example*/, int16_t /*classId*/,
                               uint32_t /*maxUserArrays*/) {
  not_implemented();
  return 0;
}

void motionClassifier::setSlack(int16_t /*classId*/, float /*slack*/) { not_implemented(); }

float motionClassifier::getSlack(int16_t /*classId*/) const {
  not_implemented();
  return -1.0f;
}

// ---- classes and the move mask -----------------------------------------------------------

bool motionClassifier::validateClassID(int16_t classId) const {
  if (classId < 0) {
    ZiDivu::consoleExceptionUtil::ignoref("Class ID is not valid. (Must be a positive value)");
    return false;
  }
  if (classId >= getClassCount()) {
    ZiDivu::consoleExceptionUtil::ignoref("Class ID is invalid for this classifier.");
    return false;
  }
  return true;
}

bool motionClassifier::motionClassIsMasked(int16_t classId) const {
  // A mask counts only when it has one entry per class; e.g. {1, 0, 1} over 3 classes masks class
  // 1, and the same mask over 4 classes masks nothing.
  if (moveMask_.size() == 0 || static_cast<int32_t>(moveMask_.size()) != getClassCount()) {
    return false;
  }
  if (classId < 0 || classId >= getClassCount()) return false;
  return moveMask_[static_cast<uint32_t>(classId)] == 0;
}

void motionClassifier::maskMotionClass(int16_t classId) const {
  if (moveMask_.size() == 0) {
    // The first masking builds an all-ones mask of getClassCount() entries. If the heap fails
    // midway, the mask is emptied and nothing is masked.
    for (int32_t i = 0; i < getClassCount(); ++i) {
      if (!moveMask_.push(1)) {
        moveMask_.clear();
        return;
      }
    }
  }
  if (classId >= 0 && static_cast<uint32_t>(classId) < moveMask_.size()) {
    moveMask_[static_cast<uint32_t>(classId)] = 0;
  }
}

bool motionClassifier::setMoveMask(const uint8_t* mask, uint32_t count) {
  // mask must hold count bytes; a count of 0 leaves an empty mask, which masks nothing.
  moveMask_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    // A failed push empties the mask rather than leaving part of it.
    if (!moveMask_.push(mask[i])) {
      moveMask_.clear();
      return false;
    }
  }
  return true;
}

}  // namespace lm
