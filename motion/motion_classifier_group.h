#pragma once
// Classifiers made of classifiers. A group owns an ordered list of member classifiers (a
// slot may be empty) and hands its configuration on to them; it does not classify by
// itself. A pair is a group of two slots that classifies with its first member and tunes a
// user example with both: the second member (or the first when the second slot is empty)
// proposes the valid score, either member's test may accept the example, and the example
// always goes into the first member.
//
// Group stored as "@motionClassifier" (the base's fields) and "classifiers" (the members,
// owned, each under its own type); the pair as "@motionClassifierGroup" (the group's).

#include <cstdint>

#include "motion/motion_classifier.h"
#include "motion/persist_list.h"

namespace lm {

class motionClassifierGroup : public motionClassifier {
  ZIDIVU_STORABLE(motionClassifierGroup)

 public:
  static const char* typeName() { return "motionClassifierGroup"; }

  motionClassifierGroup() = default;
  // Destroys every member, in slot order.
  ~motionClassifierGroup() override;

  void persist(ZiDivu::archive& into) override;

  // True as soon as one member is tunable, whatever the group's own flag holds.
  bool getIsTunable() const override;
  // Sets the group's own flag and every member's.
  void setIsTunable(bool tunable) override;
  void setSlack(int16_t classId, float slack) override;
  // The first member's states in use; without a member the program halts.
  int32_t getAllocatedGCStatesCount() const override;
  // The controller type of the first member (not the group's own); -1 without a member.
  int32_t getControllerType() const override;
  // Sets the group's own controller type and writes it into every member's field (the
  // members' own members are not visited).
  void setControllerType(int32_t type) override;

  // Makes the group own classifier (may be null: the slot empties) at index, growing the
  // list with empty slots as needed; a different classifier held there is destroyed. A
  // group of controller type -1 takes the controller type of the classifier it adopts.
  virtual void setAndAdopt(motionClassifier* classifier, uint32_t index);

  uint32_t getMemberCount() const { return classifiers_.size(); }
  // The member at index; null for an empty slot or an index past the list.
  motionClassifier* getMember(uint32_t index) const {
    return index < classifiers_.size() ? classifiers_[index] : nullptr;
  }

 protected:
  motionClassifier* first_member() const;

 private:
  void delete_members();

  ZiDivu::consolePersistList<motionClassifier*> classifiers_;  // owned
};

class gaussianXMotionClassifierPair final : public motionClassifierGroup {
  ZIDIVU_STORABLE(gaussianXMotionClassifierPair)

 public:
  static const char* typeName() { return "gaussianXMotionClassifierPair"; }

  // Two empty slots; tunable, though no member answers so yet.
  gaussianXMotionClassifierPair();

  void persist(ZiDivu::archive& into) override;

  // Classification, masks and slack go to the first member. Without one, the pair acts as
  // a classifier of no classes: it makes no states and classifies nothing.
  motionClassificationState* allocateState() const override;
  void freeState(motionClassificationState* state) const override;
  void update(motionClassificationState* state, const lmAccState& sample,
              bool noRejection) override;
  void smoothedUpdate(motionClassificationState* state, const lmAccState& sample,
                      bool noRejection) override;
  void processQueue(motionClassificationState* state, bool noRejection, bool drainQueue) override;
  int16_t classify(motionClassificationState* state) const override;
  float getClassScore(motionClassificationState* state, int16_t classId) const override;
  int16_t getBestGuessSoFarClassification(motionClassificationState* state,
                                          int32_t which) const override;
  // Needs Gaussian members; the class id is checked by the members' tests only.
  int32_t tune(const motion* example, int16_t classId, uint32_t maxUserArrays) override;
  float getSlack(int16_t classId) const override;
  bool motionClassIsMasked(int16_t classId) const override;
  void maskMotionClass(int16_t classId) const override;
  void resetMoveMask() const override;
  motionClassificationState* newState() const override;
  const ZiDivu::heapVector<uint8_t>& getMoveMask() const override;
  bool setMoveMask(const uint8_t* mask, uint32_t count) override;
  int32_t getMoveMaskSize() const override;

 private:
  motionClassifier* classifying() const { return getMember(0); }
};

}  // namespace lm
