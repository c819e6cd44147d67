/*
 * Tests the template classifier's scoring and storage. Normalized scores add a length penalty to
 * the path cost. classify picks the best accepted array, and slack rescales a class's thresholds.
 * Motions can also be scored against each other, and deleting an array removes its entries from
 * every list. ScoredClassifier writes final costs straight into a fresh state, so classify sees
 * exactly the chosen scores. ClassifierStream builds byte streams, with the faults StreamShape
 * asks for, which LoadOwnedRoot then loads or refuses.
 */
#include "motion/gaussian_x_motion_classifier.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::gaussianXMotionClassificationState;
using lm::motion;
using MotionTest::AddArray;
using MotionTest::AlongX;
using MotionTest::ByteList;
using MotionTest::byValueClassifier;
using MotionTest::fancyClassifier;
using MotionTest::Gaussian;
using MotionTest::LoadOwnedRoot;
using MotionTest::MotionStream;
using MotionTest::NewClassifier;
using MotionTest::SetProc;
using ZiDivu::heapDelete;

using GaussianClassifier = MotionTest::GaussianTest;

// A classifier whose arrays are all of one length, and a state in which the motion has
// that length too and each array's final cost is given: a score is the cost divided by
// sqrt(2) x the length.
class ScoredClassifier : public GaussianClassifier {
 protected:
  // One array to classify against: its class, its valid score, the final cost written into the
  // state, and whether it starts closed.
  struct Array {
    int16_t classId;
    float validScore;
    float cost;
    bool closed = false;
  };

  // Each array is two zero samples and processedSampleCount is 2. With equal lengths the score is
  // cost / sqrt(4 + 4), and the penalty is 0.
  int16_t Classify(const std::vector<Array>& arrays, bool allowRejection = true) {
    byValueClassifier* c = NewClassifier<byValueClassifier>(2);
    for (const Array& a : arrays) AddArray(*c, a.classId, AlongX({0, 0}), a.validScore);
    c->setAllowRejectionByValidScores(allowRejection);
    lm::motionClassificationState* state = c->allocateState();
    gaussianXMotionClassificationState& g = Gaussian(state);
    g.processedSampleCount = 2;
    for (uint32_t i = 0; i < arrays.size(); ++i) {
      // Entry 1 is the last entry of a two-sample template's column, the one the score reads.
      g.arrayScores[i][1] = arrays[i].cost;
      g.closedArrays[i] = arrays[i].closed ? 1 : 0;
    }
    const int16_t classId = c->classify(state);
    c->freeState(state);
    heapDelete(c);
    return classId;
  }
};

// Each case fits cost / sqrt(t^2 + m^2) plus (1 - shorter / longer)^2. For example 3 against 4
// with cost 5 gives 5 / 5 + (1 - 0.75)^2 = 1.0625. An empty side against a non-empty one, or a
// cost of FLT_MAX, gives FLT_MAX.
TEST_F(GaussianClassifier, NormalisedScoreAddsAPenaltyForUnequalLengths) {
  struct Case {
    uint32_t templateLength;
    uint32_t motionLength;
    float cost;
    float score;
  };
  const Case cases[] = {
      {2, 2, 0.0f, 0.0f},       // equal lengths add nothing
      {2, 4, 0.0f, 0.25f},      // twice as long: (1 - 1/2)^2
      {4, 2, 0.0f, 0.25f},      // half as long
      {3, 4, 5.0f, 1.0625f},    // 5 / sqrt(9 + 16) + (1 - 3/4)^2
      {0, 0, 0.0f, 0.0f},       // nothing against nothing
      {0, 3, 0.0f, FLT_MAX},    // an empty template
      {3, 0, 0.0f, FLT_MAX},    // an empty motion
      {3, 3, FLT_MAX, FLT_MAX}  // rejected
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.templateLength << " against " << k.motionLength);
    byValueClassifier* c = NewClassifier<byValueClassifier>(1);
    AddArray(*c, 0, std::vector<lmAccState>(k.templateLength, lmAccState{0, 0, 0}), 1.0f);
    lm::motionClassificationState* state = c->allocateState();
    gaussianXMotionClassificationState& g = Gaussian(state);
    g.processedSampleCount = k.motionLength;
    // The cost goes in the last entry of the template's column, and an empty template has no entry
    // to set.
    if (k.templateLength > 0) g.arrayScores[0][k.templateLength - 1] = k.cost;
    EXPECT_FLOAT_EQ(c->normalizedArrayScore(g, 0), k.score);
    c->freeState(state);
    heapDelete(c);
  }
}

