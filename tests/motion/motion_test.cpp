/*
 * Tests motion: a new motion's defaults and its wrapping id counter, copying by constructor,
 * assignment and copyData and which fields each carries, storing and loading through the archive,
 * and the type names of motion data and metadata. Fill gives a motion known samples, a map entry
 * and a class. ExpectSameData compares all of these and requires the copy to own a separate
 * metadata object with the same name. The static id counter is shared across tests, so tests
 * compare ids against the counter read just before.
 */
#include "motion/motion.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/motion/motion_stream.h"

namespace {

using lm::metadata;
using lm::motion;
using lm::motionData;
using lm::motionElement;
using MotionTest::ByteList;
using MotionTest::Load;
using MotionTest::MotionStream;
using MotionTest::Store;
using ZiDivu::heapDelete;
using ZiDivu::heapNew;

class Motion : public MotionTest::MotionPersistenceTest {
 protected:
  // A motion with two raw samples, one processed sample, its map, a class and a name.
  static void Fill(motion& m) {
    // Two raw samples and one processed sample, so raw and processed differ in length and each is
    // checked on its own.
    m.getRaw().push_back(lmAccState{1.0f, 2.0f, 3.0f});
    m.getRaw().push_back(lmAccState{4.0f, 5.0f, 6.0f});
    m.getProc().push_back(lmAccState{2.5f, 3.5f, 4.5f});
    m.getProc2RawMap().push_back(1);
    m.setClassLabel(3);
  }

  static std::vector<float> Floats(const motionData& data) {
    std::vector<float> values;
    // Flattens each element into x, y, z; two samples give six floats, compared as one vector.
    for (const motionElement& e : data) values.insert(values.end(), {e.accX, e.accY, e.accZ});
    return values;
  }

  static void ExpectSameData(const motion& copy, const motion& original) {
    EXPECT_EQ(Floats(copy.getRaw()), Floats(original.getRaw()));
    EXPECT_EQ(Floats(copy.getProc()), Floats(original.getProc()));
    ASSERT_EQ(copy.getProc2RawMap().size(), original.getProc2RawMap().size());
    // Only the first entry is compared, since Fill pushes exactly one.
    EXPECT_EQ(copy.getProc2RawMap()[0], original.getProc2RawMap()[0]);
    EXPECT_EQ(copy.getClassLabel(), original.getClassLabel());
    ASSERT_NE(copy.getMetadata(), nullptr);
    // Equal pointers would mean both motions share one metadata object.
    EXPECT_NE(copy.getMetadata(), original.getMetadata()) << "a metadata of its own";
    EXPECT_STREQ(copy.getMetadata()->getName(), original.getMetadata()->getName());
  }
};

TEST_F(Motion, RecordingStartsWithAnEmptyNameAndNoClass) {
  // Even an empty name makes a metadata object; the default constructor makes none.
  motion recording("");
  ASSERT_NE(recording.getMetadata(), nullptr) << "an empty name still makes a metadata";
  EXPECT_STREQ(recording.getMetadata()->getName(), "");
  EXPECT_EQ(recording.getClassLabel(), lmUndeterminedClass);
  EXPECT_EQ(recording.getControllerType(), -1);
  EXPECT_TRUE(recording.getRaw().empty());
  EXPECT_TRUE(recording.getProc().empty());
  EXPECT_EQ(recording.getGroupIDs().size(), 0u);

  motion unnamed;
  EXPECT_EQ(unnamed.getMetadata(), nullptr);
  EXPECT_EQ(unnamed.getId(), recording.getId() + 1) << "each motion takes the next id";
}

TEST_F(Motion, IdCounterWrapsAfterTheLargestValue) {
  // The largest value is taken as an id, then the counter wraps to 0 and advances to 1.
  motion::counter = UINT32_MAX;
  motion last;
  motion first;
  // getId returns a signed value, so it is cast back before comparing against UINT32_MAX.
  EXPECT_EQ(static_cast<uint32_t>(last.getId()), UINT32_MAX);
  EXPECT_EQ(first.getId(), 0);
  EXPECT_EQ(motion::counter, 1u);
}

TEST_F(Motion, CopyTakesAFreshIdOrKeepsItButNeverTheControllerTypeOrGroups) {
  lm::motionSet set;
  motion original("chop", 2);
  Fill(original);
  original.setControllerType(1);
  original.getGroupIDs().push(motion::groupId{&set, 4});

  for (const bool keep_id : {false, true}) {
    SCOPED_TRACE(keep_id ? "keepId" : "fresh id");
    // Read before copying; a fresh id must equal this value, and keeping the id must leave it
    // unchanged.
    const uint32_t next = motion::counter;
    motion copy(original, keep_id);
    ExpectSameData(copy, original);
    if (keep_id) {
      EXPECT_EQ(copy.getId(), original.getId());
      EXPECT_EQ(motion::counter, next) << "no id taken";
    } else {
      EXPECT_EQ(static_cast<uint32_t>(copy.getId()), next);
    }
    // The copy constructor carries neither the controller type nor the group ids, even though both
    // are set on the original.
    EXPECT_EQ(copy.getControllerType(), -1);
    EXPECT_EQ(copy.getGroupIDs().size(), 0u);
  }
}

TEST_F(Motion, AssignmentTakesANewIdAndKeepsGroupsAndControllerType) {
  lm::motionSet set;
  motion original("dice");
  Fill(original);
  motion target("old name");
  target.setControllerType(1);
  target.getGroupIDs().push(motion::groupId{&set, 2});
  const int32_t old_id = target.getId();

  // Assignment takes the data and a copy of the metadata, but draws a new id and keeps the
  // target's own controller type and groups.
  target = original;
  ExpectSameData(target, original);
  EXPECT_NE(target.getId(), old_id);
  EXPECT_NE(target.getId(), original.getId());
  EXPECT_EQ(target.getControllerType(), 1);
  ASSERT_EQ(target.getGroupIDs().size(), 1u);
  EXPECT_EQ(target.getGroupIDs()[0].group, 2);

  const int32_t id = target.getId();
  motion& self = target;
  // Assigned through a reference to itself; neither a new id nor a new metadata is taken.
  target = self;
  EXPECT_EQ(target.getId(), id) << "assigning a motion to itself does nothing";
  EXPECT_STREQ(target.getMetadata()->getName(), "dice");
}

TEST_F(Motion, CopyDataReplacesTheMetadataWithoutLeaking) {
  motion source("stir");
  Fill(source);
  motion target("old");
  const int32_t id = target.getId();

  // copyData keeps the target's id while replacing its data and metadata.
  EXPECT_TRUE(motion::copyData(target, source));
  EXPECT_EQ(target.getId(), id) << "the id stays";
  ExpectSameData(target, source);

  motion unnamed;
  // The source has no metadata, so the target's old one is freed and none replaces it.
  EXPECT_TRUE(motion::copyData(target, unnamed));
  EXPECT_EQ(target.getMetadata(), nullptr) << "the old metadata goes, none comes";
  EXPECT_TRUE(target.getRaw().empty());

  // Copied onto itself, a motion keeps its metadata (it must not be freed first).
  EXPECT_TRUE(motion::copyData(source, source));
  ASSERT_NE(source.getMetadata(), nullptr);
  EXPECT_STREQ(source.getMetadata()->getName(), "stir");
  EXPECT_EQ(source.getRaw().size(), 2u);
  // Every block still held is freed by the end of the test: nothing replaced leaked.
}

TEST_F(Motion, StoresItsFieldsInOrderAndLoadsThemBack) {
  motion original("flip", 5);
  Fill(original);

  MotionStream expected;
  // Stored order: raw samples, processed samples, the map ints, then the metadata. The class label
  // is absent.
  expected.New("motion")
      .Samples({{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}})
      .Samples({{2.5f, 3.5f, 4.5f}})
      .Ints({1})
      .Metadata("flip");
  // StoreRoot takes the root pointer, which is written as the field "p".
  motion* root = &original;
  EXPECT_EQ(MotionTest::StoreRoot(root), expected.Bytes());

  motion* loaded = MotionTest::LoadOwnedRoot<motion>(expected.Bytes());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Floats(loaded->getRaw()), Floats(original.getRaw()));
  EXPECT_EQ(Floats(loaded->getProc()), Floats(original.getProc()));
  EXPECT_EQ(loaded->getProc2RawMap()[0], 1);
  ASSERT_NE(loaded->getMetadata(), nullptr);
  EXPECT_STREQ(loaded->getMetadata()->getName(), "flip");
  EXPECT_EQ(loaded->getClassLabel(), lmUndeterminedClass) << "the class is not stored";
  heapDelete(loaded);
}

