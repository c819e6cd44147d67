// The library's job end to end: a classifier taught three gestures from a few recordings
// tells fresh performances of them apart, as a tracker classifies them sample by sample,
// and refuses shaking that is none of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "motion/acc.h"
#include "tests/motion/gaussian_fixture.h"
#include "tests/motion/gesture_recordings.h"

namespace {

using lm::motion;
using MotionTest::Gesture;
using MotionTest::GestureRecorder;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

constexpr Gesture gestures[] = {Gesture::pump, Gesture::twist, Gesture::slice};
constexpr int examplesPerGesture = 4;
// A template accepts motions up to this many times the spread of its gesture's examples.
constexpr float validScoreMargin = 2.5f;

template <class C>
class GestureRecognition : public MotionTest::GaussianTest {
 protected:
  void SetUp() override {
    GaussianTest::SetUp();
    classifier_ = heapNew<C>();
    for (const char* name : {"pump", "twist", "slice"}) classifier_->getLabelNames()->addName(name);
    Teach();
  }

  void TearDown() override {
    heapDelete(classifier_);
    GaussianTest::TearDown();
  }

  // Records the samples as the tracker resamples them.
  static motion* Recorded(const std::vector<lmAccState>& samples, int16_t classId) {
    motion* m = heapNew<motion>(nullptr, classId);
    lm::acc tracker(0);
    tracker.startRecording(m);
    for (const lmAccState& s : samples) tracker.update(s);
    tracker.stopRecording();
    return m;
  }

  // Each example becomes an array; the valid score of a gesture's arrays follows how far
  // its examples lie from one another.
  void Teach() {
    GestureRecorder teacher(11);
    for (int16_t g = 0; g < 3; ++g) {
      std::vector<motion*> examples;
      for (int i = 0; i < examplesPerGesture; ++i) {
        examples.push_back(Recorded(teacher.Record(gestures[g]), g));
      }
      float spread = 0.0f;
      for (motion* example : examples) {
        for (motion* other : examples) {
          if (other != example)
            spread = std::max(spread, classifier_->calcGaussianScores(*example, *other));
        }
      }
      for (motion* example : examples) {
        ASSERT_TRUE(classifier_->addArray(*example, validScoreMargin * spread, 1.0f));
        heapDelete(example);
      }
    }
  }

  int16_t Classify(const std::vector<lmAccState>& samples) {
    lm::acc tracker(0);
    tracker.beginClassify(classifier_);
    for (const lmAccState& s : samples) tracker.update(s);
    return tracker.endClassify();
  }

  C* classifier_ = nullptr;
};

using Variants = ::testing::Types<MotionTest::byValueClassifier, MotionTest::fancyClassifier>;
TYPED_TEST_SUITE(GestureRecognition, Variants);

TYPED_TEST(GestureRecognition, FreshPerformancesAreToldApart) {
  ASSERT_EQ(this->classifier_->getArrayCount(), 3u * examplesPerGesture);
  GestureRecorder performer(2024);
  for (int16_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(testing::Message() << "gesture " << g);
    int recognised = 0;
    for (int round = 0; round < 20; ++round) {
      const int16_t classId = this->Classify(performer.Record(gestures[g]));
      // A performance may go unrecognised now and then, but is never taken for another.
      EXPECT_TRUE(classId == g || classId == lmUndeterminedClass) << "round " << round;
      if (classId == g) ++recognised;
    }
    EXPECT_GE(recognised, 19);
  }
}

TYPED_TEST(GestureRecognition, ShakingIsNoGesture) {
  GestureRecorder performer(99);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(this->Classify(performer.Shake()), lmUndeterminedClass);
  }
}

TYPED_TEST(GestureRecognition, MaskedGestureIsNotRecognised) {
  GestureRecorder performer(5);
  const std::vector<lmAccState> twist = performer.Record(Gesture::twist);
  ASSERT_EQ(this->Classify(twist), 1);
  this->classifier_->maskMotionClass(1);
  EXPECT_NE(this->Classify(twist), 1);
  this->classifier_->resetMoveMask();
  EXPECT_EQ(this->Classify(twist), 1);
}

}  // namespace
