#include "motion/motion_set.h"

#include <gtest/gtest.h>

#include "tests/motion/motion_stream.h"

namespace {

using lm::motion;
using lm::motionSet;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::MotionStream;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

class MotionSet : public MotionTest::MotionPersistenceTest {
 protected:
  // A set of two motions (the second listed twice) whose controller type is stored as 1;
  // without the field when the revision is below the one that stores it.
  static ByteList SetBytes(bool withControllerType) {
    MotionStream stream;
    stream.New("motionSet").Int(3);
    stream.MotionUpToMetadata(1.0f).Metadata("chop");  // motion 1, metadata 2
    stream.MotionUpToMetadata(2.0f).Null();            // motion 3
    stream.Ref(3);
    stream.EmptySummary().EmptySummary().Metadata("set");
    if (withControllerType) stream.Int(1);
    return stream.Bytes();
  }

  // The set loaded as the root, by an archive of the given data revision.
  static motionSet* LoadSet(const ByteList& bytes, uint32_t revision) {
    motionSet* set = nullptr;
    Load(bytes, [&](ZiDivu::archive& in) {
      in.getVersion().versionID = revision;
      in.persistOwned("p", set);
    });
    return set;
  }

  // The motions a loaded set lists belong to no one: the test frees them.
  static void FreeSet(motionSet* set) {
    heapDelete((*set)[0]);
    heapDelete((*set)[1]);
    heapDelete(set);
  }
};

TEST_F(MotionSet, ControllerTypeIsReadOnlyFromItsRevisionOnAndSpreadToTheMotions) {
  struct Case {
    uint32_t revision;
    int32_t controllerType;
  };
  for (const Case c : {Case{35397, -1}, Case{35398, 1}, Case{39084, 1}}) {
    SCOPED_TRACE(c.revision);
    motionSet* set = LoadSet(SetBytes(c.revision >= motionSet::controllerTypeRevision), c.revision);
    ASSERT_NE(set, nullptr) << "the stream is read to its end and no further";
    EXPECT_EQ(set->getControllerType(), c.controllerType);
    ASSERT_EQ(set->size(), 3u);
    EXPECT_EQ((*set)[1], (*set)[2]) << "one motion listed twice";
    EXPECT_EQ((*set)[0]->getControllerType(), c.controllerType);
    EXPECT_EQ((*set)[1]->getControllerType(), c.controllerType);
    EXPECT_STREQ((*set)[0]->getMetadata()->getName(), "chop");
    EXPECT_STREQ(set->getMetadata()->getName(), "set");
    EXPECT_EQ(set->getRawSummary().getParent(), set);
    EXPECT_EQ(set->getProcSummary().getParent(), set);
    FreeSet(set);
  }
}

TEST_F(MotionSet, WritingGivesEveryMotionTheSetsControllerType) {
  motionSet set;
  motion a("a");
  motion b;
  set.push_back(&a);
  set.push_back(nullptr);
  set.push_back(&b);
  set.setControllerType(1);
  const ByteList bytes = MotionTest::Store([&](ZiDivu::archive& out) { out.persist("s", set); });
  EXPECT_EQ(a.getControllerType(), 1);
  EXPECT_EQ(b.getControllerType(), 1);

  // The list part, then both summaries, the metadata and the controller type. The writer's
  // type table: the 13 basic types, then "motionSet", "ptr<motion>", "motion",
  // "motionData", "consolePersistList<int32>", "metadata" ...
  constexpr int32_t motionType = 15;
  constexpr int32_t metadataType = 18;
  MotionStream expected;
  expected.Int(3).New("motion").Samples({}).Samples({}).Ints({}).Metadata("a");
  expected.Null(motionType).New("motion").Samples({}).Samples({}).Ints({}).Null(metadataType);
  expected.EmptySummary().EmptySummary().Null(metadataType).Int(1);
  EXPECT_EQ(bytes, expected.Bytes());
  EXPECT_EQ(set.getRawSummary().getParent(), &set) << "parented again after storing";
}

TEST_F(MotionSet, LoadingOverListedMotionsLeavesThemToTheirOwner) {
  motion owned("kept");
  motionSet set;
  set.push_back(&owned);
  MotionStream stream;
  stream.Int(0).EmptySummary().EmptySummary().Null().Int(0);
  ASSERT_TRUE(Load(stream.Bytes(), [&](ZiDivu::archive& in) { set.persist(in); }));
  EXPECT_TRUE(set.empty());
  EXPECT_STREQ(owned.getMetadata()->getName(), "kept") << "the motion was not deleted";
  EXPECT_EQ(set.getControllerType(), 0);
}

TEST_F(MotionSet, DestroyingTheSetLeavesItsMotions) {
  motion kept("kept");
  auto* set = heapNew<motionSet>();
  set->push_back(&kept);
  heapDelete(set);
  EXPECT_STREQ(kept.getMetadata()->getName(), "kept");
  EXPECT_STREQ(motionSet::typeName(), "motionSet");
  EXPECT_STREQ(ZiDivu::consolePersistList<motion*>::typeName(), "consolePersistList<ptr<motion>>");
}

}  // namespace