TEST_F(Motion, LoadingReplacesHeldDataAndMetadataWithoutLeaking) {
  MotionStream stream;
  // No New tag here, because persist is called on an existing motion and reads its fields in
  // place.
  stream.Samples({{7.0f, 8.0f, 9.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}})
      .Samples({})
      .Ints({})
      .Metadata("new");

  motion target("old");
  for (int i = 0; i < 5; ++i) target.getRaw().push_back(lmAccState{0.0f, 0.0f, 0.0f});
  target.getProc().push_back(lmAccState{0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(Load(stream.Bytes(), [&](ZiDivu::archive& in) { target.persist(in); }));

  // The five raw samples held are resized to the stored three before the stream is read.
  EXPECT_EQ(Floats(target.getRaw()),
            (std::vector<float>{7.0f, 8.0f, 9.0f, 1.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f}))
      << "5 samples resized to the stored 3, then read";
  EXPECT_TRUE(target.getProc().empty());
  ASSERT_NE(target.getMetadata(), nullptr);
  EXPECT_STREQ(target.getMetadata()->getName(), "new");
  // The old metadata was freed: the test ends with every block handed back.
}

TEST_F(Motion, MotionDataAndMetadataStoreUnderTheirOwnNames) {
  EXPECT_STREQ(motionData::typeName(), "motionData");
  EXPECT_STREQ(motionElement::typeName(), "motionElement");
  motionData data;
  EXPECT_STREQ(data.getTypeName(), "motionData");
  EXPECT_EQ(data._r1_(), ZiDivu::typeStatics<motionData>::getR1());

  // An element's persistent part is a virtual base beside its floats: the traits convert
  // both ways.
  motionElement element(lmAccState{1.0f, 2.0f, 3.0f});
  ZiDivu::typeTraitsBase* traits = motionElement::getR2();
  // Converting an element to its persistent part and back must return the same address.
  EXPECT_EQ(traits->getFromPersistent(traits->getPersistent(&element)), &element);

  metadata name("toss");
  // Metadata stores only its name, as a length-prefixed text.
  const ByteList bytes = Store([&](ZiDivu::archive& out) { out.persist("md", name); });
  MotionStream expected;
  expected.Text("toss");
  EXPECT_EQ(bytes, expected.Bytes());
}

}  // namespace
