#include "gfx/bone_group.h"

#include "gfx/skeleton.h"

namespace Gfx {

namespace {

using Status = AnimController::Status;

Math::Vector lerp(const Math::Vector& a, const Math::Vector& b, float f) {
  return Math::Vector(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w);
}

}  // namespace

BoneGroup::BoneGroup() = default;

void BoneGroup::PlayAnimation(AnimInstructions* instructions) {
  if (instructions == nullptr || instructions->animation == nullptr) return;
  AnimController& newest = controllers_[0];
  const Status status = newest.GetCurrentStatus();
  if (newest.GetAnimation() == instructions->animation && (status == Status::Starting || status == Status::Playing)) {
    return;
  }
  if (instructions->blend_time == 0.0f) {
    StopAllAnimations();
    newest.PlayAnimation(instructions);
    return;
  }
  // A stopped animation still shows its last pose; it fades out from there.
  if (status == Status::Stopped && newest.GetAnimation() != nullptr) newest.SetStatus(Status::ActiveOnce, true);
  if (newest.IsActive()) {
    newest.Blend(instructions->blend_time);
    for (int slot = kNumSlots - 1; slot > 0; --slot) controllers_[slot] = controllers_[slot - 1];
    // The reports waiting in slot 0 were copied to slot 1 with it; they are collected
    // from slot 0 only, in the order they were made.
    controllers_[1].ClearReports();
    float older = 0.0f;
    for (int slot = 2; slot < kNumSlots; ++slot) {
      if (controllers_[slot].GetCurrentStatus() == Status::BlendingOut) older += controllers_[slot].GetWeight();
    }
    AnimController& outgoing = controllers_[1];
    outgoing.SetBlendRate((1.0f - older) / outgoing.GetBlendRemaining());
  }
  newest.PlayAnimation(instructions);
}

int BoneGroup::Update(int frame_ms, bool active[kNumSlots]) {
  int count = 0;
  for (int slot = 0; slot < kNumSlots; ++slot) {
    active[slot] = controllers_[slot].IsActive();
    if (!active[slot]) continue;
    controllers_[slot].Update(frame_ms);
    ++count;
  }
  return count;
}

void BoneGroup::BlendPoses(const Skeleton& skeleton, const bool active[kNumSlots], const Pose& unmasked_parents) {
  // The newest active controller is the base even when slot 0 has stopped, so the
  // buffers read are always the ones filled now.
  float weights[kNumSlots] = {};
  int count = 0;
  for (int slot = 0; slot < kNumSlots; ++slot) {
    if (!active[slot]) continue;
    weights[count] = controllers_[slot].GetPose(&s_blend_poses[count], mask_);
    ++count;
  }
  if (count == 0) return;
  if (count >= 2) blend_poses(s_blend_poses, weights, skeleton);
  s_blend_poses[0].ConvertToObjectSpace(skeleton, mask_, unmasked_parents);
}

void BoneGroup::blend_poses(Pose* poses, float* weights, const Skeleton& skeleton) const {
  int outgoing = 0;
  float outgoing_weight = 0.0f;
  for (int k = 1; k < kNumSlots; ++k) {
    if (weights[k] > 0.0f) ++outgoing;
    outgoing_weight += weights[k];
  }
  weights[0] = static_cast<float>(outgoing) - outgoing_weight;

  // From the oldest up, each pose is folded into the next newer one that takes part, with
  // the share it has of everything folded so far.
  const int num_bones = skeleton.GetNumBones();
  float folded = 0.0f;
  for (int k = kNumSlots - 1; k > 0; --k) {
    if (weights[k] <= 0.0f) continue;
    int j = k - 1;
    while (j > 0 && weights[j] <= 0.0f) --j;
    const float keep = weights[j] / (weights[j] + weights[k] + folded);
    folded += weights[k];
    const float f = 1.0f - keep;
    Pose& into = poses[j];
    const Pose& from = poses[k];
    for (int i = 0; i < num_bones; ++i) {
      if (!mask_.Test(i) || (skeleton.GetBone(i)->GetFlags() & kBoneFlagNoBlend) != 0) continue;
      into.rotation[i] = Math::Nlerp(into.rotation[i], from.rotation[i], f);
      into.translation[i] = lerp(into.translation[i], from.translation[i], f);
      into.scale[i] = lerp(into.scale[i], from.scale[i], f);
    }
  }
}

void BoneGroup::StopAllAnimations() {
  for (AnimController& controller : controllers_) controller.StopAnimation();
}

void BoneGroup::StopAnimation(checksum32 animation) {
  for (AnimController& controller : controllers_) {
    if (controller.GetAnimChecksum() == animation) controller.StopAnimation();
  }
}

bool BoneGroup::IsActive() const {
  for (const AnimController& controller : controllers_) {
    if (controller.IsActive()) return true;
  }
  return false;
}

void BoneGroup::SetOneTimeActive() {
  AnimController& newest = controllers_[0];
  if (newest.GetAnimation() != nullptr && newest.GetCurrentStatus() == Status::Stopped) {
    newest.SetStatus(Status::ActiveOnce, true);
  }
}

void BoneGroup::GetEvents(AnimEventList& list) {
  for (AnimController& controller : controllers_) controller.GetEvents(&list);
}

void BoneGroup::GetStatus(AnimStatusList& list) {
  list.SetGroup(name_);
  for (AnimController& controller : controllers_) controller.GetStatus(&list);
}

}  // namespace Gfx
