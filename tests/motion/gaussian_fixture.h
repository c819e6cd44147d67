#pragma once
// Template classifiers for the tests: motions of given processed samples, classifiers with
// named classes and arrays, states to inspect, and a fixture that registers the classifier
// types as the library does when it opens.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "motion/gaussian_x_motion_classifier.h"
#include "motion/gaussian_x_motion_classifier_impl.h"
#include "motion/motion.h"
#include "motion/score_function.h"
#include "tests/motion/motion_stream.h"

namespace MotionTest {

using byValueClassifier = lm::gaussianXMotionClassifierImpl<lm::scoreByValue>;
using fancyClassifier = lm::gaussianXMotionClassifierImpl<lm::fancyGaussianScore>;
using lm::gaussianXMotionClassificationState;

// Replaces the motion's processed samples.
inline void SetProc(lm::motion& m, const std::vector<lmAccState>& samples) {
  m.getProc().clear();
  for (const lmAccState& s : samples) m.getProc().push_back(s);
}

// Samples along x only: (x, 0, 0) each.
inline std::vector<lmAccState> AlongX(const std::vector<float>& xs) {
  std::vector<lmAccState> samples;
  for (float x : xs) samples.push_back(lmAccState{x, 0.0f, 0.0f});
  return samples;
}

// A classifier of the named classes "c0", "c1" ... on the library heap.
template <class C>
C* NewClassifier(int classes) {
  C* classifier = ZiDivu::heapNew<C>();
  for (int i = 0; i < classes; ++i) {
    const char name[] = {'c', static_cast<char>('0' + i), '\0'};
    classifier->getLabelNames()->addName(name);
  }
  return classifier;
}

// Adds an array of the class with the processed samples.
inline void AddArray(lm::gaussianXMotionClassifier& classifier, int16_t classId,
                     const std::vector<lmAccState>& samples, float validScore, float scale = 1.0f) {
  lm::motion example(nullptr, classId);
  SetProc(example, samples);
  ASSERT_TRUE(classifier.addArray(example, validScore, scale));
}

inline gaussianXMotionClassificationState& Gaussian(lm::motionClassificationState* state) {
  return *static_cast<gaussianXMotionClassificationState*>(state);
}

inline std::vector<float> Column(const gaussianXMotionClassificationState& state, uint32_t i) {
  return std::vector<float>(state.arrayScores[i].begin(), state.arrayScores[i].end());
}

inline void ExpectColumn(const gaussianXMotionClassificationState& state, uint32_t i,
                         const std::vector<float>& expected) {
  const std::vector<float> column = Column(state, i);
  ASSERT_EQ(column.size(), expected.size());
  for (size_t k = 0; k < column.size(); ++k) EXPECT_FLOAT_EQ(column[k], expected[k]) << k;
}

class GaussianTest : public MotionPersistenceTest {
 protected:
  void SetUp() override {
    MotionPersistenceTest::SetUp();
    byValueClassifier::getR2();
    fancyClassifier::getR2();
  }
};

}  // namespace MotionTest
