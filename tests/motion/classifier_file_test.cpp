// Classifier files: the envelope's checks, files written byte by byte from the format,
// our writer's bytes, refused object graphs, and damaged files.

#include "tests/motion/classifier_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "motion/checksum.h"
#include "motion/gaussian_x_motion_classifier_impl.h"
#include "motion/motion_classifier_group.h"
#include "motion/serial.h"
#include "tests/motion/gaussian_fixture.h"

namespace {

using lm::gaussianXMotionClassifierPair;
using lm::motion;
using lm::motionClassifier;
using MotionTest::ByteList;
using MotionTest::ByValueClassifier;
using MotionTest::ClientMemory;
using MotionTest::FileBytes;
using MotionTest::FileStart;
using MotionTest::MotionStream;
using MotionTest::XSamples;
using ZiDivu::heapDelete;

// A classifier of "chop" (x rising) and "stir" (x falling), in a file of the revision.
ByteList ChopAndStir(uint32_t revision = 39084, const std::string& path = "gestures/knife.lmc") {
  // FileStart writes the length and checksum as zeros. FileBytes fills them in after the
  // classifier has been appended.
  MotionStream s = FileStart(revision, path);
  ByValueClassifier(s, {"chop", "stir"},
                    {{XSamples({0, 1, 2, 3}), 0.5f, 0}, {XSamples({0, -1, -2, -3}), 0.5f, 1}});
  return FileBytes(s);
}

motion Performed(const std::vector<float>& xs) {
  motion m;
  // The samples are pushed straight into proc, with no fixture setter.
  for (const lmAccState& s : XSamples(xs)) m.getProc().push_back(s);
  return m;
}

// The length and checksum of a file made right again after a change.
ByteList Resealed(ByteList bytes) {
  // Fewer than 8 bytes leave no room for the length and checksum, so they are returned unchanged.
  // Otherwise the length goes at offset 0 and the checksum of everything from offset 8 goes at
  // offset 4, both little-endian.
  if (bytes.size() < 8) return bytes;
  Bytes::StoreLE32(bytes.data(), static_cast<uint32_t>(bytes.size()));
  Bytes::StoreLE32(bytes.data() + 4, MotionTest::FileChecksum(bytes.data() + 8, bytes.size() - 8));
  return bytes;
}

ByteList Written(lm::serial& writer) {
  // Only the first getSerialSize bytes of the writer's buffer are copied.
  return ByteList(writer.getBuffer(), writer.getBuffer() + writer.getSerialSize());
}

TEST(ClassifierFileChecksum, KnownSums) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t sum;
  };
  // Bytes count as signed, and each step also takes the next byte, wrapping to the first. For
  // {0x80}, n=1 gives 1*(-128) + 2*(-128) = 3*(-128), plus the starting 2. An empty input gives
  // just the starting 2.
  const Case cases[] = {
      {{}, 2},
      {{'a', 'b', 'c'}, 1473},
      {{0x00, 0x01, 0xFF}, 2},  // 5 x 0 + 4 x 1 + 6 x (-1) wraps the sum to 0
      {{0x01, 0x00, 0xFF}, 3},  // ... and to 1
      {{0x80}, 2 + 3 * static_cast<uint32_t>(-128)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZiDivu::ikChecksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.sum);
  }
}

class ClassifierFile : public MotionTest::LibraryTest {
 protected:
  // Loads a file that must be refused, twice: the first load may make the library's lazily
  // made statics, the second must leave the library as it was.
  void ExpectRefused(const ByteList& file) {
    EXPECT_EQ(Load(file), nullptr);
    // The live blocks are counted only after the first load, so any statics that load made are not
    // counted against the second.
    const size_t blocks = ClientMemory::live.size();
    EXPECT_EQ(Load(file), nullptr);
    EXPECT_EQ(lm::globalState->getClassifierCount(), 0u);
    EXPECT_EQ(ClientMemory::live.size(), blocks) << "a refused file leaves nothing behind";
  }
};

// Each template classifies its own motion. The flat {3,3,3,3} matches neither within its valid
// score of 0.5, so it is undetermined.
TEST_F(ClassifierFile, AFileWrittenFromTheFormatLoadsNamesItsClassesAndClassifies) {
  motionClassifier* c = Load(ChopAndStir());
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(lmGetMotionClassName(c, 0), "chop");
  EXPECT_STREQ(lmGetMotionClassName(c, 1), "stir");
  EXPECT_EQ(c->getControllerType(), 0);
  EXPECT_EQ(c->classifyMotion(Performed({0, 1, 2, 3})), 0);
  EXPECT_EQ(c->classifyMotion(Performed({0, -1, -2, -3})), 1);
  EXPECT_EQ(c->classifyMotion(Performed({3, 3, 3, 3})), lmUndeterminedClass);
  EXPECT_EQ(lm::globalState->getClassifierCount(), 1u);
  lmDeleteClassifier(c);
  EXPECT_EQ(lm::globalState->getClassifierCount(), 0u);
}

