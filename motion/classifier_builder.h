#pragma once
// Trains a template classifier from recorded example motions, as the classifier-building
// tool does: every example becomes a trained array of its class, and a class's arrays
// accept a motion whose score lies within a margin times the spread of the class's
// examples (the largest score of one example against another), never less than a least
// valid score.

#include <cstdint>

#include "motion/gaussian_x_motion_classifier.h"
#include "motion/motion.h"
#include "motion/name_map.h"
#include "motion/persist_list.h"

namespace lm {

class classifierBuilder {
 public:
  // The local cost the classifier compares samples with.
  enum scoring { scoreByValues, scoreBySteps };

  static constexpr float defaultMargin = 2.5f;
  static constexpr float defaultLeastValidScore = 0.05f;

  explicit classifierBuilder(scoring kind);
  ~classifierBuilder();
  classifierBuilder(const classifierBuilder&) = delete;
  classifierBuilder& operator=(const classifierBuilder&) = delete;

  // The next class id, or lmUndeterminedClass when the heap gives nothing or there are as
  // many classes as ids.
  int16_t addClass(const char* name);
  // Keeps a copy of the motion as an example of the class; false for a class that does not
  // exist, a motion without processed samples, or when the heap gives nothing.
  bool addExample(int16_t classId, const motion& example);

  void setControllerType(int32_t type) { controllerType_ = type; }
  void setMargin(float margin) { margin_ = margin; }
  void setLeastValidScore(float score) { leastValidScore_ = score; }
  int32_t getClassCount() const { return names_.getCount(); }
  uint32_t getExampleCount(int16_t classId) const;

  // A new, tunable classifier on the library heap, the caller's; null when a class has no
  // example or the heap gives out.
  gaussianXMotionClassifier* build() const;

 private:
  // The valid score of the class's arrays, measured with classifier's local cost.
  float valid_score(gaussianXMotionClassifier& classifier, int16_t classId) const;

  scoring kind_;
  nameMap names_;
  ZiDivu::consolePersistList<motion*> examples_;  // owned; each labelled with its class
  int32_t controllerType_ = -1;
  float margin_ = defaultMargin;
  float leastValidScore_ = defaultLeastValidScore;
};

}  // namespace lm
