/*
 * Collects class names and heap copies of labelled example motions, then builds a tunable
 * classifier on the library heap whose local cost depends on kind_. build requires at least one
 * example for every class and copies the names into the classifier in id order. It then adds each
 * example as an array with a per-class valid score that valid_score measures against the new
 * classifier itself. Any failure deletes the partial classifier and returns null.
 */
#include "motion/classifier_builder.h"

#include <algorithm>
#include <cfloat>

#include "motion/gaussian_x_motion_classifier_impl.h"
#include "motion/score_function.h"

namespace lm {

classifierBuilder::classifierBuilder(scoring kind) : kind_(kind) {}

classifierBuilder::~classifierBuilder() {
  for (motion* example : examples_) ZiDivu::heapDelete(example);
}

int16_t classifierBuilder::addClass(const char* name) {
  const int32_t next = names_.getCount();
  // Ids run from 0 to 32766, so the 32768th name is refused.
  if (next >= INT16_MAX || !names_.addName(name)) return lmUndeterminedClass;
  return static_cast<int16_t>(next);
}

bool classifierBuilder::addExample(int16_t classId, const motion& example) {
  if (classId < 0 || classId >= names_.getCount() || example.getProc().empty()) return false;
  motion* copy = ZiDivu::heapNew<motion>(example);
  if (copy == nullptr) return false;
  copy->setClassLabel(classId);
  // A copy whose processed sample count differs from the original is dropped.
  if (copy->getProc().size() != example.getProc().size() || !examples_.push_back(copy)) {
    ZiDivu::heapDelete(copy);
    return false;
  }
  return true;
}

uint32_t classifierBuilder::getExampleCount(int16_t classId) const {
  return static_cast<uint32_t>(
      std::count_if(examples_.begin(), examples_.end(),
                    [&](const motion* m) { return m->getClassLabel() == classId; }));
}

float classifierBuilder::valid_score(gaussianXMotionClassifier& classifier, int16_t classId) const {
  float spread = 0.0f;
  for (const motion* example : examples_) {
    if (example->getClassLabel() != classId) continue;
    for (const motion* other : examples_) {
      if (other == example || other->getClassLabel() != classId) continue;
      const float score = classifier.calcGaussianScores(*example, *other);
      // A score of FLT_MAX or more is left out of the spread, so an unscorable pair cannot widen
      // it.
      if (score < FLT_MAX) spread = std::max(spread, score);
    }
  }
  // For example, margin 2.5 with spread 0.1 gives 0.25. A class with a single example has spread 0
  // and gets the least valid score, 0.05 by default.
  return std::max(margin_ * spread, leastValidScore_);
}

gaussianXMotionClassifier* classifierBuilder::build() const {
  for (int16_t c = 0; c < names_.getCount(); ++c) {
    if (getExampleCount(c) == 0) return nullptr;
  }
  gaussianXMotionClassifier* classifier = nullptr;
  if (kind_ == scoreBySteps) {
    classifier = ZiDivu::heapNew<gaussianXMotionClassifierImpl<fancyGaussianScore>>();
  } else {
    classifier = ZiDivu::heapNew<gaussianXMotionClassifierImpl<scoreByValue>>();
  }
  if (classifier == nullptr) return nullptr;
  bool built = classifier->getLabelNames() != nullptr;
  for (int16_t c = 0; built && c < names_.getCount(); ++c) {
    built = classifier->getLabelNames()->addName(names_.getName(c));
  }
  classifier->setControllerType(controllerType_);
  classifier->setIsTunable(true);
  for (int16_t c = 0; built && c < names_.getCount(); ++c) {
    const float validScore = valid_score(*classifier, c);
    for (const motion* example : examples_) {
      if (built && example->getClassLabel() == c) {
        built = classifier->addArray(*example, validScore, 1.0f);
      }
    }
  }
  if (!built) {
    ZiDivu::heapDelete(classifier);
    return nullptr;
  }
  return classifier;
}

}  // namespace lm
