#pragma once
// The adaptive resampler of the accelerometer trackers. It averages the raw samples of a
// window and emits one averaged sample per window, tagged with the index of the window's
// last raw sample. Windows close sooner when the controller moves hard and later when it
// rests: a window's length follows how far the magnitude of its first sample lies from 1 g,
// a jump on one axis or in magnitude closes it at once, and no window holds more than 81
// samples. The first output is the mean of the first five samples, the controller's
// orientation as the motion starts.
//
// The controller's activity level (1, 3 or 6) only rises until the next reset; each level
// has its own window scale and jump thresholds.

#include <cstdint>

#include "motion/lm_types.h"

namespace lm {

class randIter final {
 public:
  // The rate the trackers give; the resampler does not use it.
  static constexpr float slowRate = 1.0f;

  explicit randIter(float rate = slowRate);

  // Level 1.0 and a fresh state.
  void reset();
  // Everything but the level and its parameters back to its start.
  void resetState();

  // Adds a raw sample; true while an output is pending.
  bool write(const lmAccState& sample);
  // Emits what the open window holds when it is long enough (the resampler is not used
  // again before the next reset); true while an output is pending.
  bool flush();

  // The pending output: the index of its window's last raw sample, -1 for none.
  int32_t outputIndex() const { return outputIndex_; }
  const lmAccState& outputSample() const { return outputSample_; }
  // The consumer took the output.
  void clearOutput() { outputIndex_ = -1; }

  float activityLevel() const { return activityLevel_; }
  float windowScale() const { return windowScale_; }
  int32_t sampleCount() const { return sampleCount_; }

 private:
  // The step while five samples or fewer have been written; a flush passes no sample.
  bool orientation_estimate(const lmAccState* sample);
  // Takes the parameters of a higher level; they never fall back before a reset.
  void raise_level(float magnitude, int32_t n);
  void set_level(float level);
  void emit_window(int32_t lastIndex);
  void add_to_window(const lmAccState& sample);

  int32_t outputIndex_;
  lmAccState outputSample_;
  int32_t sampleCount_;
  lmAccState windowSum_;
  int32_t nextClose_;
  float referenceMagnitude_;
  lmAccState referenceSample_;
  int32_t windowCount_;
  int32_t lastCloseIndex_;
  float activityLevel_;
  float windowScale_;
  float jumpThreshold_;
  float magnitudeThreshold_;
};

}  // namespace lm