TEST_F(ClassifierFile, OurWriterWritesTheFileTheFormatDescribes) {
  const ByteList file = ChopAndStir();
  motionClassifier* c = Load(file);
  ASSERT_NE(c, nullptr);
  // With the same path given, the writer reproduces the hand-made file byte for byte, header text
  // included.
  lm::serial writer(0);
  ASSERT_TRUE(writer.serialize(c, "gestures/knife.lmc"));
  EXPECT_EQ(Written(writer), file);
  lmDeleteClassifier(c);
}

TEST_F(ClassifierFile, TheEnvelopeRefusesDataOfAnotherLengthOrContent) {
  const ByteList file = ChopAndStir();
  struct Case {
    const char* what;
    ByteList bytes;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* what, auto change) {
    ByteList bytes = file;
    change(bytes);
    cases.push_back({what, bytes});
  };
  add("one byte too long", [](ByteList& b) { b.push_back(0); });
  add("one byte short", [](ByteList& b) { b.pop_back(); });
  // Flipping a low bit of the stored length or of the checksum makes the envelope disagree with
  // the data. b[40] is a byte past the envelope head.
  add("another stored length", [](ByteList& b) { b[1] ^= 1; });
  add("another checksum", [](ByteList& b) { b[4] ^= 1; });
  add("a letter of the header changed", [](ByteList& b) { b[40] ^= 0x20; });
  add("the last byte changed", [](ByteList& b) { b.back() ^= 0x80; });
  add("nothing", [](ByteList& b) { b.clear(); });
  add("the length alone", [](ByteList& b) { b.resize(4); });
  add("the length and part of the checksum", [](ByteList& b) {
    b.resize(7);
    Bytes::StoreLE32(b.data(), 7);
  });
  // A head of exactly 8 bytes, its length and checksum made right, is still refused because
  // nothing follows it.
  add("the envelope head alone",
      [](ByteList& b) { b = Resealed(ByteList(b.begin(), b.begin() + 8)); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes);
  }
  // Null data and a negative length are refused as well.
  EXPECT_EQ(lmUnserializeClassifier(nullptr, 10), nullptr);
  EXPECT_EQ(lmUnserializeClassifier(file.data(), -1), nullptr);
}

TEST_F(ClassifierFile, FilesFromTheOldestAcceptedRevisionOnLoad) {
  struct Case {
    uint32_t revision;
    bool loads;
  };
  // 36696 is the oldest revision that loads and 36695 is refused. A newer revision such as 50000
  // also loads.
  const Case cases[] = {{39084, true}, {36696, true}, {50000, true}, {36695, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.revision);
    if (c.loads) {
      motionClassifier* loaded = Load(ChopAndStir(c.revision));
      ASSERT_NE(loaded, nullptr);
      EXPECT_EQ(loaded->classifyMotion(Performed({0, 1, 2, 3})), 0);
      lmDeleteClassifier(loaded);
    } else {
      ExpectRefused(ChopAndStir(c.revision));
    }
  }
  // A reader without a minimum takes any revision.
  lm::serial any(0);
  const ByteList old = ChopAndStir(36000);
  ZiDivu::persistent* loaded =
      any.unserialize(old.data(), static_cast<int32_t>(old.size()), nullptr);
  EXPECT_NE(dynamic_cast<motionClassifier*>(loaded), nullptr);
  heapDelete(loaded);
}

