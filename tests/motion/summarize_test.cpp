/*
 * Checks how a motion set's class summary groups motions and how a stored summary reads back.
 * Build fills a set's raw summary with one record per motion (magnitude, length, orientation code,
 * impulse code) and an n by n score table, and createSummary groups the class's motions. The tests
 * then read the groups, each group's ranges and prevailing codes, and the group IDs written back
 * to each motion. SummaryMerge writes group summaries by hand to drive semanticSqueeze and archive
 * persistence. The semantic difference predicates are checked alone at their boundary values.
 */
#include "motion/summarize.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "motion/motion_set.h"
#include "tests/motion/motion_stream.h"

namespace {

using lm::groupSummary;
using lm::motion;
using lm::motionSet;
using lm::summarize;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::Store;
using ZiDivu::consolePersistList;

// Copies a library list into a std::vector so gtest can compare and print it.
std::vector<int> Values(const consolePersistList<int>& list) {
  return std::vector<int>(list.begin(), list.end());
}

// One vector per entry of groupMembership.gl, in group order, each holding member indices in
// stored order; the expected values in the tests depend on that order.
std::vector<std::vector<int>> Groups(const summarize& s) {
  std::vector<std::vector<int>> groups;
  for (const consolePersistList<int>& group : s.groupMembership.gl) groups.push_back(Values(group));
  return groups;
}

// One motion of a class as the grouping sees it.
struct Member {
  // Goes into the first slot of the record; the second and fourth slots are written as zero by
  // Build.
  float magnitude;
  float length;
  int32_t orientation;
  int32_t impulse;
  // Passed to the motion's constructor and may be null; the grouping tests use it to break ties
  // between seed candidates.
  const char* name;
};

// A motion set whose motions are all of one class, with the raw summary's inputs: the
// members' records and a score table.
class Summary : public MotionTest::MotionPersistenceTest {
 protected:
  // The set and its motions are freed before the base teardown, while the library heap still holds
  // their blocks.
  void TearDown() override {
    FreeSet();
    MotionPersistenceTest::TearDown();
  }

  // Deletes every motion before the set that lists them, then clears set_, so Build and TearDown
  // can both call it without freeing anything twice.
  void FreeSet() {
    if (set_ == nullptr) return;
    for (motion* m : *set_) ZiDivu::heapDelete(m);
    ZiDivu::heapDelete(set_);
    set_ = nullptr;
  }

  // A new set of the members; score(m, n) gives the table; every motion of the set is in
  // the class.
  template <class ScoreOf>
  summarize& Build(const std::vector<Member>& members, ScoreOf score) {
    // Each Build starts from a fresh set, so a test that builds once per case does not pile up
    // motions from earlier cases.
    FreeSet();
    set_ = ZiDivu::heapNew<motionSet>();
    std::vector<lmGroupSummary> records;
    for (const Member& m : members) {
      set_->push_back(ZiDivu::heapNew<motion>(m.name));
      records.push_back(
          lmGroupSummary{m.magnitude, 0.0f, m.length, 0.0f, m.orientation, m.impulse, 0});
    }
    // The score table is row-major, and entry m * count + n is score(m, n). For two members it is
    // {score(0,0), score(0,1), score(1,0), score(1,1)}.
    const uint32_t count = static_cast<uint32_t>(members.size());
    std::vector<float> table;
    for (uint32_t m = 0; m < count; ++m) {
      for (uint32_t n = 0; n < count; ++n) table.push_back(score(m, n));
    }
    summarize& s = set_->getRawSummary();
    // Class indices 0 to count - 1 make every motion of the set a member of the class.
    for (uint32_t i = 0; i < count; ++i) s.classGestIndices.push_back(static_cast<int>(i));
    // EXPECT rather than ASSERT because Build returns a reference: a refused input is reported and
    // the caller's checks then fail on their own.
    EXPECT_TRUE(s.setRecords(records.data(), count));
    EXPECT_TRUE(s.setScores(table.data(), count));
    return s;
  }

