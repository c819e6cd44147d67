/*
 * Tests classifierBuilder. Classes get indices in the order they are added, and each example's
 * motion becomes one template array of the built gaussian classifier. The builder's scoring mode
 * decides the classifier's type name. Example makes a motion along x through the fixture helpers.
 */
#include "motion/classifier_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::classifierBuilder;
using lm::motion;
using MotionTest::AlongX;
using MotionTest::SetProc;
using ZiDivu::heapDelete;

using ClassifierBuilder = MotionTest::GaussianTest;

motion Example(const std::vector<float>& xs) {
  motion m;
  SetProc(m, AlongX(xs));
  return m;
}

TEST_F(ClassifierBuilder, EveryExampleIsAnArrayWithinTheMarginOfItsClassesSpread) {
  // Each array's valid score is the margin times the largest score between examples of its class.
  // For class 0 (a and b), that is 2.0 times the larger of the two scores. A class with only one
  // example gets the least valid score instead.
  classifierBuilder builder(classifierBuilder::scoreByValues);
  builder.setControllerType(1);
  builder.setMargin(2.0f);
  builder.setLeastValidScore(0.1f);
  ASSERT_EQ(builder.addClass("rise"), 0);
  ASSERT_EQ(builder.addClass("hold"), 1);
  const motion a = Example({0, 1, 2, 3});
  const motion b = Example({0, 1, 3, 4});
  ASSERT_TRUE(builder.addExample(0, a));
  ASSERT_TRUE(builder.addExample(0, b));
  ASSERT_TRUE(builder.addExample(1, Example({2, 2, 2})));
  EXPECT_FALSE(builder.addExample(2, a)) << "no such class";
  // An empty motion has no samples, so it is refused like an unknown class.
  EXPECT_FALSE(builder.addExample(0, motion())) << "no samples";

  lm::gaussianXMotionClassifier* c = builder.build();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getTypeName(), "gaussianXMotionClassifierImpl<scoreByValue>");
  EXPECT_EQ(c->getControllerType(), 1);
  EXPECT_TRUE(c->getIsTunable());
  EXPECT_STREQ(c->getLabelNames()->getName(1), "hold");
  ASSERT_EQ(c->getArrayCount(), 3u);
  // The score is taken both ways, a against b and b against a, and the larger kept, matching the
  // valid score the builder is expected to set.
  const float spread = std::max(c->calcGaussianScores(a, b), c->calcGaussianScores(b, a));
  ASSERT_GT(spread, 0.05f);
  EXPECT_FLOAT_EQ(c->getArrayValidScores()[0], 2.0f * spread);
  EXPECT_FLOAT_EQ(c->getArrayValidScores()[1], 2.0f * spread);
  EXPECT_FLOAT_EQ(c->getArrayValidScores()[2], 0.1f) << "one example: the least valid score";
  EXPECT_EQ(c->getArrays()[2]->getClassLabel(), 1);
  // {0,1,2,4} lies near class 0's examples and is classified as "rise".
  EXPECT_EQ(c->classifyMotion(Example({0, 1, 2, 4})), 0);
  heapDelete(c);
}

TEST_F(ClassifierBuilder, AClassWithoutExamplesMakesNoClassifier) {
  classifierBuilder builder(classifierBuilder::scoreBySteps);
  builder.addClass("a");
  builder.addClass("b");
  ASSERT_TRUE(builder.addExample(0, Example({0, 1})));
  // build returns null while any class has no example. Once class 1 has one, it succeeds.
  EXPECT_EQ(builder.build(), nullptr);
  ASSERT_TRUE(builder.addExample(1, Example({1, 0})));
  lm::gaussianXMotionClassifier* c = builder.build();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->getTypeName(), "gaussianXMotionClassifierImpl<fancyGaussianScore>");
  heapDelete(c);
}

}  // namespace
