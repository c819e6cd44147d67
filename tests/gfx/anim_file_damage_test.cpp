// Cut and bit-flipped animation and skeleton files: every load either refuses the file or
// gives data that can be used in full without reading outside the bytes (the sanitizers
// watch the reads; each damaged copy is its own exact-size heap block).

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/crc.h"
#include "core/ref.h"
#include "gfx/anim_data.h"
#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "tests/support/anim_writer.h"
#include "tests/support/skeleton_writer.h"

namespace {

// Every name in the fixtures and every lookup goes through this checksum, so a bone, group or
// hierarchy is found only by the checksum of the same text.
checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

// Covers both rotation key kinds. Bone 0 has three plain rotation keys with a key size of 24, plus
// translation and scale keys. Bone 1 has packed rotations. Bone 2 stays still. The last key sits
// at 300, the animation's duration.
std::vector<uint8_t> AnimFixture() {
  Support::AnimBoneDesc plain;
  plain.rotations = {{0, 0, 0, 0, 1}, {100, 0, 1, 0, 0}, {250, 1, 0, 0, 0}};
  plain.rotation_key_size = 24;
  plain.translations = {{0, 1, 2, 3}, {200, 4, 5, 6}};
  plain.scales = {{0, 1, 1, 1}, {150, 2, 2, 2}};
  Support::AnimBoneDesc packed = Support::StillBone(0, 1, 0);
  packed.packed_rotations = {{10, 0, 0, 127, 0}, {90, 0, 127, 0, 0}, {300, 127, 0, 0, 0}};
  return Support::WriteAnim({300, {plain, packed, Support::StillBone(0, 0, 1)}});
}

// Two hierarchies give a flipped bit two places to land. The last field of each bone is its mirror
// index: arm_l and arm_r name each other (2 and 1), and -1 means no partner.
std::vector<uint8_t> SkeletonFixture() {
  return Support::WriteSkeleton(
      {{Name("body"),
        {{Name("all"), {0, 1, 2}}, {Name("arms"), {1, 2}}},
        {{Name("root"), 0, 0, -1}, {Name("arm_l"), Name("root"), 2, 2}, {Name("arm_r"), Name("root"), 2, 1}}},
       {Name("prop"), {{Name("all"), {0}}}, {{Name("handle"), 0, 0, -1}, {Name("bone_motion"), Name("handle"), 8, -1}}}});
}

// Reads every bone at several times, and reads its last rotation key at the stored key size. Any
// count, offset or key size taken from damaged bytes is then used for real reads.
void Exercise(const Gfx::AnimData& anim) {
  for (int i = 0; i < anim.GetNumBones(); ++i) {
    const Gfx::BoneAnim& bone = *anim.GetBone(i);
    // Times are the first key (0), between keys (1, 95, 150), just before the end (299), and far
    // past the duration, up to UINT_MAX.
    for (unsigned int time : {0u, 1u, 95u, 150u, 299u, 100000u, UINT_MAX}) {
      Math::Quat q;
      Math::Vector v;
      bone.GetQuat(time, q);
      bone.GetTranslation(time, v);
      bone.GetScale(time, v);
    }
    Math::Quat q;
    bone.GetQKey(bone.GetNumQKeys() - 1).GetQuat(q, bone.GetQKeySize());
  }
  // The loaded animation must still initialize a skeleton when given an empty fallback hierarchy.
  Gfx::Hierarchy fallback;
  Gfx::Skeleton skeleton;
  EXPECT_TRUE(skeleton.Initialize(&fallback, &anim));
}

// Touches everything in every hierarchy. It tests each group mask at every bone index up to
// kMaxBones, builds an anim bank and a skeleton on the undamaged animation, and attaches a child
// to each bone. It also runs flag, checksum and anim list lookups.
void Exercise(Gfx::SkeletonData& data, const Gfx::AnimData* anim) {
  for (int h = 0; h < data.GetNumHierarchies(); ++h) {
    Gfx::Hierarchy& hierarchy = *data.GetHierarchyByIndex(h);
    for (int g = 0; g < hierarchy.GetNumGroups(); ++g) {
      for (int bone = 0; bone < Gfx::kMaxBones; ++bone) hierarchy.GetGroup(g)->HasBone(bone);
    }
    EXPECT_NE(hierarchy.CreateAnimBank(1), nullptr);
    Gfx::Skeleton skeleton;
    ASSERT_TRUE(skeleton.Initialize(&hierarchy, anim));
    Ref::Maker child;
    for (int i = 0; i < skeleton.GetNumBones(); ++i) {
      Gfx::Bone& bone = *skeleton.GetBone(i);
      // Parent and mirror indices come from the file. They must lie in -1 .. count - 1, because
      // later lookups index the bone array with them.
      ASSERT_GE(bone.GetParentIndex(), -1);
      ASSERT_LT(bone.GetParentIndex(), skeleton.GetNumBones());
      ASSERT_GE(bone.GetMirrorIndex(), -1);
      ASSERT_LT(bone.GetMirrorIndex(), skeleton.GetNumBones());
      bone.AttachChild(&child);
    }
    Gfx::Bone* bones[Gfx::kMaxBones];
    // count goes in as the capacity of bones; every flag bit is set in the mask passed below.
    int count = Gfx::kMaxBones;
    skeleton.GetBonesByFlags(~0u, bones, count);
    skeleton.GetBoneByChecksum(Name("arm_r"));
  }
  data.GetAnimList(Name("prop"), 1);
}

// Every shorter copy of a whole file is refused: each one misses bytes the file needs.
TEST(GfxAnimFileDamage, EveryCutAnimationFileIsRefused) {
  const std::vector<uint8_t> file = AnimFixture();
  for (size_t size = 0; size < file.size(); ++size) {
    // Copying into a new vector, rather than using a shorter view of the whole file, ends the heap
    // block exactly at the cut.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_EQ(Gfx::AnimData::Load(cut), nullptr) << size;
  }
}

// Same sweep for the skeleton file, from the empty file up to one byte short.
TEST(GfxAnimFileDamage, EveryCutSkeletonFileIsRefused) {
  const std::vector<uint8_t> file = SkeletonFixture();
  for (size_t size = 0; size < file.size(); ++size) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_EQ(Gfx::SkeletonData::Load(cut), nullptr) << size;
  }
}

