/*
 * Owns one animated object's skeleton, pose buffer and bone groups, and routes calls by group name
 * to the matching BoneGroup. Initialize must come first: it builds the skeleton from the hierarchy
 * (and from the neutral animation when that has key data), copies each group's name and mask, and
 * fills the pose with the bind pose. Each Update lets every group with active slots blend them and
 * copy its masked bones, then updates the skeleton once for all groups.
 */
#include "gfx/anim_object.h"

#include "gfx/hierarchy.h"

namespace Gfx {

AnimObject::AnimObject() = default;

bool AnimObject::Initialize(const Hierarchy* hierarchy, const Animation* neutral) {
  // Cleared first, so a failed call leaves no groups for calls to be routed to.
  num_groups_ = 0;
  if (hierarchy == nullptr) return false;
  const AnimData* data = neutral == nullptr ? nullptr : neutral->GetData();
  const bool built =
      data != nullptr ? skeleton_.Initialize(hierarchy, data) : skeleton_.Initialize(hierarchy->GetNumBones());
  if (!built) return false;
  num_groups_ = hierarchy->GetNumGroups();
  for (int i = 0; i < num_groups_; ++i) {
    const Hierarchy::Group& group = *hierarchy->GetGroup(i);
    groups_[i].SetName(group.checksum);
    groups_[i].GetMask().Assign(group.mask, Hierarchy::kMaskSize);
  }
  set_bind_pose();
  return true;
}

// Until a group poses them, the bones stand as built: skinning with the bind pose.
void AnimObject::set_bind_pose() {
  pose_.has_scale = 0;
  for (int i = 0; i < skeleton_.GetNumBones(); ++i) {
    const Math::Matrix& bind = skeleton_.GetBone(i)->GetBindMatrix();
    // The rotation comes from the bind matrix and the translation from its row 3; the scale is 1
    // on every axis.
    pose_.rotation[i] = Math::Quat(bind);
    pose_.translation[i] = Math::Vector(bind[3].x, bind[3].y, bind[3].z, 1.0f);
    pose_.scale[i] = Math::g_vAllOne;
  }
}

void AnimObject::Reset() {
  // Stops only a group whose name is kChecksumAll, and only if such a group exists.
  StopAllAnimations(kChecksumAll);
  skeleton_.Reset();
}

void AnimObject::PlayAnimation(AnimInstructions* instructions) {
  if (instructions == nullptr || instructions->animation == nullptr) return;
  // Instructions naming an unknown group are dropped.
  if (BoneGroup* group = GetBoneGroup(instructions->group)) group->PlayAnimation(instructions);
}

BoneGroup* AnimObject::GetBoneGroup(checksum32 name) {
  for (int i = 0; i < num_groups_; ++i) {
    if (groups_[i].GetName() == name) return &groups_[i];
  }
  return nullptr;
}

const BoneGroup* AnimObject::GetBoneGroup(checksum32 name) const {
  // One search serves both overloads: the const one calls the non-const one.
  return const_cast<AnimObject*>(this)->GetBoneGroup(name);
}

void AnimObject::Update(bool pose_bones, bool mirror, int frame_ms) {
  bool posed = false;
  for (int i = 0; i < num_groups_; ++i) {
    BoneGroup& group = groups_[i];
    bool active[BoneGroup::kNumSlots];
    // A group reporting no active slots is skipped and does not count towards posing this frame.
    if (group.Update(frame_ms, active) == 0) continue;
    group.BlendPoses(skeleton_, active, pose_);
    pose_.CopyBones(s_blend_poses[0], group.GetMask(), skeleton_.GetNumBones());
    posed = true;
  }
  // The skeleton is updated only when at least one group posed this frame.
  if (!posed) return;
  const bool attached = skeleton_.GetAttachmentCount() != 0;
  // Attachments force the skeleton update even when pose_bones is false.
  if (!pose_bones && !attached) return;
  skeleton_.Update(pose_);
  // Mirroring runs after posing and before the dependents update, so attachments follow the
  // flipped skeleton.
  if (mirror) skeleton_.Flip();
  if (attached) skeleton_.UpdateDependents();
}

void AnimObject::SetSpeed(float speed, checksum32 group) {
  if (BoneGroup* found = GetBoneGroup(group)) found->SetSpeed(speed);
}

float AnimObject::GetSpeed(checksum32 group) const {
  const BoneGroup* found = GetBoneGroup(group);
  // An unknown group reads as speed 1; its time and duration read as 0.
  return found == nullptr ? 1.0f : found->GetSpeed();
}

void AnimObject::SetCurrentTime(uint32_t time, checksum32 group) {
  if (BoneGroup* found = GetBoneGroup(group)) found->SetCurrentTime(time);
}

uint32_t AnimObject::GetCurrentTime(checksum32 group) const {
  const BoneGroup* found = GetBoneGroup(group);
  return found == nullptr ? 0 : found->GetCurrentTime();
}

uint32_t AnimObject::GetAnimDuration(checksum32 group) const {
  const BoneGroup* found = GetBoneGroup(group);
  return found == nullptr ? 0 : found->GetAnimDuration();
}

void AnimObject::StopAllAnimations(checksum32 group) {
  if (BoneGroup* found = GetBoneGroup(group)) found->StopAllAnimations();
}

void AnimObject::StopAnimation(checksum32 animation, checksum32 group) {
  if (BoneGroup* found = GetBoneGroup(group)) found->StopAnimation(animation);
}

bool AnimObject::IsActive() const {
  for (int i = 0; i < num_groups_; ++i) {
    if (groups_[i].IsActive()) return true;
  }
  return false;
}

void AnimObject::SetOneTimeActive() {
  for (int i = 0; i < num_groups_; ++i) groups_[i].SetOneTimeActive();
}

void AnimObject::GetEvents(AnimEventList& list) {
  for (int i = 0; i < num_groups_; ++i) groups_[i].GetEvents(list);
}

void AnimObject::GetStatus(AnimStatusList& list) {
  for (int i = 0; i < num_groups_; ++i) groups_[i].GetStatus(list);
}

}  // namespace Gfx
