/*
 * Splits the motions named in classGestIndices into groups by pairwise score, where a lower score
 * counts as closer. It then sums each group up as ranges and prevailing codes, merges summaries
 * that come out alike, and writes each member's group position back into its motion. The records
 * and the square score matrix are set first and must match the parent set's motion count.
 * createSummary then runs grouping, summarising, squeezing and recording in that order. Groups,
 * their summaries and the two per-group counts live in four vectors indexed by group position.
 */
#include "motion/summarize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "motion/archive.h"
#include "motion/console.h"
#include "motion/motion.h"
#include "motion/motion_set.h"

namespace lm {
namespace {

using ZiDivu::consolePersistList;

// Two scores within this distance count as equal, and the seed is then chosen by name.
constexpr float scoreTieTolerance = 0.00001f;
// Sorts after every name a seed can have.
constexpr const char* lastName = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";

// With y = 2, x counts as alike from 1.34 to 3 inclusive.
bool x_alike(float x, float y) { return !summarize::semanticDiffMagnitude(x, y); }

bool same_codes(const groupSummary& a, const groupSummary& b) {
  return a.initOrient == b.initOrient && a.initImpulse == b.initImpulse;
}

// Each of the four range fields of a alike to the same field of b.
bool alike_field_by_field(const groupSummary& a, const groupSummary& b) {
  return x_alike(a.maxGMag, b.maxGMag) && x_alike(a.minGMag, b.minGMag) &&
         x_alike(a.maxGLen, b.maxGLen) && x_alike(a.minGLen, b.minGLen);
}

// a's maxima alike to b's minima and the other way round.
bool alike_crosswise(const groupSummary& a, const groupSummary& b) {
  return x_alike(a.maxGMag, b.minGMag) && x_alike(a.minGMag, b.maxGMag) &&
         x_alike(a.maxGLen, b.minGLen) && x_alike(a.minGLen, b.maxGLen);
}

// a's ranges hold b's, in magnitude and in time length.
bool holds(const groupSummary& a, const groupSummary& b) {
  return a.maxGMag >= b.maxGMag && a.minGMag <= b.minGMag && a.maxGLen >= b.maxGLen &&
         a.minGLen <= b.minGLen;
}

// The tallies from which a group's prevailing orientation is chosen.
struct orientationTally {
  int32_t none = 0;  // N: members without a code
  int32_t s = 0;     // part a: 0 counts up, 1 down
  int32_t t = 0;     // part a: 2
  int32_t u0 = 0;    // part b: 0
  int32_t v = 0;     // part b: 1 counts up, 2 down
  int32_t u3 = 0;    // part b: 3

  // Codes 0 to 11 split into part a = code / 4 and part b = code % 4; code 6, for example, lowers
  // both s and v by one. A code below -1 or above 11 is reported and counted nowhere.
  void count(orientationType code) {
    if (code == -1) {
      ++none;
      return;
    }
    if (code < 0 || code > 11) {
      ZiDivu::consoleExceptionUtil::ignoref("Woa.  Ori failed");
      return;
    }
    switch (code / 4) {
      case 0:
        ++s;
        break;
      case 1:
        --s;
        break;
      default:
        ++t;
        break;
    }
    switch (code % 4) {
      case 0:
        ++u0;
        break;
      case 1:
        ++v;
        break;
      case 2:
        --v;
        break;
      default:
        ++u3;
        break;
    }
  }

