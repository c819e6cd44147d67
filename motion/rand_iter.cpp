/*
 * Averages raw samples into windows: write sends the first six samples to orientation_estimate,
 * then closes a window when the count reaches nextClose_, when a jump from the reference sample is
 * seen, or when the window passes 80 samples. Each close emits the window's mean and sets the next
 * close from the closing sample's magnitude. It also makes that sample the reference and the first
 * member of the new window. An output stays pending until clearOutput.
 */
#include "motion/rand_iter.h"

#include <algorithm>
#include <cmath>

namespace lm {
namespace {

// The samples averaged into the orientation estimate.
constexpr int32_t orientationSamples = 5;
// The latest second window closes this many samples after the estimate.
constexpr int32_t firstWindowLength = 80;
// A window holding more samples than this closes.
constexpr int32_t longestWindow = 80;
// The shortest window the adaptive rule makes, and the least distance between a level
// change's close and the previous one.
constexpr int32_t shortestWindow = 8;
constexpr int32_t levelChangeDistance = 9;
// A flush emits a window of at least this many samples.
constexpr int32_t shortestFlushedWindow = 8;

float magnitude(const lmAccState& s) {
  return std::sqrt(s.accX * s.accX + s.accY * s.accY + s.accZ * s.accZ);
}

lmAccState mean(const lmAccState& sum, int32_t count) {
  const float n = static_cast<float>(count);
  return lmAccState{sum.accX / n, sum.accY / n, sum.accZ / n};
}

}  // namespace

randIter::randIter(float /*rate*/) { reset(); }

void randIter::reset() {
  set_level(1.0f);
  resetState();
}

void randIter::set_level(float level) {
  struct parameters {
    float level;
    float windowScale;
    float jumpThreshold;
    float magnitudeThreshold;
  };
  static constexpr parameters levels[] = {
      {1.0f, 3.5f, 0.7495f, 0.2625f},
      {3.0f, 10.5f, 0.9195f, 0.5125f},
      {6.0f, 21.0f, 1.1745f, 0.8875f},
  };
  for (const parameters& p : levels) {
    if (p.level != level) continue;
    activityLevel_ = p.level;
    windowScale_ = p.windowScale;
    jumpThreshold_ = p.jumpThreshold;
    magnitudeThreshold_ = p.magnitudeThreshold;
  }
}

void randIter::resetState() {
  outputIndex_ = -1;
  outputSample_ = lmAccState{-1.0f, -1.0f, -1.0f};
  sampleCount_ = 0;
  windowSum_ = lmAccState{0.0f, 0.0f, 0.0f};
  nextClose_ = 0;
  referenceMagnitude_ = -1.0f;
  referenceSample_ = lmAccState{0.0f, 0.0f, 0.0f};
  windowCount_ = 0;
  lastCloseIndex_ = -1;
}

void randIter::add_to_window(const lmAccState& sample) {
  windowSum_.accX += sample.accX;
  windowSum_.accY += sample.accY;
  windowSum_.accZ += sample.accZ;
  ++windowCount_;
}

void randIter::emit_window(int32_t lastIndex) {
  outputSample_ = mean(windowSum_, windowCount_);
  outputIndex_ = lastIndex;
  windowCount_ = 0;
}

bool randIter::orientation_estimate(const lmAccState* sample) {
  const int32_t n = sampleCount_;
  // The sixth sample (n = 5) closes the orientation window: it emits the mean of five samples at
  // index 4, puts the next close at 85, and makes the sixth sample the reference and the first
  // member of the next window.
  if (n == orientationSamples) {
    emit_window(n - 1);
    lastCloseIndex_ = n - 1;
    windowSum_ = lmAccState{0.0f, 0.0f, 0.0f};
    nextClose_ = n + firstWindowLength;
    if (sample != nullptr) {
      referenceMagnitude_ = magnitude(*sample);
      referenceSample_ = *sample;
    }
  }
  if (sample != nullptr) {
    add_to_window(*sample);
    sampleCount_ = n + 1;
  }
  return outputIndex_ != -1;
}

void randIter::raise_level(float m, int32_t n) {
  if (activityLevel_ == 6.0f) return;
  const float e = std::fabs(m - 1.0f);
  float level = activityLevel_;
  // Example: at level 1 a magnitude of 1.5 gives e = 0.5, above 1/3, so the level becomes 3; it
  // reaches 6 only when e passes 4/3.
  if (e > 4.0f / 3.0f) {
    level = 6.0f;
  } else if (activityLevel_ == 1.0f && e > 1.0f / 3.0f) {
    level = 3.0f;
  }
  if (level == activityLevel_) return;
  set_level(level);
  // The close is pulled to now but kept at least levelChangeDistance past the last close; when n
  // is the larger, this same write closes the window at once.
  nextClose_ = std::max(n, lastCloseIndex_ + levelChangeDistance);
}

bool randIter::flush() {
  // With five samples or fewer only the orientation window can be emitted, and only once it holds
  // exactly five.
  if (sampleCount_ <= orientationSamples) return orientation_estimate(nullptr);
  if (windowCount_ >= shortestFlushedWindow) emit_window(sampleCount_ - 1);
  return outputIndex_ != -1;
}

bool randIter::write(const lmAccState& sample) {
  const int32_t n = sampleCount_;
  if (n <= orientationSamples) return orientation_estimate(&sample);

  const float m = magnitude(sample);
  const float d = std::max({std::fabs(sample.accX - referenceSample_.accX),
                            std::fabs(sample.accY - referenceSample_.accY),
                            std::fabs(sample.accZ - referenceSample_.accZ)});
  raise_level(m, n);
  // A window of two samples or fewer never closes early; a jump counts when one axis moves past
  // jumpThreshold_ from the reference, or past half of it while the magnitude also moves past
  // magnitudeThreshold_.
  const bool early =
      windowCount_ > 2 &&
      (d > jumpThreshold_ ||
       (d > 0.5f * jumpThreshold_ && std::fabs(m - referenceMagnitude_) > magnitudeThreshold_));
  if (n == nextClose_ || early || windowCount_ > longestWindow) {
    const float activity = std::max(0.01f, std::fabs(m - 1.0f));
    // Example at level 1: magnitude 1.5 gives activity 0.5, and 3.5 / 0.5 + 0.5 = 7.5 truncates to
    // 7, which is raised to 8. A resting magnitude of 1.0 floors activity at 0.01 and gives 350,
    // so such a window is closed by the length limit instead.
    const int32_t length =
        std::max(shortestWindow, static_cast<int32_t>(0.5f + windowScale_ / activity));
    emit_window(n - 1);
    lastCloseIndex_ = n - 1;
    nextClose_ = n + length;
    referenceMagnitude_ = m;
    referenceSample_ = sample;
    windowSum_ = lmAccState{0.0f, 0.0f, 0.0f};
  }
  if (n < nextClose_) add_to_window(sample);
  sampleCount_ = n + 1;
  return outputIndex_ != -1;
}

}  // namespace lm
