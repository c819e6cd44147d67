// The per-sample work of the template classifiers: cost columns, local costs, steps, the
// per-call budget, masks and rejection.

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "motion/gaussian_x_motion_classifier_impl.h"
#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::fancyGaussianScore;
using lm::scoreByValue;
using MotionTest::AddArray;
using MotionTest::AlongX;
using MotionTest::byValueClassifier;
using MotionTest::Column;
using MotionTest::ExpectColumn;
using MotionTest::fancyClassifier;
using MotionTest::Gaussian;
using MotionTest::NewClassifier;
using ZiDivu::heapDelete;

using Scoring = MotionTest::GaussianTest;

// Trace of the first column: the motion's sample 0 against the template 0, 1, 2 gives local costs
// 0, 1, 2, and with one motion sample each entry is the one above plus its own cost, giving 0, 1
// and 3. The final score uses the last entry 1, template length 3 and motion length 2.
TEST_F(Scoring, CostColumnAndScoreMatchAHandComputation) {
  // Template x = 0, 1, 2 against the motion x = 0, 2: local costs |t - s|.
  byValueClassifier* c = NewClassifier<byValueClassifier>(1);
  // A valid score of 100 keeps the rejection threshold far above every cost here, so no cell is
  // cut.
  AddArray(*c, 0, AlongX({0, 1, 2}), 100.0f);
  lm::motionClassificationState* state = c->allocateState();
  ASSERT_NE(state, nullptr);
  // The third argument is false, so rejection stays on; the threshold test below turns it off with
  // true.
  c->update(state, lmAccState{0.0f, 0.0f, 0.0f}, false);
  ExpectColumn(Gaussian(state), 0, {0, 1, 3});
  c->update(state, lmAccState{2.0f, 0.0f, 0.0f}, false);
  // Entry 0: 0 + 2; entry 1: min(1, 0, 2) + 1; entry 2: min(3, 1, 1) + 0.
  ExpectColumn(Gaussian(state), 0, {2, 1, 1});
  // processedSampleCount is the motion length that the score's length penalty uses, so it must
  // count both samples.
  EXPECT_EQ(Gaussian(state).processedSampleCount, 2u);
  // 1 / sqrt(3^2 + 2^2) + (1 - 2/3)^2
  EXPECT_NEAR(c->normalizedArrayScore(Gaussian(state), 0), 0.27735f + 0.111111f, 1e-5f);
  // The only array accepts the path, so its class 0 wins.
  EXPECT_EQ(c->classify(state), 0);
  c->freeState(state);
  heapDelete(c);
}

// The cost is the Euclidean distance: differences 3, 4 and 0 give sqrt(9 + 16) = 5. The point
// arrays play no part in this score.
TEST(ScoreFunction, ByValueCostIsTheDistance) {
  const float none[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(scoreByValue::localCost({1, 2, 3}, none, {4, 6, 3}, none), 5.0f);
  EXPECT_EQ(scoreByValue::localCost({1, 2, 3}, none, {1, 2, 3}, none), 0.0f);
}

// Each expected cost is read from the case table. An axis difference is weighed 1.85 when the two
// steps agree, 2.35 when they are half apart and 2.85 when opposite. Further terms are added for
// each disagreeing step. Axis z has difference 0, so its weight drops out.
TEST(ScoreFunction, FancyCostWeighsEachAxisByHowFarTheStepsDisagree) {
  struct Case {
    const char* what;
    float point[3];
    float step[3];
    float cost;
  };
  // Template (1, 2, 0) against (0, 0, 0): differences 1, 2 and 0.
  const Case cases[] = {
      {"steps agree", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 1.85f * 1 + 1.85f * 2},
      {"x half apart", {0.5f, 0, 0}, {0, 0, 0}, 2.35f * 1 + 1.85f * 2 + 0.5f + 0.5f},
      {"x opposite", {0.5f, 0, 0}, {-0.5f, 0, 0}, 2.85f * 1 + 1.85f * 2 + 1 + 1},
      {"y and z apart", {0, 0.5f, -0.5f}, {0, 0, 0}, 1.85f * 1 + 2.35f * 2 + 1 + 0.5f + 0.5f},
  };
  // Several cases share one assertion, so SCOPED_TRACE names the case that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arguments are the template sample and its step, then the motion sample and its step.
    EXPECT_FLOAT_EQ(fancyGaussianScore::localCost({1, 2, 0}, c.point, {0, 0, 0}, c.step), c.cost);
  }
}

