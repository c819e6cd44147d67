/*
 * Tests the classifier base class: class names from its name map, masking classes, the pool of
 * classification states and how classifyMotion drives it, the neutral answers of the base stubs,
 * and storing and loading its fields by archive revision. A counting state and classifier form a
 * working subclass. Its classify answers how many samples update received, so pooling, per-run
 * resets and the sample path show as plain numbers. The fixture builds heap classifiers whose name
 * maps hold one letter per class, and reads the move mask back as ints.
 */
#include "motion/motion_classifier.h"

#include <gtest/gtest.h>

#include <vector>

#include "motion/motion.h"
#include "tests/motion/motion_stream.h"

namespace {

using lm::motionClassificationState;
using lm::motionClassifier;
using lm::nameMap;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::MotionStream;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

// A state that counts its resets and the samples fed into it.
class countingState final : public motionClassificationState {
 public:
  using motionClassificationState::motionClassificationState;
  // The pool test expects two resets after one state has been allocated twice.
  void reset() override {
    ++resets;
    samples = 0;
  }
  int resets = 0;
  int samples = 0;
};

// A working classifier: it makes states, and answers the number of samples it was fed.
class countingClassifier final : public motionClassifier {
 public:
  // The state keeps the classifier passed here, which getClassifier returns afterwards.
  motionClassificationState* newState() const override { return heapNew<countingState>(this); }
  void update(motionClassificationState* state, const lmAccState& /*sample*/,
              bool /*noRejection*/) override {
    // The sample is ignored, so the count equals the number of samples fed. The cast holds because
    // every state comes from newState above.
    ++static_cast<countingState*>(state)->samples;
  }
  int16_t classify(motionClassificationState* state) const override {
    return static_cast<int16_t>(static_cast<countingState*>(state)->samples);
  }
};

class Classifier : public MotionTest::MotionPersistenceTest {
 protected:
  // Class i is named 'a' + i, so three classes give "a", "b" and "c". The caller frees the
  // classifier with heapDelete.
  template <class C>
  static C* WithClasses(int count) {
    C* classifier = heapNew<C>();
    for (int i = 0; i < count; ++i) {
      const char name[] = {static_cast<char>('a' + i), '\0'};
      classifier->getLabelNames()->addName(name);
    }
    return classifier;
  }

  // Widened to int so a failure prints numbers and the result compares against an int vector
  // literal.
  static std::vector<int> Mask(const motionClassifier& c) {
    std::vector<int> bytes;
    for (uint8_t b : c.getMoveMask()) bytes.push_back(b);
    return bytes;
  }
};

TEST_F(Classifier, NamesByClassId) {
  motionClassifier* c = WithClasses<motionClassifier>(3);
  const nameMap& names = *c->getLabelNames();
  EXPECT_STREQ(names.getName(0), "a");
  EXPECT_STREQ(names.getName(2), "c");
  // Ids run from 0 to count - 1; -1 and count both fall outside.
  EXPECT_EQ(names.getName(-1), nullptr);
  EXPECT_EQ(names.getName(3), nullptr);
  EXPECT_TRUE(c->validateClassID(2));
  EXPECT_FALSE(c->validateClassID(-1));
  EXPECT_FALSE(c->validateClassID(3));
  heapDelete(c);
}

TEST_F(Classifier, MaskingOneClassOfFour) {
  motionClassifier* c = WithClasses<motionClassifier>(4);
  EXPECT_FALSE(c->motionClassIsMasked(0)) << "an empty mask masks nothing";
  // Masking class 2 of 4 sizes the mask to the class count: 1 allows a class, 0 masks it, giving
  // {1, 1, 0, 1}.
  c->maskMotionClass(2);
  EXPECT_EQ(Mask(*c), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(c->getMoveMaskSize(), 4);
  EXPECT_TRUE(c->motionClassIsMasked(2));
  EXPECT_FALSE(c->motionClassIsMasked(3));
  c->resetMoveMask();
  EXPECT_FALSE(c->motionClassIsMasked(2));
  EXPECT_FALSE(c->motionClassIsMasked(3));
  heapDelete(c);
}

TEST_F(Classifier, MaskOfAnotherLengthMasksNothing) {
  motionClassifier* c = WithClasses<motionClassifier>(4);
  const uint8_t three[] = {0, 0, 0};
  // A mask of 3 for 4 classes is accepted, yet it masks nothing because its length differs from
  // the class count.
  ASSERT_TRUE(c->setMoveMask(three, 3));
  EXPECT_FALSE(c->motionClassIsMasked(0));

  const uint8_t four[] = {1, 0, 1, 1};
  ASSERT_TRUE(c->setMoveMask(four, 4));
  EXPECT_TRUE(c->motionClassIsMasked(1));
  // The class count becomes 5 while the mask stays 4 long, so class 1 no longer reads as masked.
  c->getLabelNames()->addName("e");  // the name map changed after masking
  EXPECT_FALSE(c->motionClassIsMasked(1));
  heapDelete(c);
}

TEST_F(Classifier, StatePoolReusesStatesAndCountsOverlappingRuns) {
  countingClassifier* c = WithClasses<countingClassifier>(2);
  motionClassificationState* first = c->allocateState();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getPoolIndex(), 0);
  EXPECT_EQ(first->getClassifier(), c);
  c->freeState(first);
  motionClassificationState* again = c->allocateState();
  EXPECT_EQ(again, first) << "runs in sequence reuse one state";
  EXPECT_EQ(static_cast<countingState*>(again)->resets, 2) << "reset for every run";

  // While the first state is still held, a second one is made and takes pool index 1.
  motionClassificationState* second = c->allocateState();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->getPoolIndex(), 1);
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 2) << "two overlapping runs";
  c->freeState(first);
  c->freeState(second);
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 0);
  // Freed first, then second; allocation hands back the most recently freed state.
  EXPECT_EQ(c->allocateState(), second) << "the last freed comes first";
  c->freeState(second);

  lm::motion performed;
  for (int i = 0; i < 5; ++i) performed.getProc().push_back(lmAccState{0.0f, 0.0f, 0.0f});
  // classifyMotion takes a state from the pool, passes each of the 5 processed samples to update,
  // classifies and frees it again.
  EXPECT_EQ(c->classifyMotion(performed), 5) << "every processed sample through update";
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 0);
  heapDelete(c);  // deletes its pooled states
}

