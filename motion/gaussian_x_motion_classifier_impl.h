#pragma once
// The concrete template classifiers, one per local cost S (scoreByValue or
// fancyGaussianScore; see score_function.h). They do the per-sample work of a
// classification: every incoming sample is queued in the state and then aligned with every
// open array by dynamic time warping, one column of the cost matrix per sample. A partial
// alignment whose cost passes 1.65 times what the whole array may cost closes the array for
// the rest of the motion, and a budget bounds how many arrays one call scores, so that the
// work of a sample can spread over several frames.
//
// Each array carries a point table, one row (x, y, z) per template sample: the step vector
// of the sample for the fancy cost, zeros for the other. Point tables are stored, not
// recomputed on loading. Type name "gaussianXMotionClassifierImpl<" + S's name + ">";
// stored as the base's fields, then "arrayPointTables" (owned).

#include <cstdint>

#include "motion/gaussian_x_motion_classifier.h"
#include "motion/matrix_dynamic.h"
#include "motion/persist_list.h"
#include "motion/score_function.h"

namespace lm {

template <class S>
class gaussianXMotionClassifierImpl final : public gaussianXMotionClassifier {
  ZIDIVU_STORABLE(gaussianXMotionClassifierImpl)

 public:
  static const char* typeName() {
    return ZiDivu::composedTypeName<gaussianXMotionClassifierImpl>::get(
        "gaussianXMotionClassifierImpl<", S::typeName(), ">");
  }

  // How much of a template's partial alignment cost rejects it: the threshold is this times
  // the array's scaled valid score times its length.
  static constexpr float rejectionFactor = 1.65f;
  // smoothedUpdate scores 1 + (number of arrays) / this many arrays per call.
  static constexpr float smoothingDivisor = 4.8f;

  gaussianXMotionClassifierImpl();
  ~gaussianXMotionClassifierImpl() override;

  void persist(ZiDivu::archive& into) override;

  // A pooled, reset state with a reset score function of kind S.
  motionClassificationState* allocateState() const override;
  // Queue the sample, then score as many arrays as there are.
  void update(motionClassificationState* state, const lmAccState& sample,
              bool noRejection) override;
  // Queue the sample, then score about a fifth of the arrays (at least one).
  void smoothedUpdate(motionClassificationState* state, const lmAccState& sample,
                      bool noRejection) override;
  // Scores queued samples against the arrays, oldest sample first, until the budget is
  // spent (unless draining) or the queue is empty. Closed and empty arrays cost nothing.
  // Without arrays the queue is dropped: nothing could ever score it.
  void processQueue(motionClassificationState* state, bool noRejection, bool drainQueue) override;

  bool addArray(const motion& example, float validScore, float scale) override;
  void deleteArray(uint32_t index) override;
  float calcGaussianScores(const motion& a, const motion& b) override;

  const ZiDivu::consolePersistList<ZiDivu::matrixDynamic<float>*>& getArrayPointTables() const {
    return arrayPointTables_;
  }
  int32_t getArraysPerCall() const { return arraysPerCall_; }

 private:
  // Sizes table to the motion's processed samples by 3 and fills it with their steps (zeros
  // for a cost without steps); false when the heap gives nothing.
  static bool build_point_table(ZiDivu::matrixDynamic<float>& table, const motion& example);
  // The queue entry's sample against array i: its next cost column. False when the array
  // cannot be scored (no samples, or no column or point table of its length).
  bool score_array(gaussianXMotionClassificationState& state, S& score, uint32_t i,
                   const lmAccState& sample, bool noRejection) const;

  ZiDivu::consolePersistList<ZiDivu::matrixDynamic<float>*> arrayPointTables_;  // owned
  int32_t arraysPerCall_ = 0;                                                   // not stored
  // The point table of calcGaussianScores' template, in a list that stands in for the
  // point tables meanwhile; the list does not own it.
  ZiDivu::matrixDynamic<float> scratchPointTable_;
  ZiDivu::consolePersistList<ZiDivu::matrixDynamic<float>*> scratchPointTableList_;
};

extern template class gaussianXMotionClassifierImpl<scoreByValue>;
extern template class gaussianXMotionClassifierImpl<fancyGaussianScore>;

}  // namespace lm
