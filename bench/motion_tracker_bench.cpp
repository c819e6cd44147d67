// What classifying gestures costs a frame: four trackers, as the game runs one per
// classified gesture, each classifying with its own template classifier of 10, 40 or 100
// arrays, fed one sample of a recorded motion per frame. At the end of the motion each
// tracker decides and starts the next classification, as a new gesture would.
//
// Two workloads:
//   mixed_gestures  arrays of three gestures against a 300-sample motion of all three in
//                   turn: most arrays soon stop fitting and are rejected, so the rest of
//                   the motion costs little (the common case);
//   every_array_open  arrays of one gesture against that gesture performed anew: every
//                   array fits to the end, so each is scored against every sample (the
//                   worst case).
//
// Reported: the time of one frame (one update of each of the four trackers) and its share
// of the 0.2 ms budget, a small part of a 60 Hz frame; the mean time of the frame that ends
// a gesture (the classifier finishes its queued work there, then decides); the arrays
// still open at the end of the motion; and the library heap's allocations after the first
// gesture, which should be none. There is no peer to run against: the work is the
// library's own.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "motion/acc.h"
#include "motion/gaussian_x_motion_classifier_impl.h"
#include "motion/heap.h"
#include "motion/motion.h"
#include "tests/motion/gesture_recordings.h"