TEST(GfxAnimFileDamage, AnimationFilesWithAnyBitFlippedLoadSafelyOrNotAtAll) {
  const std::vector<uint8_t> file = AnimFixture();
  int loaded = 0;
  // One flip per copy, across all file.size() * 8 bits. For example, bit 13 flips mask 1 << 5
  // (0x20) in byte 1.
  for (size_t bit = 0; bit < file.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = file;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Gfx::AnimData* anim = Gfx::AnimData::Load(flipped);
    if (anim == nullptr) continue;
    ++loaded;
    Exercise(*anim);
    delete anim;
  }
  EXPECT_GT(loaded, 0);  // most flips hit keys, which load
}

TEST(GfxAnimFileDamage, SkeletonFilesWithAnyBitFlippedLoadSafelyOrNotAtAll) {
  const std::vector<uint8_t> file = SkeletonFixture();
  const std::vector<uint8_t> anim_file = AnimFixture();
  // The skeleton is exercised with an undamaged animation, so only the skeleton bytes vary between
  // loads.
  Gfx::AnimData* anim = Gfx::AnimData::Load(anim_file);
  ASSERT_NE(anim, nullptr);
  int loaded = 0;
  for (size_t bit = 0; bit < file.size() * 8; ++bit) {
    std::vector<uint8_t> flipped = file;
    flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Gfx::SkeletonData* data = Gfx::SkeletonData::Load(flipped);
    if (data == nullptr) continue;
    ++loaded;
    Exercise(*data, anim);
    delete data;
  }
  // At least one damaged skeleton must load, or the Exercise path would go untested.
  EXPECT_GT(loaded, 0);
  delete anim;
}

}  // namespace
