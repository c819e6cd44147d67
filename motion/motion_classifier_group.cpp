/*
 * Implements ownership of members and the passing of configuration to them for the group, and for
 * the pair, sends classification to slot 0 and tuning to both slots. Members live in an owned
 * pointer list that setAndAdopt, loading and destruction replace, and each of these destroys what
 * it drops. Setters write the group's own field and then each non-null member's. getIsTunable and
 * getControllerType answer from members, so the group's own tunable flag is never read by its
 * getter. The pair looks up getMember(0) on every call, so adopting a new first member takes
 * effect at once.
 */
#include "motion/motion_classifier_group.h"

#include "motion/archive.h"
#include "motion/console.h"
#include "motion/gaussian_x_motion_classifier.h"

namespace lm {

// ---- the group ---------------------------------------------------------------------------

motionClassifierGroup::~motionClassifierGroup() { delete_members(); }

// Each slot is nulled as its member is destroyed, so the list never holds a dangling pointer
// before it is cleared.
void motionClassifierGroup::delete_members() {
  for (motionClassifier*& member : classifiers_) {
    ZiDivu::heapDelete(member);
    member = nullptr;
  }
  classifiers_.clear();
}

void motionClassifierGroup::persist(ZiDivu::archive& into) {
  // Reading replaces the members; the stream owns every member it gives.
  if (into.isReading()) delete_members();
  // The base part is read first, so the names, the tunable flag and the controller type arrive
  // before the members.
  into.persist("@motionClassifier", static_cast<motionClassifier&>(*this));
  into.persistOwned("classifiers", classifiers_);
}

// Skips empty slots: with slots {null, A, B} it returns A, so the getters below may read a member
// other than slot 0.
motionClassifier* motionClassifierGroup::first_member() const {
  for (motionClassifier* member : classifiers_) {
    if (member != nullptr) return member;
  }
  return nullptr;
}

// With no tunable member the answer is false, even right after the pair's constructor set the
// group's own flag.
bool motionClassifierGroup::getIsTunable() const {
  for (const motionClassifier* member : classifiers_) {
    if (member != nullptr && member->getIsTunable()) return true;
  }
  return false;
}

void motionClassifierGroup::setIsTunable(bool tunable) {
  motionClassifier::setIsTunable(tunable);
  // Virtual calls, so a member that is itself a group passes the flag on to its own members.
  for (motionClassifier* member : classifiers_) {
    if (member != nullptr) member->setIsTunable(tunable);
  }
}

// Passed unchanged to every non-null member; the group checks no class id and keeps no slack of
// its own.
void motionClassifierGroup::setSlack(int16_t classId, float slack) {
  for (motionClassifier* member : classifiers_) {
    if (member != nullptr) member->setSlack(classId, slack);
  }
}

int32_t motionClassifierGroup::getAllocatedGCStatesCount() const {
  const motionClassifier* member = first_member();
  if (member == nullptr) ZiDivu::raiseError("motionClassifierGroup", 87, "Missing classifier\n.");
  // Counts only the first non-empty slot; states made by other members are not included.
  return member->getAllocatedGCStatesCount();
}

int32_t motionClassifierGroup::getControllerType() const {
  const motionClassifier* member = first_member();
  if (member == nullptr) {
    ZiDivu::consoleExceptionUtil::ignoref("Missing classifier\n.");
    return -1;
  }
  // The qualified call reads the member's stored field, not its override, so a member that is
  // itself a group answers its own field rather than its first member's.
  return member->motionClassifier::getControllerType();
}

void motionClassifierGroup::setControllerType(int32_t type) {
  motionClassifier::setControllerType(type);
  for (motionClassifier* member : classifiers_) {
    // The qualified call writes the field directly, bypassing any override a nested group has.
    if (member != nullptr) member->motionClassifier::setControllerType(type);
  }
}

void motionClassifierGroup::setAndAdopt(motionClassifier* classifier, uint32_t index) {
  // Reads the group's own field, not a member's, so the first non-null adoption decides: a pair at
  // -1 adopts A of type 2 and becomes 2; adopting B of type 3 afterwards leaves it at 2.
  if (classifier != nullptr && motionClassifier::getControllerType() == -1) {
    motionClassifier::setControllerType(classifier->motionClassifier::getControllerType());
  }
  // Re-adopting the classifier already in a slot keeps it alive. UINT32_MAX is refused because
  // index + 1 would wrap to 0. Otherwise resize grows the list: for example, size 2 and index 4
  // give size 5, with slots 2 and 3 empty.
  if (index < classifiers_.size()) {
    if (classifiers_[index] != classifier) ZiDivu::heapDelete(classifiers_[index]);
  } else if (index == UINT32_MAX || !classifiers_.resize(index + 1)) {
    // No slot for it: the group cannot own it, and nothing else does.
    ZiDivu::heapDelete(classifier);
    return;
  }
  classifiers_[index] = classifier;
}

// ---- the pair ----------------------------------------------------------------------------

gaussianXMotionClassifierPair::gaussianXMotionClassifierPair() {
  setIsTunable(true);
  // Adopting null at 0 and then at 1 gives two empty slots and leaves the controller type at -1.
  setAndAdopt(nullptr, 0);
  setAndAdopt(nullptr, 1);
}

void gaussianXMotionClassifierPair::persist(ZiDivu::archive& into) {
  // Only the group's part is stored; the pair has no field of its own.
  into.persist("@motionClassifierGroup", static_cast<motionClassifierGroup&>(*this));
}

motionClassificationState* gaussianXMotionClassifierPair::allocateState() const {
  motionClassifier* member = classifying();
  // States come from and go back to the first member's pool; the pair keeps none itself.
  return member != nullptr ? member->allocateState() : nullptr;
}

void gaussianXMotionClassifierPair::freeState(motionClassificationState* state) const {
  if (motionClassifier* member = classifying()) member->freeState(state);
}

void gaussianXMotionClassifierPair::update(motionClassificationState* state,
                                           const lmAccState& sample, bool noRejection) {
  if (motionClassifier* member = classifying()) member->update(state, sample, noRejection);
}

void gaussianXMotionClassifierPair::smoothedUpdate(motionClassificationState* state,
                                                   const lmAccState& sample, bool noRejection) {
  if (motionClassifier* member = classifying()) member->smoothedUpdate(state, sample, noRejection);
}

void gaussianXMotionClassifierPair::processQueue(motionClassificationState* state, bool noRejection,
                                                 bool drainQueue) {
  if (motionClassifier* member = classifying())
    member->processQueue(state, noRejection, drainQueue);
}

int16_t gaussianXMotionClassifierPair::classify(motionClassificationState* state) const {
  motionClassifier* member = classifying();
  return member != nullptr ? member->classify(state) : lmUndeterminedClass;
}

float gaussianXMotionClassifierPair::getClassScore(motionClassificationState* /*state*/,
                                                   int16_t /*classId*/) const {
  // Answers 0 rather than halting as the base does, and never asks the first member.
  return 0.0f;
}

int16_t gaussianXMotionClassifierPair::getBestGuessSoFarClassification(
    motionClassificationState* /*state*/, int32_t /*which*/) const {
  // Likewise answers -1 without asking the first member.
  return -1;
}

int32_t gaussianXMotionClassifierPair::tune(const motion* example, int16_t classId,
                                            uint32_t maxUserArrays) {
  // getIsTunable here is the group's, so it is true when any member is tunable, whatever the
  // pair's own flag holds.
  if (!getIsTunable()) {
    ZiDivu::consoleExceptionUtil::ignoref("This classifier is not tunable.");
    return 0;
  }
  // Tuning works on template classifiers, and the example always goes into the first.
  auto* first = dynamic_cast<gaussianXMotionClassifier*>(getMember(0));
  motionClassifier* second_slot = getMember(1);
  // An empty second slot makes the first member do both jobs. A second slot holding a non-Gaussian
  // classifier makes the cast null, and tuning is refused with no fallback to the first.
  auto* second =
      second_slot != nullptr ? dynamic_cast<gaussianXMotionClassifier*>(second_slot) : first;
  if (first == nullptr || second == nullptr) return 0;

  float score = 0.0f;
  // A maxUserArrays of 0 accepts without scoring or testing, so the example is added with a score
  // of 0.
  bool accepted = maxUserArrays == 0;
  if (!accepted) {
    score = second->calculateTuneScores(example, classId);
    // The second member's test runs only when the first rejects and the two are distinct, so one
    // classifier is never tested twice.
    accepted = first->tuneTest(example, classId, maxUserArrays, score) ||
               (second != first && second->tuneTest(example, classId, maxUserArrays, score));
  }
  if (accepted) first->addUserArray(example, classId, score, maxUserArrays);
  return accepted ? 1 : 0;
}

float gaussianXMotionClassifierPair::getSlack(int16_t classId) const {
  motionClassifier* member = classifying();
  // Without a first member the answer is -1.
  return member != nullptr ? member->getSlack(classId) : -1.0f;
}

bool gaussianXMotionClassifierPair::motionClassIsMasked(int16_t classId) const {
  motionClassifier* member = classifying();
  return member != nullptr && member->motionClassIsMasked(classId);
}

void gaussianXMotionClassifierPair::maskMotionClass(int16_t classId) const {
  if (motionClassifier* member = classifying()) member->maskMotionClass(classId);
}

void gaussianXMotionClassifierPair::resetMoveMask() const {
  if (motionClassifier* member = classifying()) member->resetMoveMask();
}

motionClassificationState* gaussianXMotionClassifierPair::newState() const {
  motionClassifier* member = classifying();
  return member != nullptr ? member->newState() : nullptr;
}

const ZiDivu::heapVector<uint8_t>& gaussianXMotionClassifierPair::getMoveMask() const {
  motionClassifier* member = classifying();
  // Without a member, the pair's own mask, which nothing fills.
  return member != nullptr ? member->getMoveMask() : motionClassifier::getMoveMask();
}

bool gaussianXMotionClassifierPair::setMoveMask(const uint8_t* mask, uint32_t count) {
  motionClassifier* member = classifying();
  // False without a first member, just as when the heap cannot hold the mask.
  return member != nullptr && member->setMoveMask(mask, count);
}

int32_t gaussianXMotionClassifierPair::getMoveMaskSize() const {
  motionClassifier* member = classifying();
  return member != nullptr ? member->getMoveMaskSize() : 0;
}

}  // namespace lm
