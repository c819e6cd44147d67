/*
 * Checks Skeleton and Bone: bones built from a loaded hierarchy and animation, neutral bind
 * matrices chained from the root, the change into game axes, mismatched bone counts, flag queries,
 * procedural matrices and objects attached to bones. Rig builds a four-bone hierarchy and a
 * matching animation, and Skeleton::Initialize is called only after both have loaded. Attached
 * objects are Ref::Maker subclasses that hear placement messages from their bone whenever the
 * skeleton updates its dependents.
 */
#include "gfx/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/crc.h"
#include "core/ref.h"
#include "gfx/anim_data.h"
#include "gfx/skeleton_data.h"
#include "tests/support/math_expect.h"
#include "tests/support/anim_writer.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Gfx::Bone;
using Gfx::Skeleton;
using Support::ExpectMatrixNear;
using Math::Matrix;
using Math::Vector;

checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

// A game object standing in for whatever is attached to a bone: it keeps the messages.
class Recorder : public Ref::Maker {
 public:
  // Records every message in order along with its sender; the data pointer is read as a Matrix
  // only for a placement message.
  int HandleRefMessage(Ref::ObjRef* sender, int message, void* data) override {
    messages.push_back(message);
    last_sender = sender;
    if (message == Gfx::kMsgBonePlacement) placement = *static_cast<const Matrix*>(data);
    return 0;
  }

  std::vector<int> messages;
  Ref::ObjRef* last_sender = nullptr;
  Matrix placement;
};

// root (turned a quarter about z, at (1, 2, 3)) -> spine (at (0, 1, 0) from the root) ->
// bone_motion; "stray" names a parent that does not exist.
struct Rig {
  // Bone descs read as name, parent checksum, flags and mirror index.
  Rig() {
    skeleton_bytes = Support::WriteSkeleton({{Name("skeleton"),
                                              {},
                                              {{Name("root"), 0, 0, -1},
                                               {Name("spine"), Name("root"), 2, -1},
                                               {Name("bone_motion"), Name("spine"), 0, 3},
                                               {Name("stray"), Name("nobody"), 6, 2}}}});
    data = Gfx::SkeletonData::Load(skeleton_bytes);
    const float half = std::sqrt(0.5f);
    Support::AnimBoneDesc root = Support::StillBone(1, 2, 3);
    // Rotation keys read as time followed by a quaternion: the root starts a quarter turn about z
    // at time 0 and is unturned at 100.
    root.rotations = {{0, 0, 0, half, half}, {100, 0, 0, 0, 1}};
    // Each bone gets one track, with the animation lasting 100; a still bone keeps its first key
    // throughout.
    anim_bytes = Support::WriteAnim(
        {100, {root, Support::StillBone(0, 1, 0), Support::StillBone(0, 0, 2), Support::StillBone(5, 0, 0)}});
    anim = Gfx::AnimData::Load(anim_bytes);
  }
  ~Rig() {
    delete anim;
    delete data;
  }
  const Gfx::Hierarchy* hierarchy() const { return data->GetHierarchyByIndex(0); }

  std::vector<uint8_t> skeleton_bytes;
  std::vector<uint8_t> anim_bytes;
  Gfx::SkeletonData* data;
  Gfx::AnimData* anim;
};

TEST(GfxSkeleton, TheNamesAreChecksumsOfTheirTexts) {
  EXPECT_EQ(Gfx::kBoneTypeTag, Name("bone"));
  EXPECT_EQ(Gfx::kChecksumRoot, Name("root"));
  EXPECT_EQ(Gfx::kChecksumBoneMotion, Name("bone_motion"));
  EXPECT_EQ(Gfx::kChecksumAll, Name("all"));
}

