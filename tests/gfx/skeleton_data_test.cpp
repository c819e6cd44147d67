/*
 * Builds skeleton files with the support writer, loads them through SkeletonData::Load or the
 * SkeletonData constructor, and checks their layout, lookups, animation banks, refusal of
 * malformed input and memory bookkeeping. As the cases below lay it out, a file is a 48-byte
 * header with the hierarchy count at offset 32, then 108-byte hierarchy records, then padding up
 * to a multiple of 16, then 320-byte bone records; Pip points just past those. The loaded data
 * reads over a byte vector that must outlive it, which the Loaded helper arranges. Animation banks
 * are made per hierarchy and index, and they are destroyed with the data.
 */
#include "gfx/skeleton_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "core/mem.h"
#include "tests/support/counted_memory.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Gfx::Hierarchy;
using Gfx::SkeletonData;
using Support::SkeletonBoneDesc;
using Support::SkeletonHierarchyDesc;

// Names are compared as checksums everywhere, so each test must hash the same text the writer was
// given.
checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

// Bone descs read as name, parent checksum, flags and mirror index: root has no parent checksum
// and no mirror, while arm_l and arm_r name each other as mirrors. The "upper" group lists index
// 99 although only three bones exist, which shows that groups keep their indices exactly as
// written.
SkeletonHierarchyDesc Body() {
  return {Name("body"),
          {{Name("all"), {0, 1, 2}}, {Name("upper"), {1, 2, 99}}},
          {{Name("root"), 0, 2, -1}, {Name("arm_l"), Name("root"), 0, 2}, {Name("arm_r"), Name("root"), 8, 1}}};
}

// A second hierarchy with no groups and one bone, used for lookups by index and by checksum.
SkeletonHierarchyDesc Prop() { return {Name("prop"), {}, {{Name("handle"), 0, 0, -1}}}; }

// Owns the file bytes and the data loaded over them.
struct Loaded {
  // bytes is declared before data, so it is filled before Load reads it; swapping the two members
  // would make Load read an empty vector.
  explicit Loaded(const std::vector<SkeletonHierarchyDesc>& desc)
      : bytes(Support::WriteSkeleton(desc)), data(SkeletonData::Load(bytes)) {}
  // The destructor body runs before the members are destroyed, so the data is deleted while its
  // bytes still exist; after a refused load, data is nullptr and deleting it does nothing.
  ~Loaded() { delete data; }

  std::vector<uint8_t> bytes;
  SkeletonData* data;
};

// The first bone's name checksum sits 20 bytes into its record. Pip points past the last bone
// record; for Body alone that is 160 + 320 * 3 = 1120.
TEST(GfxSkeletonData, BoneRecordsFollowTheHierarchyTableAtTheNextMultipleOf16) {
  const struct {
    std::vector<SkeletonHierarchyDesc> hierarchies;
    size_t bones_at;
  } cases[] = {
      {{Body()}, 160},          // 48 + 108 = 156
      {{Body(), Prop()}, 272},  // 48 + 216 = 264
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bones_at);
    const std::vector<uint8_t> bytes = Support::WriteSkeleton(c.hierarchies);
    EXPECT_EQ(Bytes::LoadBE32(bytes.data() + c.bones_at + 20), Name("root"));
    // The data is built with the constructor rather than Load, so the layout is checked on that
    // path as well.
    SkeletonData data(bytes);
    size_t num_bones = 0;
    for (const auto& h : c.hierarchies) num_bones += h.bones.size();
    EXPECT_EQ(data.Pip(), bytes.data() + c.bones_at + 320 * num_bones);
    ASSERT_EQ(data.GetNumHierarchies(), static_cast<int>(c.hierarchies.size()));
    const Hierarchy* last = data.GetHierarchyByIndex(data.GetNumHierarchies() - 1);
    // The last bone of the last hierarchy matches the last desc, which shows that bone records are
    // read in order across hierarchies.
    EXPECT_EQ(last->GetBone(last->GetNumBones() - 1)->GetChecksum(), c.hierarchies.back().bones.back().name);
  }
}

