/*
 * Loads a three-bone rig whose neutral animation holds each bone still at one translation,
 * initializes a Skeleton from it, and checks that Update turns a Pose into skinning matrices and
 * that Flip mirrors them. Skinning is checked through the bind matrix: bind times skinning must
 * equal the pose's own rotation and translation for each bone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/crc.h"
#include "gfx/pose.h"
#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "tests/support/math_expect.h"
#include "tests/support/anim_writer.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Gfx::Skeleton;
using Support::ExpectMatrixNear;
using Math::Matrix;
using Math::Quat;
using Math::Vector;

checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

// The reflection across x = 0.
const Matrix kMirror({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});

// root -> left and right, partners in the mirror; a neutral pose that moves them apart.
class GfxSkeletonPose : public testing::Test {
 protected:
  // Bone descs read as name, parent checksum, flags and mirror index: left and right name each
  // other as mirrors, and root has no mirror.
  GfxSkeletonPose() {
    bytes_ = Support::WriteSkeleton({{Name("rig"),
                                      {},
                                      {{Name("root"), 0, 0, -1},
                                       {Name("left"), Name("root"), 0, 2},
                                       {Name("right"), Name("root"), 0, 1}}}});
    data_ = Gfx::SkeletonData::Load(bytes_);
    // In bone order, the still bones stand at (0, 1, 0), (1, 0, 0) and (-1, 0, 0), so the neutral
    // pose moves left and right apart along x.
    anim_bytes_ = Support::WriteAnim(
        {0, {Support::StillBone(0, 1, 0), Support::StillBone(1, 0, 0), Support::StillBone(-1, 0, 0)}});
    neutral_ = Gfx::AnimData::Load(anim_bytes_);
    // Initialize reads both the hierarchy and the animation, so data_ and neutral_ must be loaded
    // before this call.
    skeleton_.Initialize(data_->GetHierarchyByIndex(0), neutral_);
  }
  ~GfxSkeletonPose() override {
    delete neutral_;
    delete data_;
  }

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> anim_bytes_;
  Gfx::SkeletonData* data_;
  Gfx::AnimData* neutral_;
  Skeleton skeleton_;
};

// For each bone, bind * skinning equals the matrix built from that bone's rotation and
// translation, so the skinning matrix carries a bone from its bind pose into the pose. Unit scales
// keep scaling out of the check.
TEST_F(GfxSkeletonPose, UpdateMakesEachBonesSkinningTakeItsBindPoseToThePose) {
  const float h = std::sqrt(0.5f);
  Gfx::Pose pose;
  const Quat turns[] = {{0, 0, h, h}, {h, 0, 0, h}, {0, 0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    pose.rotation[i] = turns[i];
    pose.translation[i] = Vector(static_cast<float>(i), 2, 3, 1);
    pose.scale[i] = Math::g_vAllOne;
  }
  skeleton_.Update(pose);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Gfx::Bone& bone = *skeleton_.GetBone(i);
    ExpectMatrixNear(bone.GetBindMatrix() * bone.GetSkinningMatrix(),
                     Math::Matrix(pose.rotation[i], pose.translation[i]));
  }
}

// With has_scale 0, Update ignores the scales and the result is the identity; with has_scale 1 the
// same scales apply, permuted across the rows.
TEST_F(GfxSkeletonPose, ScalesApplyOnlyToAScaledPoseOrSkeleton) {
  Gfx::Pose pose;
  for (int i = 0; i < 3; ++i) {
    pose.rotation[i] = Quat(0, 0, 0, 1);
    pose.translation[i] = Math::g_vZero;
    pose.scale[i] = Vector(2, 3, 4, 1);
  }
  pose.has_scale = 0;
  skeleton_.Update(pose);
  const Gfx::Bone& root = *skeleton_.GetBone(0);
  ExpectMatrixNear(root.GetBindMatrix() * root.GetSkinningMatrix(), Matrix());

  pose.has_scale = 1;
  skeleton_.Update(pose);
  // The scale's y goes to row 0, z to row 1 and x to row 2.
  ExpectMatrixNear(root.GetBindMatrix() * root.GetSkinningMatrix(),
                   Matrix({3, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
}

// Root has no mirror, so it is reflected in place as kMirror * M * kMirror, which sends its x
// translation from 1 to -1. Left and right each take the other's reflected matrix, and a second
// Flip restores the originals.
TEST_F(GfxSkeletonPose, FlipSwapsPartnersMirroredAndReflectsAnUnpairedBoneInPlace) {
  const float h = std::sqrt(0.5f);
  const Matrix root(Quat(0, h, 0, h), Vector(1, 2, 3, 1));
  const Matrix left(Quat(0, 0, h, h), Vector(4, 0, 1, 1));
  const Matrix right(Quat(0.5f, 0.5f, 0.5f, 0.5f), Vector(-5, 1, 0, 1));
  skeleton_.GetBone(0)->SetSkinningMatrix(root);
  skeleton_.GetBone(1)->SetSkinningMatrix(left);
  skeleton_.GetBone(2)->SetSkinningMatrix(right);
  skeleton_.Flip();
  ExpectMatrixNear(skeleton_.GetBone(0)->GetSkinningMatrix(), kMirror * root * kMirror);
  EXPECT_NEAR(skeleton_.GetBone(0)->GetSkinningMatrix()[3].x, -1.0f, 1e-6f);
  ExpectMatrixNear(skeleton_.GetBone(1)->GetSkinningMatrix(), kMirror * right * kMirror);
  ExpectMatrixNear(skeleton_.GetBone(2)->GetSkinningMatrix(), kMirror * left * kMirror);

  skeleton_.Flip();
  ExpectMatrixNear(skeleton_.GetBone(1)->GetSkinningMatrix(), left);
}

}  // namespace