// With valid score 10 both arrays are accepted. With 0.1 an array is rejected at these scores.
TEST_F(ScoredClassifier, BestAcceptedArrayNamesTheClass) {
  // Scores: cost / sqrt(8), so 1 gives 0.354 and 2 gives 0.707.
  EXPECT_EQ(Classify({{1, 10, 1}, {0, 10, 1}}), 1) << "a tie goes to the lower index";
  EXPECT_EQ(Classify({{1, 10, 2}, {0, 10, 1}}), 0);
  // Array 0 scores best but is rejected, so the accepted class 0 array wins.
  EXPECT_EQ(Classify({{1, 0.1f, 1}, {0, 10, 2}}), 0) << "the best array is over its threshold";
  EXPECT_EQ(Classify({{1, 0.1f, 1}, {0, 0.1f, 2}}), lmUndeterminedClass);
  EXPECT_EQ(Classify({{1, 0.1f, 2}, {0, 0.1f, 1}}, false), 0)
      << "without rejection the best array wins";
  // The closed array scores better, yet even without rejection it is passed over.
  EXPECT_EQ(Classify({{1, 10, 1, true}, {0, 0.1f, 2}}, false), 0) << "a closed array never wins";
  // A cost of FLT_MAX scores FLT_MAX and never wins.
  EXPECT_EQ(Classify({{1, 10, 1, true}, {0, 10, FLT_MAX}}, false), lmUndeterminedClass);
  EXPECT_EQ(Classify({}, false), lmUndeterminedClass);
}

// Arrays 0 and 2 are class 0 and array 1 is class 1. Array 2 was added with scale 0.5, yet its
// scaled score follows the slack like array 0's, so setSlack replaces the added scale.
TEST_F(GaussianClassifier, SlackScalesTheThresholdsOfItsClassOnly) {
  struct Case {
    float slack;
    float scale;  // of the valid score 2
  };
  // Slacks of 2.5 and -0.5 leave the scale at 3.5, the value set by the 1.5 before them.
  const Case cases[] = {{0.2f, 0.02f},    {0.25f, 0.25f}, {1.0f, 1.0f},
                        {2.0f, 10000.0f}, {1.5f, 3.5f},   {2.5f, 3.5f} /* ignored */,
                        {-0.5f, 3.5f} /* ignored */};
  byValueClassifier* c = NewClassifier<byValueClassifier>(2);
  AddArray(*c, 0, AlongX({0}), 2.0f);
  AddArray(*c, 1, AlongX({0}), 4.0f);
  AddArray(*c, 0, AlongX({0}), 2.0f, 0.5f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.slack);
    c->setSlack(0, k.slack);
    EXPECT_FLOAT_EQ(c->getScaledArrayValidScores()[0], 2.0f * k.scale);
    EXPECT_FLOAT_EQ(c->getScaledArrayValidScores()[2], 2.0f * k.scale);
    EXPECT_FLOAT_EQ(c->getScaledArrayValidScores()[1], 4.0f) << "another class";
    // getScaleFactor returns the class's current scale.
    EXPECT_FLOAT_EQ(c->getScaleFactor(0), k.scale);
  }
  for (float slack : {0.2f, 0.5f, 1.0f, 1.5f, 2.0f}) {
    c->setSlack(1, slack);
    // getSlack recovers each slack set, within 1e-5.
    EXPECT_NEAR(c->getSlack(1), slack, 1e-5f);
  }
  EXPECT_FLOAT_EQ(c->getScaleFactor(2), -1.0f) << "not a class";
  EXPECT_FLOAT_EQ(c->getScaleFactor(-1), -1.0f);
  // For a class that does not exist, getSlack returns -10 while getScaleFactor returns -1.
  EXPECT_FLOAT_EQ(c->getSlack(2), -10.0f);
  heapDelete(c);

  byValueClassifier* unused = NewClassifier<byValueClassifier>(2);
  AddArray(*unused, 0, AlongX({0}), 0.0f);
  // A valid score of 0 gives a scale of 0 rather than -1.
  EXPECT_FLOAT_EQ(unused->getScaleFactor(0), 0.0f) << "a valid score of 0";
  EXPECT_FLOAT_EQ(unused->getScaleFactor(1), -1.0f) << "a class without arrays";
  heapDelete(unused);
}