  // Overload with an all-zero score table.
  summarize& Build(const std::vector<Member>& members) {
    return Build(members, [](uint32_t, uint32_t) { return 0.0f; });
  }

  motionSet* set_ = nullptr;
};

// Each case pairs x with y = 1, so x is the ratio. Ratios of 1.5 and 0.67 still count as alike,
// while 1.51 and 0.66 count as different, for both magnitude and time. Orientation and impulse
// codes differ whenever they are unequal, including -1 against 0.
TEST(SummaryDifferences, MagnitudesAndTimesDifferBeyondOneAndAHalfAndTwoThirds) {
  struct Case {
    float x;
    float y;
    bool different;
  };
  for (const Case c : {Case{1.5f, 1.0f, false}, Case{1.51f, 1.0f, true}, Case{0.67f, 1.0f, false},
                       Case{0.66f, 1.0f, true}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(summarize::semanticDiffMagnitude(c.x, c.y), c.different);
    EXPECT_EQ(summarize::semanticDiffTime(c.x, c.y), c.different);
  }
  EXPECT_FALSE(summarize::semanticDiffOrient(5, 5));
  EXPECT_TRUE(summarize::semanticDiffOrient(-1, 0));
  EXPECT_TRUE(summarize::semanticDiffImpulse(12, 13));
}

// With every score 0 the whole class forms a single group. Each case gives the impulse code
// expected to prevail from the counts noted beside it, with the equal counts of 12 and 13 going to
// 12 and the one-each case going to 14.
TEST_F(Summary, PrevailingImpulseOfAGroup) {
  struct Case {
    std::vector<int32_t> impulses;
    int32_t expected;
  };
  const Case cases[] = {
      {{12, 12, 13, 13}, 12},      // c12 = c13 = 2, c14 = 0
      {{12, 13, 13, 13, 14}, 13},  // c12 = 1, c13 = 3, c14 = 1
      {{12, 13, 14}, 14},          // one each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::vector<Member> members;
    // Magnitude, length and orientation are the same for every member, so only the impulse codes
    // differ between cases.
    for (int32_t impulse : c.impulses) members.push_back(Member{1.0f, 1.0f, 5, impulse, nullptr});
    summarize& s = Build(members);
    ASSERT_TRUE(s.createSummary());
    ASSERT_EQ(s.lgs.size(), 1u) << "scores all 0: one group";
    EXPECT_EQ(s.lgs[0].initImpulse, c.expected);
    EXPECT_EQ(s.lgs[0].initOrient, 5) << "every member's orientation 5: a = 1, b = 1";
    // Every member carries an impulse code here, so the group's count of motions with a code
    // equals its size.
    EXPECT_EQ(s.non0Motions[0], static_cast<int>(c.impulses.size()));
    EXPECT_EQ(s.lgs[0].numMembers, static_cast<int>(c.impulses.size()));
  }
}

// Orientation codes 0 and 40 count as present (non0Orient is 2), and -1 does not. No orientation
// wins, so initOrient is -1. The only impulse code, 11, is not tallied, so non0Motions is 0 and
// initImpulse is -1. Magnitude and length ranges still come from all three records.
TEST_F(Summary, GroupWithoutImpulsesKeepsNoCodesAndOddOrientationsCountOnlyAsPresent) {
  summarize& s = Build({{2.0f, 3.0f, 0, -1, nullptr},
                        {1.5f, 4.0f, 40, -1, nullptr},    // no such code: warned, not tallied
                        {1.8f, 3.5f, -1, 11, nullptr}});  // an impulse code out of range
  ASSERT_TRUE(s.createSummary());
  ASSERT_EQ(s.lgs.size(), 1u);
  const groupSummary& g = s.lgs[0];
  EXPECT_EQ(g.initOrient, -1);
  EXPECT_EQ(g.initImpulse, -1);
  EXPECT_EQ(s.non0Orient[0], 2);
  EXPECT_EQ(s.non0Motions[0], 0);
  EXPECT_FLOAT_EQ(g.maxGMag, 2.0f);
  EXPECT_FLOAT_EQ(g.minGMag, 1.5f);
  EXPECT_FLOAT_EQ(g.maxGLen, 4.0f);
  EXPECT_FLOAT_EQ(g.minGLen, 3.0f);
}

// Scores are 10 across pairs and low within them. In the tied case both pairs score 1, and ALPHA
// (index 3) seeds the first group {3, 2}. In the lower case pair 0 scores 0.5, so it is grouped
// first around CHARLIE (index 1), the smaller name of that pair.
TEST_F(Summary, AlikeMotionsGroupAroundTheBestNamedSeedAndRecordTheirGroups) {
  // Two alike pairs of different magnitudes; the pairs differ from each other.
  const std::vector<Member> members = {{1.0f, 1.0f, -1, -1, "DELTA"},
                                       {1.0f, 1.0f, -1, -1, "CHARLIE"},
                                       {5.0f, 1.0f, -1, -1, "BRAVO"},
                                       {5.0f, 1.0f, -1, -1, "ALPHA"}};
  struct Case {
    const char* what;
    float first_pair_score;
    std::vector<std::vector<int>> groups;
  };
  const Case cases[] = {
      // Tied pair scores: the seed is the motion whose name sorts first, ALPHA.
      {"tied", 1.0f, {{3, 2}, {0, 1}}},
      // A lower score wins whatever the names; of the pair, the smaller name is taken.
      {"lower", 0.5f, {{1, 0}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    summarize& s = Build(members, [&](uint32_t m, uint32_t n) {
      // m / 2 is the pair index: members 0 and 1 fall in pair 0, and 2 and 3 in pair 1. So
      // score(0, 3) is 10 and score(2, 3) is 1.
      if (m / 2 != n / 2) return 10.0f;
      return m / 2 == 0 ? c.first_pair_score : 1.0f;
    });
    ASSERT_TRUE(s.createSummary());
    EXPECT_EQ(Groups(s), c.groups);
    // Magnitudes 1 and 5 have a ratio of 5, beyond the 1.5 bound checked above, so the two groups
    // stay apart.
    ASSERT_EQ(s.lgs.size(), 2u) << "magnitudes 1 and 5 are not merged";
    for (uint32_t g = 0; g < 2; ++g) {
      // Each grouped motion must carry exactly one group ID, naming this set and the index of the
      // group it was placed in.
      for (int m : c.groups[g]) {
        const ZiDivu::heapVector<motion::groupId>& ids =
            (*set_)[static_cast<uint32_t>(m)]->getGroupIDs();
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0].set, set_);
        EXPECT_EQ(ids[0].group, static_cast<int32_t>(g));
      }
    }
  }
}

TEST_F(Summary, LowercaseNamesLoseATieToTheInitialName) {
  // Byte-wise, lowercase letters sort after "ZZZ...": tied candidates are dropped, no seed
  // is found and the class forms one group.
  summarize& s = Build({{1.0f, 1.0f, -1, -1, "b"},
                        {1.0f, 1.0f, -1, -1, "a"},
                        {5.0f, 1.0f, -1, -1, "d"},
                        {5.0f, 1.0f, -1, -1, "c"}},
                       [](uint32_t m, uint32_t n) { return m / 2 != n / 2 ? 10.0f : 1.0f; });
  ASSERT_TRUE(s.createSummary());
  // The single group lists the members in index order.
  EXPECT_EQ(Groups(s), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
}

// A lone motion forms its own group. Clearing the class and summarizing again must empty every
// output list, which shows that createSummary resets its results before it groups.
TEST_F(Summary, SingleMotionAndEmptyClass) {
  summarize& s = Build({{1.0f, 1.0f, -1, -1, nullptr}});
  ASSERT_TRUE(s.createSummary());
  EXPECT_EQ(Groups(s), (std::vector<std::vector<int>>{{0}}));

  s.classGestIndices.clear();
  ASSERT_TRUE(s.createSummary()) << "a second summary starts afresh";
  EXPECT_TRUE(s.groupMembership.gl.empty());
  EXPECT_TRUE(s.lgs.empty());
  EXPECT_TRUE(s.non0Orient.empty());
  EXPECT_TRUE(s.non0Motions.empty());
}

TEST_F(Summary, IndicesThatCannotEndTheGroupingAreRefused) {
  summarize& s = Build({{1.0f, 1.0f, -1, -1, nullptr}, {1.0f, 1.0f, -1, -1, nullptr}});
  // A duplicate index, an index past the two motions, and a negative index are each refused, and
  // no groups are left behind.
  for (const std::vector<int>& indices : std::vector<std::vector<int>>{{0, 0}, {0, 2}, {-1}}) {
    s.classGestIndices.clear();
    for (int i : indices) s.classGestIndices.push_back(i);
    EXPECT_FALSE(s.createSummary());
    EXPECT_TRUE(s.groupMembership.gl.empty());
  }
  s.classGestIndices.clear();
  s.classGestIndices.push_back(0);
  // A valid index list with only one record while the set holds two motions is still refused.
  const lmGroupSummary one{1.0f, 0.0f, 1.0f, 0.0f, -1, -1, 0};
  ASSERT_TRUE(s.setRecords(&one, 1));
  EXPECT_FALSE(s.createSummary()) << "one record for two motions";

  // A summary built alone has no parent set, and createSummary refuses it.
  summarize orphan;
  EXPECT_FALSE(orphan.createSummary()) << "no parent";
}

// Both outputs start at -1, so each assertion shows the value was written. With both motions
// assigned 0 the alike average is the shared score 3 and the differing average is 0. After
// assigned[0] = 1 both come out 0.
TEST_F(Summary, WalkAveragesAreZeroWithoutPairs) {
  summarize& s = Build({{1.0f, 1.0f, -1, -1, nullptr}, {1.0f, 1.0f, -1, -1, nullptr}},
                       [](uint32_t, uint32_t) { return 3.0f; });
  consolePersistList<int> assigned;
  assigned.resize(2);
  float differing = -1.0f;
  float alike = -1.0f;
  s.walkScoress(assigned, differing, alike);
  EXPECT_FLOAT_EQ(alike, 3.0f);
  EXPECT_FLOAT_EQ(differing, 0.0f);
  assigned[0] = 1;
  s.walkScoress(assigned, differing, alike);
  EXPECT_FLOAT_EQ(alike, 0.0f);
  EXPECT_FLOAT_EQ(differing, 0.0f);
}

// ---- merging -----------------------------------------------------------------------------

class SummaryMerge : public MotionTest::MotionPersistenceTest {
 protected:
  // Sets a group's magnitude and length ranges and its prevailing orientation and impulse codes.
  struct Range {
    float minMag, maxMag, minLen, maxLen;
    int32_t orient, impulse;
  };

  // Appends to all four parallel lists at once (lgs, non0Orient with 1, non0Motions with the
  // member count, groupMembership), so their lengths stay equal. ListsOfUnequalLengthAreLeftAlone
  // breaks that on purpose.
  void AddGroup(const Range& r, std::vector<int> members) {
    groupSummary g;
    g.minGMag = r.minMag;
    g.maxGMag = r.maxMag;
    g.minGLen = r.minLen;
    g.maxGLen = r.maxLen;
    g.initOrient = r.orient;
    g.initImpulse = r.impulse;
    g.numMembers = static_cast<int32_t>(members.size());
    s_->lgs.push_back(g);
    s_->non0Orient.push_back(1);
    s_->non0Motions.push_back(static_cast<int>(members.size()));
    // push_back() with no argument appends an empty member list, which the next line fills through
    // the last index.
    s_->groupMembership.gl.push_back();
    for (int m : members) s_->groupMembership.gl[s_->groupMembership.gl.size() - 1].push_back(m);
  }

  // Made and freed while the library heap is open.
  void SetUp() override {
    // The base SetUp runs first so the library heap is open before heapNew, and TearDown deletes
    // before the base teardown.
    MotionPersistenceTest::SetUp();
    s_ = ZiDivu::heapNew<summarize>();
  }
  void TearDown() override {
    ZiDivu::heapDelete(s_);
    MotionPersistenceTest::TearDown();
  }

  summarize* s_ = nullptr;
};

// Three identical groups end as one. Group 0 folds into group 1, giving {2, 0, 1}; the scan
// restarts, and that folds into group 2, giving {3, 4, 2, 0, 1}. The counts add up: non0Orient is
// 1 + 1 + 1 = 3 and non0Motions is 2 + 1 + 2 = 5.
TEST_F(SummaryMerge, AlikeGroupsFoldIntoTheLaterOneAndTheScanRestarts) {
  const Range same{1.0f, 10.0f, 2.0f, 4.0f, 3, 12};
  AddGroup(same, {0, 1});
  AddGroup(same, {2});
  AddGroup(same, {3, 4});
  s_->semanticSqueeze();
  EXPECT_EQ(Groups(*s_), (std::vector<std::vector<int>>{{3, 4, 2, 0, 1}}));
  ASSERT_EQ(s_->lgs.size(), 1u);
  EXPECT_EQ(s_->non0Orient[0], 3);
  EXPECT_EQ(s_->non0Motions[0], 5);
  EXPECT_EQ(s_->lgs[0].numMembers, 5);
}

TEST_F(SummaryMerge, WhichPairsMerge) {
  struct Case {
    const char* what;
    Range a;
    Range b;
    bool merged;
    Range result;  // the merged group's ranges
  };
  // In each merged case the result keeps the wider range of the pair. Unequal orientation or
  // impulse codes, or magnitudes of 1 and 5, keep the groups apart.
  const Case cases[] = {
      {"alike field by field, neither crosswise nor holding",
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 12},
       {1.1f, 11.0f, 2.0f, 4.0f, 3, 12},
       false,
       {}},
      {"one holds the other",
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 12},
       {1.2f, 9.0f, 2.0f, 4.0f, 3, 12},
       true,
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 12}},
      {"crosswise alike",
       {1.0f, 1.4f, 2.0f, 2.8f, 3, 12},
       {1.2f, 1.3f, 2.1f, 2.5f, 3, 12},
       true,
       {1.0f, 1.4f, 2.0f, 2.8f, 3, 12}},
      {"other orientation",
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 12},
       {1.0f, 10.0f, 2.0f, 4.0f, 4, 12},
       false,
       {}},
      {"other impulse",
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 12},
       {1.0f, 10.0f, 2.0f, 4.0f, 3, 13},
       false,
       {}},
      {"magnitudes far apart",
       {1.0f, 1.0f, 2.0f, 4.0f, 3, 12},
       {5.0f, 5.0f, 2.0f, 4.0f, 3, 12},
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All four lists are cleared so each case starts from exactly its two groups.
    s_->lgs.clear();
    s_->non0Orient.clear();
    s_->non0Motions.clear();
    s_->groupMembership.gl.clear();
    AddGroup(c.a, {0});
    AddGroup(c.b, {1});
    s_->semanticSqueeze();
    ASSERT_EQ(s_->lgs.size(), c.merged ? 1u : 2u);
    if (!c.merged) continue;
    // The later group's member comes first, as in the three-group fold above.
    EXPECT_EQ(Groups(*s_), (std::vector<std::vector<int>>{{1, 0}}));
    EXPECT_FLOAT_EQ(s_->lgs[0].minGMag, c.result.minMag);
    EXPECT_FLOAT_EQ(s_->lgs[0].maxGMag, c.result.maxMag);
    EXPECT_FLOAT_EQ(s_->lgs[0].minGLen, c.result.minLen);
    EXPECT_FLOAT_EQ(s_->lgs[0].maxGLen, c.result.maxLen);
  }
}