  // The missing-code count wins only when it beats every other tally outright. Otherwise part a
  // follows the sign of s unless t outweighs |s|, and part b follows the sign of v unless u3 or u0
  // outweighs |v|, with u0 winning a tie against u3. Codes 1, 1 and 9 give s = 2, t = 1 and v = 3,
  // so the result is 4 * 0 + 1 = 1.
  orientationType prevailing() const {
    const int32_t abs_s = std::abs(s);
    const int32_t abs_v = std::abs(v);
    if (none > t && none > abs_s && none > abs_v && none > u0 && none > u3) return -1;
    int32_t a = s >= 0 ? 0 : 1;
    if (t > abs_s) a = 2;
    int32_t b = v >= 0 ? 1 : 2;
    if (u3 > abs_v && u3 > u0) {
      b = 3;
    } else if (u0 >= u3 && u0 > abs_v) {
      b = 0;
    }
    return 4 * a + b;
  }
};

// Counts 5, 2 and 1 give 12. Equal counts for 12 and 13 give 14, unless the count for 14 is zero,
// in which case 12 wins.
impulseType prevailing_impulse(int32_t c12, int32_t c13, int32_t c14) {
  if (c12 - c13 >= c14) return 12;
  if (c13 - c12 >= c14) return 13;
  return 14;
}

template <class T>
bool fill(ZiDivu::heapVector<T>& to, const T* from, uint32_t count) {
  to.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (!to.push(from[i])) {
      to.clear();
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- records and groups ------------------------------------------------------------------

void groupSummary::persist(ZiDivu::archive& into) {
  into.persist("maxGMag", maxGMag);
  into.persist("minGMag", minGMag);
  into.persist("maxGLen", maxGLen);
  into.persist("minGLen", minGLen);
  into.persist("initOrient", initOrient);
  into.persist("initImpulse", initImpulse);
  into.persist("numMembers", numMembers);
}

gsGroups::gsGroups(const gsGroups& other) : ZiDivu::persistent(other) { gl.assign(other.gl); }

gsGroups& gsGroups::operator=(const gsGroups& other) {
  gl.assign(other.gl);
  return *this;
}

void gsGroups::persist(ZiDivu::archive& into) { into.persist("gl", gl); }

// ---- difference tests --------------------------------------------------------------------

bool summarize::semanticDiffMagnitude(float x, float y) { return x > 1.5f * y || x < 0.67f * y; }

bool summarize::semanticDiffTime(float x, float y) { return semanticDiffMagnitude(x, y); }

bool summarize::semanticDiffOrient(orientationType x, orientationType y) { return x != y; }

bool summarize::semanticDiffImpulse(impulseType x, impulseType y) { return x != y; }

// Only the maxima of magnitude and length are compared, along with the exact orientation and
// impulse codes.
bool summarize::alike(int32_t m, int32_t n) const {
  const lmGroupSummary& a = records_[static_cast<uint32_t>(m)];
  const lmGroupSummary& b = records_[static_cast<uint32_t>(n)];
  return !semanticDiffMagnitude(a.maxGMag, b.maxGMag) && !semanticDiffTime(a.maxGLen, b.maxGLen) &&
         !semanticDiffOrient(a.initOrient, b.initOrient) &&
         !semanticDiffImpulse(a.initImpulse, b.initImpulse);
}

// The scores form a row-major count-by-count matrix, so with 4 motions score(2, 3) is cell 11.
float summarize::score(int32_t m, int32_t n) const {
  return scores_[static_cast<uint32_t>(m) * score_count_ + static_cast<uint32_t>(n)];
}

const metadata* summarize::metadata_of(int32_t m) const {
  const motion* member = (*parent_)[static_cast<uint32_t>(m)];
  return member != nullptr ? member->getMetadata() : nullptr;
}

// ---- inputs ------------------------------------------------------------------------------

bool summarize::setRecords(const lmGroupSummary* records, uint32_t count) {
  return fill(records_, records, count);
}

bool summarize::setScores(const float* scores, uint32_t count) {
  score_count_ = 0;
  // Zeroing score_count_ first makes a failed call leave inputs_valid false. The cell count is
  // taken in 64 bits: 70000 motions would need 4.9 billion cells and are refused.
  const uint64_t cells = uint64_t{count} * count;
  if (cells > UINT32_MAX || !fill(scores_, scores, static_cast<uint32_t>(cells))) return false;
  score_count_ = count;
  return true;
}

bool summarize::inputs_valid() const {
  if (parent_ == nullptr) return false;
  const uint32_t motions = parent_->size();
  // Both the records and the score rows must match the set's motion count.
  if (records_.size() != motions || score_count_ != motions) return false;
  // The grouping ends only over distinct indices of the set's motions.
  ZiDivu::consolePersistList<int> seen;
  if (!seen.resize(motions)) return false;
  for (int index : classGestIndices) {
    if (index < 0 || static_cast<uint32_t>(index) >= motions) return false;
    if (seen[static_cast<uint32_t>(index)] != 0) return false;
    seen[static_cast<uint32_t>(index)] = 1;
  }
  return true;
}

// ---- grouping ----------------------------------------------------------------------------

void summarize::walkScoress(const consolePersistList<int>& assigned, float& differing,
                            float& alike_average) const {
  // Averages the scores of unassigned pairs, split by whether the pair is alike. A side with no
  // pairs averages 0, because the divisor is at least 1.
  differing = 0.0f;
  alike_average = 0.0f;
  int32_t differing_count = 0;
  int32_t alike_count = 0;
  const uint32_t count = classGestIndices.size();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t m = classGestIndices[i];
    if (assigned[static_cast<uint32_t>(m)] != 0) continue;
    for (uint32_t j = i + 1; j < count; ++j) {
      const int32_t n = classGestIndices[j];
      if (assigned[static_cast<uint32_t>(n)] != 0) continue;
      if (alike(m, n)) {
        alike_average += score(m, n);
        ++alike_count;
      } else {
        differing += score(m, n);
        ++differing_count;
      }
    }
  }
  differing /= static_cast<float>(std::max(1, differing_count));
  alike_average /= static_cast<float>(std::max(1, alike_count));
}

bool summarize::chooseNextGroup(float differing, float alike_average,
                                consolePersistList<int>& assigned,
                                consolePersistList<int>& group) const {
  const uint32_t count = classGestIndices.size();
  int32_t seed = -1;
  // Seeds are sought only when differing pairs average at least 1.05 times the alike average, and
  // a NaN average also lets the search run. With averages 2.0 and 1.0 the search runs; with 1.02
  // and 1.0, every unassigned member forms one group.
  if (!(differing < 1.05f * alike_average)) {
    float best_score = alike_average;
    const char* best_name = lastName;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t m = classGestIndices[i];
      if (assigned[static_cast<uint32_t>(m)] != 0) continue;
      for (uint32_t j = i + 1; j < count; ++j) {
        const int32_t n = classGestIndices[j];
        if (assigned[static_cast<uint32_t>(n)] != 0 || !alike(m, n)) continue;
        const float s = score(m, n);
        // The bound starts at the alike average, so a seed pair never scores above it.
        if (!(s <= best_score)) continue;
        const metadata* md_m = metadata_of(m);
        const metadata* md_n = metadata_of(n);
        if (md_m == nullptr || md_n == nullptr) {
          // Without names there is no tie to break; the name to beat stays.
          seed = m;
          best_score = s;
          continue;
        }
        // The member of the pair whose name sorts first becomes the candidate seed, with m taken
        // on equal names.
        const bool take_n = std::strcmp(md_n->getName(), md_m->getName()) < 0;
        const char* name = take_n ? md_n->getName() : md_m->getName();
        // Inf - Inf is NaN, so two infinite scores need their own tie test. On a tie, the
        // candidate replaces the best only when its name does not sort after the best name. A
        // lower score outside the tolerance wins whatever its name.
        const bool tied = std::fabs(s - best_score) <= scoreTieTolerance ||
                          (s == ZiDivu::Inf && best_score == ZiDivu::Inf);
        if (tied && std::strcmp(name, best_name) > 0) continue;
        seed = take_n ? n : m;
        best_score = s;
        best_name = name;
      }
    }
  }

  if (seed >= 0) {
    assigned[static_cast<uint32_t>(seed)] = 1;
    if (!group.push_back(seed)) return false;
    for (int32_t k : classGestIndices) {
      // The seed is already assigned and so is skipped. Every other unassigned member scoring at
      // most the alike average against the seed joins, whether or not it is alike to the seed.
      if (assigned[static_cast<uint32_t>(k)] != 0 || !(score(seed, k) <= alike_average)) continue;
      assigned[static_cast<uint32_t>(k)] = 1;
      if (!group.push_back(k)) return false;
    }
    return true;
  }
  // No seed, or the differing pairs are hardly less alike than the alike ones: one group.
  for (int32_t k : classGestIndices) {
    if (assigned[static_cast<uint32_t>(k)] != 0) continue;
    assigned[static_cast<uint32_t>(k)] = 1;
    if (!group.push_back(k)) return false;
  }
  return true;
}

bool summarize::form_groups() {
  consolePersistList<int> assigned;
  // Every round assigns at least one member, and an empty group counts as failure, so the loop
  // ends after at most as many rounds as there are indices.
  if (!assigned.resize(parent_->size())) return false;
  uint32_t remaining = classGestIndices.size();
  while (remaining > 0) {
    float differing = 0.0f;
    float alike_average = 0.0f;
    walkScoress(assigned, differing, alike_average);
    // The new group is appended before it is filled, so on a failure it stays in groupMembership
    // until createSummary clears every group.
    if (!groupMembership.gl.push_back()) return false;
    consolePersistList<int>& group = groupMembership.gl[groupMembership.gl.size() - 1];
    if (!chooseNextGroup(differing, alike_average, assigned, group) || group.empty()) {
      return false;
    }
    remaining -= std::min(remaining, group.size());
  }
  return true;
}

bool summarize::summarize_groups() {
  for (const consolePersistList<int>& members : groupMembership.gl) {
    groupSummary record;
    record.maxGMag = 0.0f;
    // The ranges start at 0 and FLT_MAX, so the first member sets them.
    record.minGMag = FLT_MAX;
    record.maxGLen = 0.0f;
    record.minGLen = FLT_MAX;
    record.numMembers = static_cast<int32_t>(members.size());
    int32_t with_orientation = 0;
    int32_t with_impulse = 0;
    int32_t impulses[3] = {0, 0, 0};  // codes 12, 13, 14
    orientationTally tally;
    for (int32_t m : members) {
      const lmGroupSummary& r = records_[static_cast<uint32_t>(m)];
      record.maxGMag = std::max(record.maxGMag, r.maxGMag);
      record.minGMag = std::min(record.minGMag, r.maxGMag);
      tally.count(r.initOrient);
      if (r.initOrient != -1) ++with_orientation;
      if (r.initImpulse >= 12 && r.initImpulse <= 14) {
        ++impulses[r.initImpulse - 12];
        ++with_impulse;
      }
      record.maxGLen = std::max(record.maxGLen, r.maxGLen);
      record.minGLen = std::min(record.minGLen, r.maxGLen);
    }
    // Codes only for a group that has impulses at all.
    if (with_impulse > 0) {
      record.initImpulse = prevailing_impulse(impulses[0], impulses[1], impulses[2]);
      // The orientation tally counts every member, including those without an impulse code.
      record.initOrient = tally.prevailing();
    }
    // These are appended in step with groupMembership, one entry per group, so position g of each
    // describes group g.
    if (!non0Orient.push_back(with_orientation) || !non0Motions.push_back(with_impulse) ||
        !lgs.push_back(record)) {
      return false;
    }
  }
  return true;
}

// Merges the first qualifying pair and returns at once, because the erase shifts later positions;
// semanticSqueeze calls it again until no pair qualifies or a merge fails. A pair must agree on
// all four ranges field by field and on both codes. It must then either match crosswise or have
// one range set holding the other.
bool summarize::squeeze_once() {
  const uint32_t count = lgs.size();
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = i + 1; j < count; ++j) {
      const groupSummary& a = lgs[i];
      const groupSummary& b = lgs[j];
      if (!alike_field_by_field(a, b) || !same_codes(a, b)) continue;
      if (!alike_crosswise(a, b) && !holds(a, b) && !holds(b, a)) continue;
      return merge_groups(i, j);
    }
  }
  return false;
}