// Checks calcGaussianScores against a reference one-array classifier scored without rejection, for
// both score types.
template <class C>
void ExpectScoresAgainstOneTemplate() {
  const std::vector<lmAccState> a = {{0, 0, 1}, {0.5f, 0, 1.4f}, {1.1f, 0.2f, 0.3f}};
  const std::vector<lmAccState> b = {{0, 0, 1}, {0.6f, 0, 1.2f}, {0.9f, 0.1f, 0.5f}, {0, 0, 1}};
  motion ma;
  motion mb;
  motion empty;
  SetProc(ma, a);
  SetProc(mb, b);

  // The same as a classifier with a as its only array scoring b without rejection.
  C* reference = NewClassifier<C>(1);
  AddArray(*reference, 0, a, 1.0f);
  lm::motionClassificationState* state = reference->allocateState();
  // True turns rejection off, so the reference cost is never cut.
  for (const lmAccState& s : b) reference->update(state, s, true);
  const float expected = reference->normalizedArrayScore(Gaussian(state), 0);
  reference->freeState(state);
  heapDelete(reference);

  C* c = NewClassifier<C>(2);
  // The tiny valid score shows that calcGaussianScores does not reject on the classifier's own
  // thresholds.
  AddArray(*c, 1, AlongX({5, 5}), 0.001f);
  // The first table is kept to check that it comes back unchanged.
  const std::vector<float> table(c->getArrayPointTables()[0]->data(),
                                 c->getArrayPointTables()[0]->data() + 6);
  EXPECT_FLOAT_EQ(c->calcGaussianScores(ma, mb), expected);
  EXPECT_GT(expected, 0.0f);
  EXPECT_FLOAT_EQ(c->calcGaussianScores(ma, ma), 0.0f);
  // An empty motion on either side scores FLT_MAX.
  EXPECT_EQ(c->calcGaussianScores(ma, empty), FLT_MAX);
  EXPECT_EQ(c->calcGaussianScores(empty, ma), FLT_MAX);
  // The classifier's own arrays are back in place.
  ASSERT_EQ(c->getArrayCount(), 1u);
  EXPECT_EQ(c->getArrays()[0]->getProc().size(), 2u);
  ASSERT_EQ(c->getArrayPointTables().size(), 1u);
  // The classifier's own array, its point table and its contents are all restored after scoring.
  EXPECT_EQ(std::vector<float>(c->getArrayPointTables()[0]->data(),
                               c->getArrayPointTables()[0]->data() + 6),
            table);
  // Scoring leaves no allocated states behind.
  EXPECT_EQ(c->getAllocatedGCStatesCount(), 0);
  heapDelete(c);

  // A classifier with no classes and no arrays still scores the two motions.
  C* untrained = NewClassifier<C>(0);
  EXPECT_FLOAT_EQ(untrained->calcGaussianScores(ma, mb), expected) << "a classifier of no arrays";
  heapDelete(untrained);
}

