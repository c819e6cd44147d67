/*
 * Tests BoneGroup, a set of kNumSlots animation controllers over a bone mask. Slot 0 holds the
 * newest animation, and a hand-over with a blend time pushes older ones to higher slots where they
 * fade out. Step runs one Update, which reports how many slots are active and flags them, and only
 * then blends them into the shared s_blend_poses[0]. The first fixture uses unparented bones and
 * still animations whose x values (1, 10, 100, 1000, 10000) make each slot's weight readable from
 * bone 0. The second fixture loads a real root-spine-bone_motion chain to check how parents,
 * procedural matrices and bone_motion shape the object-space pose.
 */
#include "gfx/bone_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "gfx/skeleton.h"
#include "gfx/skeleton_data.h"
#include "tests/support/anim_writer.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Gfx::AnimController;
using Gfx::AnimInstructions;
using Gfx::BoneGroup;
using Gfx::s_blend_poses;
using Math::Quat;
using Math::Vector;
using Status = AnimController::Status;
// Status reports as (id, status, name).
using Reports = std::vector<std::tuple<uint16_t, Status, checksum32>>;

checksum32 Name(const char* text) { return Crc::GenerateCRCFromString(text); }

void ExpectQuatNear(const Quat& actual, const Quat& expected, float tolerance = 1e-5f) {
  // q and -q are the same rotation.
  const float sign = Math::DotProduct(actual, expected) < 0.0f ? -1.0f : 1.0f;
  // Each component is compared after flipping the sign of actual when it lies opposite to
  // expected.
  EXPECT_NEAR(actual.x * sign, expected.x, tolerance);
  EXPECT_NEAR(actual.y * sign, expected.y, tolerance);
  EXPECT_NEAR(actual.z * sign, expected.z, tolerance);
  EXPECT_NEAR(actual.w * sign, expected.w, tolerance);
}

// An animation of 1000 ms holding every bone at (x, 0, 0), unturned.
std::unique_ptr<Support::LoadedAnim> Still(float x, checksum32 name, int bones = 3) {
  Support::AnimDesc desc{1000, {}};
  for (int i = 0; i < bones; ++i) desc.bones.push_back(Support::StillBone(x, 0, 0));
  return std::make_unique<Support::LoadedAnim>(desc, name);
}

// blend_time is in seconds, as the fade checks below (for example 0.25 s ending within a 250 ms
// update) show.
AnimInstructions Play(const Support::LoadedAnim& anim, float blend_time) {
  AnimInstructions instructions;
  instructions.animation = anim.Get();
  instructions.blend_time = blend_time;
  return instructions;
}

// Three unparented bones, all in the group, and five still animations a to e standing at
// x = 1, 10, 100, 1000 and 10000.
class GfxBoneGroup : public testing::Test {
 protected:
  // The mask takes bones 0 to 2 and the group is named "all". x starts at 1 and is multiplied by
  // 10 for each of a to e.
  GfxBoneGroup() {
    skeleton_.Initialize(3);
    for (int i = 0; i < 3; ++i) group_.GetMask().Set(i);
    group_.SetName(Name("all"));
    const char* names[] = {"a", "b", "c", "d", "e"};
    float x = 1.0f;
    for (const char* name : names) {
      anims_.push_back(Still(x, Name(name)));
      x *= 10.0f;
    }
  }

  void PlayOn(int anim, float blend_time, checksum32 alias = 0) {
    AnimInstructions instructions = Play(*anims_[anim], blend_time);
    // The alias is the name that the reports carry (see the walk and run test).
    instructions.name = alias;
    group_.PlayAnimation(&instructions);
  }

  // Collects the group's reports, checking the group they carry.
  Reports CollectReports() {
    Gfx::AnimStatusList list;
    group_.GetStatus(list);
    Reports reports;
    for (const Gfx::AnimStatusReport* r = list.GetFirst(); r != nullptr; r = list.GetNext()) {
      EXPECT_EQ(r->group, Name("all"));
      reports.emplace_back(r->id, r->status, r->name);
    }
    return reports;
  }

  // One update of the group and its sampling; the blended x of bone 0.
  float Step(int frame_ms) {
    bool active[BoneGroup::kNumSlots];
    // When Update finds nothing active, no blend runs and the x returned is whatever the shared
    // buffer already held.
    if (group_.Update(frame_ms, active) > 0) group_.BlendPoses(skeleton_, active, s_blend_poses[0]);
    return s_blend_poses[0].translation[0].x;
  }

  Gfx::Animation* SlotAnim(int slot) { return group_.GetController(slot).GetAnimation(); }

  Gfx::Skeleton skeleton_;
  BoneGroup group_;
  std::vector<std::unique_ptr<Support::LoadedAnim>> anims_;
};