// A bone's parent inverse bind pointer refers to the parent bone's own inverse bind matrix, and it
// is null for the root.
TEST(GfxSkeleton, BonesTakeNamesParentsFlagsAndMirrorsFromTheHierarchy) {
  Rig rig;
  ASSERT_NE(rig.data, nullptr);
  ASSERT_NE(rig.anim, nullptr);
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), rig.anim));
  ASSERT_EQ(skeleton.GetNumBones(), 4);
  const struct {
    const char* name;
    int parent;
    checksum32 parent_name;
    uint32_t flags;
    int mirror;
  } cases[] = {
      {"root", -1, 0, 0, -1},
      {"spine", 0, Name("root"), 2, -1},
      {"bone_motion", 1, Name("spine"), 8, 3},  // flag 8 added by name
      {"stray", 0, Name("root"), 6, 2},         // an unknown parent is the root
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    const Bone& bone = *skeleton.GetBone(i);
    EXPECT_EQ(bone.GetChecksum(), Name(cases[i].name));
    EXPECT_EQ(bone.GetParentIndex(), cases[i].parent);
    EXPECT_EQ(bone.GetParentChecksum(), cases[i].parent_name);
    EXPECT_EQ(bone.GetFlags(), cases[i].flags);
    EXPECT_EQ(bone.GetMirrorIndex(), cases[i].mirror);
    EXPECT_EQ(bone.GetSkeleton(), &skeleton);
    EXPECT_EQ(bone.GetParentInverseBindMatrix(),
              cases[i].parent < 0 ? nullptr : &skeleton.GetBone(cases[i].parent)->GetInverseBindMatrix());
  }
  EXPECT_EQ(skeleton.GetBoneByChecksum(Name("spine")), skeleton.GetBone(1));
  EXPECT_EQ(skeleton.GetBoneByChecksum(Name("tail")), nullptr);
  EXPECT_FALSE(skeleton.HasScale());
}

TEST(GfxSkeleton, TheNeutralPoseChainsTheFirstKeysFromTheRoot) {
  Rig rig;
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), rig.anim));
  // The root's first key, a quarter turn about z read through the rows as stored.
  const Matrix root_bind({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1});
  ExpectMatrixNear(skeleton.GetBone(0)->GetBindMatrix(), root_bind);
  // The spine's first key places it at (0, 1, 0) from the root. Chaining it, row 3 (0, 1, 0, 1)
  // times root_bind is root_bind's row 1 plus row 3, so (1, 0, 0) + (1, 2, 3) = (2, 2, 3), which
  // gives the x of 2.
  const Matrix spine_local({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1});
  ExpectMatrixNear(skeleton.GetBone(1)->GetBindMatrix(), spine_local * root_bind);
  EXPECT_NEAR(skeleton.GetBone(1)->GetBindMatrix()[3].x, 2.0f, 1e-6f);
  for (int i = 0; i < skeleton.GetNumBones(); ++i) {
    SCOPED_TRACE(i);
    const Bone& bone = *skeleton.GetBone(i);
    // Each inverse bind matrix must undo its bind matrix.
    ExpectMatrixNear(bone.GetBindMatrix() * bone.GetInverseBindMatrix(), Matrix());
  }
}

TEST(GfxSkeleton, TheRootsLocalMatrixTurnsTheBindMatrixIntoGameAxes) {
  Rig rig;
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), rig.anim));
  // The axis change: a quarter turn about x, its cosine and sine taken in double.
  const double angle = static_cast<double>(-1.5707963705062866f);
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  const Matrix axes({1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1});
  ExpectMatrixNear(Gfx::s_max_to_game_mat, axes, 0.0f);
  EXPECT_NE(Gfx::s_max_to_game_mat[1].y, 0.0f);
  // Row vector times matrix: y' = 2c + 3s ≈ -3 and z' = -2s + 3c ≈ 2, so (1, 2, 3) maps to (1, -3,
  // 2).
  const Vector mapped = Vector(1, 2, 3, 1) * Gfx::s_max_to_game_mat;
  EXPECT_NEAR(mapped.x, 1.0f, 1e-6f);
  EXPECT_NEAR(mapped.y, -3.0f, 1e-6f);
  EXPECT_NEAR(mapped.z, 2.0f, 1e-6f);

  const Bone& root = *skeleton.GetBone(0);
  // The root's local matrix applies the axis change before its bind matrix. SetWorldMatrix
  // multiplies the world placement after that and leaves the local matrix untouched.
  ExpectMatrixNear(root.GetLocalMatrix(), axes * root.GetBindMatrix(), 0.0f);
  const Matrix moved({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1});
  skeleton.SetWorldMatrix(moved);
  ExpectMatrixNear(root.GetWorldMatrix(), axes * root.GetBindMatrix() * moved);
  ExpectMatrixNear(root.GetLocalMatrix(), axes * root.GetBindMatrix(), 0.0f);
}