TEST_F(GaussianClassifier, ScoresOneMotionAgainstAnotherAsItsOnlyTemplate) {
  ExpectScoresAgainstOneTemplate<byValueClassifier>();
  ExpectScoresAgainstOneTemplate<fancyClassifier>();
}

// Array 1 has scale 2, while arrays 0 and 2 have scale 1.
TEST_F(GaussianClassifier, DeletingAnArrayRemovesItsEntriesEverywhere) {
  fancyClassifier* c = NewClassifier<fancyClassifier>(3);
  AddArray(*c, 0, AlongX({0}), 1.0f);
  AddArray(*c, 1, AlongX({0, 1}), 2.0f, 2.0f);
  AddArray(*c, 2, AlongX({0, 1, 2}), 3.0f);
  EXPECT_EQ(c->getNonUserArrayCount(), 3);
  // Deleting array 1 moves array 2 down in every parallel list: motions, valid and scaled scores,
  // and point tables.
  c->deleteArray(1);
  ASSERT_EQ(c->getArrayCount(), 2u);
  EXPECT_EQ(c->getNonUserArrayCount(), 2);
  EXPECT_EQ(c->getArrays()[1]->getClassLabel(), 2);
  EXPECT_FLOAT_EQ(c->getArrayValidScores()[1], 3.0f);
  EXPECT_FLOAT_EQ(c->getScaledArrayValidScores()[1], 3.0f);
  ASSERT_EQ(c->getArrayPointTables().size(), 2u);
  EXPECT_EQ(c->getArrayPointTables()[1]->rows(), 3);
  // Index 5 is out of range, and the classifier is left as it was.
  c->deleteArray(5);  // no such array
  EXPECT_EQ(c->getArrayCount(), 2u);
  heapDelete(c);
}

// ---- storage ------------------------------------------------------------------------------

TEST_F(GaussianClassifier, StoresItsFieldsInOrder) {
  fancyClassifier* c = NewClassifier<fancyClassifier>(1);
  motion example("pump", 0);
  example.getRaw().push_back(lmAccState{0, 0, 1});
  SetProc(example, {{0, 0, 1}, {0, 0, 1.5f}, {0, 0, 0.5f}});
  example.getProc2RawMap().push_back(4);
  // The scaled valid score stored below is 2 x 0.5 = 1.
  ASSERT_TRUE(c->addArray(example, 2.0f, 0.5f));
  const ByteList bytes = MotionTest::StoreRoot(c);
  heapDelete(c);

  MotionStream expected;
  expected.New("gaussianXMotionClassifierImpl<fancyGaussianScore>");
  // The name map holds one name, "c0".
  expected.New("nameMap").Int(1).Text("c0").Bool(false).Int(-1);  // the base's fields
  expected.Int(1).New("motion").Samples({{0, 0, 1}});
  expected.Samples({{0, 0, 1}, {0, 0, 1.5f}, {0, 0, 0.5f}}).Ints({4}).Metadata("pump");
  expected.Int(1).Float(2.0f).Int(1).Float(1.0f);  // valid and scaled valid scores
  expected.Int(0).Bool(true).Int(1).Int(0);        // summaries, rejection, trained, user
  expected.Int(1).Short(0);                        // class ids
  expected.Int(1).New("matrixDynamic<float>").Int(3).Int(3);
  // Only row 2's z entry is set: 0.5 against the mean of 1 and 1.5, 1.25, is a fall, stored as a
  // step of -0.5.
  for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f}) expected.Float(v);
  EXPECT_EQ(bytes, expected.Bytes());
}