// Called with from below into, so erasing from afterwards moves the surviving group down one
// position. Reserving room first means a heap failure returns before either group changes.
bool summarize::merge_groups(uint32_t from, uint32_t into) {
  consolePersistList<int>& members = groupMembership.gl[into];
  const consolePersistList<int>& joining = groupMembership.gl[from];
  if (!members.reserve(members.size() + joining.size())) return false;
  for (int32_t m : joining) members.push_back(m);
  const groupSummary& a = lgs[from];
  groupSummary& b = lgs[into];
  b.maxGMag = std::max(a.maxGMag, b.maxGMag);
  b.minGMag = std::min(a.minGMag, b.minGMag);
  b.maxGLen = std::max(a.maxGLen, b.maxGLen);
  b.minGLen = std::min(a.minGLen, b.minGLen);
  b.numMembers += a.numMembers;
  non0Orient[into] += non0Orient[from];
  non0Motions[into] += non0Motions[from];
  groupMembership.gl.erase(from);
  lgs.erase(from);
  non0Orient.erase(from);
  non0Motions.erase(from);
  return true;
}

void summarize::semanticSqueeze() {
  const uint32_t count = lgs.size();
  // A length mismatch among the four vectors leaves the groups unsqueezed.
  if (groupMembership.gl.size() != count || non0Orient.size() != count ||
      non0Motions.size() != count) {
    return;
  }
  while (squeeze_once()) {
  }
}