TEST(GfxSkeleton, AnimationAndSkeletonBoneCountsNeedNotMatch) {
  Rig rig;
  // Fewer animated bones than skeleton bones: the rest stand at their parent, unturned.
  const auto two = Support::WriteAnim({0, {Support::StillBone(1, 0, 0), Support::StillBone(0, 1, 0)}});
  Gfx::AnimData* short_anim = Gfx::AnimData::Load(two);
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), short_anim));
  // Bone 2 has no track in the two-track animation, so its bind matrix equals that of its parent,
  // spine.
  ExpectMatrixNear(skeleton.GetBone(2)->GetBindMatrix(), skeleton.GetBone(1)->GetBindMatrix());
  delete short_anim;

  // More animated bones than skeleton bones: the extra ones are not read.
  Gfx::Hierarchy fallback;
  ASSERT_TRUE(skeleton.Initialize(&fallback, rig.anim));
  ASSERT_EQ(skeleton.GetNumBones(), 1);
  // The fallback's single root takes the rig's first track, which stands still at (1, 2, 3), so
  // its z is 3.
  EXPECT_EQ(skeleton.GetBone(0)->GetBindMatrix()[3].z, 3.0f);

  // No animation: every bone in its parent's place.
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), nullptr));
  ExpectMatrixNear(skeleton.GetBone(3)->GetBindMatrix(), Matrix());
}

// A neutral y scale of 1.00001 on the second bone is enough to mark the skeleton scaled;
// initializing again from all-unit scales clears the mark.
TEST(GfxSkeleton, ANeutralScaleOtherThanOneMakesTheSkeletonScaled) {
  Rig rig;
  Support::AnimBoneDesc scaled = Support::StillBone();
  scaled.scales = {{0, 1, 1.00001f, 1}};
  const auto bytes = Support::WriteAnim({0, {Support::StillBone(), scaled}});
  Gfx::AnimData* anim = Gfx::AnimData::Load(bytes);
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), anim));
  EXPECT_TRUE(skeleton.HasScale());
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), rig.anim));
  EXPECT_FALSE(skeleton.HasScale());
  delete anim;
}

// Bones built from a count have no parent, no mirror and checksum 0. A failed Initialize leaves
// zero bones, and Reset empties the skeleton so that GetBone(0) returns nullptr.
TEST(GfxSkeleton, ASkeletonFromACountHasUnnamedRootBonesAndAtMost100) {
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(3));
  ASSERT_EQ(skeleton.GetNumBones(), 3);
  EXPECT_EQ(skeleton.GetBone(2)->GetParentIndex(), -1);
  EXPECT_EQ(skeleton.GetBone(2)->GetMirrorIndex(), -1);
  EXPECT_EQ(skeleton.GetBone(2)->GetChecksum(), 0u);
  EXPECT_TRUE(skeleton.Initialize(Gfx::kMaxBones));
  EXPECT_FALSE(skeleton.Initialize(Gfx::kMaxBones + 1));
  EXPECT_EQ(skeleton.GetNumBones(), 0);
  EXPECT_FALSE(skeleton.Initialize(-1));
  EXPECT_FALSE(skeleton.Initialize(nullptr, nullptr));
  skeleton.Reset();
  EXPECT_EQ(skeleton.GetBone(0), nullptr);
}

// Twelve bones named 1 to 12 carry flags 2 | 8, except bone 3, which has 0. count goes in as the
// capacity of found and comes out as the number stored, in index order. With capacity 8 it stores
// bones 0, 1, 2 and 4 to 8 and leaves found[8] untouched; capacity 16 finds all 11, and flag 1
// matches none.
TEST(GfxSkeleton, BonesAreCollectedByFlagInIndexOrderUpToTheCapacity) {
  std::vector<Support::SkeletonBoneDesc> bones(12);
  for (int i = 0; i < 12; ++i) bones[i] = {static_cast<uint32_t>(i + 1), 0, i == 3 ? 0u : 2u | 8u, -1};
  const auto bytes = Support::WriteSkeleton({{Name("skeleton"), {}, bones}});
  Gfx::SkeletonData* data = Gfx::SkeletonData::Load(bytes);
  ASSERT_NE(data, nullptr);
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(data->GetHierarchyByIndex(0), nullptr));
  Bone* found[16] = {};
  int count = 8;
  skeleton.GetBonesByFlags(2, found, count);
  ASSERT_EQ(count, 8);
  EXPECT_EQ(found[2], skeleton.GetBone(2));
  EXPECT_EQ(found[3], skeleton.GetBone(4));  // bone 3 has no shadow flag
  EXPECT_EQ(found[7], skeleton.GetBone(8));
  EXPECT_EQ(found[8], nullptr);
  count = 16;
  skeleton.GetBonesByFlags(2, found, count);
  EXPECT_EQ(count, 11);
  count = 16;
  skeleton.GetBonesByFlags(1, found, count);
  EXPECT_EQ(count, 0);
  delete data;
}

