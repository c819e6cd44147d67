#pragma once
// Motion-set summaries: the motions of one class of a motion set, split into groups of
// alike motions (alike in magnitude, time length, initial orientation and initial
// impulse), with a record of each group's ranges and prevailing codes. Summaries are
// carried and stored with their owners; no classification reads them.
//
// The grouping needs two inputs that no stored field holds, supplied by the caller that
// builds the summary: one record per motion of the parent set and a square table of
// scores between the set's motions, a lower score meaning more alike.

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/lm_types.h"
#include "motion/persist_list.h"
#include "motion/sstring.h"

namespace lm {

class metadata;
class motionSet;

// -1 for none, else 4a + b with a in 0..2 and b in 0..3.
using orientationType = int32_t;
// -1 for none, else 12, 13 or 14.
using impulseType = int32_t;

// The record of one group. Stored as "maxGMag", "minGMag", "maxGLen", "minGLen",
// "initOrient", "initImpulse", "numMembers".
class groupSummary final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(groupSummary)

 public:
  static const char* typeName() { return "groupSummary"; }

  void persist(ZiDivu::archive& into) override;

  float maxGMag = 0.0f;
  float minGMag = 0.0f;
  float maxGLen = 0.0f;
  float minGLen = 0.0f;
  orientationType initOrient = -1;
  impulseType initImpulse = -1;
  int32_t numMembers = 0;  // the group's member count
};

// The groups: per group the indices of its members in the parent set's motions, in the
// order in which they joined. Stored as "gl".
class gsGroups final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(gsGroups)

 public:
  static const char* typeName() { return "gsGroups"; }

  gsGroups() = default;
  gsGroups(const gsGroups& other);
  gsGroups& operator=(const gsGroups& other);

  void persist(ZiDivu::archive& into) override;

  ZiDivu::consolePersistList<ZiDivu::consolePersistList<int>> gl;
};

// The summary of one class. Entry g of groupMembership, non0Orient, non0Motions and lgs
// belongs to group g. Stored as "className", "classGestIndices", "lgs", "non0Orient",
// "non0Motions", "groupMembership"; storing or loading leaves the parent null until the
// owning motion set sets it again.
class summarize final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(summarize)

 public:
  static const char* typeName() { return "summarize"; }

  summarize() = default;
  summarize(const summarize&) = delete;
  summarize& operator=(const summarize&) = delete;

  void setParent(motionSet* parent) { parent_ = parent; }
  motionSet* getParent() const { return parent_; }

  // The grouping's inputs: one record per motion of the parent set, and count × count
  // scores, row by row, indexed [motion][motion]. False when the heap cannot hold them.
  bool setRecords(const lmGroupSummary* records, uint32_t count);
  bool setScores(const float* scores, uint32_t count);

  // Forms the class's groups anew from classGestIndices: fills groupMembership, lgs,
  // non0Orient and non0Motions, merges alike groups and records each member's group in its
  // motion. False, with nothing changed, without a parent, when the inputs do not cover
  // the parent's motions or classGestIndices holds an index twice or one outside the set;
  // also false when the heap gives out (the group lists are then empty).
  bool createSummary();

  // Whether two values (x of the first motion or group, y of the second) count as
  // different.
  static bool semanticDiffMagnitude(float x, float y);
  static bool semanticDiffTime(float x, float y);
  static bool semanticDiffOrient(orientationType x, orientationType y);
  static bool semanticDiffImpulse(impulseType x, impulseType y);

  // The steps of createSummary; assigned holds one flag per motion of the parent set.
  // The average score of the unassigned pairs of the class that differ, and of those
  // that are alike (0 without such pairs).
  void walkScoress(const ZiDivu::consolePersistList<int>& assigned, float& differing,
                   float& alike) const;
  // Fills group with the next group and marks its members assigned. False when the heap
  // gives out.
  bool chooseNextGroup(float differing, float alike, ZiDivu::consolePersistList<int>& assigned,
                       ZiDivu::consolePersistList<int>& group) const;
  // Merges alike groups until none are left to merge. Nothing happens while the group
  // lists are not of one length.
  void semanticSqueeze();

  void persist(ZiDivu::archive& into) override;

  ZiDivu::consolePersistList<int> classGestIndices;
  gsGroups groupMembership;
  ZiDivu::sstring className;
  ZiDivu::consolePersistList<int> non0Orient;   // per group: members with an orientation
  ZiDivu::consolePersistList<int> non0Motions;  // per group: members with an impulse
  ZiDivu::consolePersistList<groupSummary> lgs;

 private:
  bool inputs_valid() const;
  bool form_groups();
  bool summarize_groups();
  void record_group_ids();
  // One pass: merges the first pair of alike groups; false when none was merged.
  bool squeeze_once();
  // Folds group from into group into; false (nothing changed) when the heap gives out.
  bool merge_groups(uint32_t from, uint32_t into);
  void clear_groups();

  bool alike(int32_t m, int32_t n) const;
  float score(int32_t m, int32_t n) const;
  const metadata* metadata_of(int32_t m) const;

  motionSet* parent_ = nullptr;  // not owned
  ZiDivu::heapVector<lmGroupSummary> records_;
  ZiDivu::heapVector<float> scores_;
  uint32_t score_count_ = 0;  // the table's rows and columns
};

}  // namespace lm