// Point tables hold one row per template sample and one column per axis.
TEST_F(Scoring, FancyPointTableHoldsTheStepOfEveryTemplateSample) {
  // Each sample against the mean of the two before it, x and z; y stays 0.
  fancyClassifier* c = NewClassifier<fancyClassifier>(1);
  // The large y swing in the first two samples shows that rows 0 and 1 stay 0 whatever their
  // values.
  AddArray(*c, 0, {{0, 5, 0}, {0, -5, 0}, {0.12f, 0, 0}, {0.2f, 0, 0}, {-0.1f, 0, 0}}, 1.0f);
  // One point table is built per array when the array is added.
  const ZiDivu::matrixDynamic<float>& table = *c->getArrayPointTables()[0];
  ASSERT_EQ(table.rows(), 5);
  ASSERT_EQ(table.cols(), 3);
  // x: 0.12 - (0 + 0) / 2 lies within delta; 0.2 - (0.12 + 0) / 2 = 0.14 is over it;
  // -0.1 - (0.2 + 0.12) / 2 = -0.26 under it. y: 0 - (0 - 5) / 2 rises.
  const std::vector<float> steps(table.data(), table.data() + 15);
  // Steps come out as only 0, 0.5 or -0.5. Row 3's y is 0 minus the mean of -5 and 0, which is
  // 2.5, a rise. Row 4's x is -0.1 minus the mean of 0.12 and 0.2, which is -0.26, a fall.
  EXPECT_EQ(steps, (std::vector<float>{0, 0, 0,        // the first two are 0 however they swing
                                       0, 0, 0,        //
                                       0, 0, 0,        //
                                       0.5f, 0.5f, 0,  //
                                       -0.5f, 0, 0}));
  heapDelete(c);

  // The by-value score builds a table of the same shape, but every entry stays 0.
  byValueClassifier* plain = NewClassifier<byValueClassifier>(1);
  AddArray(*plain, 0, {{5, 0, -5}, {-5, 0, 5}, {0.2f, 0, 0.5f}}, 1.0f);
  const ZiDivu::matrixDynamic<float>& zeros = *plain->getArrayPointTables()[0];
  EXPECT_EQ(std::vector<float>(zeros.data(), zeros.data() + 9), std::vector<float>(9, 0.0f));
  heapDelete(plain);
}

// Runs for both score types: a motion equal to the template follows the diagonal with a local cost
// of 0 at each cell.
template <class C>
void ExpectSameSequenceCostsNothing() {
  const std::vector<lmAccState> gesture = {
      {0, 0, 1}, {0.4f, 0, 1.5f}, {1.2f, -0.3f, 0.2f}, {0.1f, 0.9f, 1.1f}, {-0.6f, 0.2f, 0.8f}};
  C* c = NewClassifier<C>(1);
  AddArray(*c, 0, gesture, 1.0f);
  lm::motionClassificationState* state = c->allocateState();
  // Rejection stays on, but zero costs never reach any threshold.
  for (const lmAccState& s : gesture) c->update(state, s, false);
  const std::vector<float> column = Column(Gaussian(state), 0);
  // The last entry is the cost of the best path to the end of the template.
  EXPECT_FLOAT_EQ(column.back(), 0.0f);
  // Both lengths are 5, so the length penalty adds nothing to the 0 cost.
  EXPECT_FLOAT_EQ(c->normalizedArrayScore(Gaussian(state), 0), 0.0f);
  c->freeState(state);
  heapDelete(c);
}

TEST_F(Scoring, SameSequenceCostsNothing) {
  ExpectSameSequenceCostsNothing<byValueClassifier>();
  ExpectSameSequenceCostsNothing<fancyClassifier>();
}

// Every case fits arrays / 5 + 1 in integer division: 4 gives 1, 5 gives 2, 10 gives 3 and 100
// gives 21.
TEST_F(Scoring, SmoothedUpdateScoresAboutAFifthOfTheArraysPerCall) {
  struct Case {
    int arrays;
    int perCall;
  };
  for (const Case k : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{10, 3}, Case{100, 21}}) {
    SCOPED_TRACE(k.arrays);
    byValueClassifier* c = NewClassifier<byValueClassifier>(1);
    for (int i = 0; i < k.arrays; ++i) AddArray(*c, 0, AlongX({0, 1}), 100.0f);
    lm::motionClassificationState* state = c->allocateState();
    // smoothedUpdate sets the budget to the reduced count.
    c->smoothedUpdate(state, lmAccState{0, 0, 0}, false);
    EXPECT_EQ(c->getArraysPerCall(), k.perCall);
    // A plain update scores every array, and the budget shows it.
    c->update(state, lmAccState{0, 0, 0}, false);
    EXPECT_EQ(c->getArraysPerCall(), k.arrays);
    c->freeState(state);
    heapDelete(c);
  }
}