TEST(GfxSkeletonData, HierarchiesKeepTheirNamesGroupsAndBones) {
  Loaded file({Body(), Prop()});
  ASSERT_NE(file.data, nullptr);
  EXPECT_EQ(file.data->GetChecksum(), Name("body"));  // the first hierarchy's name
  // A lookup by checksum returns the same object as a lookup by index; an unknown name or an index
  // past the count gives nullptr.
  EXPECT_EQ(file.data->GetHierarchyByChecksum(Name("prop")), file.data->GetHierarchyByIndex(1));
  EXPECT_EQ(file.data->GetHierarchyByChecksum(Name("tail")), nullptr);
  EXPECT_EQ(file.data->GetHierarchyByIndex(2), nullptr);

  const Hierarchy& body = *file.data->GetHierarchyByIndex(0);
  ASSERT_EQ(body.GetNumGroups(), 2);
  EXPECT_EQ(body.GetGroup(1)->checksum, Name("upper"));
  // HasBone answers from the group's listed indices: 0 is not in "upper", but 99 is, even though
  // there is no bone 99.
  EXPECT_FALSE(body.GetGroup(1)->HasBone(0));
  EXPECT_TRUE(body.GetGroup(1)->HasBone(2));
  EXPECT_TRUE(body.GetGroup(1)->HasBone(99));
  EXPECT_EQ(body.GetGroup(2), nullptr);

  ASSERT_EQ(body.GetNumBones(), 3);
  const Gfx::Bone& arm = *body.GetBone(2);
  EXPECT_EQ(arm.GetChecksum(), Name("arm_r"));
  EXPECT_EQ(arm.GetParentChecksum(), Name("root"));
  EXPECT_EQ(arm.GetFlags(), 8u);
  EXPECT_EQ(arm.GetMirrorIndex(), 1);
  EXPECT_EQ(arm.GetTypeTag(), Gfx::kBoneTypeTag);
  EXPECT_EQ(arm.GetBindMatrix()[0].x, 1.0f);  // the file's matrices are not read
  EXPECT_EQ(arm.GetBindMatrix()[1].x, 0.0f);
  EXPECT_EQ(body.GetBoneIndex(Name("arm_l")), 1);
  EXPECT_EQ(body.GetBoneIndex(Name("tail")), 0);  // unknown: the root's index
}

// An empty file still loads. Its checksum is 0, and bank calls return nullptr because there is no
// hierarchy for a bank to belong to.
TEST(GfxSkeletonData, AFileWithoutHierarchiesAnswersNothing) {
  Loaded file({});
  ASSERT_NE(file.data, nullptr);
  EXPECT_EQ(file.data->GetNumHierarchies(), 0);
  EXPECT_EQ(file.data->GetChecksum(), 0u);
  EXPECT_EQ(file.data->CreateAnimBank(0, 1), nullptr);
  EXPECT_EQ(file.data->GetAnimList(0, 1), nullptr);
}

// Checksum 0 selects the first hierarchy, so asking again with "body" returns the same bank and
// raises its count to 2. Lookups must match both the hierarchy and the index, an unknown hierarchy
// yields nullptr, and "prop" gets a bank of its own.
TEST(GfxSkeletonData, BanksAreMadeOnceAndCountedPerRequest) {
  Loaded file({Body(), Prop()});
  ASSERT_NE(file.data, nullptr);
  Gfx::AnimationBank* bank = file.data->CreateAnimBank(0, 7);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(file.data->CreateAnimBank(Name("body"), 7), bank);
  EXPECT_EQ(bank->GetCount(), 2);
  EXPECT_EQ(bank->GetIndex(), 7u);
  EXPECT_EQ(file.data->GetAnimBank(0, 7), bank);
  EXPECT_EQ(file.data->GetAnimList(Name("body"), 7), &bank->GetAnimList());
  EXPECT_EQ(file.data->GetAnimBank(Name("prop"), 7), nullptr);  // banks belong to one hierarchy
  EXPECT_EQ(file.data->GetAnimBank(0, 8), nullptr);
  EXPECT_EQ(file.data->CreateAnimBank(Name("tail"), 7), nullptr);
  EXPECT_NE(file.data->CreateAnimBank(Name("prop"), 7), bank);
}

// kept is held both by hold and by the bank, which gives a count of 2; once the data is deleted
// only hold remains. dropped is held only by the bank, so deleting the data is what releases it.
TEST(GfxSkeletonData, DestroyingTheDataReleasesTheBanksAnimations) {
  auto* file = new Loaded({Body()});
  ASSERT_NE(file->data, nullptr);
  auto* kept = new Gfx::Animation;
  auto* dropped = new Gfx::Animation;
  Spt::Ref<Gfx::Animation> hold(kept);
  Gfx::AnimationBank* bank = file->data->CreateAnimBank(0, 1);
  kept->SetKey(Name("walk"));
  bank->AddAnimation(kept);
  bank->AddAnimation(dropped);
  EXPECT_EQ(bank->GetAnimList().Find(Name("walk")), kept);
  EXPECT_EQ(kept->GetCount(), 2);
  delete file;  // the bank goes with its hierarchy and lets go of both animations
  EXPECT_EQ(kept->GetCount(), 1);
  EXPECT_FALSE(kept->IsLinked());
}

