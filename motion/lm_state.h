#pragma once
// The library state: every tracker, motion and classifier that the library interface made
// and the client has not deleted, in creation order. The state owns them; what the client
// leaves behind goes when the library closes. Deletes of objects in use, or of objects the
// state does not list, are refused.

#include <cstdint>

#include "motion/heap_vector.h"

namespace lm {

class acc;
class motion;
class motionClassifier;

class lmState {
 public:
  lmState() = default;
  // Deletes the trackers left, then the motions, then the classifiers.
  ~lmState();
  lmState(const lmState&) = delete;
  lmState& operator=(const lmState&) = delete;

  // A new listed tracker for the controller type; null when the heap gives nothing.
  acc* newAcc(int32_t controllerType);
  // Refused while the tracker records or classifies.
  void deleteAcc(acc* tracker);
  // A new listed motion of that name and no class; null when the heap gives nothing.
  motion* newMotion(const char* name);
  // Refused while a tracker records into the motion.
  void deleteMotion(motion* recorded);
  // Lists a loaded classifier; false (the classifier not listed) when the heap gives nothing.
  bool declareClassifier(motionClassifier* classifier);
  // Refused while a tracker classifies with the classifier.
  void deleteClassifier(motionClassifier* classifier);

  void setMemoryCallbackMode(bool on) { memoryCallbackMode_ = on; }
  bool isInMemoryCallbackMode() const { return memoryCallbackMode_; }

  uint32_t getAccCount() const { return trackers_.size(); }
  uint32_t getMotionCount() const { return motions_.size(); }
  uint32_t getClassifierCount() const { return classifiers_.size(); }

 private:
  ZiDivu::heapVector<acc*> trackers_;
  ZiDivu::heapVector<motion*> motions_;
  ZiDivu::heapVector<motionClassifier*> classifiers_;
  bool memoryCallbackMode_ = false;
};

}  // namespace lm