// Ten arrays give a budget of 10 / 5 + 1 = 3 arrays per call, shared across the queued samples.
TEST_F(Scoring, QueuedSamplesWaitForTheBudgetOfLaterCalls) {
  byValueClassifier* c = NewClassifier<byValueClassifier>(1);
  for (int i = 0; i < 10; ++i) AddArray(*c, 0, AlongX({0, 1}), 100.0f);
  lm::motionClassificationState* state = c->allocateState();
  auto& g = Gaussian(state);
  struct After {
    uint32_t queued;
    int frontArray;
    uint32_t processed;
  };
  // Three arrays per call: the first sample is done in the fourth call.
  const After expected[] = {{1, 3, 0}, {2, 6, 0}, {3, 9, 0}, {3, 2, 1}};
  // Calls one to three score arrays 0 to 8 of the first sample while new samples pile up. The
  // fourth call spends one array on array 9, finishing that sample, then two on arrays 0 and 1 of
  // the next, so nextArray is 2.
  for (const After& e : expected) {
    c->smoothedUpdate(state, lmAccState{1, 0, 0}, false);
    EXPECT_EQ(g.queue.size(), e.queued);
    EXPECT_EQ(g.queue.front().nextArray, e.frontArray);
    EXPECT_EQ(g.processedSampleCount, e.processed);
  }
  // Still under the budget of 3, this moves the front sample from array 2 to array 5.
  c->processQueue(state, false, false);  // a call without a sample goes on with the work
  EXPECT_EQ(g.queue.front().nextArray, 5);
  // Draining completes all four samples.
  c->processQueue(state, false, true);
  EXPECT_TRUE(g.queue.empty()) << "draining scores everything whatever the budget";
  EXPECT_EQ(g.processedSampleCount, 4u);
  c->processQueue(state, false, true);  // nothing queued: nothing to do
  EXPECT_EQ(g.processedSampleCount, 4u);
  c->freeState(state);
  heapDelete(c);
}