TEST_F(GfxBoneGroup, PlayingWhatSlotZeroPlaysDoesNotRestartIt) {
  PlayOn(0, 0.0f);
  Step(0);
  Step(300);
  // a is already in slot 0, so playing it again with a blend keeps its 300 ms and starts no fade.
  PlayOn(0, 0.3f);
  EXPECT_EQ(group_.GetCurrentTime(), 300u);
  EXPECT_EQ(group_.GetController(0).GetCurrentStatus(), Status::Playing);
  EXPECT_EQ(SlotAnim(1), nullptr);

  group_.StopAnimation(Name("a"));
  EXPECT_FALSE(group_.IsActive());
  // Once stopped, the same play starts over at 0 with Starting.
  PlayOn(0, 0.0f);
  EXPECT_EQ(group_.GetCurrentTime(), 0u);
  EXPECT_EQ(group_.GetController(0).GetCurrentStatus(), Status::Starting);
}

TEST_F(GfxBoneGroup, WithoutABlendTimeEverythingElseStopsAtOnce) {
  PlayOn(0, 0.0f);
  Step(0);
  PlayOn(1, 0.5f);
  Step(100);
  // A blend time of 0 replaces slot 0 with c and stops the fading b and a at once, so the next
  // pose is c's 100 alone.
  PlayOn(2, 0.0f);
  EXPECT_EQ(SlotAnim(0), anims_[2]->Get());
  for (int slot = 1; slot < BoneGroup::kNumSlots; ++slot) EXPECT_FALSE(group_.GetController(slot).IsActive());
  Step(0);
  EXPECT_EQ(Step(100), 100.0f) << "the new animation alone";
}

TEST_F(GfxBoneGroup, AFourthHandOverDropsTheOldest) {
  PlayOn(0, 0.0f);
  // Four hand-overs with a blend (b to e) shift older animations up one slot each time. a, the
  // oldest, is pushed out past the last slot.
  for (int anim = 1; anim < 5; ++anim) {
    Step(10);
    PlayOn(anim, 1.0f);
  }
  const int want[] = {4, 3, 2, 1};
  for (int slot = 0; slot < BoneGroup::kNumSlots; ++slot) EXPECT_EQ(SlotAnim(slot), anims_[want[slot]]->Get());
}

TEST_F(GfxBoneGroup, OutgoingAnimationsStartAtWeightOneTogetherAndFadeOnTheirOwnTime) {
  PlayOn(0, 0.0f);
  Step(0);
  PlayOn(1, 1.0f);
  EXPECT_EQ(group_.GetController(1).GetWeight(), 1.0f);
  // 200 ms into a 1 s blend, a weighs 0.8 and b 0.2, so x = 0.8 + 2 = 2.8.
  EXPECT_NEAR(Step(200), 0.8f * 1.0f + 0.2f * 10.0f, 1e-4f);  // b is new: weight 1 - 0.8

  // At the hand-over b moves to slot 1 keeping the 0.2 it had earned, and a moves to slot 2
  // keeping its 0.8.
  PlayOn(2, 1.0f);
  const AnimController& a = group_.GetController(2);
  const AnimController& b = group_.GetController(1);
  EXPECT_NEAR(a.GetWeight(), 0.8f, 1e-6f);
  EXPECT_NEAR(b.GetWeight(), 0.2f, 1e-6f);

  // After 100 ms: a = 0.7, b = 0.9 x 0.2; c gets (2 - a - b) / 2, a and b half their own.
  const float x = Step(100);
  const float wa = 0.7f;
  const float wb = 0.18f;
  EXPECT_NEAR(a.GetWeight(), wa, 1e-6f);
  EXPECT_NEAR(b.GetWeight(), wb, 1e-6f);
  // Weights: c = (2 - 0.7 - 0.18) / 2 = 0.56, a = 0.35, b = 0.09, which sum to 1. So x = 56 + 0.35
  // + 0.9 = 57.25.
  EXPECT_NEAR(x, (2.0f - wa - wb) / 2.0f * 100.0f + wa / 2.0f * 1.0f + wb / 2.0f * 10.0f, 1e-3f);
}

TEST_F(GfxBoneGroup, ASingleActiveControllerIsUsedAsSampled) {
  PlayOn(0, 0.0f);
  Step(0);
  PlayOn(1, 0.25f);
  Step(250);  // a fades out in this update
  EXPECT_EQ(group_.GetController(1).GetCurrentStatus(), Status::BlendedOut);
  // Once a has blended out, only b is active and the pose is its own sample, exactly 10.
  EXPECT_EQ(Step(16), 10.0f);
}

