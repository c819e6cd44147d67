/*
 * Tests the acceleration tracker acc: with a motion recording attached, it keeps raw reports,
 * drops the second copy of some doubled ones, makes processed samples on a cadence mapped to their
 * raw indices, and stopRecording flushes a last window. While classifying, it hands a classifier
 * its samples and a state, then drains and classifies on endClassify. loggingClassifier writes
 * each call as letters so their order can be checked, and objects come from the library heap the
 * fixture provides.
 */
#include "motion/acc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motion/motion.h"
#include "motion/motion_classifier.h"
#include "tests/motion/test_heap.h"

namespace {

using lm::acc;
using lm::motion;
using lm::motionClassificationState;
using lm::motionClassifier;
using ZiDivu::heapNew;

// A report with only z set, at 1, used as a resting controller.
constexpr lmAccState rest{0.0f, 0.0f, 1.0f};

class plainState final : public motionClassificationState {
 public:
  using motionClassificationState::motionClassificationState;
  // Nothing to reset; the state exists only so newState can hand one out.
  void reset() override {}
};

// Logs the calls a tracker makes, and answers the number of samples it was given.
class loggingClassifier final : public motionClassifier {
 public:
  motionClassificationState* newState() const override { return heapNew<plainState>(this); }
  // S for a sample, S! when rejection is off.
  void smoothedUpdate(motionClassificationState* /*state*/, const lmAccState& sample,
                      bool noRejection) override {
    samples.push_back(sample);
    calls += noRejection ? "S!" : "S";
  }
  // ? when rejection is off, then D for a drain or p for plain queued work.
  void processQueue(motionClassificationState* /*state*/, bool noRejection,
                    bool drainQueue) override {
    calls += noRejection ? "?" : "";
    calls += drainQueue ? "D" : "p";
  }
  // Answering the sample count lets a test match the result against the processed count.
  int16_t classify(motionClassificationState* /*state*/) const override {
    calls += "C";
    return static_cast<int16_t>(samples.size());
  }

