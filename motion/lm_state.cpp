/*
 * Keeps three heap vectors of owned pointers. Every delete first finds the object by linear
 * search, then checks the trackers for use, and only then unlists and destroys it, so a refused
 * delete leaves both the list and the object untouched.
 */
#include "motion/lm_state.h"

#include "motion/acc.h"
#include "motion/console.h"
#include "motion/motion.h"
#include "motion/motion_classifier.h"

namespace lm {
namespace {

// The position of object in list; -1 when it is not listed.
template <class T>
int64_t position_of(const ZiDivu::heapVector<T*>& list, const T* object) {
  // Returns int64 so that every uint32 index and the -1 for an absent object both fit.
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i] == object) return i;
  }
  return -1;
}

// Removes the entry at index, keeping the order of the others.
template <class T>
void remove_at(ZiDivu::heapVector<T*>& list, uint32_t index) {
  // Shifts the later entries down by one so that order is kept; on a list of one entry this only
  // pops.
  for (uint32_t i = index; i + 1 < list.size(); ++i) list[i] = list[i + 1];
  list.pop();
}

// Makes an object and lists it; null when either fails.
template <class T, class... Args>
T* make_listed(ZiDivu::heapVector<T*>& list, Args... args) {
  T* object = ZiDivu::heapNew<T>(args...);
  if (object == nullptr) return nullptr;
  // An object that could not be listed is destroyed here, since the state would never free it.
  if (!list.push(object)) {
    ZiDivu::heapDelete(object);
    return nullptr;
  }
  return object;
}

}  // namespace

lmState::~lmState() {
  // Each leftover object gets its own warning before it is destroyed.
  for (acc* tracker : trackers_) {
    ZiDivu::consoleExceptionUtil::ignoref("Deleting an (undeleted) accelerometer.");
    ZiDivu::heapDelete(tracker);
  }
  for (motion* recorded : motions_) {
    ZiDivu::consoleExceptionUtil::ignoref("Deleting an (undeleted) motion.");
    ZiDivu::heapDelete(recorded);
  }
  for (motionClassifier* classifier : classifiers_) {
    ZiDivu::consoleExceptionUtil::ignoref("Deleting an (undeleted) classifier object.");
    ZiDivu::heapDelete(classifier);
  }
}

acc* lmState::newAcc(int32_t controllerType) { return make_listed(trackers_, controllerType); }

void lmState::deleteAcc(acc* tracker) {
  const int64_t index = position_of(trackers_, tracker);
  if (index < 0) {
    ZiDivu::consoleExceptionUtil::ignoref("Skipping lmDeleteAcc -- unknown lmAcc.");
    return;
  }
  // Recording is checked before classifying, so a tracker doing both reports the missing
  // lmEndRecording.
  if (tracker->recording()) {
    ZiDivu::consoleExceptionUtil::ignoref(
        "Skipping lmDeleteAcc -- lmAcc in use. Missing lmEndRecording call.");
    return;
  }
  if (tracker->classifying()) {
    ZiDivu::consoleExceptionUtil::ignoref(
        "Skipping lmDeleteAcc -- lmAcc in use. Missing lmEndClassify call.");
    return;
  }
  // position_of gave a non-negative index here, so the cast keeps its value.
  remove_at(trackers_, static_cast<uint32_t>(index));
  ZiDivu::heapDelete(tracker);
}

motion* lmState::newMotion(const char* name) {
  return make_listed(motions_, name, lmUndeterminedClass);
}

void lmState::deleteMotion(motion* recorded) {
  const int64_t index = position_of(motions_, recorded);
  if (index < 0) {
    ZiDivu::consoleExceptionUtil::ignoref("Skipping lmDeleteMotion -- unknown lmMotion.");
    return;
  }
  // A tracker would go on writing into the freed motion.
  for (const acc* tracker : trackers_) {
    if (tracker->getRecordingTarget() == recorded) {
      ZiDivu::consoleExceptionUtil::ignoref(
          "Skipping lmDeleteMotion -- lmMotion in use. Missing lmEndRecording call.");
      return;
    }
  }
  remove_at(motions_, static_cast<uint32_t>(index));
  ZiDivu::heapDelete(recorded);
}

bool lmState::declareClassifier(motionClassifier* classifier) {
  // A null classifier returns false without touching the list. On false the classifier is not
  // listed, so the state will not delete it at close.
  return classifier != nullptr && classifiers_.push(classifier);
}

void lmState::deleteClassifier(motionClassifier* classifier) {
  const int64_t index = position_of(classifiers_, classifier);
  if (index < 0) {
    ZiDivu::consoleExceptionUtil::ignoref("Skipping lmDeleteClassifier -- unknown classifier.");
    return;
  }
  for (const acc* tracker : trackers_) {
    // Unlike deleteMotion, a tracker that still names the classifier but is not classifying does
    // not block the delete.
    if (tracker->classifying() && tracker->getClassifier() == classifier) {
      ZiDivu::consoleExceptionUtil::ignoref(
          "Skipping lmDeleteClassifier -- classifier in use. Missing lmEndClassify call.");
      return;
    }
  }
  remove_at(classifiers_, static_cast<uint32_t>(index));
  ZiDivu::heapDelete(classifier);
}

}  // namespace lm
