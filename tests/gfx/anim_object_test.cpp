/*
 * Tests AnimObject on a three-bone rig that the fixture writes and loads. Each object is
 * initialized on that hierarchy with the neutral animation, plays "wave" into a named group, and
 * is updated with a drawn flag, a mirror flag and a frame time in milliseconds. Results are read
 * back as posed matrices through Posed, and through group lookups, status and event lists, and the
 * placements a Recorder receives when attached to a bone. Stopping, one-time activity and Reset
 * are checked after at least one update. Unknown groups must answer with defaults rather than
 * fail.
 */
#include "gfx/anim_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/crc.h"
#include "core/ref.h"
#include "gfx/skeleton_data.h"
#include "tests/support/math_expect.h"
#include "tests/support/anim_writer.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Gfx::AnimController;
using Gfx::AnimInstructions;
using Gfx::AnimObject;
using Support::ExpectMatrixNear;
using Math::Matrix;
using Math::Quat;
using Math::Vector;
using Status = AnimController::Status;

// Bones, groups and animations are named by this checksum of their text.
checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

// Where the pose puts a bone, in object space: its bind pose taken through its skinning.
Matrix Posed(const AnimObject& object, int bone) {
  // The skinning matrix takes a bone from its bind pose to its current pose, so bind times
  // skinning is the posed matrix. Its row 3 is the bone's position, which the tests read as [3].
  const Gfx::Bone& b = *object.GetSkeleton().GetBone(bone);
  return b.GetBindMatrix() * b.GetSkinningMatrix();
}

// An object placed on a bone: it keeps the placements it is sent.
class Recorder : public Ref::Maker {
 public:
  // Records only kMsgBonePlacement, copying the matrix that data points at. Every other message is
  // ignored, and the result is always 0.
  int HandleRefMessage(Ref::ObjRef*, int message, void* data) override {
    if (message == Gfx::kMsgBonePlacement) placements.push_back(*static_cast<const Matrix*>(data));
    return 0;
  }
  std::vector<Matrix> placements;
};

// root -> left and right (mirror partners), groups "all" and "left"; the neutral pose puts
// left at x = 1 and right at x = -1. "wave" lifts the root to y = 5 and turns it, moves
// left out to x = 2.
class GfxAnimObject : public testing::Test {
 protected:
  // The neutral animation has duration 0 and only sets the rest placement: root at the origin,
  // left at +1 and right at -1 on x. data_ is loaded from bytes_, which the fixture keeps.
  GfxAnimObject()
      : neutral_({0, {Support::StillBone(), Support::StillBone(1, 0, 0), Support::StillBone(-1, 0, 0)}},
                 Name("neutral")),
        wave_(WaveDesc(), Name("wave")) {
    bytes_ = Support::WriteSkeleton({{Name("rig"),
                                      {{Name("all"), {0, 1, 2}}, {Name("left"), {1}}},
                                      {{Name("root"), 0, 0, -1},
                                       {Name("left"), Name("root"), 0, 2},
                                       {Name("right"), Name("root"), 0, 1}}}});
    data_ = Gfx::SkeletonData::Load(bytes_);
  }
  ~GfxAnimObject() override { delete data_; }

  static Support::AnimDesc WaveDesc() {
    // With h = sqrt(0.5), the rotation key (0, 0, h, h) is a quarter turn about z. The right arm
    // stays at -1 as in the neutral pose.
    const float h = std::sqrt(0.5f);
    Support::AnimBoneDesc root = Support::StillBone(0, 5, 0);
    root.rotations = {{0, 0, 0, h, h}};
    return {1000, {root, Support::StillBone(2, 0, 0), Support::StillBone(-1, 0, 0)}};
  }

  const Gfx::Hierarchy* hierarchy() const { return data_->GetHierarchyByIndex(0); }

  // The neutral animation is passed along with the hierarchy; without it, the bones come out
  // unnamed and unparented (checked at 250).
  void Initialize(AnimObject& object) { ASSERT_TRUE(object.Initialize(hierarchy(), neutral_.Get())); }

  static void Play(AnimObject& object, const Support::LoadedAnim& anim, const char* group) {
    AnimInstructions instructions;
    instructions.animation = anim.Get();
    instructions.group = Name(group);
    // The alias "requested" is what the status reports carry (checked at 281), not the animation's
    // own name.
    instructions.name = Name("requested");
    object.PlayAnimation(&instructions);
  }

  Support::LoadedAnim neutral_;
  Support::LoadedAnim wave_;
  std::vector<uint8_t> bytes_;
  Gfx::SkeletonData* data_;
};

