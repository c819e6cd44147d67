// Streams that hand one object to two owners, or make an owner own itself: such a load
// fails whole and leaves nothing behind, where it would otherwise delete an object twice
// once the owners go.

#include <gtest/gtest.h>

#include "motion/archive.h"
#include "motion/motion_classifier.h"
#include "motion/motion_set.h"
#include "motion/version.h"
#include "tests/motion/motion_stream.h"

namespace {

using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::LoadOwnedRoot;
using MotionTest::MotionStream;
using ZiDivu::heapDelete;

// An owner of a list of others, as classifier groups own their members.
class holder final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(holder)

 public:
  static const char* typeName() { return "holder"; }
  ~holder() override {
    for (holder* child : children) heapDelete(child);
  }
  void persist(ZiDivu::archive& into) override { into.persistOwned("children", children); }

  ZiDivu::consolePersistList<holder*> children;
};

// The fixture ends every test checking that each block went back to the client, so an
// object that a failed load left behind shows; the sanitizer reports a double delete.
class Ownership : public MotionTest::MotionPersistenceTest {
 protected:
  void SetUp() override {
    MotionPersistenceTest::SetUp();
    holder::getR2();
  }
};

TEST_F(Ownership, MotionsOfASetCannotShareOneMetadata) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  // Ids: the set 0, the first motion 1, its metadata 2, the second motion 3.
  MotionStream two_motions;
  two_motions.New("motionSet").Int(2);
  two_motions.MotionUpToMetadata(1.0f).Metadata("chop");
  two_motions.MotionUpToMetadata(2.0f).Ref(2);
  two_motions.EmptySummary().EmptySummary().Null().Int(0);

  MotionStream set_and_motion;
  set_and_motion.New("motionSet").Int(1);
  set_and_motion.MotionUpToMetadata(1.0f).Metadata("chop");
  set_and_motion.EmptySummary().EmptySummary().Ref(2).Int(0);

  // The motion names the set's metadata before the stream brings it.
  MotionStream forward;
  forward.New("motionSet").Int(1);
  forward.MotionUpToMetadata(1.0f).Ref(2);
  forward.EmptySummary().EmptySummary().Metadata("set").Int(0);

  const Case cases[] = {{"two motions", two_motions.Bytes()},
                        {"the set and a motion", set_and_motion.Bytes()},
                        {"a forward reference", forward.Bytes()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadOwnedRoot<lm::motionSet>(c.bytes), nullptr);
  }
}

TEST_F(Ownership, ClassifiersCannotShareOneNameMap) {
  // Ids: the list 0, classifier 1, its name map 2, classifier 3.
  MotionStream stream;
  stream.New("consolePersistList<ptr<motionClassifier>>").Int(2);
  stream.New("motionClassifier").New("nameMap").Int(1).Text("a").Bool(false).Int(0);
  stream.New("motionClassifier").Ref(2).Bool(false).Int(0);
  EXPECT_EQ(LoadOwnedRoot<ZiDivu::consolePersistList<lm::motionClassifier*>>(stream.Bytes()),
            nullptr);
}

TEST_F(Ownership, TheFileHeaderCannotAlsoBeAMotionsMetadata) {
  // The version record owns its header (id 0); the root motion (id 1) names it.
  MotionStream stream;
  stream.Int(39084).Metadata("header");
  stream.MotionUpToMetadata(1.0f).Ref(0);
  lm::motion* root = nullptr;
  EXPECT_FALSE(Load(stream.Bytes(), [&](ZiDivu::archive& in) {
    in.persist("ver", in.getVersion());
    in.persistOwned("p", root);
  }));
  EXPECT_EQ(root, nullptr);
}

TEST_F(Ownership, OwnersCannotOwnThemselvesOrOwnOneObjectTwice) {
  struct Case {
    const char* what;
    ByteList bytes;
  };
  MotionStream owns_the_root;  // the root 0 holds itself
  owns_the_root.New("holder").Int(1).Ref(0);
  MotionStream owns_itself;  // the root 0 holds 1, which holds itself
  owns_itself.New("holder").Int(1).New("holder").Int(1).Ref(1);
  MotionStream twice;  // the root 0 holds 1 twice
  twice.New("holder").Int(2).New("holder").Int(0).Ref(1);
  const Case cases[] = {{"owns the root", owns_the_root.Bytes()},
                        {"owns itself", owns_itself.Bytes()},
                        {"one child twice", twice.Bytes()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoadOwnedRoot<holder>(c.bytes), nullptr);
  }

  MotionStream tree;  // 0 holds 1 and 2; 1 holds 3
  tree.New("holder").Int(2).New("holder").Int(1).New("holder").Int(0).New("holder").Int(0);
  holder* root = LoadOwnedRoot<holder>(tree.Bytes());
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(root->children[0]->children.size(), 1u);
  heapDelete(root);
}

TEST_F(Ownership, PlainPointersMayShareWhatAnOwnerHolds) {
  // The set lists its motion twice without owning it, and the motion owns its metadata.
  MotionStream stream;
  stream.New("motionSet").Int(2);
  stream.MotionUpToMetadata(1.0f).Metadata("chop");
  stream.Ref(1);
  stream.EmptySummary().EmptySummary().Null().Int(0);
  lm::motionSet* set = LoadOwnedRoot<lm::motionSet>(stream.Bytes());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->size(), 2u);
  EXPECT_EQ((*set)[0], (*set)[1]);
  heapDelete((*set)[0]);
  heapDelete(set);
}

}  // namespace
