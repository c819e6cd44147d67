#pragma once
// The trained template classifier. It holds template arrays (example motions, each with the
// class of its motion and a valid score: the normalised alignment cost below which a
// performed motion counts as that class). A classification state keeps, for every array, a
// column of dynamic-time-warping costs that the concrete classifiers advance sample by
// sample (see gaussian_x_motion_classifier_impl.h); at the end of a motion each array's
// final cost becomes a normalised score, and the best array under its threshold names the
// class. A per-class slack scales the thresholds.
//
// Only the concrete classifiers are made and stored; this class has no type name of its own.
// Stored as "@motionClassifier" (the base's fields), "arrays" (the template motions, owned),
// "arrayValidScores", "scaledArrayValidScores", "classSummaries",
// "allowRejectionByValidScores", "nonUserArrayCount", "userArrays" and "classIDs" (the class
// of each array's motion, which a motion does not store itself).

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/lm_types.h"
#include "motion/motion.h"
#include "motion/motion_classifier.h"
#include "motion/persist_list.h"
#include "motion/summarize.h"

namespace lm {

class gaussianXMotionClassifier;
class scoreFunctionBase;

// The samples of a motion waiting to be scored against every array, oldest first. Its
// storage stays across runs.
class sampleQueue {
 public:
  struct entry {
    int32_t nextArray;  // the next array to score the sample against
    lmAccState sample;
  };

  // Appends a sample whose scoring starts at array 0; false when the heap gives nothing.
  bool push(const lmAccState& sample) { return entries_.push(entry{0, sample}); }
  // The oldest sample; the queue is not empty.
  entry& front() { return entries_[head_]; }
  void pop() {
    if (++head_ == entries_.size()) clear();
  }
  void clear() {
    entries_.clear();
    head_ = 0;
  }
  bool empty() const { return head_ == entries_.size(); }
  uint32_t size() const { return entries_.size() - head_; }

 private:
  ZiDivu::heapVector<entry> entries_;
  uint32_t head_ = 0;
};

class gaussianXMotionClassificationState final : public motionClassificationState {
 public:
  explicit gaussianXMotionClassificationState(const gaussianXMotionClassifier* classifier);
  ~gaussianXMotionClassificationState() override;

  // Empties the queue, resets the score function and sizes a column for every array of the
  // classifier; arrays of masked classes start closed. Column values are not cleared: the
  // first sample writes every entry before any is read.
  void reset() override;

  // Per array, entry k: the least cost of aligning the samples scored so far with template
  // samples 0 to k.
  ZiDivu::consolePersistList<ZiDivu::consolePersistList<float>> arrayScores;
  // Per array: 1 when it takes no further part (masked, or rejected during the motion).
  ZiDivu::consolePersistList<uint32_t> closedArrays;
  // Samples scored against every array.
  uint32_t processedSampleCount = 0;
  sampleQueue queue;
  scoreFunctionBase* scoreFunction = nullptr;  // owned; made on first use
};

class gaussianXMotionClassifier : public motionClassifier {
 public:
  ~gaussianXMotionClassifier() override;

  void persist(ZiDivu::archive& into) override;

  int16_t classify(motionClassificationState* state) const override;
  // The class of the best accepted array, lmUndeterminedClass when none is (or, without
  // rejection by valid scores, the class of the best array). Without user arrays only the
  // first nonUserArrayCount arrays take part.
  int16_t classifyByScoring(const motionClassificationState* state, bool includeUserArrays) const;
  // A slack from 0 to 2 scales the thresholds of every array of the class (1 keeps them,
  // 2 accepts nearly anything); others are ignored.
  void setSlack(int16_t classId, float slack) override;
  float getSlack(int16_t classId) const override;
  motionClassificationState* newState() const override;

  // Appends a copy of the motion as a trained array. False (nothing changed) when the heap
  // cannot hold it.
  virtual bool addArray(const motion& example, float validScore, float scale);
  // Removes the array at index; user arrays are renumbered by the caller.
  virtual void deleteArray(uint32_t index);
  // The slack that gives a scale factor.
  virtual float calculateInverseSlack(float scale) const;
  // The threshold scale of the class's first array; -1 for a class id that is not valid or
  // that no array has.
  virtual float getScaleFactor(int16_t classId) const;
  // The normalised score of b measured against a as the only template; FLT_MAX when either
  // has no processed samples.
  virtual float calcGaussianScores(const motion& a, const motion& b);

