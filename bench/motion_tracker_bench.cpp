// What classifying gestures costs a frame: four trackers, as the game runs one per
// classified gesture, each classifying with its own template classifier of 10, 40 or 100
// arrays, fed one sample of a recorded 300-sample motion per frame. At the end of the
// motion each tracker decides and starts the next classification, as a new gesture would.
// Reported: the time of one frame (one update of each of the four trackers); the goal is
// well under 0.2 ms, a small part of a 60 Hz frame. Also reported: the library heap's
// allocations after the first gesture, which should be none. There is no peer to run
// against: the work is the library's own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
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
constexpr size_t motionLength = 300;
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

// The three gestures one after another, cut to the length of the motion.
std::vector<lmAccState> performed_motion() {
  GestureRecorder performer(300);
  std::vector<lmAccState> samples;
  for (int g = 0; samples.size() < motionLength; ++g) {
    const std::vector<lmAccState> gesture = performer.Record(gestures[g % 3]);
    samples.insert(samples.end(), gesture.begin(), gesture.end());
  }
  samples.resize(motionLength);
  return samples;
}

// A classifier of the three gestures with arrays recorded through a tracker.
classifierType* trained_classifier(int arrays, uint32_t seed) {
  classifierType* classifier = ZiDivu::heapNew<classifierType>();
  for (const char* name : {"pump", "twist", "slice"}) classifier->getLabelNames()->addName(name);
  GestureRecorder teacher(seed);
  for (int i = 0; i < arrays; ++i) {
    const int16_t classId = static_cast<int16_t>(i % 3);
    lm::motion example(nullptr, classId);
    lm::acc tracker(0);
    tracker.startRecording(&example);
    for (const lmAccState& s : teacher.Record(gestures[classId])) tracker.update(s);
    tracker.stopRecording();
    classifier->addArray(example, validScore, 1.0f);
  }
  return classifier;
}

void FrameOfFourTrackers(benchmark::State& state) {
  const libraryHeap heap;
  const std::vector<lmAccState> samples = performed_motion();
  std::vector<classifierType*> classifiers;
  std::vector<lm::acc*> trackers;
  for (int i = 0; i < trackerCount; ++i) {
    classifiers.push_back(trained_classifier(static_cast<int>(state.range(0)), 17u + i));
    trackers.push_back(ZiDivu::heapNew<lm::acc>(0));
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
  size_t next = 0;
  for (auto _ : state) {
    for (lm::acc* tracker : trackers) tracker->update(samples[next]);
    if (++next == samples.size()) {
      end_gesture();
      begin_gesture();
      next = 0;
    }
  }
  state.counters["allocations after the first gesture"] =
      static_cast<double>(allocations - allocations_before);
  state.SetItemsProcessed(state.iterations());

  end_gesture();
  for (lm::acc* tracker : trackers) ZiDivu::heapDelete(tracker);
  for (classifierType* classifier : classifiers) ZiDivu::heapDelete(classifier);
}
BENCHMARK(FrameOfFourTrackers)->ArgName("arrays")->Arg(10)->Arg(40)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
