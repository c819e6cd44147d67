#include "motion/gaussian_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::motion;
using MotionTest::AddArray;
using MotionTest::AlongX;
using MotionTest::byValueClassifier;
using MotionTest::Gaussian;
using MotionTest::NewClassifier;
using MotionTest::SetProc;
using ZiDivu::heapDelete;

// A tunable classifier of two classes: class 0 trained on x = 0, 1, 2 and class 1 on
// x = 5, 5, 5, each with valid score 1.
class Tuning : public MotionTest::GaussianTest {
 protected:
  void SetUp() override {
    GaussianTest::SetUp();
    c_ = NewClassifier<byValueClassifier>(2);
    c_->setIsTunable(true);
    AddArray(*c_, 0, AlongX({0, 1, 2}), 1.0f);
    AddArray(*c_, 1, AlongX({5, 5, 5}), 1.0f);
  }
  void TearDown() override {
    heapDelete(c_);
    GaussianTest::TearDown();
  }

  // A motion of the samples, named, with raw samples of its own.
  static motion Example(const char* name, const std::vector<float>& xs) {
    motion m(name);
    SetProc(m, AlongX(xs));
    m.getRaw().push_back(lmAccState{9, 9, 9});
    m.getProc2RawMap().push_back(0);
    return m;
  }

  int32_t Tune(const char* name, const std::vector<float>& xs, int16_t classId,
               uint32_t maxUserArrays) {
    const motion example = Example(name, xs);
    return c_->tune(&example, classId, maxUserArrays);
  }

  std::string ArrayName(int index) {
    return c_->getArrays()[static_cast<uint32_t>(index)]->getMetadata()->getName();
  }
  std::vector<std::string> UserArrayNames(int classId) {
    std::vector<std::string> names;
    for (int index : c_->getUserArrays()[static_cast<uint32_t>(classId)]) {
      names.push_back(ArrayName(index));
    }
    return names;
  }

  byValueClassifier* c_ = nullptr;
};

TEST_F(Tuning, AClassKeepsItsNewestUserArraysAndEveryIndexFollowsADelete) {
  const motion near0 = Example("", {0, 1, 2});
  const motion near1 = Example("", {5, 5, 5});
  const char* names0[] = {"u1", "u2", "u3", "u4"};
  // Class 1's user array comes after class 0's first one, which is the first to leave.
  EXPECT_EQ(Tune(names0[0], {0, 1, 2}, 0, 3), 1);
  EXPECT_EQ(Tune("v", {5, 5, 5}, 1, 3), 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Tune(names0[i], {0, 1, 2}, 0, 3), 1);

  EXPECT_EQ(c_->getArrayCount(), 6u);
  EXPECT_EQ(c_->getNonUserArrayCount(), 2) << "user arrays are not trained arrays";
  EXPECT_EQ(UserArrayNames(0), (std::vector<std::string>{"u2", "u3", "u4"}));
  EXPECT_EQ(UserArrayNames(1), (std::vector<std::string>{"v"}));
  EXPECT_EQ(c_->getUserArrays()[1][0], 2) << "moved down when u1 went";
  for (int index : c_->getUserArrays()[0]) {
    const motion& stored = *c_->getArrays()[static_cast<uint32_t>(index)];
    EXPECT_EQ(stored.getClassLabel(), 0);
    EXPECT_TRUE(stored.getRaw().empty()) << "a user array keeps processed samples only";
    EXPECT_TRUE(stored.getProc2RawMap().empty());
    EXPECT_EQ(stored.getProc().size(), 3u);
  }
  EXPECT_EQ(c_->getArrayPointTables().size(), 6u);
  EXPECT_EQ(c_->classifyMotion(near0), 0);
  EXPECT_EQ(c_->classifyMotion(near1), 1);

  // A limit of 0 only clears the class, without looking at the example.
  EXPECT_EQ(c_->tune(nullptr, 0, 0), 1);
  EXPECT_TRUE(c_->getUserArrays()[0].empty());
  EXPECT_EQ(UserArrayNames(1), (std::vector<std::string>{"v"}));
  EXPECT_EQ(c_->getArrayCount(), 3u);
}

TEST_F(Tuning, AnExampleTakesTheMedianValidScoreOfItsClassUnlessGivenOne) {
  struct Case {
    std::vector<float> trained;  // valid scores of the class's trained arrays
    float given;
    float stored;
  };
  const Case cases[] = {
      {{2.0f, 1.0f, 3.0f}, 0.0f, 2.0f},
      {{1.0f, 2.0f, 3.0f, 4.0f}, 0.0f, 3.0f},  // the upper of the two middle ones
      {{1.0f, 2.0f, 3.0f}, 0.7f, 0.7f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.given);
    byValueClassifier* c = NewClassifier<byValueClassifier>(2);
    c->setIsTunable(true);
    AddArray(*c, 1, AlongX({9, 9}), 5.0f);
    for (float valid : k.trained) AddArray(*c, 0, AlongX({0, 1, 2}), valid);
    const motion example = Example("", {0, 1, 2});
    ASSERT_TRUE(c->tuneWithScore(&example, 0, 4, k.given));
    EXPECT_FLOAT_EQ(c->getArrayValidScores()[c->getArrayCount() - 1], k.stored);
    heapDelete(c);
  }
}

