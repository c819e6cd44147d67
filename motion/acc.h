#pragma once
// An accelerometer tracker: follows one controller while a motion is performed. The client
// feeds it every acceleration sample; the tracker drops the second copy of a report that
// the controller repeated, then records the sample into a motion, classifies the motion as
// it happens, or both. Each use resamples the raw stream through its own adaptive
// resampler: a recording keeps the raw samples (up to a limit) and the resampled ones, and
// a classification passes the resampled ones to its classifier.

#include <cstdint>

#include "motion/lm_types.h"
#include "motion/rand_iter.h"

namespace lm {

class motion;
class motionClassificationState;
class motionClassifier;

class acc final {
 public:
  // The controller type goes into every motion the tracker records (the game: 1 nunchuk,
  // 0 remote).
  explicit acc(int32_t controllerType);
  acc(const acc&) = delete;
  acc& operator=(const acc&) = delete;

  void update(const lmAccState& sample);

  // Records into target from now on (a target held is let go), which the tracker does not
  // own.
  void startRecording(motion* target);
  // Adds what the recording resampler still holds and lets the target go.
  void stopRecording();
  bool recording() const { return target_ != nullptr; }
  const motion* getRecordingTarget() const { return target_; }

  // Starts a classification with the classifier, unless one runs or the classifier gives
  // no state.
  void beginClassify(motionClassifier* classifier);
  // Ends it: the last resampled sample, the rest of the classifier's queued work, then its
  // decision. lmUndeterminedClass when no classification runs.
  int16_t endClassify();
  bool classifying() const { return classifier_ != nullptr && state_ != nullptr; }
  const motionClassifier* getClassifier() const { return classifier_; }

  int32_t getControllerType() const { return controllerType_; }
  const randIter& getClassificationResampler() const { return classificationResampler_; }
  const randIter& getRecordingResampler() const { return recordingResampler_; }

 private:
  // False for the second copy of a repeated report.
  bool passes_repeat_filter(const lmAccState& sample);
  void record(const lmAccState& sample);
  // Moves the recording resampler's output into the target's processed samples.
  void take_recorded_output();
  void classify_sample(const lmAccState& sample);

  int32_t controllerType_;
  motion* target_ = nullptr;
  motionClassifier* classifier_ = nullptr;
  motionClassificationState* state_ = nullptr;  // in the classifier's pool
  randIter classificationResampler_{randIter::slowRate};
  randIter recordingResampler_{randIter::slowRate};
  lmAccState lastDistinct_{-10.0f, -10.0f, -10.0f};
  // Bit 0: the latest update was a repeat; bit 1: the one before it was.
  uint32_t repeatHistory_ = 0;
};

}  // namespace lm