// Arrays 0 to 2 are class 0, so masking that class closes them when the state is allocated.
TEST_F(Scoring, MaskedArraysCostNothingAndMasksWaitForTheNextRun) {
  byValueClassifier* c = NewClassifier<byValueClassifier>(2);
  for (int i = 0; i < 10; ++i) AddArray(*c, i < 3 ? 0 : 1, AlongX({0, 1}), 100.0f);
  c->maskMotionClass(0);
  lm::motionClassificationState* state = c->allocateState();
  auto& g = Gaussian(state);
  EXPECT_EQ(std::vector<uint32_t>(g.closedArrays.begin(), g.closedArrays.end()),
            (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  // Closed arrays are skipped without spending the budget of 3, so the call scores arrays 3 to 5.
  c->smoothedUpdate(state, lmAccState{0, 0, 0}, false);
  EXPECT_EQ(g.queue.front().nextArray, 6) << "arrays 3, 4 and 5 scored; 0 to 2 passed over";

  // The state copied the mask at allocation, so clearing it here changes nothing in this run.
  c->resetMoveMask();  // during the run: no effect on it
  c->processQueue(state, false, true);
  EXPECT_EQ(g.closedArrays[0], 1u);
  // Every class 0 array is closed, so only class 1 can win.
  EXPECT_EQ(c->classify(state), 1);
  c->freeState(state);
  state = c->allocateState();
  EXPECT_EQ(Gaussian(state).closedArrays[0], 0u) << "the next run sees the cleared mask";
  c->freeState(state);
  heapDelete(c);
}

// Trace: the sample 20 against the template 0, 1 gives local costs 20 and 19, so the first column
// is 20, then 20 + 19 = 39.
TEST_F(Scoring, PathsOverTheThresholdRejectTheArrayFromTheSecondSampleOn) {
  // Threshold 1.65 x 0.1 x 2 = 0.33; every cost here is 10 or more.
  byValueClassifier* c = NewClassifier<byValueClassifier>(1);
  AddArray(*c, 0, AlongX({0, 1}), 0.1f);
  lm::motionClassificationState* state = c->allocateState();
  auto& g = Gaussian(state);
  // Rejection is never checked on the first sample, even though 20 is over 0.33.
  c->update(state, lmAccState{20, 0, 0}, false);
  EXPECT_EQ(g.closedArrays[0], 0u) << "the first sample never rejects";
  ExpectColumn(g, 0, {20, 39});
  c->update(state, lmAccState{20, 0, 0}, false);
  // On the second sample every cell is over the threshold, so the array is closed.
  EXPECT_EQ(g.closedArrays[0], 1u);
  EXPECT_EQ(Column(g, 0).back(), FLT_MAX);
  EXPECT_EQ(c->normalizedArrayScore(g, 0), FLT_MAX);
  // The sample is counted even though the closed array is not scored.
  c->update(state, lmAccState{0, 0, 0}, false);
  EXPECT_EQ(g.processedSampleCount, 3u) << "a closed array is passed over";
  EXPECT_EQ(Column(g, 0).back(), FLT_MAX);
  // Turning rejection by valid score off does not reopen a closed array.
  c->setAllowRejectionByValidScores(false);
  EXPECT_EQ(c->classify(state), lmUndeterminedClass) << "a rejected array never wins";
  c->freeState(state);

  // Without rejection nothing is cut or closed.
  state = c->allocateState();
  // A true third argument turns rejection off, so the costs keep growing but stay finite.
  for (int i = 0; i < 5; ++i) c->update(state, lmAccState{20, 0, 0}, true);
  EXPECT_EQ(Gaussian(state).closedArrays[0], 0u);
  EXPECT_LT(Column(Gaussian(state), 0).back(), FLT_MAX);
  c->freeState(state);
  heapDelete(c);
}

// A cut cell is set to FLT_MAX while its neighbours keep their paths.
TEST_F(Scoring, CellsOverTheThresholdAreCutWhileOthersGoOn) {
  // Threshold 1.65 x 1 x 3 = 4.95. Template 0, 0, 9 against 0, 0, 9.
  byValueClassifier* c = NewClassifier<byValueClassifier>(1);
  AddArray(*c, 0, AlongX({0, 0, 9}), 1.0f);
  lm::motionClassificationState* state = c->allocateState();
  auto& g = Gaussian(state);
  // Local costs are 0, 0 and 9, summed down the first column.
  c->update(state, lmAccState{0, 0, 0}, false);
  ExpectColumn(g, 0, {0, 0, 9});
  c->update(state, lmAccState{0, 0, 0}, false);
  // Entry 2: the least of 9, 0 and 0 is under the threshold: 0 + 9.
  ExpectColumn(g, 0, {0, 0, 9});
  c->update(state, lmAccState{9, 0, 0}, false);
  // Entry 0: 0 + 9; entry 1: min(0, 0, 9) + 9; entry 2: min(9, 0, 9) + 0.
  ExpectColumn(g, 0, {9, 9, 0});
  c->update(state, lmAccState{9, 0, 0}, false);
  // Entry 1: the least of 9, 9 and 18 is over 4.95: cut. Entry 2 still reaches 0.
  ExpectColumn(g, 0, {18, FLT_MAX, 0});
  // The array stays open while at least one entry is finite.
  EXPECT_EQ(g.closedArrays[0], 0u);
  c->freeState(state);
  heapDelete(c);
}

// No arrays are added, so a queued sample has nothing to be scored against.
TEST_F(Scoring, WithoutArraysQueuedSamplesAreDropped) {
  byValueClassifier* c = NewClassifier<byValueClassifier>(1);
  lm::motionClassificationState* state = c->allocateState();
  auto& g = Gaussian(state);
  // The sample is pushed straight into the queue to check that smoothedUpdate empties it.
  ASSERT_TRUE(g.queue.push(lmAccState{1, 0, 0}));
  c->smoothedUpdate(state, lmAccState{1, 0, 0}, false);
  EXPECT_TRUE(g.queue.empty());
  c->processQueue(state, false, true);
  // With no arrays there is no class to return.
  EXPECT_EQ(c->classify(state), lmUndeterminedClass);
  c->freeState(state);
  heapDelete(c);
}

// Array 0 has no samples. Array 1 is x = 0, 1.
TEST_F(Scoring, EmptyArraysAreLeftAloneAndMatchOnlyAnEmptyMotion) {
  byValueClassifier* c = NewClassifier<byValueClassifier>(2);
  AddArray(*c, 0, {}, 1.0f);
  AddArray(*c, 1, AlongX({0, 1}), 1.0f);
  lm::motionClassificationState* state = c->allocateState();
  // Before any sample both lengths are 0, and nothing against nothing scores 0.
  EXPECT_EQ(c->classify(state), 0) << "no samples: the empty array scores 0";
  // A budget of one array per call: the empty array costs nothing, so one call does it all.
  c->smoothedUpdate(state, lmAccState{0, 0, 0}, false);
  EXPECT_TRUE(Gaussian(state).queue.empty());
  // The sample still counts even though the one array that was scored was empty.
  EXPECT_EQ(Gaussian(state).processedSampleCount, 1u);
  c->smoothedUpdate(state, lmAccState{1, 0, 0}, false);
  c->processQueue(state, false, true);
  // An empty template against a motion of 2 samples scores FLT_MAX, so class 1 wins.
  EXPECT_EQ(c->normalizedArrayScore(Gaussian(state), 0), FLT_MAX);
  EXPECT_EQ(c->classify(state), 1);
  c->freeState(state);
  heapDelete(c);
}

}  // namespace