TEST_F(Tuning, OneAcceptingArrayOfTheClassPassesTheTestWhenAnotherClassWins) {
  // x = 1, 2, 3 fits class 1's array exactly, and class 0's within its valid score.
  byValueClassifier* c = NewClassifier<byValueClassifier>(2);
  c->setIsTunable(true);
  AddArray(*c, 0, AlongX({0, 1, 2}), 1.0f);
  AddArray(*c, 1, AlongX({1, 2, 3}), 1.0f);
  const motion example = Example("", {1, 2, 3});
  ASSERT_EQ(c->classifyMotion(example), 1);
  float score = 0.0f;
  EXPECT_TRUE(c->tuneTest(&example, 0, 3, score));
  EXPECT_FLOAT_EQ(score, 1.0f);
  // Under a slack that lowers the scaled valid score, the array no longer accepts it.
  c->setSlack(0, 0.2f);
  score = 0.0f;
  EXPECT_FALSE(c->tuneTest(&example, 0, 3, score));
  EXPECT_EQ(c->tune(&example, 0, 3), 0);
  EXPECT_EQ(c->getArrayCount(), 2u);
  heapDelete(c);
}

TEST_F(Tuning, MasksPlayNoPartInTheTestAndStayInPlace) {
  const motion example = Example("", {0, 1, 2});
  c_->maskMotionClass(0);
  EXPECT_EQ(c_->classifyMotion(example), lmUndeterminedClass);
  float score = 0.0f;
  EXPECT_TRUE(c_->tuneTest(&example, 0, 3, score));
  EXPECT_TRUE(c_->motionClassIsMasked(0));
  EXPECT_FALSE(c_->motionClassIsMasked(1));
  EXPECT_EQ(c_->getMoveMaskSize(), 2);
}

TEST_F(Tuning, RefusedTuning) {
  const motion example = Example("", {0, 1, 2});
  float score = 0.0f;
  EXPECT_FALSE(c_->tuneTest(nullptr, 0, 3, score)) << "no motion";
  EXPECT_EQ(c_->tune(&example, 2, 3), 0) << "not a class";
  EXPECT_EQ(c_->tune(&example, -1, 0), 0);
  EXPECT_EQ(Tune("", {40, -40, 40}, 0, 3), 0) << "nothing near the class";
  c_->setIsTunable(false);
  EXPECT_EQ(c_->tune(&example, 0, 3), 0);
  EXPECT_FALSE(c_->tuneTest(&example, 0, 0, score));
  EXPECT_EQ(c_->getArrayCount(), 2u);
  // Adding without a test checks the class id all the same.
  c_->addUserArray(&example, 7, 1.0f, 3);
  c_->addUserArray(&example, -1, 1.0f, 0);
  EXPECT_EQ(c_->getArrayCount(), 2u);
}

// Scores of arrays of two samples against a motion of two samples: cost / sqrt(8).
class TuneScores : public MotionTest::GaussianTest {
 protected:
  struct Array {
    int16_t classId;
    float cost;
  };

  float Threshold(const std::vector<Array>& arrays, int16_t classId) {
    byValueClassifier* c = NewClassifier<byValueClassifier>(3);
    for (const Array& a : arrays) AddArray(*c, a.classId, AlongX({0, 0}), 1.0f);
    lm::motionClassificationState* state = c->allocateState();
    lm::gaussianXMotionClassificationState& g = Gaussian(state);
    g.processedSampleCount = 2;
    for (uint32_t i = 0; i < arrays.size(); ++i) g.arrayScores[i][1] = arrays[i].cost;
    const float threshold = c->getTuneScores(state, classId);
    c->freeState(state);
    heapDelete(c);
    return threshold;
  }
};

TEST_F(TuneScores, TheThresholdLiesMidwayPastTheLastArrayOfTheClass) {
  const float root8 = std::sqrt(8.0f);
  EXPECT_NEAR(Threshold({{0, 1}, {1, 6}, {0, 2}}, 0), 0.5f * (2 + 6) / root8, 1e-5f);
  // Another class's array in between: stopping before it scores better.
  EXPECT_NEAR(Threshold({{0, 1}, {1, 2}, {0, 3}, {2, 9}}, 0), 0.5f * (1 + 2) / root8, 1e-5f);
  // Not one in three of the arrays a threshold accepts is of the class.
  EXPECT_FLOAT_EQ(Threshold({{1, 0}, {2, 0}, {0, 5}}, 0), -1.0f);
  EXPECT_FLOAT_EQ(Threshold({}, 0), -1.0f);
}

TEST(TuneScorePairs, OrderAndCounting) {
  const lm::scoreClassPair low{0.5f, true};
  const lm::scoreClassPair high{0.7f, false};
  EXPECT_EQ(lm::boolPairGreaterThan(low, high), -1);
  EXPECT_EQ(lm::boolPairGreaterThan(high, low), 1);
  EXPECT_EQ(lm::boolPairGreaterThan(low, lm::scoreClassPair{0.5f, false}), 0);

  const lm::scoreClassPair pairs[] = {{0.1f, true}, {0.2f, false}, {0.3f, true}};
  float result = 0.0f;
  int32_t other = 1;  // counts go on from what they were
  int32_t own = 0;
  lm::classificationScoreSingleClass(pairs, 3, 4, 0.2f, result, other, own);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(other, 2);
  EXPECT_FLOAT_EQ(result, -25.0f);
}

}  // namespace