namespace {

using classifierType = lm::gaussianXMotionClassifierImpl<lm::fancyGaussianScore>;
using MotionTest::Gesture;
using MotionTest::GestureRecorder;

constexpr int trackerCount = 4;
constexpr size_t mixedMotionLength = 300;
constexpr double frameBudgetSeconds = 0.0002;
constexpr float validScore = 1.0f;

uint64_t allocations = 0;

void* counted_allocate(uint32_t size) {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

void release(void* block) { std::free(block); }

// The library heap for the benchmark's lifetime.
class libraryHeap {
 public:
  libraryHeap() : heap_(4, &counted_allocate, &release) { ZiDivu::__defaultHeap = &heap_; }
  ~libraryHeap() { ZiDivu::__defaultHeap = nullptr; }

 private:
  ZiDivu::genericmm heap_;
};

constexpr Gesture gestures[] = {Gesture::pump, Gesture::twist, Gesture::slice};

enum class Workload { mixed_gestures, every_array_open };

// The gesture trained into array i.
Gesture trained_gesture(Workload workload, int i) {
  return workload == Workload::mixed_gestures ? gestures[i % 3] : Gesture::pump;
}

// Mixed: the three gestures one after another, cut to 300 samples. Every array open: one
// pump, performed by someone other than the teachers.
std::vector<lmAccState> performed_motion(Workload workload) {
  GestureRecorder performer(300);
  if (workload == Workload::every_array_open) return performer.Record(Gesture::pump);
  std::vector<lmAccState> samples;
  for (int g = 0; samples.size() < mixedMotionLength; ++g) {
    const std::vector<lmAccState> gesture = performer.Record(gestures[g % 3]);
    samples.insert(samples.end(), gesture.begin(), gesture.end());
  }
  samples.resize(mixedMotionLength);
  return samples;
}

// The raw samples as a tracker records them: its processed samples are what a classifier
// is fed.
void record(lm::motion& into, const std::vector<lmAccState>& samples) {
  lm::acc tracker(0);
  tracker.startRecording(&into);
  for (const lmAccState& s : samples) tracker.update(s);
  tracker.stopRecording();
}

// A classifier of the three gesture names with arrays recorded through a tracker.
classifierType* trained_classifier(Workload workload, int arrays, uint32_t seed) {
  classifierType* classifier = ZiDivu::heapNew<classifierType>();
  for (const char* name : {"pump", "twist", "slice"}) classifier->getLabelNames()->addName(name);
  GestureRecorder teacher(seed);
  for (int i = 0; i < arrays; ++i) {
    const Gesture gesture = trained_gesture(workload, i);
    lm::motion example(nullptr, static_cast<int16_t>(gesture));
    record(example, teacher.Record(gesture));
    classifier->addArray(example, validScore, 1.0f);
  }
  return classifier;
}

// How many of the classifier's arrays are still open once the whole motion is scored.
int open_arrays_at_end(classifierType& classifier, const std::vector<lmAccState>& samples) {
  lm::motion performed;
  record(performed, samples);
  lm::motionClassificationState* state = classifier.allocateState();
  for (const lm::motionElement& s : performed.getProc()) classifier.smoothedUpdate(state, s, false);
  classifier.processQueue(state, false, true);
  int open = 0;
  for (uint32_t closed : static_cast<lm::gaussianXMotionClassificationState*>(state)->closedArrays) {
    if (closed == 0) ++open;
  }
  classifier.freeState(state);
  return open;
}

void FrameOfFourTrackers(benchmark::State& state, Workload workload) {
  const libraryHeap heap;
  const int arrays = static_cast<int>(state.range(0));
  const std::vector<lmAccState> samples = performed_motion(workload);
  std::vector<classifierType*> classifiers;
  std::vector<lm::acc*> trackers;
  int open_arrays = 0;
  for (int i = 0; i < trackerCount; ++i) {
    classifiers.push_back(trained_classifier(workload, arrays, 17u + i));
    trackers.push_back(ZiDivu::heapNew<lm::acc>(0));
    open_arrays += open_arrays_at_end(*classifiers.back(), samples);
  }
  const auto begin_gesture = [&] {
    for (int i = 0; i < trackerCount; ++i) trackers[i]->beginClassify(classifiers[i]);
  };
  const auto end_gesture = [&] {
    for (lm::acc* tracker : trackers) benchmark::DoNotOptimize(tracker->endClassify());
  };

  // The first gesture sizes the classification states and their queues.
  begin_gesture();
  for (const lmAccState& s : samples) {
    for (lm::acc* tracker : trackers) tracker->update(s);
  }
  end_gesture();
  begin_gesture();

  const uint64_t allocations_before = allocations;
  std::chrono::steady_clock::duration gesture_ends{};
  int num_gesture_ends = 0;
  size_t next = 0;
  const std::clock_t loop_started = std::clock();
  for (auto _ : state) {
    for (lm::acc* tracker : trackers) tracker->update(samples[next]);
    if (++next == samples.size()) {
      const auto started = std::chrono::steady_clock::now();
      end_gesture();
      begin_gesture();
      gesture_ends += std::chrono::steady_clock::now() - started;
      ++num_gesture_ends;
      next = 0;
    }
  }
  state.counters["allocations after the first gesture"] =
      static_cast<double>(allocations - allocations_before);
  const double loop_cpu_seconds = static_cast<double>(std::clock() - loop_started) / CLOCKS_PER_SEC;
  state.counters["frame % of the 0.2 ms budget"] =
      100.0 * loop_cpu_seconds / static_cast<double>(state.iterations()) / frameBudgetSeconds;
  if (num_gesture_ends > 0) {
    state.counters["gesture end us"] =
        std::chrono::duration<double, std::micro>(gesture_ends).count() / num_gesture_ends;
  }
  state.counters["open arrays at the end %"] = 100.0 * open_arrays / (trackerCount * arrays);
  state.SetItemsProcessed(state.iterations());

  end_gesture();
  for (lm::acc* tracker : trackers) ZiDivu::heapDelete(tracker);
  for (classifierType* classifier : classifiers) ZiDivu::heapDelete(classifier);
}
BENCHMARK_CAPTURE(FrameOfFourTrackers, mixed_gestures, Workload::mixed_gestures)
    ->ArgName("arrays")
    ->Arg(10)
    ->Arg(40)
    ->Arg(100);
BENCHMARK_CAPTURE(FrameOfFourTrackers, every_array_open, Workload::every_array_open)
    ->ArgName("arrays")
    ->Arg(10)
    ->Arg(40)
    ->Arg(100);

}  // namespace

BENCHMARK_MAIN();
