/*
 * Drives one accelerometer tracker. update first drops doubled reports, then feeds the sample to
 * recording, classification, or both. Recording appends raw samples to the target motion and,
 * whenever its resampler emits, the resampled sample and its raw index. Classification sends each
 * resampler output to the classifier's smoothed update and otherwise lets the classifier work
 * through its queue. The state from allocateState lives from beginClassify to endClassify.
 */
#include "motion/acc.h"

#include "motion/motion.h"
#include "motion/motion_classifier.h"

namespace lm {

acc::acc(int32_t controllerType) : controllerType_(controllerType) {}

bool acc::passes_repeat_filter(const lmAccState& sample) {
  const bool repeat = sample.accX == lastDistinct_.accX && sample.accY == lastDistinct_.accY &&
                      sample.accZ == lastDistinct_.accZ;
  if (!repeat) lastDistinct_ = sample;
  // A repeat right after a new report that itself followed a repeat is a doubled report.
  const bool doubled = repeat && repeatHistory_ == 2;
  // The previous repeat bit shifts into bit 1 and this update's flag goes into bit 0. For example,
  // a repeat gives 1 and a new report gives 2. A following repeat is then dropped, and the history
  // becomes 1.
  repeatHistory_ = ((repeatHistory_ * 2) & 2) + (repeat ? 1 : 0);
  return !doubled;
}

void acc::update(const lmAccState& sample) {
  if (!passes_repeat_filter(sample)) return;
  if (recording()) record(sample);
  if (classifying()) classify_sample(sample);
}

void acc::record(const lmAccState& sample) {
  // At the raw limit the sample is neither stored nor resampled.
  if (target_->getRaw().size() >= motion::maxMotionElements) return;
  target_->getRaw().push_back(sample);
  if (recordingResampler_.write(sample)) take_recorded_output();
}

void acc::take_recorded_output() {
  const int32_t index = recordingResampler_.outputIndex();
  recordingResampler_.clearOutput();
  target_->getProc().push_back(recordingResampler_.outputSample());
  target_->getProc2RawMap().push_back(index);
}

void acc::classify_sample(const lmAccState& sample) {
  if (classificationResampler_.write(sample)) {
    classificationResampler_.clearOutput();
    classifier_->smoothedUpdate(state_, classificationResampler_.outputSample(), false);
  } else {
    classifier_->processQueue(state_, false, false);
  }
}

void acc::startRecording(motion* target) {
  target_ = target;
  if (target_ != nullptr) target_->setControllerType(controllerType_);
  recordingResampler_.reset();
}

void acc::stopRecording() {
  if (!recording()) return;
  // With no processed sample yet, the flush is skipped.
  if (!target_->getProc().empty() && recordingResampler_.flush()) take_recorded_output();
  target_ = nullptr;
}

void acc::beginClassify(motionClassifier* classifier) {
  if (classifier == nullptr || classifier_ != nullptr) return;
  // Without a state there is no classification to end: the tracker stays free.
  state_ = classifier->allocateState();
  if (state_ == nullptr) return;
  classifier_ = classifier;
  classificationResampler_.reset();
}

int16_t acc::endClassify() {
  if (!classifying()) return lmUndeterminedClass;
  if (classificationResampler_.flush()) {
    classificationResampler_.clearOutput();
    classifier_->smoothedUpdate(state_, classificationResampler_.outputSample(), false);
  }
  classifier_->processQueue(state_, false, true);
  const int16_t classId = classifier_->classify(state_);
  // The state goes back to the classifier's pool before both pointers are cleared, so
  // classifying() turns false.
  classifier_->freeState(state_);
  classifier_ = nullptr;
  state_ = nullptr;
  return classId;
}

}  // namespace lm
