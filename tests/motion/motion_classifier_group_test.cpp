/*
 * Tests classifier groups and the two-slot gaussian pair. A group adopts members into slots and
 * deletes the ones it replaces. It passes controller type, tunability and slack to its direct
 * members and answers classification, masking and tuning through its first member.
 * countedClassifier lets TearDown check that every adopted member was deleted, and the Pair
 * fixture builds a pair whose first member knows two classes, so the tuning tests can show where
 * new examples land.
 */
#include "motion/motion_classifier_group.h"

#include <gtest/gtest.h>

#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::gaussianXMotionClassifierPair;
using lm::motion;
using lm::motionClassifier;
using lm::motionClassifierGroup;
using MotionTest::AddArray;
using MotionTest::AlongX;
using MotionTest::byValueClassifier;
using MotionTest::NewClassifier;
using MotionTest::SetProc;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

// A classifier that counts the instances alive.
class countedClassifier final : public motionClassifier {
 public:
  // Constructions minus destructions; SetUp zeroes it and TearDown expects 0 again.
  static inline int alive = 0;
  explicit countedClassifier(int32_t controllerType = -1) {
    ++alive;
    setControllerType(controllerType);
  }
  ~countedClassifier() override { --alive; }
};

class ClassifierGroup : public MotionTest::GaussianTest {
 protected:
  void SetUp() override {
    GaussianTest::SetUp();
    countedClassifier::alive = 0;
  }
  void TearDown() override {
    EXPECT_EQ(countedClassifier::alive, 0);
    GaussianTest::TearDown();
  }

  static motion Example(const std::vector<float>& xs) {
    motion m;
    // Only the processed samples are set, from the x values given.
    SetProc(m, AlongX(xs));
    return m;
  }
};

TEST_F(ClassifierGroup, ANewPairHasTwoEmptySlotsAndAnswersAsAClassifierOfNothing) {
  auto* pair = heapNew<gaussianXMotionClassifierPair>();
  ASSERT_EQ(pair->getMemberCount(), 2u);
  EXPECT_EQ(pair->getMember(0), nullptr);
  EXPECT_EQ(pair->getMember(1), nullptr);
  // Qualified, the call reads the pair's own flag; unqualified, the pair asks its members and
  // finds none tunable.
  EXPECT_TRUE(pair->motionClassifier::getIsTunable()) << "its own flag";
  EXPECT_FALSE(pair->getIsTunable()) << "no member is tunable";
  EXPECT_EQ(pair->allocateState(), nullptr);
  // With no member to defer to, the pair classifies nothing, allocates no state and tunes nothing.
  EXPECT_EQ(pair->classifyMotion(Example({0, 1})), lmUndeterminedClass);
  EXPECT_EQ(pair->getControllerType(), -1);
  EXPECT_EQ(pair->getMoveMaskSize(), 0);
  EXPECT_FALSE(pair->motionClassIsMasked(0));
  const motion example = Example({0, 1});
  EXPECT_EQ(pair->tune(&example, 0, 3), 0);
  EXPECT_EQ(pair->getClassScore(nullptr, 0), 0.0f);
  EXPECT_EQ(pair->getBestGuessSoFarClassification(nullptr, 3), -1);
  heapDelete(pair);
}

