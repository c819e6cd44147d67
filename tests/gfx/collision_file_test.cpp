/*
 * Loads whole collision files built by the test writer and checks the objects, the extra records
 * and the refusals. SampleFile gives a face-list block, a BSP-tree block with trailing fill words
 * and two 112-byte extra records. The tests load it as written, patched, truncated and
 * bit-flipped. Loaded objects point into the caller's bytes, so the memory tests use a counted
 * range to check that the file holds the buffer exactly as long as it lives and releases it after
 * a failed load.
 */
#include "gfx/collision_file.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "gfx/collision_tree.h"
#include "tests/support/math_expect.h"
#include "tests/support/collision_writer.h"
#include "tests/support/counted_memory.h"

namespace {

using Gfx::ColFace;
using Gfx::CollisionFile;
using Support::P;
using Math::Vector;

// Arbitrary distinct names for the blocks and the records.
constexpr checksum32 kWheel = 0x11111111;
constexpr checksum32 kBody = 0x22222222;
constexpr checksum32 kDoor = 0x33333333;
constexpr checksum32 kHatch = 0x44444444;

// A face list, a tree with fill words after it, and two extra records.
Support::CollisionWriter SampleFile() {
  Support::CollisionBlock list;
  list.name = kWheel;
  list.faces = {Support::CollisionFace(P(0, 0, 0), P(4, 0, 0), P(0, 4, 0), 0, 1)};
  Support::CollisionBlock tree;
  tree.name = kBody;
  tree.type = Gfx::ColObject::kBspTree;
  tree.faces = Support::CollisionCube(1.0f);
  tree.nodes = Support::BuildCollisionTree(tree.faces, 2);
  tree.fill_words = 3;
  Support::CollisionWriter writer;
  // The door record is filled with 0xAB, and the hatch is written without a fill byte.
  writer.Block(list).Block(tree).Extra(kDoor, 0xAB).Extra(kHatch);
  return writer;
}

// Every query once, so that whatever was loaded is exercised.
void AskEverything(Gfx::ColObject& object) {
  // The query values only need to reach the loaded data; the results are ignored.
  float distance = FLT_MAX;
  Vector point;
  ColFace face;
  object.LineIntersects({P(-2, 0.3f, 0.2f), P(2, 0.1f, 0.4f)}, distance, point, face, false, 0);
  object.SphereIntersects({Vector(0.5f, 0.5f, 0.5f, 1.0f)}, point, distance, face, 0);
  Vector points[4];
  float distances[4];
  ColFace faces[4];
  int count = 4;
  // Capacity 4 for the multi-contact query, with the distances array also passed as the facing
  // output.
  object.SphereIntersects({Vector(0.5f, 0.5f, 0.9f, 0.5f)}, points, distances, faces, count, distances, 0);
  object.CylinderIntersectsApprox({P(-1, 0, 0), P(1, 0.5f, 0), 0.4f}, point, distance, face, 0, nullptr,
                                  nullptr, true);
}

TEST(GfxCollisionFile, LoadsEachBlockWhereThePreviousEndsAndFindsTheExtraRecords) {
  const Support::CollisionWriter writer = SampleFile();
  const std::vector<uint8_t> bytes = writer.Build();
  const std::vector<size_t> offsets = writer.BlockOffsets();
  CollisionFile file;
  ASSERT_TRUE(file.Load(bytes.data(), bytes.size()));
  ASSERT_EQ(file.GetNumObjects(), 2);
  EXPECT_EQ(file.GetObject(0)->GetChecksum(), kWheel);
  EXPECT_EQ(file.GetObject(0)->GetType(), Gfx::ColObject::kFaceList);
  EXPECT_EQ(file.GetObject(1)->GetChecksum(), kBody);
  EXPECT_EQ(file.GetObject(1)->GetType(), Gfx::ColObject::kBspTree);
  // The face records are not copied: they sit in the caller's buffer right after the second
  // block's header.
  EXPECT_EQ(file.GetObject(1)->GetFaceRecords(), bytes.data() + offsets[1] + Gfx::ColObject::kHeaderSize);
  EXPECT_EQ(file.GetObject(2), nullptr);

  ASSERT_EQ(file.GetNumExtraRecords(), 2);
  const uint8_t* door = file.FindExtraRecord(kDoor);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door, file.GetExtraRecord(0));
  EXPECT_EQ(door[0], 0xAB);
  EXPECT_EQ(door[111], 0xAB);
  // The hatch is the last record, so it ends exactly at the end of the buffer.
  EXPECT_EQ(file.FindExtraRecord(kHatch), bytes.data() + bytes.size() - CollisionFile::kExtraRecordSize);
  EXPECT_EQ(file.FindExtraRecord(0x55555555), nullptr);
  EXPECT_EQ(file.GetExtraRecord(2), nullptr);

