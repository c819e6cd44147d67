/*
 * Scores incoming samples against the trained arrays by dynamic time warping, and keeps a point
 * table for each array in step with the base classifier's array list. update and smoothedUpdate
 * queue a sample in the state and then call processQueue. processQueue resumes at the front
 * sample's next array and calls score_array for each open array, which turns that array's cost
 * column into the next one. The sample is popped once every array has seen it. Point tables are
 * owned in arrayPointTables_, index for index with arrays_, and addArray, deleteArray and persist
 * keep the two lists the same length; calcGaussianScores swaps in a one-table list for the length
 * of one base call.
 */
#include "motion/gaussian_x_motion_classifier_impl.h"

#include <cfloat>

#include "motion/archive.h"

namespace lm {

template <class S>
gaussianXMotionClassifierImpl<S>::gaussianXMotionClassifierImpl() = default;

template <class S>
gaussianXMotionClassifierImpl<S>::~gaussianXMotionClassifierImpl() {
  // The tables are owned here; scratchPointTable_ is a member and only sits in this list during
  // calcGaussianScores.
  for (ZiDivu::matrixDynamic<float>* table : arrayPointTables_) ZiDivu::heapDelete(table);
}

// ---- arrays ------------------------------------------------------------------------------

template <class S>
bool gaussianXMotionClassifierImpl<S>::build_point_table(ZiDivu::matrixDynamic<float>& table,
                                                         const motion& example) {
  const motionData& samples = example.getProc();
  // The matrix counts rows in int32_t, so a longer motion is refused rather than truncated.
  if (samples.size() > INT32_MAX) return false;
  const int32_t rows = static_cast<int32_t>(samples.size());
  if (!table.setRowColCount(rows, 3)) return false;
  table.set(0.0f);
  // Without steps the zero fill is the whole table, so both costs get tables of the same shape and
  // score_array checks one layout.
  if constexpr (S::usesSteps) {
    S steps;  // a fresh one for every motion
    float* row = table.data();
    for (int32_t j = 0; j < rows; ++j, row += 3) {
      steps.advance(j, samples[static_cast<uint32_t>(j)]);
      row[0] = steps.step()[0];
      row[1] = steps.step()[1];
      row[2] = steps.step()[2];
    }
  }
  return true;
}

template <class S>
bool gaussianXMotionClassifierImpl<S>::addArray(const motion& example, float validScore,
                                                float scale) {
  ZiDivu::matrixDynamic<float>* table = ZiDivu::heapNew<ZiDivu::matrixDynamic<float>>();
  // The table is built before the base appends the motion, so a failure here leaves nothing to
  // undo.
  if (table == nullptr || !build_point_table(*table, example)) {
    ZiDivu::heapDelete(table);
    return false;
  }
  if (!gaussianXMotionClassifier::addArray(example, validScore, scale)) {
    ZiDivu::heapDelete(table);
    return false;
  }
  // A failed push undoes the base's append at the last index, so arrays_ and arrayPointTables_
  // stay the same length.
  if (!arrayPointTables_.push_back(table)) {
    gaussianXMotionClassifier::deleteArray(arrays_.size() - 1);
    ZiDivu::heapDelete(table);
    return false;
  }
  return true;
}

template <class S>
void gaussianXMotionClassifierImpl<S>::deleteArray(uint32_t index) {
  gaussianXMotionClassifier::deleteArray(index);
  // The base removes the array first; an index past the tables is left to the base alone.
  if (index >= arrayPointTables_.size()) return;
  ZiDivu::heapDelete(arrayPointTables_[index]);
  arrayPointTables_.erase(index);
}

// ---- a classification --------------------------------------------------------------------

template <class S>
motionClassificationState* gaussianXMotionClassifierImpl<S>::allocateState() const {
  motionClassificationState* state = motionClassifier::allocateState();
  if (state == nullptr) return nullptr;
  auto& gaussian = *static_cast<gaussianXMotionClassificationState*>(state);
  // A pooled state may keep its score function from an earlier motion; it is made once and reset
  // every time, so each motion starts its steps afresh.
  if (gaussian.scoreFunction == nullptr) gaussian.scoreFunction = ZiDivu::heapNew<S>();
  if (gaussian.scoreFunction != nullptr) gaussian.scoreFunction->reset();
  return state;
}

template <class S>
void gaussianXMotionClassifierImpl<S>::update(motionClassificationState* state,
                                              const lmAccState& sample, bool noRejection) {
  if (state == nullptr) return;
  static_cast<gaussianXMotionClassificationState*>(state)->queue.push(sample);
  // The budget equals the array count, so one call normally finishes a sample against every array;
  // closed arrays do not use it up.
  arraysPerCall_ = static_cast<int32_t>(arrays_.size());
  processQueue(state, noRejection, false);
}

template <class S>
void gaussianXMotionClassifierImpl<S>::smoothedUpdate(motionClassificationState* state,
                                                      const lmAccState& sample, bool noRejection) {
  if (state == nullptr) return;
  static_cast<gaussianXMotionClassificationState*>(state)->queue.push(sample);
  // Example: 12 arrays give 1 + 12 / 4.8 = 3.5, cut to 3 arrays per call; with no arrays the
  // budget is still 1.
  arraysPerCall_ =
      static_cast<int32_t>(1.0f + static_cast<float>(arrays_.size()) / smoothingDivisor);
  processQueue(state, noRejection, false);
}

template <class S>
void gaussianXMotionClassifierImpl<S>::processQueue(motionClassificationState* state,
                                                    bool noRejection, bool drainQueue) {
  if (state == nullptr) return;
  auto& gaussian = *static_cast<gaussianXMotionClassificationState*>(state);
  sampleQueue& queue = gaussian.queue;
  if (queue.empty()) return;
  if (gaussian.scoreFunction == nullptr) gaussian.scoreFunction = ZiDivu::heapNew<S>();
  uint32_t count = scorable_count(gaussian);
  // Arrays past the point tables are treated as absent, so the loop never indexes a table that is
  // not there.
  if (count > arrayPointTables_.size()) count = arrayPointTables_.size();
  if (count == 0 || gaussian.scoreFunction == nullptr) {
    queue.clear();
    return;
  }
  S& score = *static_cast<S*>(gaussian.scoreFunction);
  int32_t done = 0;
  // Scoring resumes at the array where the previous call's budget ran out for the oldest sample.
  uint32_t i = static_cast<uint32_t>(queue.front().nextArray);
  for (;;) {
    // The budget is checked before each array, so a call stops with nextArray saved and the next
    // call picks up there; draining ignores the budget.
    if (done >= arraysPerCall_ && !drainQueue) return;
    if (i < count) {
      if (gaussian.closedArrays[i] == 0 &&
          score_array(gaussian, score, i, queue.front().sample, noRejection)) {
        // Only arrays actually scored count against the budget; closed or unscorable arrays are
        // skipped for free.
        ++done;
      }
      ++i;
      queue.front().nextArray = static_cast<int32_t>(i);
    }
    if (i >= count) {
      // processedSampleCount is the column index j that score_array uses, so it advances only
      // after the sample has met every array, and all arrays share one j for a given sample.
      ++gaussian.processedSampleCount;
      queue.pop();
      if (queue.empty()) return;
      // Every later sample starts at array 0, as push stored it.
      i = 0;
    }
  }
}

template <class S>
bool gaussianXMotionClassifierImpl<S>::score_array(gaussianXMotionClassificationState& state,
                                                   S& score, uint32_t i, const lmAccState& sample,
                                                   bool noRejection) const {
  const uint32_t length = array_length(i);
  ZiDivu::consolePersistList<float>& column = state.arrayScores[i];
  const ZiDivu::matrixDynamic<float>* table = arrayPointTables_[i];
  // A column or table of another length means the state and the classifier disagree about this
  // array; it is skipped rather than read.
  if (length == 0 || column.size() != length || table == nullptr ||
      table->rows() != static_cast<int32_t>(length) || table->cols() != 3) {
    return false;
  }
  const motionData& samples = arrays_[i]->getProc();
  const float* points = table->data();
  // While calcGaussianScores lends the arrays a template, the valid scores are not its: it
  // scores without rejection.
  if (i >= scaledArrayValidScores_.size()) noRejection = true;
  // Example: a scaled valid score of 2 on a 40-sample array gives 1.65 × 2 × 40 = 132; with
  // noRejection the threshold is 0, which the tests below read as off.
  const float threshold =
      noRejection ? 0.0f
                  : rejectionFactor * scaledArrayValidScores_[i] * static_cast<float>(length);
  const uint32_t j = state.processedSampleCount;
  score.advance(static_cast<int32_t>(j), sample);
  const float* step = score.step();
  const auto cost = [&](uint32_t k) {
    return S::localCost(samples[k], points + 3 * k, sample, step);
  };

  if (j == 0) {
    // The first sample starts every path: no rejection yet.
    column[0] = cost(0);
    // Only along the template: the first sample is matched to template samples 0 to k, so entry k
    // is the running sum of its costs.
    for (uint32_t k = 1; k < length; ++k) column[k] = column[k - 1] + cost(k);
    return true;
  }
  // diagonal holds the previous column's entry k − 1; the column is overwritten in place, so each
  // old value is saved as up before its entry is written.
  float diagonal = column[0];
  // Entry 0 can only come from below: the template stays at sample 0 while the motion moves on.
  column[0] = column[0] + cost(0);
  float lowest = column[0];
  for (uint32_t k = 1; k < length; ++k) {
    const float up = column[k];
    float least = up < diagonal ? up : diagonal;
    if (column[k - 1] < least) least = column[k - 1];
    // A cell whose best predecessor already costs more than the threshold is cut off with FLT_MAX,
    // so no path continues through it; entry 0 is never cut.
    column[k] = least > threshold && threshold > 0.0f ? FLT_MAX : least + cost(k);
    diagonal = up;
    if (column[k] < lowest) lowest = column[k];
  }
  // When even the cheapest cell of the column is over the threshold, the array closes for the rest
  // of the motion, and its final cost of FLT_MAX marks it rejected.
  if (!noRejection && lowest > threshold) {
    column[length - 1] = FLT_MAX;
    state.closedArrays[i] = 1;
  }
  return true;
}

// ---- scores against one template ---------------------------------------------------------

template <class S>
float gaussianXMotionClassifierImpl<S>::calcGaussianScores(const motion& a, const motion& b) {
  // a's table goes into scratch storage; on failure the arrays' own tables are untouched and the
  // score reads as no match.
  if (!build_point_table(scratchPointTable_, a) || !scratchPointTableList_.resize(1)) {
    return FLT_MAX;
  }
  scratchPointTableList_[0] = &scratchPointTable_;
  // During the base call the point-table list holds only a's table at index 0, matching the single
  // template the base scores against; the second swap restores the arrays' tables.
  arrayPointTables_.swap(scratchPointTableList_);
  const float score = gaussianXMotionClassifier::calcGaussianScores(a, b);
  arrayPointTables_.swap(scratchPointTableList_);
  return score;
}

// ---- storage -----------------------------------------------------------------------------

template <class S>
void gaussianXMotionClassifierImpl<S>::persist(ZiDivu::archive& into) {
  if (into.isReading()) {
    // The loaded tables replace the old ones, which are freed first so that reading does not leak
    // them.
    for (ZiDivu::matrixDynamic<float>* table : arrayPointTables_) ZiDivu::heapDelete(table);
    arrayPointTables_.clear();
  }
  gaussianXMotionClassifier::persist(into);
  into.persistOwned("arrayPointTables", arrayPointTables_);
  if (!into.isReading() || into.failed()) return;
  // A table per array, of its array's length by 3 (the stored values are used as they are).
  if (arrayPointTables_.size() != arrays_.size()) {
    into.fail();
    return;
  }
  // Each table must have its array's row count and 3 columns, though an empty array's table only
  // needs 0 rows; any mismatch fails the archive.
  for (uint32_t i = 0; i < arrays_.size(); ++i) {
    const ZiDivu::matrixDynamic<float>* table = arrayPointTables_[i];
    const uint32_t length = array_length(i);
    if (table == nullptr || table->rows() != static_cast<int32_t>(length) ||
        (length > 0 && table->cols() != 3)) {
      into.fail();
      return;
    }
  }
}

// The header declares these two as extern, so both classifiers are compiled only here.
template class gaussianXMotionClassifierImpl<scoreByValue>;
template class gaussianXMotionClassifierImpl<fancyGaussianScore>;

}  // namespace lm