TEST_F(GfxAnimObject, TakesTheHierarchysGroupsAndAnswersDefaultsForUnknownOnes) {
  AnimObject object;
  Initialize(object);
  ASSERT_EQ(object.GetNumGroups(), 2);
  const Gfx::BoneGroup* left = object.GetBoneGroup(Name("left"));
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->GetMask().Test(1));
  EXPECT_FALSE(left->GetMask().Test(0));
  EXPECT_EQ(object.GetBoneGroup(Name("legs")), nullptr);
  EXPECT_EQ(object.GetSkeleton().GetBoneByChecksum(Name("right")), object.GetSkeleton().GetBone(2));

  // "legs" is not a group, so the play does nothing. The speed set on it is not kept, and its
  // getters answer 1.0, 0 and 0.
  Play(object, wave_, "legs");
  EXPECT_FALSE(object.IsActive());
  object.SetSpeed(3.0f, Name("legs"));
  EXPECT_EQ(object.GetSpeed(Name("legs")), 1.0f);
  EXPECT_EQ(object.GetCurrentTime(Name("legs")), 0u);
  EXPECT_EQ(object.GetAnimDuration(Name("legs")), 0u);

  Play(object, wave_, "all");
  object.SetSpeed(3.0f, Name("all"));
  EXPECT_EQ(object.GetSpeed(Name("all")), 3.0f);
  EXPECT_EQ(object.GetAnimDuration(Name("all")), 1000u);

  // Without a neutral animation the bones are unnamed roots.
  AnimObject plain;
  ASSERT_TRUE(plain.Initialize(hierarchy(), nullptr));
  EXPECT_EQ(plain.GetSkeleton().GetNumBones(), 3);
  EXPECT_EQ(plain.GetSkeleton().GetBoneByChecksum(Name("left")), nullptr);
  EXPECT_EQ(plain.GetSkeleton().GetBone(1)->GetParentIndex(), -1);
  // A null animation is accepted, but a null hierarchy is refused.
  EXPECT_FALSE(plain.Initialize(nullptr, nullptr));
}

TEST_F(GfxAnimObject, UpdatePosesTheBonesInObjectSpace) {
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  // Drawn, not mirrored, 16 ms.
  object.Update(true, false, 16);
  const float h = std::sqrt(0.5f);
  const Matrix root(Quat(0, 0, h, h), Vector(0, 5, 0, 1));
  ExpectMatrixNear(Posed(object, 0), root);
  ExpectMatrixNear(Posed(object, 1), Math::Matrix(Quat(0, 0, 0, 1), Vector(2, 0, 0, 1)) * root);
  // The expected height of 6 is the root's 5 plus the 1 that the quarter turn makes of the right
  // arm's x = -1.
  EXPECT_NEAR(Posed(object, 2)[3].y, 6.0f, 1e-5f) << "x = -1 turned a quarter about z";
}

TEST_F(GfxAnimObject, AnObjectNotDrawnWithNothingAttachedKeepsItsBonesButAdvancesAndReports) {
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  // Not drawn, with no children attached: the animation advances but nothing is posed. The time of
  // 100 after updates of 16 and 100 ms means the first, starting update adds no time.
  object.Update(false, false, 16);
  object.Update(false, false, 100);
  ExpectMatrixNear(object.GetSkeleton().GetBone(0)->GetSkinningMatrix(), Matrix());
  EXPECT_EQ(object.GetCurrentTime(Name("all")), 100u);
  Gfx::AnimStatusList list;
  object.GetStatus(list);
  // One report per update: Starting from the first and Playing from the second.
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetFirst()->status, Status::Starting);
  EXPECT_EQ(list.GetFirst()->name, Name("requested"));
  EXPECT_EQ(list.GetFirst()->group, Name("all"));
  EXPECT_EQ(list.GetNext()->status, Status::Playing);

  // Something attached is kept in place even when the object is not drawn.
  Recorder cup;
  ASSERT_TRUE(object.GetSkeleton().GetBone(1)->AttachChild(&cup));
  object.Update(false, false, 16);
  // The attached child makes this not-drawn update pose the skeleton, so the root now stands at
  // the wave's y = 5.
  EXPECT_NEAR(Posed(object, 0)[3].y, 5.0f, 1e-5f);
  ASSERT_EQ(cup.placements.size(), 2u);
  ExpectMatrixNear(cup.placements.back(), object.GetSkeleton().GetBone(1)->GetLocalMatrix());
}

TEST_F(GfxAnimObject, BonesOutsideTheGroupsPosedKeepThisObjectsOwnPose) {
  // Another object is posed first with far-off values (50 and ±7). If any of its pose leaked into
  // this object through shared state, the checks on this object would see those values.
  Support::LoadedAnim far({1000, {Support::StillBone(0, 50, 0), Support::StillBone(7, 0, 0),
                                  Support::StillBone(-7, 0, 0)}},
                          Name("far"));
  AnimObject other;
  Initialize(other);
  Play(other, far, "all");
  other.Update(true, false, 16);

  // Only the left arm is animated here; the root and the right arm keep their bind pose,
  // and the arm hangs from this object's root, not from the other object's.
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "left");
  object.Update(true, false, 16);
  ExpectMatrixNear(object.GetSkeleton().GetBone(0)->GetSkinningMatrix(), Matrix());
  ExpectMatrixNear(object.GetSkeleton().GetBone(2)->GetSkinningMatrix(), Matrix());
  ExpectMatrixNear(Posed(object, 1), Math::Matrix(Quat(0, 0, 0, 1), Vector(2, 0, 0, 1)));
  // The other object still holds its own pose.
  EXPECT_NEAR(Posed(other, 1)[3].y, 50.0f, 1e-5f);
}