// Group numbers are positions after squeezing. A motion that already holds an entry for this set
// has its group overwritten; otherwise one entry is added.
void summarize::record_group_ids() {
  for (uint32_t g = 0; g < groupMembership.gl.size(); ++g) {
    for (int32_t m : groupMembership.gl[g]) {
      motion* member = (*parent_)[static_cast<uint32_t>(m)];
      if (member == nullptr) continue;
      ZiDivu::heapVector<motion::groupId>& ids = member->getGroupIDs();
      motion::groupId* entry = std::find_if(
          ids.begin(), ids.end(), [this](const motion::groupId& id) { return id.set == parent_; });
      if (entry != ids.end()) {
        entry->group = static_cast<int32_t>(g);
      } else {
        ids.push(motion::groupId{parent_, static_cast<int32_t>(g)});
      }
    }
  }
}

void summarize::clear_groups() {
  groupMembership.gl.clear();
  lgs.clear();
  non0Orient.clear();
  non0Motions.clear();
}

// Squeezing runs before recording, so members get their final group positions. A failure in
// grouping or summarising clears the partial groups.
bool summarize::createSummary() {
  if (!inputs_valid()) return false;
  clear_groups();
  if (!form_groups() || !summarize_groups()) {
    clear_groups();
    return false;
  }
  semanticSqueeze();
  record_group_ids();
  return true;
}

// ---- storage -----------------------------------------------------------------------------

void summarize::persist(ZiDivu::archive& into) {
  into.persist("className", className);
  into.persist("classGestIndices", classGestIndices);
  into.persist("lgs", lgs);
  into.persist("non0Orient", non0Orient);
  into.persist("non0Motions", non0Motions);
  // The owning motion set parents its summaries again.
  parent_ = nullptr;
  into.persist("groupMembership", groupMembership);
}

}  // namespace lm
