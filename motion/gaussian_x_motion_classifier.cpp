/*
 * Implements the template classifier. Each stored array is a processed motion with a class label,
 * kept in parallel lists with a valid score and a scaled valid score; trained arrays occupy the
 * first nonUserArrayCount_ places and user arrays follow them. A classification state holds one
 * cost row per array, sized to the array's length, and a closed flag that excludes masked or
 * unsizable arrays. normalizedArrayScore turns the last cost of a row into a score from both
 * lengths, and classifyByScoring picks the array with the lowest score below its scaled valid
 * score. Slack sets the scaled valid scores per class, and persist checks the loaded lists before
 * labelling the arrays.
 */
#include "motion/gaussian_x_motion_classifier.h"

#include <cfloat>
#include <cmath>

#include "motion/archive.h"
#include "motion/console.h"
#include "motion/library_static.h"
#include "motion/score_function.h"

namespace lm {
namespace {

struct tmpItemTypesListTag {};
struct tmpClassIDsTag {};

// The one-template list that calcGaussianScores puts in place of the arrays.
using tmpItemTypesList =
    ZiDivu::libraryStatic<ZiDivu::consolePersistList<motion*>, tmpItemTypesListTag>;
// The class of every array while the arrays are stored or loaded.
using tmpClassIDs = ZiDivu::libraryStatic<ZiDivu::consolePersistList<int16_t>, tmpClassIDsTag>;

}  // namespace

// ---- the state ---------------------------------------------------------------------------

gaussianXMotionClassificationState::gaussianXMotionClassificationState(
    const gaussianXMotionClassifier* classifier)
    : motionClassificationState(classifier) {}

gaussianXMotionClassificationState::~gaussianXMotionClassificationState() {
  // The state owns its score function.
  ZiDivu::heapDelete(scoreFunction);
}

void gaussianXMotionClassificationState::reset() {
  // Clearing the progress lets one state be reused for a new motion.
  processedSampleCount = 0;
  queue.clear();
  if (scoreFunction != nullptr) scoreFunction->reset();
  const auto& classifier = *static_cast<const gaussianXMotionClassifier*>(getClassifier());
  const ZiDivu::consolePersistList<motion*>& arrays = classifier.getArrays();
  // If either list cannot be sized, both are emptied: scorable_count is then 0, so nothing is
  // scored.
  if (!arrayScores.resize(arrays.size()) || !closedArrays.resize(arrays.size())) {
    // Nothing can be scored: every array stays out of this run.
    arrayScores.clear();
    closedArrays.clear();
    return;
  }
  for (uint32_t i = 0; i < arrays.size(); ++i) {
    const motion* array = arrays[i];
    // A null array gets a zero-length row.
    const uint32_t length = array != nullptr ? array->getProc().size() : 0;
    const bool sized = arrayScores[i].resize(length);
    const bool masked = array != nullptr && classifier.motionClassIsMasked(array->getClassLabel());
    // Closed arrays are skipped by classifyByScoring and given FLT_MAX in tuning.
    closedArrays[i] = !sized || masked ? 1 : 0;
  }
}

// ---- the classifier ----------------------------------------------------------------------

gaussianXMotionClassifier::~gaussianXMotionClassifier() { delete_arrays(); }

void gaussianXMotionClassifier::delete_arrays() {
  // The classifier owns every array in arrays_.
  for (motion* array : arrays_) ZiDivu::heapDelete(array);
  arrays_.clear();
}

motionClassificationState* gaussianXMotionClassifier::newState() const {
  gaussianXMotionClassificationState* state =
      ZiDivu::heapNew<gaussianXMotionClassificationState>(this);
  // Reset at creation so the rows match the current arrays and the current mask.
  if (state != nullptr) state->reset();
  return state;
}

// The number of leading indices that all three parallel lists cover.
uint32_t gaussianXMotionClassifier::complete_entry_count() const {
  uint32_t count = arrays_.size();
  if (arrayValidScores_.size() < count) count = arrayValidScores_.size();
  if (scaledArrayValidScores_.size() < count) count = scaledArrayValidScores_.size();
  return count;
}

// A state made before arrays were added holds fewer rows than there are arrays; this bounds the
// indexing to rows it has.
uint32_t gaussianXMotionClassifier::scorable_count(
    const gaussianXMotionClassificationState& state) const {
  uint32_t count = arrays_.size();
  if (state.arrayScores.size() < count) count = state.arrayScores.size();
  if (state.closedArrays.size() < count) count = state.closedArrays.size();
  return count;
}

bool gaussianXMotionClassifier::addArray(const motion& example, float validScore, float scale) {
  // The classifier keeps its own copy of the example, made by motion's copy constructor.
  motion* copy = ZiDivu::heapNew<motion>(example);
  if (copy == nullptr) return false;
  const uint32_t count = arrays_.size();
  if (!arrays_.push_back(copy) || !arrayValidScores_.push_back(validScore) ||
      !scaledArrayValidScores_.push_back(scale * validScore)) {
    // Rolls every list back to its former length so the three stay parallel.
    arrays_.resize(count);
    arrayValidScores_.resize(count);
    scaledArrayValidScores_.resize(count);
    ZiDivu::heapDelete(copy);
    return false;
  }
  // Counted as trained here; addUserArray undoes this for user arrays.
  ++nonUserArrayCount_;
  return true;
}

void gaussianXMotionClassifier::deleteArray(uint32_t index) {
  if (index >= arrays_.size()) return;
  // Trained arrays lie before nonUserArrayCount_, so deleting one of them shortens that prefix.
  if (static_cast<int64_t>(index) < nonUserArrayCount_) --nonUserArrayCount_;
  ZiDivu::heapDelete(arrays_[index]);
  arrays_.erase(index);
  if (index < arrayValidScores_.size()) arrayValidScores_.erase(index);
  if (index < scaledArrayValidScores_.size()) scaledArrayValidScores_.erase(index);
}

// ---- scores ------------------------------------------------------------------------------

float gaussianXMotionClassifier::normalizedArrayScore(
    const gaussianXMotionClassificationState& state, uint32_t i) const {
  const uint32_t length = array_length(i);
  const float t = static_cast<float>(length);
  const float m = static_cast<float>(state.processedSampleCount);
  if (length == 0 || state.processedSampleCount == 0) {
    // Two empty sequences match perfectly (0); only one empty cannot match (FLT_MAX).
    return length == 0 && state.processedSampleCount == 0 ? 0.0f : FLT_MAX;
  }
  // A row whose length differs from the array's cannot be read.
  if (i >= state.arrayScores.size() || state.arrayScores[i].size() != length) return FLT_MAX;
  const float cost = state.arrayScores[i][length - 1];
  if (cost == FLT_MAX) return FLT_MAX;  // rejected during the motion
  // Example: length 100 and 80 samples give ratio 0.8 and a penalty of 0.04; the cost is divided
  // by about 128, the root of 100² + 80².
  const float ratio = m > t ? t / m : m / t;
  const float mismatch = 1.0f - ratio;
  return cost / estimatedSqrt(t * t + m * m) + mismatch * mismatch;
}

int16_t gaussianXMotionClassifier::classify(motionClassificationState* state) const {
  return classifyByScoring(state, true);
}

int16_t gaussianXMotionClassifier::classifyByScoring(const motionClassificationState* state,
                                                     bool includeUserArrays) const {
  if (state == nullptr) return lmUndeterminedClass;
  const auto& gaussian = *static_cast<const gaussianXMotionClassificationState*>(state);
  uint32_t count = scorable_count(gaussian);
  if (scaledArrayValidScores_.size() < count) count = scaledArrayValidScores_.size();
  // Without user arrays, only the trained prefix is scored.
  if (!includeUserArrays && nonUserArrayCount_ >= 0 &&
      static_cast<uint32_t>(nonUserArrayCount_) < count) {
    count = static_cast<uint32_t>(nonUserArrayCount_);
  }
  float best = FLT_MAX;
  int64_t best_index = -1;
  float accepted = FLT_MAX;
  int64_t accepted_index = -1;
  for (uint32_t i = 0; i < count; ++i) {
    if (gaussian.closedArrays[i] != 0) continue;
    const float score = normalizedArrayScore(gaussian, i);
    if (score < best) {
      best = score;
      best_index = i;
    }
    // An array accepts only below its own scaled valid score, and an accepting array wins over the
    // overall nearest.
    if (score < accepted && score < scaledArrayValidScores_[i]) {
      accepted = score;
      accepted_index = i;
    }
  }
  if (accepted_index != -1) return array_class(static_cast<uint32_t>(accepted_index));
  // With rejection off, the nearest array answers even when none accepted.
  if (!allowRejectionByValidScores_ && best_index != -1) {
    return array_class(static_cast<uint32_t>(best_index));
  }
  return lmUndeterminedClass;
}

float gaussianXMotionClassifier::calcGaussianScores(const motion& a, const motion& b) {
  if (a.getProc().empty() || b.getProc().empty()) return FLT_MAX;
  ZiDivu::consolePersistList<motion*>* only = tmpItemTypesList::get();
  if (only == nullptr || !only->resize(1)) return FLT_MAX;
  // The list holds a only while it stands in for the arrays; nothing is changed through it.
  (*only)[0] = const_cast<motion*>(&a);
  // arrays_ temporarily holds a alone, so the state made next has exactly one row, scored against
  // b; the swap back must follow before anything else reads arrays_.
  arrays_.swap(*only);
  float score = FLT_MAX;
  motionClassificationState* state = allocateState();
  if (state != nullptr) {
    for (const motionElement& sample : b.getProc()) update(state, sample, true);
    score = normalizedArrayScore(*static_cast<gaussianXMotionClassificationState*>(state), 0);
    freeState(state);
  }
  arrays_.swap(*only);
  // Emptied so the shared list keeps no pointer to a.
  only->clear();
  return score;
}

// ---- slack -------------------------------------------------------------------------------

void gaussianXMotionClassifier::setSlack(int16_t classId, float slack) {
  // Slack outside 0 to 2 is ignored.
  if (slack < 0.0f || slack > 2.0f) return;
  float scale = slack;
  // Traced: slack 0.5 gives 0.5, 1.5 gives 1 + 10 x 0.25 = 3.5, 2 gives 10000, and 0.2 gives 0.02
  // after the reduction below.
  if (slack > 1.0f) {
    const float above = slack - 1.0f;
    scale = 1.0f + 10.0f * (above * above);
  }
  if (std::fabs(slack - 2.0f) <= 0.00001f) scale = 10000.0f;
  if (scale < 0.25f) scale = scale * 0.1f;
  for (uint32_t i = 0; i < complete_entry_count(); ++i) {
    if (array_class(i) == classId) scaledArrayValidScores_[i] = scale * arrayValidScores_[i];
  }
}

float gaussianXMotionClassifier::getSlack(int16_t classId) const {
  return calculateInverseSlack(getScaleFactor(classId));
}

// The first array of the class with a full entry decides; a zero or negative valid score gives 0.
float gaussianXMotionClassifier::getScaleFactor(int16_t classId) const {
  if (!validateClassID(classId)) return -1.0f;
  for (uint32_t i = 0; i < complete_entry_count(); ++i) {
    if (array_class(i) != classId) continue;
    if (arrayValidScores_[i] <= 0.0f) return 0.0f;
    return scaledArrayValidScores_[i] / arrayValidScores_[i];
  }
  ZiDivu::consoleExceptionUtil::ignoref("Invalid class ID.");
  return -1.0f;
}

float gaussianXMotionClassifier::calculateInverseSlack(float scale) const {
  // Inverse of setSlack: scale 0.02 gives 0.2, 3.5 gives 1 + sqrt(0.25) = 1.5, and 10000 gives 2.
  if (scale <= 1.0f) return scale >= 0.25f ? scale : 10.0f * scale;
  if (std::fabs(scale - 10000.0f) <= 0.1f) return 2.0f;
  return static_cast<float>(1.0 + std::sqrt((static_cast<double>(scale) - 1.0) / 10.0));
}

// ---- storage -----------------------------------------------------------------------------

void gaussianXMotionClassifier::persist(ZiDivu::archive& into) {
  // Reading replaces the arrays held; the stream owns every array it gives.
  if (into.isReading()) delete_arrays();
  // The base classifier's fields come first.
  into.persist("@motionClassifier", static_cast<motionClassifier&>(*this));
  into.persistOwned("arrays", arrays_);
  into.persist("arrayValidScores", arrayValidScores_);
  into.persist("scaledArrayValidScores", scaledArrayValidScores_);
  into.persist("classSummaries", classSummaries_);
  into.persist("allowRejectionByValidScores", allowRejectionByValidScores_);
  into.persist("nonUserArrayCount", nonUserArrayCount_);
  into.persist("userArrays", userArrays_);

  // The class of each array is kept in a separate list, parallel to arrays_.
  ZiDivu::consolePersistList<int16_t>* class_ids = tmpClassIDs::get();
  if (class_ids == nullptr || !class_ids->resize(arrays_.size())) {
    into.fail();
    return;
  }
  if (into.isStoring()) {
    // Storing fills that list from the arrays' labels.
    for (uint32_t i = 0; i < arrays_.size(); ++i) (*class_ids)[i] = array_class(i);
  }
  into.persist("classIDs", *class_ids);
  // The checks run only after a read that has not already failed.
  if (into.isReading() && !into.failed()) {
    if (!loaded_arrays_valid() || class_ids->size() != arrays_.size()) {
      into.fail();
      return;
    }
    // Every array is of a named class: classifying answers nothing but the classes' ids.
    for (int16_t class_id : *class_ids) {
      if (!validateClassID(class_id)) {
        into.fail();
        return;
      }
    }
    // Labels are set only once every id has been checked.
    for (uint32_t i = 0; i < arrays_.size(); ++i) arrays_[i]->setClassLabel((*class_ids)[i]);
  }
}

// A stream is outside input: every array must be there when its classifier's fields end
// (a stream brings each object at its first pointer), the per-array lists must be parallel,
// and the counts and indices of user arrays must lie among the arrays.
bool gaussianXMotionClassifier::loaded_arrays_valid() const {
  for (const motion* array : arrays_) {
    if (array == nullptr) return false;
  }
  const uint32_t count = arrays_.size();
  if (arrayValidScores_.size() != count || scaledArrayValidScores_.size() != count) return false;
  // nonUserArrayCount_ is used as a prefix length by classifyByScoring and tuneTest, so it must
  // lie within 0 to count.
  if (nonUserArrayCount_ < 0 || static_cast<uint32_t>(nonUserArrayCount_) > count) return false;
  for (const ZiDivu::consolePersistList<int>& of_class : userArrays_) {
    for (int index : of_class) {
      // addUserArray passes these indices to deleteArray, so each must name an existing array.
      if (index < 0 || static_cast<uint32_t>(index) >= count) return false;
    }
  }
  return true;
}

}  // namespace lm