  float distance = FLT_MAX;
  Vector point;
  ColFace face;
  EXPECT_EQ(file.GetObject(1)->LineIntersects({P(0, 0, 0), P(0, 0, 3)}, distance, point, face, false, 0),
            Gfx::kColHit);
  EXPECT_NEAR(distance, 1.0f, 1e-5f);
}

TEST(GfxCollisionFile, AZeroObjectFlagMeansNoBlocksWhateverTheCount) {
  Support::CollisionWriter writer;
  writer.NoObjectFlag(7).Extra(kDoor);
  const std::vector<uint8_t> bytes = writer.Build();
  CollisionFile file;
  ASSERT_TRUE(file.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(file.GetNumObjects(), 0);
  // With no blocks, the extra records begin right after the file header and the extra-record
  // header.
  EXPECT_EQ(file.GetExtraRecord(0),
            bytes.data() + CollisionFile::kHeaderSize + CollisionFile::kExtraHeaderSize);
}

TEST(GfxCollisionFile, RefusesWholeAFileWithABadBlockOrCount) {
  const std::vector<uint8_t> good = SampleFile().Build();
  // The type word sits 8 bytes into a block.
  const size_t second_type = SampleFile().BlockOffsets()[1] + 8;
  const struct {
    const char* what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"an unknown type", second_type, 3},
      {"more blocks than bytes", 4, 1000},
      {"more blocks than written", 4, 3},
      {"more extra records than bytes", good.size() - 2 * 112 - 16, 3},
  };
  // Each case patches one big-endian word of a fresh copy. Offset 4 holds the block count, and the
  // last case patches the word 16 bytes before the two 112-byte records. A refused load must leave
  // both counts at zero, so no half-loaded state remains.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    Bytes::StoreBE32(bytes.data() + c.offset, c.value);
    CollisionFile file;
    EXPECT_FALSE(file.Load(bytes.data(), bytes.size())) << c.what;
    EXPECT_EQ(file.GetNumObjects(), 0) << c.what;
    EXPECT_EQ(file.GetNumExtraRecords(), 0) << c.what;
  }
}

TEST(GfxCollisionFile, EveryTruncationIsRefused) {
  const std::vector<uint8_t> good = SampleFile().Build();
  // Every strict prefix, from empty up to one byte short, must fail.
  for (size_t size = 0; size < good.size(); ++size) {
    // A buffer of exactly that size, so the sanitizer sees any read beyond it.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    CollisionFile file;
    EXPECT_FALSE(file.Load(bytes.data(), bytes.size())) << size;
  }
}

TEST(GfxCollisionFile, BitFlipsNeverBreakTheLoaderOrTheQueries) {
  const std::vector<uint8_t> good = SampleFile().Build();
  int loaded = 0;
  // Two bits of every byte, a different pair from byte to byte.
  for (size_t at = 0; at < good.size(); ++at) {
    // Bits at % 8 and (at + 3) % 8, so every bit position is hit across neighbouring bytes.
    for (unsigned bit : {at % 8, (at + 3) % 8}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] ^= static_cast<uint8_t>(1u << bit);
      CollisionFile file;
      if (!file.Load(bytes.data(), bytes.size())) continue;
      ++loaded;
      // Whatever loaded must answer every query without faulting; the answers themselves are not
      // checked.
      for (int i = 0; i < file.GetNumObjects(); ++i) AskEverything(*file.GetObject(i));
    }
  }
  // Most flips land in floats and unread words, which load.
  EXPECT_GT(loaded, static_cast<int>(good.size()));
}

// The file in a counted memory range.
using GfxCollisionFileMemory = Support::CountedMemoryTest;

TEST_F(GfxCollisionFileMemory, TheFileMemoryLivesAsLongAsWhatWasLoaded) {
  const std::vector<uint8_t> bytes = SampleFile().Build();
  // Held by a file, the copy counts as one blackout range; the count must drop to zero once the
  // file is gone.
  uint8_t* memory = CountedCopy(bytes);
  {
    CollisionFile file;
    ASSERT_TRUE(file.Load(memory, bytes.size()));
    // Loading again over the same bytes must not let them go in between.
    ASSERT_TRUE(file.Load(memory, bytes.size()));
    EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 1);
    // Queries still read from the held bytes after the second load.
    AskEverything(*file.GetObject(1));
  }
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 0);
}

TEST_F(GfxCollisionFileMemory, AFailedLoadGivesBackWhatItTook) {
  std::vector<uint8_t> bytes = SampleFile().Build();
  Bytes::StoreBE32(bytes.data() + SampleFile().BlockOffsets()[1] + 8, 9);  // the second block is bad
  uint8_t* memory = CountedCopy(bytes);
  // An outside reference keeps the bytes alive, so after the failed load exactly that one
  // reference must remain.
  Mem::RangeRef holder(memory);
  {
    CollisionFile file;
    EXPECT_FALSE(file.Load(memory, bytes.size()));
  }
  EXPECT_EQ(References(memory), 1u);
  holder.Reset();
  // Dropping the last reference releases the range, which shows the failed load kept nothing.
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 0);
}

}  // namespace