// A stream of a classifier of two classes with two arrays of two samples each, and the
// changes that make it one that must not load.
struct StreamShape {
  int arrays = 2;
  bool sharedMotion = false;  // the second array names the first one's motion
  bool nullArray = false;     // the second array is null
  int validScores = 2;
  int nonUserArrays = 2;
  std::vector<int> userArrays;  // of class 0
  int classIds = 2;
  int tables = 2;
  bool sharedTable = false;  // the second table is the first one's
  int tableRows = 2;
  float step = 0.0f;  // the x entry of every row of the point tables
};

// Each New takes the next id in stream order, and Ref names an earlier one.
ByteList ClassifierStream(const StreamShape& shape) {
  MotionStream s;
  // Ids: the classifier 0, its name map 1, the motions 2 and 3, then the tables.
  s.New("gaussianXMotionClassifierImpl<fancyGaussianScore>");
  s.New("nameMap").Int(2).Text("c0").Text("c1").Bool(false).Int(-1);
  s.Int(shape.arrays);
  int next_id = 2;
  for (int i = 0; i < shape.arrays; ++i) {
    if (i == 1 && shape.sharedMotion) {
      s.Ref(2);
    } else if (i == 1 && shape.nullArray) {
      s.Null();
    } else {
      // Array i's template is x = 2i and 2i + 1, so array 0 is 0, 1 and array 1 is 2, 3.
      const float x = static_cast<float>(2 * i);
      // Each motion has no raw samples, two processed samples, an empty map and null metadata.
      s.New("motion").Samples({}).Samples({{x, 0, 0}, {x + 1, 0, 0}}).Ints({}).Null();
      ++next_id;
    }
  }
  // The valid scores are written twice, once as valid and once as scaled.
  s.Int(shape.validScores);
  for (int i = 0; i < shape.validScores; ++i) s.Float(0.5f);
  s.Int(shape.validScores);
  for (int i = 0; i < shape.validScores; ++i) s.Float(0.5f);
  // Next come 0 summaries, rejection on, then the trained count.
  s.Int(0).Bool(true).Int(shape.nonUserArrays);
  if (shape.userArrays.empty()) {
    s.Int(0);
  } else {
    s.Int(1).Int(static_cast<int32_t>(shape.userArrays.size()));
    for (int index : shape.userArrays) s.Int(index);
  }
  s.Int(shape.classIds);
  // The class ids alternate 1, 0, so array 0 is class 1 and array 1 is class 0.
  for (int i = 0; i < shape.classIds; ++i) s.Short(static_cast<int16_t>(1 - i % 2));
  s.Int(shape.tables);
  // The table ids follow the last motion's id, which is what sharedTable refers back to.
  const int first_table = next_id;
  for (int i = 0; i < shape.tables; ++i) {
    if (i == 1 && shape.sharedTable) {
      s.Ref(first_table);
      continue;
    }
    s.New("matrixDynamic<float>").Int(shape.tableRows).Int(3);
    // Every row's x entry is the chosen step, and y and z are 0.
    for (int row = 0; row < shape.tableRows; ++row) s.Float(shape.step).Float(0).Float(0);
  }
  return s.Bytes();
}

// The default shape should load, with classes taken from the stored ids, not from the array order.
TEST_F(GaussianClassifier, LoadedArraysTakeTheirClassesFromTheStoredIds) {
  fancyClassifier* c = LoadOwnedRoot<fancyClassifier>(ClassifierStream({}));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->getArrayCount(), 2u);
  EXPECT_EQ(c->getArrays()[0]->getClassLabel(), 1);
  EXPECT_EQ(c->getArrays()[1]->getClassLabel(), 0);
  EXPECT_FLOAT_EQ(c->getScaledArrayValidScores()[1], 0.5f);
  ASSERT_EQ(c->getArrayPointTables().size(), 2u);
  EXPECT_EQ(c->getArrayPointTables()[1]->rows(), 2);
  // The motion x = 2, 3 is array 1's template.
  lm::motionClassificationState* state = c->allocateState();
  // The motion 2, 3 equals array 1's template, whose class is 0.
  c->update(state, lmAccState{2, 0, 0}, false);
  c->update(state, lmAccState{3, 0, 0}, false);
  EXPECT_EQ(c->classify(state), 0);
  c->freeState(state);
  heapDelete(c);
}