TEST_F(GfxBoneGroup, TheNewestActiveSlotIsTheBaseWhenSlotZeroHasStopped) {
  PlayOn(0, 0.0f);
  Step(0);
  PlayOn(1, 1.0f);
  Step(100);
  // This stops b in slot 0 and leaves a, still fading in slot 1, as the only active slot.
  group_.StopAnimation(Name("b"));
  ASSERT_FALSE(group_.GetController(0).IsActive());
  ASSERT_TRUE(group_.GetController(1).IsActive());
  // Another object's pose left in the shared buffer must not show.
  s_blend_poses[0].translation[0].x = -99.0f;
  EXPECT_EQ(Step(100), 1.0f);
}

TEST_F(GfxBoneGroup, AReplacedAnimationsReportsAreCollectedOnceUnderItsOwnName) {
  const checksum32 walk = Name("walk");
  const checksum32 run = Name("run");
  // The run happens twice: once with a's Starting and Playing still uncollected at the hand-over,
  // and once with them collected just before it.
  for (bool collected_before : {false, true}) {
    group_.StopAllAnimations();
    CollectReports();
    PlayOn(0, 0.0f, walk);
    Step(16);  // a reports Starting and Playing
    if (collected_before) CollectReports();
    PlayOn(1, 0.3f, run);
    // After the hand-over, a (walk) sits in slot 1 and b (run) in slot 0.
    const uint16_t id_a = group_.GetController(1).GetAnimId();
    const uint16_t id_b = group_.GetController(0).GetAnimId();
    // An uncollected Playing is withdrawn by the fade; a collected one is followed by it.
    const Status a_reports = collected_before ? Status::BlendingOut : Status::Starting;
    EXPECT_EQ(CollectReports(), (Reports{{id_a, a_reports, walk}, {id_b, Status::Starting, run}}))
        << "collected before the hand-over: " << collected_before;
  }
  // 400 ms passes the 0.3 s blend, so a ends with BlendedOut. Slot 0's report comes first.
  Step(400);  // a fades out under b
  const uint16_t id_a = group_.GetController(1).GetAnimId();
  const uint16_t id_b = group_.GetController(0).GetAnimId();
  EXPECT_EQ(CollectReports(), (Reports{{id_b, Status::Playing, run}, {id_a, Status::BlendedOut, walk}}));
}

TEST_F(GfxBoneGroup, AStoppedAnimationFadesOutFromItsLastPose) {
  PlayOn(0, 0.0f);
  Step(0);
  group_.StopAllAnimations();
  // a, already stopped, still moves to slot 1 and fades from the pose it held.
  PlayOn(1, 0.5f);
  EXPECT_EQ(group_.GetController(1).GetCurrentStatus(), Status::BlendingOut);
  // At the start of the blend, a's held pose has full weight and b's has none.
  EXPECT_NEAR(Step(0), 1.0f, 1e-6f) << "the held pose at full weight";
  // 250 ms is half of the 0.5 s blend: 0.5 × 10 + 0.5 × 1 = 5.5.
  EXPECT_NEAR(Step(250), 0.5f * 10.0f + 0.5f * 1.0f, 1e-4f);
}

TEST_F(GfxBoneGroup, OneTimeActivityPosesAStoppedSlotZeroOnceQuietly) {
  PlayOn(0, 0.0f);
  Step(0);
  group_.StopAllAnimations();
  Gfx::AnimStatusList list;
  // Collecting here takes the stop's reports, so the later check sees only what the one-time pose
  // leaves.
  group_.GetStatus(list);
  group_.SetOneTimeActive();
  EXPECT_EQ(group_.GetController(0).GetCurrentStatus(), Status::ActiveOnce);
  s_blend_poses[0].translation[0].x = -99.0f;
  EXPECT_EQ(Step(16), 1.0f);
  EXPECT_EQ(group_.GetController(0).GetCurrentStatus(), Status::Stopped);
  EXPECT_EQ(group_.GetController(0).GetNumPendingReports(), 0);
  EXPECT_FALSE(group_.IsActive());
}

TEST_F(GfxBoneGroup, TheForwardersActOnSlotZero) {
  PlayOn(0, 0.0f);
  Step(0);
  // The speed scales the clock: 100 ms at speed 2 advances the time by 200.
  group_.SetSpeed(2.0f);
  Step(100);
  EXPECT_EQ(group_.GetSpeed(), 2.0f);
  EXPECT_EQ(group_.GetCurrentTime(), 200u);
  group_.SetCurrentTime(700);
  EXPECT_EQ(group_.GetCurrentTime(), 700u);
  EXPECT_EQ(group_.GetAnimDuration(), 1000u);
}