TEST_F(Classifier, BaseMakesNoStatesAndClassifiesNothing) {
  motionClassifier* c = WithClasses<motionClassifier>(2);
  // The base newState makes no state, so allocation yields null and nothing counts as allocated.
  EXPECT_EQ(c->allocateState(), nullptr);
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 0) << "no empty slot pooled";
  lm::motion performed;
  performed.getProc().push_back(lmAccState{1.0f, 0.0f, 0.0f});
  EXPECT_EQ(c->classifyMotion(performed), lmUndeterminedClass);
  c->freeState(nullptr);
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 0);

  // The other stubs give neutral results.
  EXPECT_EQ(c->tune(&performed, 0, 3), 0);
  // A class with no slack reads as -1.
  EXPECT_FLOAT_EQ(c->getSlack(0), -1.0f);
  EXPECT_FALSE(c->getIsTunable());
  EXPECT_EQ(c->getControllerType(), -1);
  EXPECT_STREQ(c->getTypeName(), "motionClassifier");
  heapDelete(c);
}

TEST(ClassifierDeath, BaseScoreQueriesHaltWithTheirTexts) {
  motionClassifier* c = new motionClassifier;
  // Each query prints its text and exits with code 1. The expected texts are regular expressions,
  // so '?' and '.' are escaped.
  EXPECT_EXIT(c->getClassScore(nullptr, 0), ::testing::ExitedWithCode(1),
              "ZiDivu: getClassScore Not implemented is Gaussian_INCREMENTAL turned on\\?\n"
              "Machine halt\\.\n");
  EXPECT_EXIT(c->getBestGuessSoFarClassification(nullptr, 0), ::testing::ExitedWithCode(1),
              "ZiDivu: getBestGuessSoFar Not implemented, is Gaussian_INCREMENTAL turned on\\?\n"
              "Machine halt\\.\n");
  delete c;
}

TEST_F(Classifier, StoresNamesTunableFlagAndControllerTypeFromItsRevisionOn) {
  motionClassifier* original = WithClasses<motionClassifier>(2);
  original->setIsTunable(true);
  original->setControllerType(1);
  const ByteList bytes = MotionTest::StoreRoot(original);
  heapDelete(original);

  MotionStream expected;
  // Field order: the classifier, its name map (count, then each name), the tunable flag, then the
  // controller type.
  expected.New("motionClassifier").New("nameMap").Int(2).Text("a").Text("b").Bool(true).Int(1);
  EXPECT_EQ(bytes, expected.Bytes());

  struct Case {
    uint32_t revision;
    int32_t controllerType;
  };
  // 35351 carries no controller-type field and loads -1; 35352 carries it and loads 1.
  for (const Case c : {Case{35351, -1}, Case{35352, 1}}) {
    SCOPED_TRACE(c.revision);
    MotionStream stream;
    stream.New("motionClassifier").New("nameMap").Int(2).Text("a").Text("b").Bool(true);
    if (c.revision >= motionClassifier::controllerTypeRevision) stream.Int(1);
    motionClassifier* loaded = nullptr;
    ASSERT_TRUE(Load(stream.Bytes(), [&](ZiDivu::archive& in) {
      // Set before loading, so the classifier reads its fields for this revision.
      in.getVersion().versionID = c.revision;
      in.persistOwned("p", loaded);
    }));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getControllerType(), c.controllerType);
    EXPECT_TRUE(loaded->getIsTunable());
    EXPECT_EQ(loaded->getClassCount(), 2);
    EXPECT_STREQ(loaded->getLabelNames()->getName(1), "b");
    heapDelete(loaded);
  }
}

TEST_F(Classifier, LoadedNameMapReplacesTheOneHeldAndMayBeNone) {
  motionClassifier* c = WithClasses<motionClassifier>(3);
  MotionStream stream;
  // A null name map, tunable false and controller type 0, read straight into the existing
  // classifier.
  stream.Null().Bool(false).Int(0);
  ASSERT_TRUE(Load(stream.Bytes(), [&](ZiDivu::archive& in) { c->persist(in); }));
  EXPECT_EQ(c->getLabelNames(), nullptr) << "the old map freed, none stored";
  EXPECT_EQ(c->getClassCount(), 0);
  EXPECT_FALSE(c->validateClassID(0));
  // With no name map there are no classes, so masking class 0 has no effect.
  c->maskMotionClass(0);
  EXPECT_FALSE(c->motionClassIsMasked(0));
  heapDelete(c);
}

}  // namespace
