#pragma once
// The local costs of the Gaussian classifiers: what aligning one performed sample with one
// template sample costs. Each classification state owns one score function of its
// classifier's kind, which carries whatever the cost needs to remember between samples.
//
// scoreByValue costs the distance between the two acceleration vectors. fancyGaussianScore
// also compares the samples' step vectors, the quantised change of acceleration: each
// sample against the mean of the two before it, per axis +0.5 (rose by more than delta),
// -0.5 (fell by more than delta) or 0. Templates carry the step vector of each of their
// samples in a point table; the performed motion's steps are computed as it arrives.
//
// Score functions store nothing.

#include <cstdint>

#include "motion/lm_types.h"
#include "motion/motion_data.h"
#include "motion/persistent.h"

namespace lm {

// The square root as the scoring takes it: the refined reciprocal-square-root estimate
// times x; 0 for x = 0.
float estimatedSqrt(float x);

class scoreFunctionBase : public ZiDivu::persistent {
 public:
  // Makes the function ready for a new motion.
  virtual void reset() = 0;
};

class scoreByValue final : public scoreFunctionBase {
  ZIDIVU_STORABLE(scoreByValue)

 public:
  static const char* typeName() { return "scoreByValue"; }

  // Point tables of this kind hold zeros only.
  static constexpr bool usesSteps = false;

  void reset() override {}
  // Nothing to remember.
  void advance(int32_t /*index*/, const lmAccState& /*sample*/) {}
  const float* step() const { return nullptr; }

  // The distance between the template sample and the performed one; the point and the step
  // are not used.
  static float localCost(const lmAccState& templateSample, const float* point,
                         const lmAccState& sample, const float* step);
};

class fancyGaussianScore final : public scoreFunctionBase {
  ZIDIVU_STORABLE(fancyGaussianScore)

 public:
  static const char* typeName() { return "fancyGaussianScore"; }

  static constexpr bool usesSteps = true;
  // Steps are computed from the sample with this index on; earlier ones are 0.
  static constexpr int32_t lookbackStepSize = 2;
  // Dead band of the step quantisation.
  static constexpr float delta = 0.12f;
  // Weight of the sum of the two previous samples.
  static constexpr float inverseStepSize = 0.5f;
  // Base weight of a per-axis acceleration difference.
  static constexpr float weightFactor = 1.85f;
  // lastUpdatedSample of a new or reset function: no sample seen.
  static constexpr int32_t noSample = 999;

  void reset() override;
  // Brings the step vector up to the sample with this index; a repeated index changes
  // nothing, so every array scored for one sample shares its step.
  void advance(int32_t index, const lmAccState& sample);
  // The step vector of the latest sample: x, y, z.
  const float* step() const { return currentStep; }

  // The weighted per-axis differences of the two samples, each weight raised by how far the
  // two step vectors disagree on that axis, plus the disagreement between the axes.
  static float localCost(const lmAccState& templateSample, const float* point,
                         const lmAccState& sample, const float* step);

  motionElement previousSample;
  motionElement olderSample;
  int32_t lastUpdatedSample = noSample;
  float currentStep[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace lm