TEST_F(ClassifierGroup, AdoptingFillsSlotsAndReplacesWhatTheyHeld) {
  auto* group = heapNew<motionClassifierGroup>();
  // Adopting into slot 5 grows the group to six slots and leaves slots 0 to 4 empty.
  group->setAndAdopt(heapNew<countedClassifier>(2), 5);
  ASSERT_EQ(group->getMemberCount(), 6u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(group->getMember(i), nullptr) << i;
  // The first adopted member sets the group's own controller type; a later member of type 4 does
  // not change it.
  EXPECT_EQ(group->motionClassifier::getControllerType(), 2) << "taken from the first adopted";
  group->setAndAdopt(heapNew<countedClassifier>(4), 1);
  EXPECT_EQ(group->motionClassifier::getControllerType(), 2) << "kept once set";
  EXPECT_EQ(countedClassifier::alive, 2);

  motionClassifier* kept = group->getMember(5);
  // Adopting the member a slot already holds leaves it in place rather than deleting it.
  group->setAndAdopt(kept, 5);
  EXPECT_EQ(group->getMember(5), kept) << "the member it holds stays";
  // Replacing a member deletes the old one, so the count stays at 2.
  group->setAndAdopt(heapNew<countedClassifier>(), 5);
  EXPECT_EQ(countedClassifier::alive, 2) << "the one replaced is gone";
  // Adopting null empties the slot and deletes what it held.
  group->setAndAdopt(nullptr, 1);
  EXPECT_EQ(group->getMember(1), nullptr);
  EXPECT_EQ(countedClassifier::alive, 1);
  heapDelete(group);
  EXPECT_EQ(countedClassifier::alive, 0);

  auto* typed = heapNew<motionClassifierGroup>();
  typed->motionClassifier::setControllerType(1);
  // A group whose type is already set keeps it when it adopts a member of another type.
  typed->setAndAdopt(heapNew<countedClassifier>(2), 0);
  EXPECT_EQ(typed->motionClassifier::getControllerType(), 1);
  heapDelete(typed);
}

TEST_F(ClassifierGroup, ConfigurationGoesToTheMembers) {
  auto* inner = heapNew<motionClassifierGroup>();
  auto* innermost = heapNew<countedClassifier>(7);
  inner->setAndAdopt(innermost, 0);
  byValueClassifier* gaussian = NewClassifier<byValueClassifier>(1);
  AddArray(*gaussian, 0, AlongX({0}), 2.0f);
  auto* group = heapNew<motionClassifierGroup>();
  group->setAndAdopt(nullptr, 0);
  group->setAndAdopt(inner, 1);
  group->setAndAdopt(gaussian, 2);

  // The type goes to each direct member, past the empty slot 0, but not into inner's own member.
  group->setControllerType(3);
  EXPECT_EQ(inner->motionClassifier::getControllerType(), 3);
  EXPECT_EQ(gaussian->getControllerType(), 3);
  EXPECT_EQ(innermost->getControllerType(), 7) << "a member's members are not visited";
  inner->motionClassifier::setControllerType(5);
  // inner sits in slot 1, so the group reports the type of its first non-empty slot.
  EXPECT_EQ(group->getControllerType(), 5) << "the first member's field, not the group's";

  EXPECT_FALSE(group->getIsTunable());
  gaussian->setIsTunable(true);
  // The group reports itself tunable once any member is.
  EXPECT_TRUE(group->getIsTunable());
  group->setIsTunable(false);
  EXPECT_FALSE(gaussian->getIsTunable());
  EXPECT_FALSE(innermost->getIsTunable());

  group->setSlack(0, 1.5f);
  // Slack set on the group reaches the gaussian member's scaled valid scores.
  EXPECT_FLOAT_EQ(gaussian->getScaledArrayValidScores()[0], 7.0f);
  EXPECT_EQ(group->getAllocatedGCStatesCount(), 0);
  heapDelete(group);
}

TEST_F(ClassifierGroup, AGroupWithoutMembersHaltsWhenAskedForItsStates) {
  auto* group = heapNew<motionClassifierGroup>();
  EXPECT_EQ(group->getControllerType(), -1);
  // An empty group halts with exit code 1 and a "Missing classifier" message when asked for its
  // states, while its controller type falls back to −1.
  EXPECT_EXIT(group->getAllocatedGCStatesCount(), ::testing::ExitedWithCode(1),
              "Missing classifier");
  heapDelete(group);
}

// A pair of two template classifiers of the classes 0 and 1.
class Pair : public ClassifierGroup {
 protected:
  void SetUp() override {
    ClassifierGroup::SetUp();
    first_ = NewClassifier<byValueClassifier>(2);
    // Class 0 has two arrays near x = 0, 1, 2 and class 1 has one at x = 5.
    AddArray(*first_, 0, AlongX({0, 1, 2}), 1.0f);
    AddArray(*first_, 0, AlongX({0, 1, 3}), 1.0f);
    AddArray(*first_, 1, AlongX({5, 5, 5}), 1.0f);
    pair_ = heapNew<gaussianXMotionClassifierPair>();
    pair_->setAndAdopt(first_, 0);
    pair_->setIsTunable(true);
  }
  void TearDown() override {
    heapDelete(pair_);
    ClassifierGroup::TearDown();
  }

  // A second member that knows x = 1, 2, 3 as class 0.
  byValueClassifier* AdoptSecond() {
    byValueClassifier* second = NewClassifier<byValueClassifier>(2);
    AddArray(*second, 0, AlongX({1, 2, 3}), 1.0f);
    AddArray(*second, 1, AlongX({5, 5, 5}), 1.0f);
    pair_->setAndAdopt(second, 1);
    // Set again so the flag also reaches the member just adopted.
    pair_->setIsTunable(true);
    return second;
  }

  byValueClassifier* first_ = nullptr;
  gaussianXMotionClassifierPair* pair_ = nullptr;
};

TEST_F(Pair, ClassifiesAndMasksThroughItsFirstMember) {
  AdoptSecond();
  EXPECT_EQ(pair_->classifyMotion(Example({0, 1, 2})), 0);
  EXPECT_EQ(pair_->classifyMotion(Example({5, 5, 5})), 1);
  // Classifying through the pair leaves no states allocated in the first member.
  EXPECT_EQ(first_->getAllocatedGCStatesCount(), 0) << "states go back to the member";
  // Masking goes to the first member; the mask size of 2 covers its two classes, and a masked
  // class is no longer returned.
  pair_->maskMotionClass(1);
  EXPECT_TRUE(first_->motionClassIsMasked(1));
  EXPECT_TRUE(pair_->motionClassIsMasked(1));
  EXPECT_EQ(pair_->getMoveMaskSize(), 2);
  EXPECT_EQ(pair_->classifyMotion(Example({5, 5, 5})), lmUndeterminedClass);
  pair_->resetMoveMask();
  EXPECT_EQ(pair_->classifyMotion(Example({5, 5, 5})), 1);
  pair_->setSlack(1, 1.5f);
  EXPECT_FLOAT_EQ(pair_->getSlack(1), 1.5f);
}

TEST_F(Pair, WithoutASecondMemberTheFirstAloneTestsAndScores) {
  const motion example = Example({0, 1, 2});
  // The score the first member would give this example, which must become the valid score of the
  // array that tune adds.
  const float expected = first_->calculateTuneScores(&example, 0);
  ASSERT_GT(expected, 0.0f);
  EXPECT_EQ(pair_->tune(&example, 0, 3), 1);
  // The example became array 3 of the first member, and class 0's user-array list starts with that
  // index.
  ASSERT_EQ(first_->getArrayCount(), 4u);
  EXPECT_FLOAT_EQ(first_->getArrayValidScores()[3], expected);
  EXPECT_EQ(first_->getUserArrays()[0][0], 3);
}

TEST_F(Pair, AnExampleOnlyTheSecondMemberAcceptsGoesIntoTheFirst) {
  byValueClassifier* second = AdoptSecond();
  first_->setSlack(0, 0.2f);  // the first member accepts nothing of class 0 now
  const motion example = Example({1, 2, 3});
  float unused = 0.0f;
  ASSERT_FALSE(first_->tuneTest(&example, 0, 3, unused));
  // The first member rejects the example, yet the pair still adds it there, while the second
  // member keeps its two arrays.
  EXPECT_EQ(pair_->tune(&example, 0, 3), 1);
  EXPECT_EQ(first_->getArrayCount(), 4u);
  EXPECT_EQ(second->getArrayCount(), 2u);

  // A limit of 0 clears the first member's user arrays of the class without a test.
  EXPECT_EQ(pair_->tune(nullptr, 0, 0), 1);
  EXPECT_EQ(first_->getArrayCount(), 3u);
  EXPECT_EQ(pair_->tune(nullptr, 9, 0), 1) << "the pair does not check the class";
  // Class 9 has no user arrays, so nothing is removed.
  EXPECT_EQ(first_->getArrayCount(), 3u);

  pair_->setIsTunable(false);
  // A pair that is not tunable refuses to tune and returns 0.
  EXPECT_EQ(pair_->tune(&example, 0, 3), 0);
}

}  // namespace