// Setting the matrix with true marks the bone procedural, and reading it back in the same axes
// returns m. Reading with false returns it through the inverse of the axis change, and setting
// with false stores m exactly as given.
TEST(GfxBone, AProceduralMatrixReadsBackInTheAxesItWasSetIn) {
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(1));
  Bone& bone = *skeleton.GetBone(0);
  const Matrix m = Matrix(Vector(0.3f, 0.4f, 0.5f, 1), 0.7f) * Matrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1});
  bone.SetProceduralMatrix(m, true);
  EXPECT_EQ(bone.GetFlags() & Gfx::kBoneFlagProcedural, Gfx::kBoneFlagProcedural);
  ExpectMatrixNear(bone.GetProceduralMatrix(true), m);
  Matrix game_to_max = Gfx::s_max_to_game_mat;
  game_to_max.Invert();
  ExpectMatrixNear(bone.GetProceduralMatrix(false), game_to_max * m);
  bone.SetProceduralMatrix(m, false);
  ExpectMatrixNear(bone.GetProceduralMatrix(false), m, 0.0f);
}

// AttachChild sends one placement message at once, with the bone as sender and the bone's local
// matrix as data, and adds one to the skeleton's attachment count.
TEST(GfxBone, AnAttachedObjectIsPlacedAtOnceAndCountedWhileAttached) {
  Rig rig;
  Skeleton skeleton;
  ASSERT_TRUE(skeleton.Initialize(rig.hierarchy(), rig.anim));
  Bone& spine = *skeleton.GetBone(1);
  auto* hat = new Recorder;
  ASSERT_TRUE(spine.AttachChild(hat));
  ASSERT_EQ(hat->messages, std::vector<int>{Gfx::kMsgBonePlacement});
  EXPECT_EQ(hat->last_sender, &spine);
  ExpectMatrixNear(hat->placement, spine.GetLocalMatrix(), 0.0f);
  EXPECT_EQ(skeleton.GetAttachmentCount(), 1);

  // Later updates follow the skeleton's placement.
  const Matrix moved({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 7, 1});
  // After SetLocalMatrix, attaching cup to the root updates every bone that has dependents, so hat
  // hears a second placement that follows the moved spine.
  skeleton.SetLocalMatrix(moved);
  Recorder cup;
  ASSERT_TRUE(skeleton.GetBone(0)->AttachChild(&cup));
  EXPECT_EQ(hat->messages.size(), 2u);  // every bone with dependents is updated
  EXPECT_EQ(cup.messages.size(), 1u);
  EXPECT_NEAR(hat->placement[3].z, spine.GetLocalMatrix()[3].z, 1e-6f);
  EXPECT_EQ(skeleton.GetAttachmentCount(), 2);

  delete hat;  // dropping its reference detaches it
  EXPECT_EQ(skeleton.GetAttachmentCount(), 1);
  // Deleting cup's reference from the bone also detaches it; with nothing attached,
  // UpdateDependents sends no messages.
  cup.DeleteReference(skeleton.GetBone(0), true);
  EXPECT_EQ(skeleton.GetAttachmentCount(), 0);
  skeleton.UpdateDependents();
  EXPECT_EQ(cup.messages.size(), 1u);
}

// Attaching the same object twice counts twice. Reset detaches both, the last message the object
// hears is 0, and afterwards it holds no references.
TEST(GfxBone, ObjectsOnABoneHearWhenTheSkeletonGoes) {
  Recorder hat;
  {
    Skeleton skeleton;
    ASSERT_TRUE(skeleton.Initialize(2));
    ASSERT_TRUE(skeleton.GetBone(1)->AttachChild(&hat));
    ASSERT_TRUE(skeleton.GetBone(1)->AttachChild(&hat));
    EXPECT_EQ(skeleton.GetAttachmentCount(), 2);
    skeleton.Reset();
    EXPECT_EQ(skeleton.GetAttachmentCount(), 0);
  }
  EXPECT_EQ(hat.messages.back(), 0);
  EXPECT_TRUE(hat.GetReferences().IsEmpty());
  EXPECT_FALSE(Bone().AttachChild(&hat));  // a bone of no skeleton places nothing
}

}  // namespace