  std::vector<lmAccState> samples;
  mutable std::string calls;
};

using Tracker = MotionTest::LibraryHeapTest;

void Feed(acc& tracker, const std::vector<lmAccState>& samples) {
  for (const lmAccState& s : samples) tracker.update(s);
}

std::vector<float> Xs(const lm::motionData& data) {
  std::vector<float> xs;
  for (const lm::motionElement& e : data) xs.push_back(e.accX);
  return xs;
}

std::vector<int> Map(const motion& m) {
  return std::vector<int>(m.getProc2RawMap().begin(), m.getProc2RawMap().end());
}

TEST_F(Tracker, RestingControllerKeepsEveryReportAndRecordsOnTheSlowCadence) {
  motion recording;
  acc tracker(1);
  tracker.startRecording(&recording);
  EXPECT_TRUE(tracker.recording());
  EXPECT_EQ(recording.getControllerType(), 1);
  Feed(tracker, std::vector<lmAccState>(400, rest));
  EXPECT_EQ(recording.getRaw().size(), 400u) << "no repeat of a resting report is dropped";
  // The first processed sample maps to raw index 4, then one follows every 80 or 81 reports.
  EXPECT_EQ(Map(recording), (std::vector<int>{4, 84, 165, 246, 327}));
  for (const lm::motionElement& e : recording.getProc()) EXPECT_FLOAT_EQ(e.accZ, 1.0f);
}

TEST_F(Tracker, SecondCopyOfADoubledReportIsDropped) {
  struct Case {
    const char* what;
    std::vector<float> fed;
    std::vector<float> kept;
  };
  // The first doubled pair is kept whole, later pairs lose their second copy, and four equal
  // reports in a row all stay.
  const Case cases[] = {
      {"every report doubled", {1, 1, 2, 2, 3, 3}, {1, 1, 2, 3}},
      {"doubled on", {1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, {1, 1, 2, 3, 4, 5}},
      {"a report held", {1, 1, 1, 1, 2}, {1, 1, 1, 1, 2}},
      {"doubled after a change", {1, 2, 2, 3, 3}, {1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    motion m;
    acc tracker(0);
    tracker.startRecording(&m);
    for (float x : c.fed) tracker.update(lmAccState{x, 0.0f, 1.0f});
    EXPECT_EQ(Xs(m.getRaw()), c.kept);
    tracker.stopRecording();
  }
}

TEST_F(Tracker, RecordingKeepsAtMostItsLimitOfRawSamples) {
  motion recording;
  acc tracker(0);
  tracker.startRecording(&recording);
  Feed(tracker, std::vector<lmAccState>(motion::maxMotionElements, rest));
  const uint32_t processed = recording.getProc().size();
  Feed(tracker, std::vector<lmAccState>(500, lmAccState{3.0f, 3.0f, 3.0f}));
  // Past the limit, neither raw nor processed samples grow.
  EXPECT_EQ(recording.getRaw().size(), motion::maxMotionElements);
  EXPECT_EQ(recording.getProc().size(), processed);
  EXPECT_LT(recording.getProc2RawMap()[processed - 1], 2500);
}

TEST_F(Tracker, StopRecordingAddsTheLastLongWindowOnly) {
  struct Case {
    int samples;
    std::vector<int> map;
  };
  // Fewer than 6 resting reports give no processed sample; 6 or 12 give one at raw 4; with 30 the
  // flush adds one at the last raw index, 29.
  const Case cases[] = {{3, {}}, {5, {}}, {6, {4}}, {12, {4}}, {30, {4, 29}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    motion m;
    acc tracker(0);
    tracker.startRecording(&m);
    Feed(tracker, std::vector<lmAccState>(c.samples, rest));
    tracker.stopRecording();
    EXPECT_FALSE(tracker.recording());
    EXPECT_EQ(Map(m), c.map);
    EXPECT_EQ(m.getProc().size(), c.map.size());
    tracker.stopRecording();  // not recording: nothing
    // A stopped tracker neither stops again nor records the update.
    tracker.update(rest);
    EXPECT_EQ(m.getRaw().size(), static_cast<uint32_t>(c.samples));
  }
}

TEST_F(Tracker, ClassifierGetsTheSamplesARecordingKeeps) {
  motion recording;
  loggingClassifier* classifier = heapNew<loggingClassifier>();
  acc tracker(0);
  tracker.startRecording(&recording);
  tracker.beginClassify(classifier);
  ASSERT_TRUE(tracker.classifying());
  std::vector<lmAccState> samples;
  // A ramp in x, 0, 0.05, … 1.95, so no report repeats the one before.
  for (int i = 0; i < 40; ++i) samples.push_back({0.05f * static_cast<float>(i), 0.0f, 1.0f});
  Feed(tracker, samples);
  tracker.stopRecording();
  // during is taken after stopRecording, so the rest of calls is what endClassify adds.
  const std::string during = classifier->calls;
  // The logger's classify answers its sample count, so this checks that every processed sample
  // reached it.
  EXPECT_EQ(tracker.endClassify(), static_cast<int16_t>(recording.getProc().size()));
  ASSERT_EQ(classifier->samples.size(), recording.getProc().size());
  for (size_t i = 0; i < classifier->samples.size(); ++i) {
    EXPECT_EQ(classifier->samples[i].accX, recording.getProc()[static_cast<uint32_t>(i)].accX);
  }
  // One call per kept sample: S for a resampled one, p for queued work only; then the end.
  EXPECT_EQ(during.size(), samples.size());
  // The end: the last window when the flush gives one, the drain, the decision.
  const bool flushed = recording.getProc2RawMap()[recording.getProc().size() - 1] == 39;
  EXPECT_EQ(classifier->calls.substr(during.size()), flushed ? "SDC" : "DC");
  EXPECT_FALSE(tracker.classifying());
  EXPECT_EQ(classifier->getAllocatedGCStatesCount(), 0) << "the state went back";
  ZiDivu::heapDelete(classifier);
}

TEST_F(Tracker, ClassificationCallsThatDoNotFitItsStateDoNothing) {
  loggingClassifier* first = heapNew<loggingClassifier>();
  loggingClassifier* second = heapNew<loggingClassifier>();
  acc tracker(0);
  // With no running classification, endClassify answers lmUndeterminedClass, and a null classifier
  // starts nothing.
  EXPECT_EQ(tracker.endClassify(), lmUndeterminedClass) << "nothing runs";
  tracker.beginClassify(nullptr);
  EXPECT_FALSE(tracker.classifying());

  tracker.beginClassify(first);
  tracker.beginClassify(second);
  EXPECT_EQ(tracker.getClassifier(), first) << "a running classification stays";
  // first saw no sample, so its classify answers 0.
  EXPECT_EQ(tracker.endClassify(), 0);
  EXPECT_EQ(first->calls, "DC") << "no sample: the flush gives nothing, then drain, classify";
  // The ignored second classifier never had a state made.
  EXPECT_EQ(second->getAllocatedGCStatesCount(), 0);

  // A classifier that makes no states cannot start a run, nor keep the tracker from the next.
  motionClassifier* stateless = heapNew<motionClassifier>();
  tracker.beginClassify(stateless);
  EXPECT_FALSE(tracker.classifying());
  EXPECT_EQ(tracker.getClassifier(), nullptr);
  tracker.beginClassify(second);
  EXPECT_TRUE(tracker.classifying());
  tracker.endClassify();
  ZiDivu::heapDelete(stateless);
  ZiDivu::heapDelete(first);
  ZiDivu::heapDelete(second);
}

}  // namespace