// root -> spine (procedural when asked) -> bone_motion (not blended).
class GfxBoneGroupHierarchy : public testing::Test {
 protected:
  // All three bones are in group "all". The skeleton is built from the hierarchy with no
  // animation, and the group's mask is copied from the hierarchy's first group.
  GfxBoneGroupHierarchy() {
    bytes_ = Support::WriteSkeleton({{Name("rig"),
                                      {{Name("all"), {0, 1, 2}}},
                                      {{Name("root"), 0, 0, -1},
                                       {Name("spine"), Name("root"), 0, -1},
                                       {Name("bone_motion"), Name("spine"), 0, -1}}}});
    data_ = Gfx::SkeletonData::Load(bytes_);
    skeleton_.Initialize(data_->GetHierarchyByIndex(0), nullptr);
    group_.GetMask().Assign(data_->GetHierarchyByIndex(0)->GetGroup(0)->mask, Gfx::Hierarchy::kMaskSize);
  }
  ~GfxBoneGroupHierarchy() override { delete data_; }

  void PlayOn(const Support::LoadedAnim& anim, float blend_time) {
    AnimInstructions instructions = Play(anim, blend_time);
    group_.PlayAnimation(&instructions);
  }
  void Step(int frame_ms) {
    bool active[BoneGroup::kNumSlots];
    if (group_.Update(frame_ms, active) > 0) group_.BlendPoses(skeleton_, active, s_blend_poses[0]);
  }

  std::vector<uint8_t> bytes_;
  Gfx::SkeletonData* data_;
  Gfx::Skeleton skeleton_;
  BoneGroup group_;
};

TEST_F(GfxBoneGroupHierarchy, AFlag8BoneFollowsTheNewestAnimationUnblended) {
  auto a = Still(1.0f, Name("a"));
  auto b = Still(3.0f, Name("b"));
  PlayOn(*a, 0.0f);
  Step(0);
  PlayOn(*b, 1.0f);
  // 500 ms is half of the 1 s blend, so blended values lie midway between a (1) and b (3).
  Step(500);
  const Gfx::Pose& pose = s_blend_poses[0];
  EXPECT_NEAR(pose.translation[0].x, 2.0f, 1e-5f) << "half way";
  // Object space: spine at root + 2 (blended); bone_motion at spine + 3 (b's own value).
  EXPECT_NEAR(pose.translation[1].x, 4.0f, 1e-5f);
  EXPECT_NEAR(pose.translation[2].x, 7.0f, 1e-5f);
}

TEST_F(GfxBoneGroupHierarchy, ChildrenTakeTheirParentsRotationUnlessProcedural) {
  // The root turns a quarter about z at (1, 0, 0); spine and bone_motion stand 2 along x
  // from their parents and turn a quarter about x.
  const float h = std::sqrt(0.5f);
  Support::AnimBoneDesc root = Support::StillBone(1, 0, 0);
  root.rotations = {{0, 0, 0, h, h}};
  Support::AnimBoneDesc child = Support::StillBone(2, 0, 0);
  child.rotations = {{0, h, 0, 0, h}};
  Support::LoadedAnim anim({1000, {root, child, child}}, Name("turns"));
  const Quat root_turn(0, 0, h, h);
  const Quat child_turn(h, 0, 0, h);

  // A procedural matrix turning half about y replaces the root's rotation for the spine.
  Math::Matrix procedural(Quat(0, 1, 0, 0), Math::g_vZero);
  // The spine's procedural matrix is a half turn about y.
  skeleton_.GetBone(1)->SetProceduralMatrix(procedural, false);

  PlayOn(anim, 0.0f);
  Step(0);
  const Gfx::Pose& pose = s_blend_poses[0];
  const Math::Matrix root_matrix(root_turn, Vector(1, 0, 0, 1));
  // The spine's position still comes from the root's animated matrix, (2, 0, 0) carried through
  // root_matrix. Only its rotation uses the procedural turn in place of the root's.
  const Vector spine_at = Vector(2, 0, 0, 1) * root_matrix;
  EXPECT_NEAR(pose.translation[1].x, spine_at.x, 1e-5f);
  EXPECT_NEAR(pose.translation[1].y, spine_at.y, 1e-5f);
  ExpectQuatNear(pose.rotation[1], child_turn * Quat(0, 1, 0, 0));
  // bone_motion is not procedural: its parent's object-space rotation applies.
  ExpectQuatNear(pose.rotation[2], child_turn * pose.rotation[1]);
  const Vector motion_at = Vector(2, 0, 0, 1) * Math::Matrix(pose.rotation[1], pose.translation[1]);
  EXPECT_NEAR(pose.translation[2].x, motion_at.x, 1e-5f);
  EXPECT_NEAR(pose.translation[2].y, motion_at.y, 1e-5f);
  EXPECT_NEAR(pose.translation[2].z, motion_at.z, 1e-5f);
  ExpectQuatNear(pose.rotation[0], root_turn);
}

}  // namespace
