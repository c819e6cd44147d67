/*
 * Costs one sample pair in two ways: scoreByValue by the distance between the vectors,
 * fancyGaussianScore by weighted axis differences widened by step disagreement, with advance
 * keeping the two previous samples that each step needs.
 */
#include "motion/score_function.h"

#include <cmath>

#include "core/math.h"

namespace lm {

// Any x of 0 or below gives 0.
float estimatedSqrt(float x) { return x > 0.0f ? x * Math::FastRSqRt(x) : 0.0f; }

float scoreByValue::localCost(const lmAccState& templateSample, const float* /*point*/,
                              const lmAccState& sample, const float* /*step*/) {
  const float ex = templateSample.accX - sample.accX;
  const float ey = templateSample.accY - sample.accY;
  const float ez = templateSample.accZ - sample.accZ;
  return estimatedSqrt(ex * ex + ey * ey + ez * ez);
}

void fancyGaussianScore::reset() {
  previousSample = lmAccState{0.0f, 0.0f, 0.0f};
  olderSample = lmAccState{0.0f, 0.0f, 0.0f};
  currentStep[0] = currentStep[1] = currentStep[2] = 0.0f;
  // With noSample set, the next advance recomputes unless its own index is 999.
  lastUpdatedSample = noSample;
}

namespace {

float quantised_step(float value, float previous, float older) {
  // Example: a value of 1.0 after 0.8 and 0.9 gives 1.0 - 0.5 * 1.7 = 0.15, above delta, so the
  // step is +0.5.
  const float diff = value - fancyGaussianScore::inverseStepSize * (previous + older);
  if (diff > fancyGaussianScore::delta) return 0.5f;
  if (diff < -fancyGaussianScore::delta) return -0.5f;
  return 0.0f;
}

}  // namespace

void fancyGaussianScore::advance(int32_t index, const lmAccState& sample) {
  if (index == lastUpdatedSample) return;
  currentStep[0] = currentStep[1] = currentStep[2] = 0.0f;
  // The first two samples get a zero step but still enter the history, so index 2 has both of its
  // predecessors.
  if (index >= lookbackStepSize) {
    currentStep[0] = quantised_step(sample.accX, previousSample.accX, olderSample.accX);
    currentStep[1] = quantised_step(sample.accY, previousSample.accY, olderSample.accY);
    currentStep[2] = quantised_step(sample.accZ, previousSample.accZ, olderSample.accZ);
  }
  olderSample = previousSample;
  previousSample = sample;
  lastUpdatedSample = index;
}

float fancyGaussianScore::localCost(const lmAccState& templateSample, const float* point,
                                    const lmAccState& sample, const float* step) {
  const float ex = std::fabs(templateSample.accX - sample.accX);
  const float ey = std::fabs(templateSample.accY - sample.accY);
  const float ez = std::fabs(templateSample.accZ - sample.accZ);
  const float dx = point[0] - step[0];
  const float dy = point[1] - step[1];
  const float dz = point[2] - step[2];
  const float wx = weightFactor + std::fabs(dx);
  const float wy = weightFactor + std::fabs(dy);
  const float wz = weightFactor + std::fabs(dz);
  // Example: equal samples cost 0 on the axes whatever the weights, but with dx = 0.5 and dy = dz
  // = 0 the cross-axis terms still add 1.0.
  return (wz * ez + (wx * ex + wy * ey)) +
         (std::fabs(dy - dz) + (std::fabs(dx - dy) + std::fabs(dx - dz)));
}

}  // namespace lm