TEST_F(SummaryMerge, ListsOfUnequalLengthAreLeftAlone) {
  const Range same{1.0f, 10.0f, 2.0f, 4.0f, 3, 12};
  AddGroup(same, {0});
  AddGroup(same, {1});
  // Dropping one non0Motions entry makes the parallel lists unequal in length, and semanticSqueeze
  // then merges nothing.
  s_->non0Motions.erase(1);
  s_->semanticSqueeze();
  EXPECT_EQ(s_->lgs.size(), 2u);
}

// ---- storage -----------------------------------------------------------------------------

TEST_F(SummaryMerge, SavedSummaryLoadsBackWithoutItsParent) {
  motionSet set;
  summarize& original = set.getRawSummary();
  original.className.add("chop");
  original.classGestIndices.push_back(4);
  original.classGestIndices.push_back(7);
  // s_ serves only as a builder here: AddGroup fills its lists, and they are copied into the set's
  // summary.
  s_->lgs.clear();
  AddGroup({1.0f, 2.0f, 3.0f, 4.0f, 5, 13}, {7, 4});
  original.lgs.assign(s_->lgs);
  original.non0Orient.assign(s_->non0Orient);
  original.non0Motions.assign(s_->non0Motions);
  original.groupMembership = s_->groupMembership;

  const ByteList bytes = Store([&](ZiDivu::archive& out) { out.persist("s", original); });
  // "className", "classGestIndices", "lgs", "non0Orient", "non0Motions", "groupMembership".
  MotionTest::MotionStream expected;
  expected.Text("chop").Ints({4, 7}).Int(1);
  // Each group record is written as maximum then minimum magnitude, maximum then minimum length,
  // then orientation, impulse and member count. The Int(1) before it is the group count.
  expected.Float(2.0f).Float(1.0f).Float(4.0f).Float(3.0f).Int(5).Int(13).Int(2);
  // non0Orient and non0Motions are lists of one, then come a count of one member list and that
  // list in stored order.
  expected.Ints({1}).Ints({2}).Int(1).Ints({7, 4});
  EXPECT_EQ(bytes, expected.Bytes());
  EXPECT_EQ(original.getParent(), nullptr) << "until the set parents it again";

  // The loaded summary is given a parent before loading, and the final check shows that loading
  // leaves it with none.
  summarize loaded;
  loaded.setParent(&set);
  ASSERT_TRUE(Load(bytes, [&](ZiDivu::archive& in) { in.persist("s", loaded); }));
  EXPECT_STREQ(loaded.className.c_str(), "chop");
  EXPECT_EQ(Values(loaded.classGestIndices), (std::vector<int>{4, 7}));
  EXPECT_EQ(Groups(loaded), (std::vector<std::vector<int>>{{7, 4}}));
  EXPECT_EQ(Values(loaded.non0Orient), (std::vector<int>{1}));
  EXPECT_EQ(Values(loaded.non0Motions), (std::vector<int>{2}));
  ASSERT_EQ(loaded.lgs.size(), 1u);
  EXPECT_FLOAT_EQ(loaded.lgs[0].maxGMag, 2.0f);
  EXPECT_FLOAT_EQ(loaded.lgs[0].minGLen, 3.0f);
  EXPECT_EQ(loaded.lgs[0].initOrient, 5);
  EXPECT_EQ(loaded.lgs[0].initImpulse, 13);
  EXPECT_EQ(loaded.lgs[0].numMembers, 2);
  EXPECT_EQ(loaded.getParent(), nullptr);
}

}  // namespace