// A default-constructed Hierarchy needs no file: it has one parentless bone named root and a group
// "all" that holds only index 0.
TEST(GfxHierarchy, TheFallbackHasOneRootBoneInTheGroupAll) {
  const Hierarchy fallback;
  ASSERT_EQ(fallback.GetNumBones(), 1);
  EXPECT_EQ(fallback.GetBone(0)->GetChecksum(), Name("root"));
  EXPECT_EQ(fallback.GetBone(0)->GetParentIndex(), -1);
  ASSERT_EQ(fallback.GetNumGroups(), 1);
  EXPECT_EQ(fallback.GetGroup(0)->checksum, Name("all"));
  EXPECT_TRUE(fallback.GetGroup(0)->HasBone(0));
  EXPECT_FALSE(fallback.GetGroup(0)->HasBone(1));
}

TEST(GfxSkeletonData, MalformedFilesAreRefused) {
  // Offsets in a one-hierarchy file: the count at 32, the hierarchy record at 48 (group
  // count at +16, bone count at +104), bone records from 160 (mirror index at +306).
  const auto patched = [](size_t offset, uint32_t value) {
    auto bytes = Support::WriteSkeleton({Body()});
    Bytes::StoreBE32(bytes.data() + offset, value);
    return bytes;
  };
  const auto cut = [](size_t size) {
    auto bytes = Support::WriteSkeleton({Body()});
    bytes.resize(size);
    return bytes;
  };
  // Writes 3 as the big-endian 16-bit mirror index of the second bone record (160 + 320), while
  // Body has only bones 0 to 2.
  auto bad_mirror = Support::WriteSkeleton({Body()});
  Bytes::StoreBE16(bad_mirror.data() + 160 + 320 + 306, 3);
  // Each cut stops one byte short of the part it names: the 48-byte header, the table ending at
  // 156, the padding up to 160 and the bones ending at 160 + 3 * 320. The patched values
  // 0xFFFFFFFF and 0x80000000 read as negative signed counts.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"header cut short", cut(47)},
      {"hierarchy table cut short", cut(155)},
      {"padding cut short", cut(159)},
      {"bones cut short", cut(160 + 3 * 320 - 1)},
      {"negative hierarchy count", patched(32, 0xFFFFFFFF)},
      {"hierarchy count past the file", patched(32, 0x01000000)},
      {"five groups", patched(48 + 16, 5)},
      {"negative group count", patched(48 + 16, 0xFFFFFFFF)},
      {"negative bone count", patched(48 + 104, 0x80000000)},
      {"a mirror index that is no bone", bad_mirror},
  };
  // Both ways of loading must refuse every case: Load returns nullptr, and the constructor leaves
  // Pip null with no hierarchies.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SkeletonData::Load(c.bytes), nullptr);
    SkeletonData data(c.bytes);
    EXPECT_EQ(data.Pip(), nullptr);
    EXPECT_EQ(data.GetNumHierarchies(), 0);
  }
}

// 100 bones is the largest hierarchy accepted; at 101 Load returns nullptr.
TEST(GfxSkeletonData, HierarchiesOfMoreThan100BonesAreRefused) {
  SkeletonHierarchyDesc big{Name("big"), {}, {}};
  big.bones.resize(100);
  Loaded hundred({big});
  EXPECT_NE(hundred.data, nullptr);
  big.bones.resize(101);
  Loaded too_many({big});
  EXPECT_EQ(too_many.data, nullptr);
}

using GfxSkeletonDataMemory = Support::CountedMemoryTest;

// The copy sits in memory whose references the fixture counts. Each object built from the file
// holds one reference on the block: the data, the two hierarchies and the four bones of body and
// prop. After an Acquire and Release pair, the manager must report no blackout ranges.
TEST_F(GfxSkeletonDataMemory, EveryObjectBuiltForTheFileHoldsItsMemory) {
  const auto bytes = Support::WriteSkeleton({Body(), Prop()});
  uint8_t* block = CountedCopy(bytes);
  ASSERT_NE(block, nullptr);

  SkeletonData* data = SkeletonData::Load({block, bytes.size()});
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(References(block), 1u + 2u + 4u);  // the data, two hierarchies, four bones
  data->Acquire();
  data->Release();
  EXPECT_EQ(Mem::g_Manager->GetNumBlackoutRanges(), 0);
}

}  // namespace
