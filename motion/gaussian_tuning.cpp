// Tuning of the template classifier with the player's own examples, and the choice of a
// valid-score threshold from the scores of one example against every array.

#include "motion/gaussian_tuning.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "motion/console.h"
#include "motion/gaussian_x_motion_classifier.h"
#include "motion/heap_vector.h"
#include "motion/library_static.h"

namespace lm {
namespace {

// Each tag gives its libraryStatic a distinct instance, so the three scratch lists never share
// storage.
struct tmpMaskTag {};
struct tmpScoressTag {};
struct tmpPairsTag {};

// The move mask, put aside while an example is tested.
using tmpMask = ZiDivu::libraryStatic<ZiDivu::heapVector<uint8_t>, tmpMaskTag>;
// The valid scores of a class's trained arrays, for their median.
using tmpScoress = ZiDivu::libraryStatic<ZiDivu::heapVector<float>, tmpScoressTag>;
// The scores of one example against every array.
using tmpPairs = ZiDivu::libraryStatic<ZiDivu::heapVector<scoreClassPair>, tmpPairsTag>;

// Ascending, a NaN (from damaged data) last, so that sorting stays well defined.
bool score_before(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

int boolPairGreaterThan(const scoreClassPair& a, const scoreClassPair& b) {
  if (a.score == b.score) return 0;
  return a.score < b.score ? -1 : 1;
}

void classificationScoreSingleClass(const scoreClassPair* pairs, uint32_t count, int32_t total,
                                    float threshold, float& result, int32_t& otherCount,
                                    int32_t& ownCount) {
  // The walk stops at the first score above threshold, so pairs must be sorted ascending. Example:
  // scores 0.1 own, 0.2 other, 0.5 own with threshold 0.3 count one own and one other.
  for (uint32_t i = 0; i < count && pairs[i].score <= threshold; ++i) {
    if (pairs[i].ownClass) {
      ++ownCount;
    } else {
      ++otherCount;
    }
  }
  // A zero total gives 0 instead of a division by zero. Example: own 3, other 1, total 5 gives 100
  // x 2 / 5 = 40.
  result = total != 0
               ? 100.0f * static_cast<float>(ownCount - otherCount) / static_cast<float>(total)
               : 0.0f;
}

// ---- tuning ------------------------------------------------------------------------------

int32_t gaussianXMotionClassifier::tune(const motion* example, int16_t classId,
                                        uint32_t maxUserArrays) {
  // A zero score asks tuneTest to fill in the class's median valid score; the bool becomes 1 or 0.
  return tuneWithScore(example, classId, maxUserArrays, 0.0f) ? 1 : 0;
}

bool gaussianXMotionClassifier::tuneWithScore(const motion* example, int16_t classId,
                                              uint32_t maxUserArrays, float score) {
  if (!getIsTunable()) {
    ZiDivu::consoleExceptionUtil::ignoref("This classifier is not tunable.");
    return false;
  }
  if (!validateClassID(classId)) return false;
  // tuneTest takes score by reference and may replace a zero with the class's median, which
  // addUserArray then stores. With maxUserArrays 0 the test is skipped and addUserArray only
  // removes the class's user arrays.
  if (maxUserArrays != 0 && !tuneTest(example, classId, maxUserArrays, score)) return false;
  addUserArray(example, classId, score, maxUserArrays);
  return true;
}

bool gaussianXMotionClassifier::tuneTest(const motion* example, int16_t classId,
                                         uint32_t maxUserArrays, float& score) {
  if (!getIsTunable() || !validateClassID(classId)) return false;
  if (maxUserArrays == 0) return true;
  if (example == nullptr) return false;

  // No class may be masked while the example is measured; the mask comes back afterwards.
  ZiDivu::heapVector<uint8_t>* mask = tmpMask::get();
  if (mask == nullptr) return false;
  mask->clear();
  for (uint8_t allowed : getMoveMask()) {
    if (!mask->push(allowed)) return false;
  }
  // With the mask cleared, every class's arrays take part while the example is scored.
  resetMoveMask();

  motionClassificationState* state = allocateState();
  bool passed = false;
  if (state != nullptr) {
    for (const motionElement& sample : example->getProc()) update(state, sample, false);
    const auto& gaussian = *static_cast<const gaussianXMotionClassificationState*>(state);
    // Passing classifyByScoring false restricts it to the trained arrays, so earlier user arrays
    // cannot make the example pass.
    passed = classifyByScoring(state, false) == classId;
    // Trained arrays are the first nonUserArrayCount_ entries, because user arrays are always
    // appended after them.
    uint32_t trained = std::min(complete_entry_count(), scorable_count(gaussian));
    if (nonUserArrayCount_ >= 0 && static_cast<uint32_t>(nonUserArrayCount_) < trained) {
      trained = static_cast<uint32_t>(nonUserArrayCount_);
    }
    // Failing that, the example still passes when any trained array of its class scores within the
    // lower of that array's raw and scaled valid scores.
    for (uint32_t i = 0; i < trained && !passed; ++i) {
      if (array_class(i) != classId) continue;
      const float limit = std::min(scaledArrayValidScores_[i], arrayValidScores_[i]);
      passed = normalizedArrayScore(gaussian, i) <= limit;
    }
    if (passed && score == 0.0f) {
      // The median valid score of the class's trained arrays (the upper one of two).
      ZiDivu::heapVector<float>* scores = tmpScoress::get();
      if (scores != nullptr) {
        scores->clear();
        for (uint32_t i = 0; i < trained; ++i) {
          if (array_class(i) == classId) scores->push(arrayValidScores_[i]);
        }
        std::sort(scores->begin(), scores->end(), score_before);
        // Sorted ascending, index size/2 gives the middle of an odd count and the upper of the two
        // middles otherwise: 3 scores give index 1, 4 scores give index 2.
        if (scores->size() > 0) score = (*scores)[scores->size() / 2];
      }
    }
  }
  // The saved mask is put back whether or not a state could be made.
  setMoveMask(mask->begin(), mask->size());
  freeState(state);
  return passed;
}

void gaussianXMotionClassifier::addUserArray(const motion* example, int32_t classId, float score,
                                             uint32_t maxUserArrays) {
  // Only clearing (maxUserArrays 0) may come without an example.
  if (maxUserArrays != 0 && example == nullptr) return;
  // Callers that skip the test (a pair clearing a class) bring ids nothing has checked.
  const int32_t classes = getClassCount();
  if (classId < 0 || classId >= classes) return;
  // Growing the list to the class count lets any valid classId index it.
  if (!userArrays_.resize(static_cast<uint32_t>(classes))) return;
  ZiDivu::consolePersistList<int>& own = userArrays_[static_cast<uint32_t>(classId)];

  // Keeps one slot free for the new array: a maximum of 3 trims the class to 2 and then adds one.
  // A maximum of 0 removes every user array of the class.
  const uint32_t limit = maxUserArrays > 0 ? maxUserArrays - 1 : 0;
  while (own.size() > limit) {
    const int oldest = own[0];
    if (oldest >= 0) deleteArray(static_cast<uint32_t>(oldest));
    own.erase(0);
    // Erasing an array shifts all later arrays down one place, so every stored index above it, in
    // every class, drops by one: deleting 7 turns 9 into 8.
    for (ZiDivu::consolePersistList<int>& of_class : userArrays_) {
      for (int& index : of_class) {
        if (index > oldest) --index;
      }
    }
  }
  if (maxUserArrays == 0) return;

  // The class's current scale factor gives the new array the same slack as the class's other
  // arrays.
  if (!addArray(*example, score, getScaleFactor(static_cast<int16_t>(classId)))) return;
  // addArray counted the array as trained; undoing that keeps nonUserArrayCount_ a count of the
  // trained prefix only.
  --nonUserArrayCount_;
  const uint32_t index = arrays_.size() - 1;
  motion& added = *arrays_[index];
  added.setClassLabel(static_cast<int16_t>(classId));
  // A user array keeps the processed samples only.
  ZiDivu::consolePersistList<motionElement> no_raw;
  added.getRaw().swap(no_raw);
  ZiDivu::consolePersistList<int> no_map;
  added.getProc2RawMap().swap(no_map);
  // If the index cannot be recorded, the array is removed again so that no user array is left
  // untracked.
  if (!own.push_back(static_cast<int>(index))) deleteArray(index);
}

// ---- thresholds --------------------------------------------------------------------------

float gaussianXMotionClassifier::calculateTuneScores(const motion* example, int16_t classId) {
  if (example == nullptr) return -1.0f;
  motionClassificationState* state = allocateState();
  if (state == nullptr) return -1.0f;
  for (const motionElement& sample : example->getProc()) update(state, sample, true);
  const float threshold = getTuneScores(state, classId);
  freeState(state);
  return threshold;
}

float gaussianXMotionClassifier::getTuneScores(const motionClassificationState* state,
                                               int16_t classId) const {
  const int32_t classes = getClassCount();
  ZiDivu::heapVector<scoreClassPair>* pairs = tmpPairs::get();
  if (state == nullptr || classes <= 0 || pairs == nullptr) return -1.0f;
  const auto& gaussian = *static_cast<const gaussianXMotionClassificationState*>(state);

  pairs->clear();
  int32_t own = 0;
  const uint32_t count = std::min(complete_entry_count(), scorable_count(gaussian));
  for (uint32_t i = 0; i < count; ++i) {
    // An array masked when the state was made was never scored: it accepts nothing.
    float score = gaussian.closedArrays[i] != 0 ? FLT_MAX : normalizedArrayScore(gaussian, i);
    // NaN becomes FLT_MAX, so it sorts last and no threshold accepts it.
    if (std::isnan(score)) score = FLT_MAX;
    const bool mine = array_class(i) == classId;
    if (mine) ++own;
    if (!pairs->push(scoreClassPair{score, mine})) return -1.0f;
  }
  std::sort(pairs->begin(), pairs->end(), [](const scoreClassPair& a, const scoreClassPair& b) {
    return boolPairGreaterThan(a, b) < 0;
  });

  // Traced: own 5 gives ceil(0.556) = 1; own 12 gives ceil(1.333) = 2.
  const int32_t allowance =
      static_cast<int32_t>(std::ceil(0.10000002f * static_cast<float>(own) / 0.9f));
  // With 4 classes this is 0.25: a threshold counts only if at least a quarter of the arrays it
  // accepts are of the class.
  const float least_share = 1.0f / static_cast<float>(classes);
  const scoreClassPair* sorted = pairs->begin();
  float best = -1.0f;
  float threshold = -1.0f;
  for (uint32_t i = 0; i < pairs->size(); ++i) {
    // Candidates are midpoints between neighbouring sorted scores, and the first is half the
    // lowest score; sorted 0.2 and 0.6 give 0.1 and 0.4. Each candidate thus admits the pairs
    // before i.
    const float candidate =
        i == 0 ? 0.5f * sorted[0].score : 0.5f * (sorted[i - 1].score + sorted[i].score);
    float result = 0.0f;
    int32_t other = 0;
    int32_t hits = 0;
    // Both counters restart at zero for each candidate, because the function adds to what it is
    // given.
    classificationScoreSingleClass(sorted, pairs->size(), allowance + 1 + own, candidate, result,
                                   other, hits);
    const int32_t accepted = hits + other;
    // The comparison is strict, so among equal results the lowest threshold wins.
    if (result > best && accepted > 0 &&
        static_cast<float>(hits) / static_cast<float>(accepted) >= least_share) {
      best = result;
      threshold = candidate;
    }
    // Later candidates only accept more pairs, so once too many other-class arrays are in, no
    // later candidate is tried.
    if (other > allowance + 1) break;
  }
  // -1 when no candidate qualified.
  return threshold;
}

}  // namespace lm