TEST_F(ClassifierFile, VersionWarningsAreGivenOncePerKind) {
  // This reader refuses revisions below 36696, so the 30000 files do not load.
  lm::serial reader(36696);
  const auto warnings_of_load = [&](uint32_t revision, const char* kind) {
    const uint32_t before = lm::versionWarningsGiven();
    const ByteList file = ChopAndStir(revision);
    heapDelete(reader.unserialize(file.data(), static_cast<int32_t>(file.size()), kind));
    return lm::versionWarningsGiven() - before;
  };
  EXPECT_EQ(warnings_of_load(39084, "lmClassifier"), 0u) << "the running revision";
  for (const char* kind : {"lmClassifier", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(kind != nullptr ? kind : "no kind");
    const uint32_t first = warnings_of_load(37000, kind);
    // The warning counter is kept across the whole process, so a kind already warned about earlier
    // gives 0 here.
    EXPECT_TRUE(first == 2 || first == 0) << "the warning and that it won't be repeated, once";
    EXPECT_EQ(warnings_of_load(38000, kind), 0u);
    EXPECT_EQ(warnings_of_load(30000, kind), 0u) << "refused files too";
  }
  EXPECT_EQ(warnings_of_load(37000, "lmGesture"), 1u) << "a kind outside the table, every time";
  EXPECT_EQ(warnings_of_load(37000, "lmGesture"), 1u);
}

TEST_F(ClassifierFile, AFileOfAnotherStoredTypeHoldsNoClassifier) {
  // The root object is a motion, not a classifier, so the file must be refused even though it
  // parses.
  MotionStream s = FileStart();
  s.New("motion").Int(0).Samples({{0, 0, 1}}).Ints({}).Metadata("a motion");
  ExpectRefused(FileBytes(s));
}

// A pair of the classes "chop" and "stir" whose two slots follow; ids: the header 0, the
// pair 1, its name map 2.
MotionStream PairStart() {
  MotionStream s = FileStart();
  // The pair's name map has two names and is followed by the slot count 2.
  s.New("gaussianXMotionClassifierPair");
  s.New("nameMap").Int(2).Text("chop").Text("stir").Bool(true).Int(0);
  s.Int(2);
  return s;
}

// A member of one array of 4 samples, whose name map and motion may be references.
MotionStream& Member(MotionStream& s, int32_t namesRef, int32_t motionRef) {
  // New objects take the next id in order: the member, then its name map unless namesRef is given,
  // then its motion unless motionRef is given, then its matrix.
  s.New("gaussianXMotionClassifierImpl<scoreByValue>");
  if (namesRef >= 0) {
    s.Ref(namesRef);
  } else {
    s.New("nameMap").Int(1).Text("chop");
  }
  s.Bool(false).Int(0).Int(1);
  if (motionRef >= 0) {
    s.Ref(motionRef);
  } else {
    s.New("motion").Int(0).Samples({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}).Ints({});
    s.Metadata("m");
  }
  s.Int(1).Float(0.5f).Int(1).Float(0.5f).Int(0).Bool(true).Int(1).Int(0).Int(1).Short(0);
  s.Int(1).New("matrixDynamic<float>").Int(4).Int(3);
  for (int i = 0; i < 12; ++i) s.Float(0.0f);
  return s;
}

TEST_F(ClassifierFile, GraphsThatWouldGiveAnObjectTwoOwnersOrNamelessClassesAreRefused) {
  {
    MotionStream s = PairStart();
    Member(s, -1, -1).Null();  // the control: a pair of one member loads
    motionClassifier* c = Load(FileBytes(s));
    ASSERT_NE(dynamic_cast<gaussianXMotionClassifierPair*>(c), nullptr);
    EXPECT_EQ(c->classifyMotion(Performed({0, 1, 2, 3})), 0);
    lmDeleteClassifier(c);
  }
  struct Case {
    const char* what;
    ByteList file;
  };
  std::vector<Case> cases;
  {
    MotionStream s = PairStart();
    // Id 1 is the pair itself, so the pair would hold itself.
    s.Ref(1).Null();
    cases.push_back({"a pair that holds itself", FileBytes(s)});
  }
  {
    MotionStream s = PairStart();
    // Id 3 is the first member, so it would fill both slots.
    Member(s, -1, -1).Ref(3);
    cases.push_back({"one member in both slots", FileBytes(s)});
  }
  {
    MotionStream s = PairStart();
    // Id 2 is the pair's own name map, so the member would share it.
    Member(s, 2, -1).Null();
    cases.push_back({"the pair's name map in a member", FileBytes(s)});
  }
  {
    // Ids: the first member 3, its name map 4, its motion 5.
    MotionStream s = PairStart();
    Member(s, -1, -1);
    // The second member refers to id 5, the first member's motion, giving one motion two owners.
    Member(s, -1, 5);
    cases.push_back({"one motion in two members", FileBytes(s)});
  }
  {
    MotionStream s = FileStart();
    // Class id 2 is beyond the two names, so that array's class has no name.
    ByValueClassifier(s, {"chop", "stir"},
                      {{XSamples({0, 1}), 0.5f, 0}, {XSamples({0, -1}), 0.5f, 2}});
    cases.push_back({"an array of a class without a name", FileBytes(s)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.file);
  }
}

TEST_F(ClassifierFile, APairRoundTripsThroughTheFile) {
  auto* first = MotionTest::NewClassifier<MotionTest::byValueClassifier>(2);
  MotionTest::AddArray(*first, 0, XSamples({0, 1, 2, 3}), 0.5f);
  MotionTest::AddArray(*first, 1, XSamples({0, -1, -2, -3}), 0.5f);
  auto* second = MotionTest::NewClassifier<MotionTest::fancyClassifier>(2);
  MotionTest::AddArray(*second, 1, XSamples({0, -2}), 0.25f);
  auto* pair = ZiDivu::heapNew<gaussianXMotionClassifierPair>();
  pair->getLabelNames()->addName("chop");
  pair->getLabelNames()->addName("stir");
  pair->setAndAdopt(first, 0);
  pair->setAndAdopt(second, 1);
  pair->setControllerType(1);
  pair->setIsTunable(true);

  // The pair is written, deleted, loaded and written again. The second file must equal the first,
  // so the bytes stay stable over a round trip.
  lm::serial writer(0);
  ASSERT_TRUE(writer.serialize(pair, "gestures/flip.lmc"));
  const ByteList file = Written(writer);
  heapDelete(pair);

  auto* loaded = dynamic_cast<gaussianXMotionClassifierPair*>(Load(file));
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(lmGetMotionClassName(loaded, 1), "stir");
  // These calls are qualified, so the pair's own motionClassifier values are read.
  EXPECT_TRUE(loaded->motionClassifier::getIsTunable());
  EXPECT_EQ(loaded->motionClassifier::getControllerType(), 1);
  ASSERT_EQ(loaded->getMemberCount(), 2u);
  auto* loaded_first = dynamic_cast<MotionTest::byValueClassifier*>(loaded->getMember(0));
  auto* loaded_second = dynamic_cast<MotionTest::fancyClassifier*>(loaded->getMember(1));
  ASSERT_NE(loaded_first, nullptr);
  ASSERT_NE(loaded_second, nullptr);
  EXPECT_EQ(loaded_first->getArrayCount(), 2u);
  EXPECT_EQ(loaded_second->getArrays()[0]->getClassLabel(), 1);
  EXPECT_TRUE(loaded_second->getIsTunable());
  EXPECT_EQ(loaded_second->getControllerType(), 1);
  EXPECT_EQ(loaded->classifyMotion(Performed({0, -1, -2, -3})), 1);

  lm::serial again(0);
  ASSERT_TRUE(again.serialize(loaded, "gestures/flip.lmc"));
  EXPECT_EQ(Written(again), file);
  lmDeleteClassifier(loaded);
}

// Truncated and bit-flipped files, also with their envelope made right again, never crash
// the reader and leave nothing behind; whatever loads classifies.
TEST_F(ClassifierFile, DamagedFilesNeverCrashTheReader) {
  MotionStream s = PairStart();
  Member(s, -1, -1).Null();
  const ByteList file = FileBytes(s);
  const auto use = [](motionClassifier* c) {
    lmMaskMove(c, 0);
    c->classifyMotion(Performed({0, 1, 2, 3}));
    lmClearMasks(c);
    lmGetMotionClassName(c, 0);
    lmDeleteClassifier(c);
  };
  // The first use comes before counting, so statics made by loading and classifying are not taken
  // for leaks.
  use(Load(file));  // makes the statics that loading and classifying make
  const size_t blocks = ClientMemory::live.size();
  // Every proper prefix is refused, both as it stands and with its length and checksum made right.
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    const ByteList prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(Load(prefix), nullptr);
    EXPECT_EQ(Load(Resealed(prefix)), nullptr);
  }
  int loaded = 0;
  // Only bytes from offset 8 are flipped. Unsealed, each flip fails the checksum. Resealed, a flip
  // may still give a valid file, which must then work and be freed.
  for (size_t at = 8; at < file.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      ByteList damaged = file;
      damaged[at] ^= static_cast<uint8_t>(1u << bit);
      EXPECT_EQ(Load(damaged), nullptr) << "the checksum catches it";
      motionClassifier* c = Load(Resealed(damaged));
      if (c == nullptr) continue;
      ++loaded;
      use(c);
    }
  }
  // Some flips only change values that the format allows, so at least one resealed file loads.
  EXPECT_GT(loaded, 0) << "changed values that the format allows load";
  EXPECT_EQ(lm::globalState->getClassifierCount(), 0u);
  EXPECT_EQ(ClientMemory::live.size(), blocks);
}

}  // namespace