TEST_F(GaussianClassifier, LoadedClassifierScoresWithItsStoredPointTables) {
  // The same motion against its own template: 0 with the tables its steps give (all 0 for
  // two samples), more when the stored tables say that x rose.
  for (float step : {0.0f, 0.5f}) {
    SCOPED_TRACE(step);
    StreamShape shape;
    shape.step = step;
    fancyClassifier* c = LoadOwnedRoot<fancyClassifier>(ClassifierStream(shape));
    ASSERT_NE(c, nullptr);
    lm::motionClassificationState* state = c->allocateState();
    // Rejection is off, so the higher cost from the altered table is not cut.
    c->update(state, lmAccState{0, 0, 0}, true);
    c->update(state, lmAccState{1, 0, 0}, true);
    const float score = c->normalizedArrayScore(Gaussian(state), 0);
    if (step == 0.0f) {
      EXPECT_FLOAT_EQ(score, 0.0f);
    } else {
      EXPECT_GT(score, 0.5f);
    }
    c->freeState(state);
    heapDelete(c);
  }
}

// Array 1, class 0, is stored as a user array of class 0. Only array 0, class 1, is trained.
TEST_F(GaussianClassifier, TrainedArraysAloneClassifyWithoutUserArrays) {
  StreamShape shape;
  shape.nonUserArrays = 1;
  shape.userArrays = {1};
  fancyClassifier* c = LoadOwnedRoot<fancyClassifier>(ClassifierStream(shape));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getUserArrays()[0][0], 1);
  lm::motionClassificationState* state = c->allocateState();
  c->update(state, lmAccState{2, 0, 0}, false);
  c->update(state, lmAccState{3, 0, 0}, false);
  // With user arrays included, the class 0 user array matches the motion exactly.
  EXPECT_EQ(c->classifyByScoring(state, true), 0) << "the user array 1 fits";
  // Without user arrays only the class 1 array is left, and it is rejected at its valid score of
  // 0.5.
  EXPECT_EQ(c->classifyByScoring(state, false), lmUndeterminedClass);
  c->freeState(state);
  heapDelete(c);
}

TEST_F(GaussianClassifier, StreamsThatDoNotDescribeUsableArraysDoNotLoad) {
  struct Case {
    const char* what;
    StreamShape shape;
  };
  std::vector<Case> cases;
  // Each case changes one field of the default shape that otherwise loads.
  const auto add = [&](const char* what, auto change) {
    StreamShape shape;
    change(shape);
    cases.push_back({what, shape});
  };
  // Owned twice: the classifier would delete the object twice.
  add("two arrays of one motion", [](StreamShape& s) { s.sharedMotion = true; });
  add("two arrays of one point table", [](StreamShape& s) { s.sharedTable = true; });
  // Lists that are not parallel, or indices outside the arrays.
  add("a null array", [](StreamShape& s) { s.nullArray = true; });
  add("a valid score short", [](StreamShape& s) { s.validScores = 1; });
  add("a class id short", [](StreamShape& s) { s.classIds = 1; });
  add("a class id over", [](StreamShape& s) { s.classIds = 3; });
  add("a point table short", [](StreamShape& s) { s.tables = 1; });
  add("a point table of another length", [](StreamShape& s) { s.tableRows = 3; });
  add("more trained arrays than arrays", [](StreamShape& s) { s.nonUserArrays = 3; });
  add("a negative trained count", [](StreamShape& s) { s.nonUserArrays = -1; });
  add("a user array outside", [](StreamShape& s) { s.userArrays = {2}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused stream yields a null classifier.
    EXPECT_EQ(LoadOwnedRoot<fancyClassifier>(ClassifierStream(c.shape)), nullptr);
  }
}

}  // namespace