  // ---- tuning with the player's own examples (gaussian_tuning.cpp) ----
  // An example that passes tuneTest becomes a user array of its class; a class keeps at most
  // maxUserArrays of them, the oldest leaving first, and 0 clears the class's user arrays.
  // User arrays never count as trained arrays. tune is tuneWithScore with score 0, which
  // takes the median valid score of the class's trained arrays.
  int32_t tune(const motion* example, int16_t classId, uint32_t maxUserArrays) override;
  bool tuneWithScore(const motion* example, int16_t classId, uint32_t maxUserArrays, float score);
  // Whether the example is close enough to the class as trained: the trained arrays classify
  // it as the class, or one trained array of the class accepts it under both its valid and
  // its scaled valid score. Masks play no part. A score of 0 is replaced by the median.
  bool tuneTest(const motion* example, int16_t classId, uint32_t maxUserArrays, float& score);
  // Makes room in the class for one more user array, then adds the example's processed
  // samples as one (its raw samples are not kept).
  void addUserArray(const motion* example, int32_t classId, float score, uint32_t maxUserArrays);
  // The valid-score threshold that best tells the class from the others for this one
  // example, measured against every array; -1 when none qualifies.
  float calculateTuneScores(const motion* example, int16_t classId);
  float getTuneScores(const motionClassificationState* state, int16_t classId) const;

  // The final cost of array i in the state divided by the diagonal of the cost matrix, plus
  // a penalty for the difference of the two lengths. FLT_MAX for a rejected array.
  float normalizedArrayScore(const gaussianXMotionClassificationState& state, uint32_t i) const;

  const ZiDivu::consolePersistList<motion*>& getArrays() const { return arrays_; }
  uint32_t getArrayCount() const { return arrays_.size(); }
  const ZiDivu::consolePersistList<float>& getArrayValidScores() const { return arrayValidScores_; }
  const ZiDivu::consolePersistList<float>& getScaledArrayValidScores() const {
    return scaledArrayValidScores_;
  }
  ZiDivu::consolePersistList<ZiDivu::consolePersistList<groupSummary>>& getClassSummaries() {
    return classSummaries_;
  }
  bool getAllowRejectionByValidScores() const { return allowRejectionByValidScores_; }
  void setAllowRejectionByValidScores(bool allow) { allowRejectionByValidScores_ = allow; }
  int32_t getNonUserArrayCount() const { return nonUserArrayCount_; }
  ZiDivu::consolePersistList<ZiDivu::consolePersistList<int>>& getUserArrays() {
    return userArrays_;
  }

 protected:
  gaussianXMotionClassifier() = default;

  // Processed samples of array i; 0 for an array that a failed load left null.
  uint32_t array_length(uint32_t i) const {
    return arrays_[i] != nullptr ? arrays_[i]->getProc().size() : 0;
  }
  int16_t array_class(uint32_t i) const {
    return arrays_[i] != nullptr ? arrays_[i]->getClassLabel() : lmUndeterminedClass;
  }
  // Arrays with an entry in every per-array list (all of them, unless a failed load left
  // the lists uneven).
  uint32_t complete_entry_count() const;
  // Arrays that a state can score: those it has a column and a flag for.
  uint32_t scorable_count(const gaussianXMotionClassificationState& state) const;
  // Reading: whether the loaded fields describe usable arrays (see the definition).
  bool loaded_arrays_valid() const;

  ZiDivu::consolePersistList<motion*> arrays_;  // owned
  ZiDivu::consolePersistList<float> arrayValidScores_;
  ZiDivu::consolePersistList<float> scaledArrayValidScores_;

 private:
  void delete_arrays();

  ZiDivu::consolePersistList<ZiDivu::consolePersistList<groupSummary>> classSummaries_;
  bool allowRejectionByValidScores_ = true;
  int32_t nonUserArrayCount_ = 0;
  ZiDivu::consolePersistList<ZiDivu::consolePersistList<int>> userArrays_;
};

}  // namespace lm