// A mirrored update swaps the mirror partners left and right. It also reflects each matrix through
// x = 0 by conjugating it with the mirror matrix.
TEST_F(GfxAnimObject, AMirroredUpdateFlipsThePosedSkeleton) {
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  object.Update(true, false, 16);
  const Matrix left = object.GetSkeleton().GetBone(1)->GetSkinningMatrix();
  const Matrix right = object.GetSkeleton().GetBone(2)->GetSkinningMatrix();
  object.Update(true, true, 16);
  const Matrix mirror({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  ExpectMatrixNear(object.GetSkeleton().GetBone(1)->GetSkinningMatrix(), mirror * right * mirror);
  ExpectMatrixNear(object.GetSkeleton().GetBone(2)->GetSkinningMatrix(), mirror * left * mirror);
  // Mirroring is not kept: the next plain update poses the skeleton as it was.
  object.Update(true, false, 16);
  ExpectMatrixNear(object.GetSkeleton().GetBone(1)->GetSkinningMatrix(), left);
}

TEST_F(GfxAnimObject, AScaleBlendedInFromAFadingAnimationIsApplied) {
  Support::AnimBoneDesc scaled = Support::StillBone();
  scaled.scales = {{0, 3, 3, 3}};
  Support::LoadedAnim big({1000, {scaled, Support::StillBone(1, 0, 0), Support::StillBone(-1, 0, 0)}}, Name("big"));
  AnimObject object;
  Initialize(object);
  Play(object, big, "all");
  object.Update(true, false, 16);
  AnimInstructions instructions;
  instructions.animation = neutral_.Get();
  // blend_time is in seconds. The 500 ms update below is half of it, so the fading and incoming
  // animations weigh half each.
  instructions.blend_time = 1.0f;
  object.PlayAnimation(&instructions);
  object.Update(true, false, 500);
  // Half of 3 and half of 1 on each axis.
  ExpectMatrixNear(Posed(object, 0), Matrix({2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
}

TEST_F(GfxAnimObject, EventsAndReportsAreCollectedOverTheGroupsInOrder) {
  // Two events, at 10 and 30 with keys 1 and 2. The updates of 0 and 20 ms cover only the first,
  // which is then collected once for each of the two groups.
  const Gfx::AnimEvent events[] = {{10, Gfx::kChecksumAll, 1}, {30, Gfx::kChecksumAll, 2}};
  wave_.Get()->AddEvents(events, 2);
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  Play(object, wave_, "left");
  object.Update(true, false, 0);
  object.Update(true, false, 20);
  Gfx::AnimEventList event_list;
  object.GetEvents(event_list);
  ASSERT_EQ(event_list.GetCount(), 2);
  EXPECT_EQ(event_list.GetFirst()->key, 1u);
  EXPECT_EQ(event_list.GetNext()->key, 1u);

  Gfx::AnimStatusList list;
  object.GetStatus(list);
  std::vector<checksum32> groups;
  // Reports come group by group in the hierarchy's order. Each group sends Starting and then
  // Playing.
  for (const Gfx::AnimStatusReport* r = list.GetFirst(); r != nullptr; r = list.GetNext()) groups.push_back(r->group);
  EXPECT_EQ(groups, (std::vector<checksum32>{Name("all"), Name("all"), Name("left"), Name("left")}));
}

TEST_F(GfxAnimObject, AStoppedObjectCanBePosedOnceMore) {
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  object.Update(false, false, 16);
  // The stop uses the animation's own name "wave", not the "requested" alias it was played under.
  object.StopAnimation(Name("wave"), Name("all"));
  EXPECT_FALSE(object.IsActive());
  object.Update(true, false, 16);  // nothing active, nothing posed
  ExpectMatrixNear(object.GetSkeleton().GetBone(0)->GetSkinningMatrix(), Matrix());

  // One-time activity poses once from the held wave pose (root at y = 5) and then leaves the
  // object inactive again.
  object.SetOneTimeActive();
  EXPECT_TRUE(object.IsActive());
  object.Update(true, false, 16);
  EXPECT_NEAR(Posed(object, 0)[3].y, 5.0f, 1e-5f);
  EXPECT_FALSE(object.IsActive());
}

TEST_F(GfxAnimObject, ResetStopsEverythingAndDropsTheBones) {
  AnimObject object;
  Initialize(object);
  Play(object, wave_, "all");
  object.Update(true, false, 16);
  object.Reset();
  EXPECT_FALSE(object.IsActive());
  // Reset keeps the groups: playing into "left" makes the object active again, but with no bones
  // left there is nothing to pose.
  EXPECT_EQ(object.GetSkeleton().GetNumBones(), 0);
  Play(object, wave_, "left");
  object.Update(true, true, 16);  // nothing left to pose
  EXPECT_TRUE(object.IsActive());
}

}  // namespace
